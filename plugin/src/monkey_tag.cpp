// The APE tag written when a file is closed: eight items from the song information, in order.
// Reopens the finished file through the codec's file class; never touches the audio data.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "APEIO.h"
#include "APETag.h"
#include "monkey_instance.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"

namespace zu_detail {
namespace {

// A text field of the song record, read no further than its array even when the host left it
// unterminated. A host that cut a longer text to the record may have cut it inside a UTF-8
// character: that incomplete last character is dropped, so that the tag holds well-formed text.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    std::string text(field, strnlen(field, N));
    size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
        const size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (need > 1 && text.size() - (lead - 1) < need) text.resize(lead - 1);
    }
    return text;
}

}  // namespace

bool writeMonkeyTag(const char *filename, const zuSongInfo &song_info) {
    if (song_info.info_mask == 0) return true;  // nothing to tag
    wchar_t wide_name[kMonkeyWideNameSize];
    APE::CStdLibFileIO io;
    if (!utf8ToWide(filename, wide_name, kMonkeyWideNameSize) || io.Open(wide_name, false) != 0) {
        zuDebug(1, "zuClosePluginMonkey", "Cannot reopen %s for the tag.\n", filename);
        return false;
    }
    bool ok = true;
    auto tag = std::make_unique<APE::CAPETag>(&io, false, true);
    {
        const struct {
            const wchar_t *name;
            std::string value;
        } items[] = {
            {L"Artist", fieldText(song_info.artist)},   {L"Album", fieldText(song_info.album)},
            {L"Title", fieldText(song_info.title)},     {L"Genre", fieldText(song_info.genre)},
            {L"Year", fieldText(song_info.release)},    {L"Copyright", fieldText(song_info.copyright)},
            {L"Comment", fieldText(song_info.comment)},
        };
        zuConverter conv = zuOpenConverter(nullptr, "UTF-8");
        for (const auto &item : items) {
            if (conv != nullptr) {
                char *converted = xzuConvert(conv, item.value.c_str());
                if (converted == nullptr) continue;
                zuDebug(10, "setFieldValue", "value = %s\n", item.value.c_str());
                tag->SetFieldString(item.name, converted, true, nullptr);
                _xzuFree(converted);
            } else {
                // Song information is UTF-8; the tag editor keeps well-formed UTF-8 as it is.
                tag->SetFieldString(item.name, item.value.c_str(), false, nullptr);
            }
        }
        char track[192];
        std::snprintf(track, sizeof track, "%d", static_cast<int>(song_info.track));
        tag->SetFieldString(L"Track", track, true, nullptr);
        const int saved = tag->Save(false);
        if (saved != 0) {
            zuDebug(1, "zuClosePluginMonkey", "Cannot save the tag of %s: %s.\n", filename,
                    APE::GetTagResultText(saved));
            ok = false;
        }
        if (conv != nullptr) zuCloseConverter(conv);
    }
    if (io.Close() != 0 && ok) {
        zuDebug(1, "zuClosePluginMonkey", "Cannot close %s after the tag.\n", filename);
        ok = false;
    }
    tag.reset();
    return ok;
}

}  // namespace zu_detail
