// The tag editor's binary items, item removal and copy-writing save: the bytes written, checked
// by the independent footer reader of tag_test_util, and what a failing destination leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APETag.h"
#include "memory_io.h"
#include "tag_test_util.h"

using namespace zutest;
using APE::CAPETag;

namespace {

// Reads four bytes as a little-endian number, so D0 07 00 00 gives 2000. Each char goes through
// uint8_t before it is widened, since a signed char of 0x80 or more would otherwise set all the
// higher bits. There is no bounds check: the caller makes sure that p + 4 lies within the string.
uint32_t le32At(const std::string &s, size_t p) {
    return static_cast<uint8_t>(s[p]) | static_cast<uint32_t>(static_cast<uint8_t>(s[p + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[p + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[p + 3])) << 24;
}

struct Stored {
    std::string key, value;
    uint32_t flags;
};

// The items of the footer-only tag at the end of file with their flags, read by hand from the
// layout (item: value size, flags, key, NUL, value; footer: "APETAGEX", 2000, size, count).
bool readWithFlags(const std::string &file, std::vector<Stored> *items, size_t *start) {
    // Keeps the subtraction below from wrapping round on a file shorter than one footer.
    if (file.size() < 32) return false;
    const size_t f = file.size() - 32;
    if (file.compare(f, 8, "APETAGEX") != 0 || le32At(file, f + 8) != 2000) return false;
    const uint32_t size = le32At(file, f + 12), count = le32At(file, f + 16);
    // The size counts the items and the 32-byte footer but no header, so 32 means a tag without
    // items. The upper bound keeps the start from wrapping below zero.
    if (size < 32 || size > file.size()) return false;
    size_t pos = file.size() - size;
    *start = pos;
    for (uint32_t i = 0; i < count; ++i) {
        // The size and flags must lie wholly before the footer at f, or le32At would read footer
        // bytes as an item.
        if (pos + 8 > f) return false;
        const uint32_t n = le32At(file, pos), flags = le32At(file, pos + 4);
        const size_t nul = file.find('\0', pos + 8);
        // Both the key's NUL and the whole value must end at or before the footer; find alone
        // could return a NUL inside the footer.
        if (nul == std::string::npos || nul + 1 + n > f) return false;
        items->push_back({file.substr(pos + 8, nul - pos - 8), file.substr(nul + 1, n), flags});
        pos = nul + 1 + n;
    }
    // The items must fill the tag exactly. Key "A=B" with value "value" takes 8 + 3 + 1 + 5 = 17
    // bytes, so after 500 bytes of audio pos ends at 517, where the footer starts. A count that is
    // too low leaves a gap and fails. On failure, items may already hold the entries read so far.
    return pos == f;
}

TEST(ApeTagBinary, BinaryItemsKeepEveryByteAndTheirFlags) {
    // The length is given because a plain C string would end at the first NUL: 9 name bytes, the
    // NUL and 4 bytes after it make 14.
    const std::string picture = std::string("cover.jpg\0\xFF\xD8\xFF\xE0", 14) + std::string(3000, '\0') + "end";
    const struct {
        const char *name;
        std::string key, value;
        uint32_t flags;
    } cases[] = {
        {"picture with NULs", "Cover Art (Front)", picture, APE::kTagItemBinary},
        {"text list with a NUL separator", "Artist", std::string("One\0Two", 7), APE::kTagItemText},
        {"locator", "Related", "http://example.invalid/", APE::kTagItemLocator},
        {"name with '='", "A=B", "value", APE::kTagItemText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO io(audioBytes(500));
        {
            CAPETag tag(&io, true, true);
            ASSERT_EQ(tag.SetFieldBinary(wide(c.key).c_str(), c.value.data(), c.value.size(), c.flags), 0);
            ASSERT_EQ(tag.Save(false), 0);
        }
        std::vector<Stored> items;
        size_t start = 0;
        ASSERT_TRUE(readWithFlags(io.data, &items, &start));
        // Starting right after the audio also shows that no header was written, since the size
        // leaves a header out and start would then be 532.
        EXPECT_EQ(start, 500u);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].key, c.key);
        EXPECT_EQ(items[0].value, c.value);
        EXPECT_EQ(items[0].flags, c.flags);
        // A second editor has to get the item from the saved bytes, which checks the reading side
        // as well.
        CAPETag again(&io, true, true);
        ASSERT_EQ(again.GetItems().size(), 1u);
        EXPECT_EQ(again.GetItems()[0].value, c.value);
        EXPECT_EQ(again.GetItems()[0].flags, c.flags);
    }
}

TEST(ApeTagBinary, RemoveFieldTakesOutOneItemInAnyCase) {
    const struct {
        const char *name;
        std::string remove;
        bool removed;
        Items left;
    } cases[] = {
        {"exact name", "Title", true, {{"Artist", "A"}}},
        {"other case", "tITLE", true, {{"Artist", "A"}}},
        {"absent", "Album", false, {{"Artist", "A"}, {"Title", "T"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO io(audioBytes(100) + apeTag({{{"Title", "T"}, {"Artist", "A"}}}));
        {
            CAPETag tag(&io, true, true);
            // Starts as the opposite of the expected answer, so a call that leaves the flag
            // untouched fails the test. Removing an absent item still returns 0; only the flag
            // tells the difference.
            bool removed = !c.removed;
            EXPECT_EQ(tag.RemoveField(wide(c.remove).c_str(), &removed), 0);
            EXPECT_EQ(removed, c.removed);
            ASSERT_EQ(tag.Save(false), 0);
        }
        Items items;
        size_t start = 0;
        std::string why;
        ASSERT_TRUE(readFooterTag(io.data, &items, &start, &why)) << why;
        // Sorted on both sides, so the order in which Save writes the items is not part of the
        // check.
        EXPECT_EQ(sortedByKey(items), sortedByKey(c.left));
    }
    MemoryIO io(audioBytes(10));
    CAPETag tag(&io, true, true);
    // An APE key has at least two characters and may not be "TAG", so both calls are refused for
    // the key itself, unlike the absent but valid "Album" above.
    EXPECT_EQ(tag.RemoveField(L"X"), APE::kTagInvalidField);
    EXPECT_EQ(tag.SetFieldBinary(L"TAG", "x", 1), APE::kTagInvalidField);
}

TEST(ApeTagBinary, SaveCopyWritesTheAudioAndTheNewTagAndLeavesTheSourceAlone) {
    const std::string audio = audioBytes(70000);
    const struct {
        const char *name;
        std::string tail;     // the old tags after the audio
        bool writeID3v1;
        // What HasID3v1 must say of the source before anything is saved.
        bool expectID3v1;
    } cases[] = {
        {"no old tag", "", false, false},
        {"footer tag", apeTag({{{"Title", "Old"}, {"Keep", "k"}}}), false, false},
        {"header and footer tag", apeTag({{{"Title", "Old"}, {"Keep", "k"}}, true, 2000, 0x80000000u}), false, false},
        {"tag and ID3v1 kept in step",
         apeTag({{{"Title", "Old"}, {"Keep", "k"}}}) + id3v1("Old", "Id3 Artist", "", "1999", "", 3, 17), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO src(audio + c.tail);
        MemoryIO dest;
        CAPETag tag(&src, true, true);
        EXPECT_EQ(tag.HasID3v1(), c.expectID3v1);
        int64_t tagsStart = -1;
        // The audio ends at the same offset whatever follows it, so a tag's header or a trailing
        // ID3v1 block must count as part of the tags.
        ASSERT_EQ(tag.GetTagsStart(&tagsStart), 0);
        EXPECT_EQ(tagsStart, static_cast<int64_t>(audio.size()));
        tag.SetFieldString(L"Title", "Caf\xC3\xA9 \xE2\x82\xAC", true);
        ASSERT_EQ(tag.SaveCopy(&dest, c.writeID3v1), 0);
        EXPECT_EQ(src.data, audio + c.tail);  // read only
        ASSERT_GE(dest.data.size(), audio.size());
        EXPECT_EQ(dest.data.compare(0, audio.size(), audio), 0);
        std::string apePart = dest.data;
        if (c.writeID3v1) {
            ASSERT_GE(dest.data.size(), audio.size() + 128);
            const std::string id3 = dest.data.substr(dest.data.size() - 128);
            // The ID3v1 block is the last 128 bytes; it is cut off so that the APE footer is at
            // the end, where readFooterTag looks for it.
            apePart.resize(dest.data.size() - 128);
            EXPECT_EQ(id3.substr(0, 3), "TAG");
            EXPECT_EQ(id3.substr(3, 7), std::string("Caf\xE9 ?\0", 7));  // ISO 8859-1, '?' for the euro sign
            // Only the old ID3v1 block had an artist, so this and the year, track and genre below
            // show that its fields are carried over while the title is replaced.
            EXPECT_EQ(id3.substr(33, 10), std::string("Id3 Artist"));
            EXPECT_EQ(id3.substr(93, 4), "1999");
            EXPECT_EQ(static_cast<unsigned char>(id3[126]), 3u);
            EXPECT_EQ(static_cast<unsigned char>(id3[127]), 17u);  // Rock
        }
        Items items;
        size_t start = 0;
        std::string why;
        ASSERT_TRUE(readFooterTag(apePart, &items, &start, &why)) << why;
        EXPECT_EQ(start, audio.size());
        bool title = false;
        for (const auto &kv : items) title = title || (kv.first == "Title" && kv.second == "Caf\xC3\xA9 \xE2\x82\xAC");
        EXPECT_TRUE(title);
    }
}

TEST(ApeTagBinary, SaveCopyReportsAFailingDestination) {
    const std::string audio = audioBytes(5000);
    const struct {
        const char *name;
        // Becomes the destination's writeBudget. With 5000 bytes of audio, 100 runs out during the
        // copy, 5010 leaves 10 bytes for a tag whose footer alone needs 32, and SIZE_MAX lets
        // every write through so that only Flush fails.
        size_t budget;
        bool failFlush;
        int expected;
    } cases[] = {
        {"fails in the audio", 100, false, APE::kTagWriteFailed},
        {"fails in the tag", 5010, false, APE::kTagWriteFailed},
        {"flush fails", SIZE_MAX, true, APE::kTagWriteFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO src(audio);
        MemoryIO dest;
        dest.writeBudget = c.budget;
        dest.failFlush = c.failFlush;
        CAPETag tag(&src, true, true);
        tag.SetFieldString(L"Title", "A title", true);
        EXPECT_EQ(tag.SaveCopy(&dest, false), c.expected);
        EXPECT_EQ(src.data, audio);
    }
    MemoryIO src(audio);
    // Set before the editor is made, so reads fail both when it looks for tags and when it copies.
    // The test asks only for a nonzero result, not for a particular code.
    src.failReads = true;
    MemoryIO dest;
    CAPETag tag(&src, true, true);
    EXPECT_NE(tag.SaveCopy(&dest, false), 0);
}

}  // namespace
