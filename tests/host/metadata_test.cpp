// The host's reader of input metadata (host/metadata.cpp) on files built byte by byte: what each
// block, chunk and frame becomes, and damaged lengths that must end the reading without reading
// past the data (the sanitizer builds catch any such read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata.h"
#include "zu_test_support.h"

namespace {

using zutest::TempDir;
using zutest::writeFile;

// The bytes are cut out by shifts, low byte first, so the result does not depend on the machine's
// byte order: le32(6) gives 06 00 00 00. RIFF sizes and Vorbis comment lengths are stored this
// way.
std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be24(uint32_t v) { return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)}; }
// Seven bits go into a byte and its top bit stays clear, as ID3v2 stores sizes: 200 is 1 * 128 +
// 72 and becomes 00 00 01 48. Four bytes hold 28 bits, so v must be below 0x10000000.
std::string syncsafe(uint32_t v) {
    return std::string{static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
                       static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// A FLAC stream's metadata: STREAMINFO (zeros) and the given blocks (type, body), the last flagged.
std::string flac(const std::vector<std::pair<int, std::string>> &blocks) {
    std::string out = "fLaC";
    // The top bit of a block's first byte marks the last metadata block, so STREAMINFO carries it
    // itself when no other block follows. 34 is the length of its body and must match the zeros
    // written after it.
    out += std::string(1, blocks.empty() ? '\x80' : '\0') + be24(34) + std::string(34, '\0');
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Type in the low seven bits, last-block flag above them: a comment block (4) at the end
        // of the list is written as 0x84, elsewhere as 0x04.
        const int type = blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0);
        out += std::string(1, static_cast<char>(type)) + be24(static_cast<uint32_t>(blocks[i].second.size())) + blocks[i].second;
    }
    return out + std::string(64, '\xFF');  // stands for the frames
}

// countDelta is added to the stated number of fields without adding a field, so a case can
// announce more than the block holds: one field with 1000000 gives a count of 1000001.
std::string comments(const std::vector<std::string> &fields, uint32_t countDelta = 0) {
    std::string out = le32(6) + "vendor" + le32(static_cast<uint32_t>(fields.size()) + countDelta);
    for (const std::string &f : fields) out += le32(static_cast<uint32_t>(f.size())) + f;
    return out;
}

// Numbers are big-endian here, unlike in the comment block. After the MIME type come a description
// of length 0 and 16 zero bytes for width, height, depth and colour count; the image's length
// follows.
std::string picture(uint32_t type, const std::string &mime, const std::string &data) {
    return be32(type) + be32(static_cast<uint32_t>(mime.size())) + mime + be32(0) + std::string(16, '\0') +
           be32(static_cast<uint32_t>(data.size())) + data;
}

