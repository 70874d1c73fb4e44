// Building blocks of the tag tests: hand-made tag bytes, an independent footer reader, a minimal
// .ape file and a command runner. None of it calls the tag editor.
#include "tag_test_util.h"

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>

namespace zutest {

// Shifts make the result independent of the host's byte order: 193 gives C1 00 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

static uint32_t getLE32(const std::string &s, size_t at) {
    uint32_t v = 0;
    // Goes from the highest byte down. Without the cast a negative char would spread its sign over
    // the upper bytes. The caller must ensure that four bytes exist at this position.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// Characters that are not hex digits are skipped, so constants can be grouped with spaces. A
// single digit left at the end is dropped.
std::string fromHex(const std::string &hex) {
    std::string out;
    int nibbles = 0, acc = 0;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        acc = acc * 16 + v;
        if (++nibbles == 2) {
            out += static_cast<char>(acc);
            nibbles = acc = 0;
        }
    }
    return out;
}

std::string toHex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        const uint8_t c = static_cast<uint8_t>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Items keep the given order, so the result can stand for tags of other programs. The size field
// counts items and footer but not the header: items of 15 and 16 bytes give 31 + 32 = 63, with or
// without a header.
std::string apeTag(const TagSpec &spec) {
    std::string items;
    // The NUL has to be a char here; as a string literal it would append nothing.
    for (const auto &kv : spec.items) items += le32(static_cast<uint32_t>(kv.second.size())) + le32(0) + kv.first + '\0' + kv.second;
    const uint32_t count = spec.countOverride >= 0 ? static_cast<uint32_t>(spec.countOverride)
                                                   : static_cast<uint32_t>(spec.items.size());
    const uint32_t size = static_cast<uint32_t>(static_cast<int64_t>(items.size()) + 32 + spec.sizeDelta);
    auto block = [&](uint32_t flags) {
        return std::string("APETAGEX") + le32(spec.version) + le32(size) + le32(count) + le32(flags) + std::string(8, '\0');
    };
    std::string out;
    if (spec.header) out += block(spec.footerFlags | 0x20000000u);
    return out + items + block(spec.footerFlags);
}

std::string id3v1(const std::string &title, const std::string &artist, const std::string &album,
                  const std::string &year, const std::string &comment, int track, int genre) {
    std::string t(128, '\0');
    // Takes out as many bytes as it puts in, so t stays 128 bytes long. A shorter text leaves NULs
    // behind it, while one that fills its field has no end mark.
    auto put = [&](size_t at, const std::string &s, size_t width) { t.replace(at, std::min(width, s.size()), s.substr(0, width)); };
    t.replace(0, 3, "TAG");
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    // With 28 bytes instead of 30, byte 125 stays NUL, which marks byte 126 as the track number in
    // ID3v1.1.
    put(97, comment, 28);
    t[126] = static_cast<char>(track);
    t[127] = static_cast<char>(genre);
    return t;
}

std::string audioBytes(size_t n) {
    std::string s(n, '\0');
    // The fixed seed gives the same bytes in each run, so tests can rebuild or compare the audio.
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(0x80 | ((x >> 16) & 0x3F));  // bytes 0x80..0xBF: never 'T' or 'A'
    }
    return s;
}

// Stricter than a general reader: it accepts only the form the editor is to write, so a tag with a
// header flag or version 1000 fails. The pointers must not be null. Items read before a failure
// stay in the list.
bool readFooterTag(const std::string &file, Items *items, size_t *tagStart, std::string *why) {
    items->clear();
    if (file.size() < 32) return *why = "file shorter than a footer", false;
    const size_t f = file.size() - 32;
    if (file.compare(f, 8, "APETAGEX") != 0) return *why = "no APETAGEX footer at the end", false;
    if (getLE32(file, f + 8) != 2000) return *why = "version is not 2000", false;
    if (getLE32(file, f + 20) != 0x40000000u) return *why = "footer flags are not 0x40000000", false;
    if (file.compare(f + 24, 8, std::string(8, '\0')) != 0) return *why = "reserved bytes not zero", false;
    const uint32_t size = getLE32(file, f + 12), count = getLE32(file, f + 16);
    // The size includes the footer. Within these bounds pos can neither lie behind the footer nor
    // wrap below 0.
    if (size < 32 || size > file.size()) return *why = "bad tag size", false;
    size_t pos = file.size() - size;
    *tagStart = pos;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 8 > f) return *why = "item header beyond the items", false;
        const uint32_t valueSize = getLE32(file, pos), flags = getLE32(file, pos + 4);
        if (flags != 0) return *why = "item flags not 0", false;
        const size_t nul = file.find('\0', pos + 8);
        if (nul == std::string::npos || nul >= f) return *why = "unterminated key", false;
        if (nul + 1 + valueSize > f) return *why = "value beyond the items", false;
        items->emplace_back(file.substr(pos + 8, nul - pos - 8), file.substr(nul + 1, valueSize));
        pos = nul + 1 + valueSize;
    }
    // The counted items must end exactly at the footer, so padding or an uncounted item is an
    // error.
    if (pos != f) return *why = "items do not fill the tag", false;
    return true;
}

std::string minimalApeFile() {
    // Descriptor and header of the test vector of the format notes: "MAC ", version 3990, level
    // 2000, create-WAV-header flag, one frame of one block, 16 bits, mono, 44100 Hz, seek[0].
    std::string file = fromHex(
        "4d414320 960f0000 34000000 18000000"
        "3c8e0300 00000000 0c000000 00000000"
        "00000000 108db912 e11a1fb7 9cb0f1ff"
        "26b24137 d0072000 00200100 01000000"
        "01000000 10000100 44ac0000 888e0300");
    // The last word above, 888e0300, is the seek entry 0x38E88 in little-endian form. The frame
    // data has to start there, so zeros fill the gap.
    file.resize(0x38E88, '\0');
    file += fromHex("c3d3d254 00180200 00000000");
    return file;
}

int runCommand(const std::string &command, std::string *out) {
    out->clear();
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int status = pclose(p);
    // A command ended by a signal has no exit code and gives -1, like one that could not be
    // started.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Items sortedByKey(Items items) {
    std::sort(items.begin(), items.end());
    return items;
}

// Each byte becomes one wide character without decoding, so only ASCII text converts correctly.
std::wstring wide(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace zutest
