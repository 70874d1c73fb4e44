// Fuzz target over the tag editor: the input is a file (after one byte of options) that the
// editor reads, changes and saves in memory. Besides crashes and reads out of bounds it checks
// that only the end of the file is cut, that what was saved reads back as the same items, and
// that saving again changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "APETag.h"
#include "memory_io.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "ape_tag_fuzz: %s\n", what);
    std::abort();
}

std::map<std::string, std::pair<std::string, uint32_t>> itemMap(const std::vector<APE::CAPETagItem> &items) {
    std::map<std::string, std::pair<std::string, uint32_t>> m;
    for (const APE::CAPETagItem &item : items) {
        std::string lower = item.key;
        for (char &c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (item.key.size() < 2 || item.key.size() > 255 || item.value.empty()) fail("item not writable");
        if (!m.emplace(lower, std::make_pair(item.value, item.flags)).second) fail("duplicate key");
    }
    return m;
}

uint32_t le32At(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    const bool checkID3v1 = (options & 1) == 0;

    zutest::MemoryIO io(input);
    APE::CAPETag tag(&io, (options & 8) != 0, checkID3v1);
    if (options & 2) tag.SetFieldString(L"Title", "fuzz \xC3\xA9", true);
    if (options & 4) tag.SetFieldString(L"Artist", "", false);
    if (options & 16) tag.SetFieldString(L"Comment", "\xE9t\xE9", false);
    const auto items = itemMap(tag.GetItems());
    if (tag.Save(false) != 0) fail("save failed on a working file");

    // Only tags were cut, from the end: what precedes the new tag is a prefix of the input.
    size_t kept = io.data.size();
    if (!items.empty()) {
        if (io.data.size() < 32 || io.data.compare(io.data.size() - 32, 8, "APETAGEX") != 0) fail("no footer written");
        const uint32_t tagSize = le32At(io.data, io.data.size() - 20);
        if (tagSize > io.data.size()) fail("footer size beyond the file");
        kept = io.data.size() - tagSize;
    }
    if (kept > input.size() || io.data.compare(0, kept, input, 0, kept) != 0) fail("bytes before the tag changed");

    // What was saved reads back as the same items, and saving again is a no-op.
    zutest::MemoryIO again(io.data);
    APE::CAPETag reread(&again, true, checkID3v1);
    if (itemMap(reread.GetItems()) != items) fail("saved items read back differently");
    if (reread.Save(false) != 0 || again.data != io.data) fail("second save changed the file");
    return 0;
}