// The size states the data without its padding; an odd one is followed by a zero byte, so the next
// chunk starts at an even offset. "odd" is stored with size 3 and takes 4 + 4 + 3 + 1 = 12 bytes.
std::string chunk(const std::string &id, const std::string &data) {
    return id + le32(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 != 0 ? std::string(1, '\0') : "");
}
std::string wav(const std::string &chunks) {
    // The extra chunks stand between the format and the sound data. The RIFF size counts from
    // "WAVE" to the end, without the eight bytes in front.
    const std::string body = "WAVE" + chunk("fmt ", std::string(16, '\0')) + chunks + chunk("data", std::string(100, '\0'));
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// An ID3v2 tag header of the given version in front of body.
std::string id3raw(int version, const std::string &body) {
    // body goes in as it is, so a case can write frame headers whose sizes lie while the size of
    // the tag itself stays true.
    return std::string("ID3") + static_cast<char>(version) + std::string(2, '\0') + syncsafe(static_cast<uint32_t>(body.size())) + body;
}

// An ID3v2 tag of the given version with frames (id, body).
std::string id3(int version, const std::vector<std::pair<std::string, std::string>> &frames) {
    std::string body;
    // Version 2.4 writes frame sizes syncsafe, 2.3 as plain big-endian numbers: a body of 200
    // bytes would be 00 00 01 48 in the first and 00 00 00 C8 in the second. The two zero bytes
    // after the size are the frame's flags.
    for (const auto &f : frames)
        body += f.first + (version == 4 ? syncsafe(static_cast<uint32_t>(f.second.size())) : be32(static_cast<uint32_t>(f.second.size()))) +
                std::string(2, '\0') + f.second;
    return std::string("ID3") + static_cast<char>(version) + std::string(2, '\0') + syncsafe(static_cast<uint32_t>(body.size())) + body;
}

using Want = std::vector<std::pair<std::string, std::string>>;  // key, value ("" value: absent)

struct Case {
    const char *name;
    std::string file;
    Want want;
};

// Strings holding NULs are built with their length, because a plain literal would end at the first
// one. Some literals are split to end an escape in time: in "\3" "3/9" the octal escape would
// otherwise take in the next digit. Several damaged files hold a good field before or after the
// bad length, to show what is still kept.
std::vector<Case> cases() {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpegdata";
    return {
        {"FLAC comments: names, lists, totals, dropped fields",
         flac({{4, comments({"title=T", "ALBUMARTIST=AA", "Album Artist=ignored, the first is kept as a list",
                             "TRACKNUMBER=4", "TRACKTOTAL=12", "DISCNUMBER=1", "TOTALDISCS=2", "COMPOSER=One",
                             "COMPOSER=Two", "encoder=x", "My Field=v", "replaygain_track_gain=-1.00 dB",
                             "noequals", "=novalue", "LATIN=Caf\xE9"})}}),
         {{"Title", "T"},
          {"Album Artist", std::string("AA\0ignored, the first is kept as a list", 39)},
          {"Track", "4/12"},
          {"Disc", "1/2"},
          {"Composer", std::string("One\0Two", 7)},
          {"ENCODER", ""},
          {"My Field", "v"},
          {"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"},
          {"LATIN", "Caf\xC3\xA9"}}},
        {"FLAC pictures: front, back, the first of a type kept",
         flac({{6, picture(3, "image/jpeg", jpeg)}, {6, picture(4, "image/png", "png")}, {6, picture(3, "image/jpeg", "second")}}),
         {{"Cover Art (Front)", std::string("cover.jpg\0", 10) + jpeg}, {"Cover Art (Back)", std::string("cover.png\0png", 13)}}},
        {"FLAC comment count beyond the block", flac({{4, comments({"TITLE=kept"}, 1000000)}}), {{"Title", "kept"}}},
        {"FLAC comment length beyond the block",
         flac({{4, le32(6) + "vendor" + le32(2) + le32(5) + "ALBUM" + le32(0xFFFFFFF0u) + "TITLE=x"}}), {{"Title", ""}}},
        {"FLAC vendor length beyond the block", flac({{4, le32(0xFFFFFFFFu) + "x"}}), {}},
        {"FLAC picture lengths beyond the block",
         flac({{6, be32(3) + be32(0x7FFFFFFF) + "image/png"}, {4, comments({"TITLE=after"})}}), {{"Title", "after"}}},
        {"FLAC block length beyond the file", std::string("fLaC") + "\x04" + be24(0xFFFFFF) + "short", {}},
        {"WAV INFO: known ids, other ids, NUL ends, odd sizes",
         wav(chunk("LIST", "INFO" + chunk("INAM", std::string("Name\0", 5)) + chunk("IMUS", "Comp") +
                               chunk("ISFT", "dropped") + chunk("IXYZ", "odd") + chunk("ICMT", "c"))),
         {{"Title", "Name"}, {"Composer", "Comp"}, {"ISFT", ""}, {"IXYZ", "odd"}, {"Comment", "c"}}},
        {"WAV INFO subchunk beyond its list",
         wav(chunk("LIST", "INFO" + chunk("INAM", "ok") + "IART" + le32(1000) + "short")), {{"Title", "ok"}, {"Artist", ""}}},
        {"WAV ID3 chunk, version 2.3, encodings and frames",
         wav(chunk("id3 ", id3(3, {{"TIT2", std::string("\1\xFF\xFE", 3) + std::string("T\0i\0", 4)},
                                   {"TPE1", std::string("\0Art\xE9", 5)},
                                   {"TPE2", std::string("\2\0A\0B", 5)},
                                   {"TRCK", std::string("\3" "3/9", 4)},
                                   {"TXXX", std::string("\3replaygain_album_gain\0-2.00 dB", 31)},
                                   {"COMM", std::string("\3eng\0hello", 10)},
                                   {"TSSE", std::string("\3enc", 4)},
                                   {"APIC", std::string("\0image/jpeg\0\3desc\0", 18) + jpeg}}))),
         {{"Title", "Ti"},
          {"Artist", "Art\xC3\xA9"},
          {"Album Artist", "AB"},
          {"Track", "3/9"},
          {"REPLAYGAIN_ALBUM_GAIN", "-2.00 dB"},
          {"Comment", "hello"},
          {"TSSE", ""},
          {"Cover Art (Front)", std::string("cover.jpg\0", 10) + jpeg}}},
        {"ID3 2.4: syncsafe sizes and NUL-separated values",
         wav(chunk("ID3 ", id3(4, {{"TCOM", std::string("\3One\0Two", 8)}, {"TIT2", std::string("\3Title", 6)}}))),
         {{"Composer", std::string("One\0Two", 7)}, {"Title", "Title"}}},
        {"ID3 frame size beyond the tag",
         wav(chunk("id3 ", id3raw(3, "TIT2" + be32(3) + std::string(2, '\0') + "\3ok" + "TALB" + be32(0x7FFFFFFF) +
                                      std::string(2, '\0') + "x"))),
         {{"Title", "ok"}, {"Album", ""}}},
        {"ID3 UTF-16 with an odd byte and a lone surrogate",
         wav(chunk("id3 ", id3(3, {{"TIT2", std::string("\1\xFF\xFE\x00\xD8" "A\0" "B", 8)}}))),
         {{"Title", "\xEF\xBF\xBD" "A"}}},
        {"ID3 extended header size beyond the tag",
         wav(chunk("id3 ", std::string("ID3\3\0\x40", 6) + syncsafe(14) + be32(0x7FFFFFF0) + std::string(10, 'x'))), {}},
        {"AIFF text chunks",
         "FORM" + be32(100) + "AIFF" + "NAME" + be32(5) + "Title" + std::string(1, '\0') + "AUTH" + be32(2) + "Au" +
             "ANNO" + be32(1) + "x" + std::string(1, '\0'),
         {{"Title", "Title"}, {"Artist", "Au"}, {"Comment", "x"}}},
        {"neither FLAC nor WAV", "OggS and more bytes", {}},
        {"empty file", "", {}},
    };
}

// Each case is written to a file named "in", so the reader has the content to go by and no
// extension.
TEST(HostMetadata, BlocksChunksAndFramesBecomeItems) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in"), c.file);
        const tags::Items items = tags::readInputMetadata(dir.file("in"));
        size_t present = 0;
        for (const auto &w : c.want) {
            const APE::CAPETagItem *item = tags::findItem(items, w.first);
            if (w.second.empty()) {
                EXPECT_EQ(item, nullptr) << w.first;
                continue;
            }
            ++present;
            ASSERT_NE(item, nullptr) << w.first;
            EXPECT_EQ(item->value, w.second) << w.first;
            // A cover's value is a file name, a NUL and the image, hence binary. Lists with NULs
            // between their values still count as text. The first nine characters match both the
            // front and the back cover.
            EXPECT_EQ(item->flags, w.first.compare(0, 9, "Cover Art") == 0 ? APE::kTagItemBinary : APE::kTagItemText);
        }
        if (c.want.empty()) {
            EXPECT_TRUE(items.empty());
        }
        // A lower bound, since a file may yield items its case does not list. The first case names
        // nine keys, one of them absent, so at least eight items must come.
        EXPECT_GE(items.size(), present);
    }
    EXPECT_TRUE(tags::readInputMetadata("/nonexistent/file.flac").empty());
}

// Names match without regard to case, ReplayGain names come back in capitals, an unknown name
// keeps its own spelling, and an empty key stands for a field that is dropped.
TEST(HostMetadata, VorbisNamesMapToThePlayersKeys) {
    const struct {
        const char *name, *key;
    } cases[] = {
        {"ALBUMARTIST", "Album Artist"}, {"albumartist", "Album Artist"}, {"DATE", "Year"},
        {"DESCRIPTION", "Comment"},      {"ORGANIZATION", "Publisher"},    {"replaygain_album_peak", "REPLAYGAIN_ALBUM_PEAK"},
        {"ENCODER", ""},                 {"METADATA_BLOCK_PICTURE", ""},   {"Custom Name", "Custom Name"},
    };
    for (const auto &c : cases) EXPECT_EQ(tags::keyForVorbisName(c.name), c.key) << c.name;
}

}  // namespace
