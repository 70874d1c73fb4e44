// The APE tag written when a file is closed: eight items from the song information, in order.
// Reopens the finished file through the codec's file class; never touches the audio data.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "APEIO.h"
#include "APETag.h"
#include "monkey_instance.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"

namespace zu_detail {
namespace {

// The start of the incomplete UTF-8 character that text ends with (a lead byte and fewer
// continuation bytes than it needs, as a cut leaves it), or npos when it ends otherwise.
size_t cutCharacterStart(const std::string &text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = p[n - back];
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
        if (c < 0xC2 || c > 0xF4) return std::string::npos;
        const size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (back >= need) return std::string::npos;
        // A cut character: some completion of it is well-formed.
        static const unsigned char kFillers[] = {0x80, 0xBF};
        for (unsigned char filler : kFillers) {
            unsigned char whole[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < need; ++i) whole[i] = i < back ? p[n - back + i] : filler;
            if (APE::DecodeUTF8Char(whole, need, nullptr) == need) return n - back;
        }
        return std::string::npos;
    }
    return std::string::npos;
}

// Whether text[0, n) is well-formed UTF-8; *multibyte tells whether it holds a character
// beyond ASCII.
bool isUTF8(const char *text, size_t n, bool *multibyte) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    *multibyte = false;
    for (size_t i = 0; i < n;) {
        const size_t len = APE::DecodeUTF8Char(p + i, n - i, nullptr);
        if (len == 0) return false;
        if (len > 1) *multibyte = true;
        i += len;
    }
    return true;
}

// A text field of the song record, read no further than its array even when the host left it
// unterminated. A host that cut a longer UTF-8 text (to the record, or to a buffer of its own)
// may have cut it inside a character: an incomplete last character is dropped, so that the tag
// holds well-formed text, when what comes before it is UTF-8 and the text is either as long as
// the record holds or UTF-8 beyond ASCII. Any other text is kept whole: 8-bit text of another
// encoding, whose last byte may look like the start of a UTF-8 character (as in "caf\xE9"), is
// converted by the tag writer.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    std::string text(field, strnlen(field, N));
    const size_t cut = cutCharacterStart(text);
    bool multibyte = false;
    if (cut != std::string::npos && isUTF8(text.data(), cut, &multibyte) && (multibyte || text.size() + 1 >= N))
        text.resize(cut);
    return text;
}

}  // namespace

bool writeMonkeyTag(const char *path, const char *filename, const zuSongInfo &song_info) {
    if (song_info.info_mask == 0) return true;  // nothing to tag
    std::vector<wchar_t> wide_name(std::strlen(path) + 1);
    APE::CStdLibFileIO io;
    if (!utf8ToWide(path, wide_name.data(), wide_name.size()) || io.Open(wide_name.data(), false) != 0) {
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
