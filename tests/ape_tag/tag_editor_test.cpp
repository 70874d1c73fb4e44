// Tests of the APE tag editor: the bytes it writes for a known song record, what it does with the
// tags a file already has, text conversion, malformed tags and failing I/O. Independent readers
// are in tag_readers_test.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/resource.h>

#include "APETag.h"
#include "memory_io.h"
#include "tag_test_util.h"
#include "zu_test_support.h"

using namespace zutest;
using APE::CAPETag;

namespace {

// The song record the plug-in hands over, in its call order (Genre empty: it removes nothing
// and adds nothing).
const Items kSongCalls = {{"Artist", "Art\xC3\xA9 Ist"}, {"Album", "The Album"}, {"Title", "My Song"},
                          {"Genre", ""},  {"Year", "2024"},    {"Copyright", "(c) me"},
                          {"Comment", "a longer comment text"}, {"Track", "7"}};

// The tag for kSongCalls, written out by hand from the APEv2 layout: items by size (Track 15,
// Year 17, Title 21, Album 23, Artist 24, Copyright 24 after Artist by name, Comment 37), then the
// footer: version 2000, size 161 + 32, 7 items, flags 0x40000000.
const char kSongTagHex[] =
    "01000000 00000000 547261636b00 37"
    "04000000 00000000 5965617200 32303234"
    "07000000 00000000 5469746c6500 4d7920536f6e67"
    "09000000 00000000 416c62756d00 54686520416c62756d"
    "09000000 00000000 41727469737400 417274c3a920497374"
    "06000000 00000000 436f7079726967687400 286329206d65"
    "15000000 00000000 436f6d6d656e7400 61206c6f6e67657220636f6d6d656e742074657874"
    "4150455441474558 d0070000 c1000000 07000000 00000040 0000000000000000";

// Sets the items the way the plug-in does (wide name, narrow value, flag) and saves.
int setAndSave(APE::CIO *io, const Items &calls, bool utf8 = true) {
    CAPETag tag(io, false, true);
    for (const auto &kv : calls) {
        const int r = tag.SetFieldString(wide(kv.first).c_str(), kv.second.c_str(), utf8, nullptr);
        // The first refused item ends the run with its own code, and Save is not called.
        if (r != 0) return r;
    }
    return tag.Save(false);
}

// The items of the tag at the end of file, by the test's own reader; fails the test if there is none.
Items tagItems(const std::string &file, size_t *start = nullptr) {
    Items items;
    size_t at = 0;
    std::string why;
    // EXPECT is used because ASSERT needs a function returning void. After a failure the caller
    // gets the items read so far, and the position stays 0 if the footer itself was bad.
    EXPECT_TRUE(readFooterTag(file, &items, &at, &why)) << why;
    if (start != nullptr) *start = at;
    return items;
}

// Compares the whole file byte for byte, so a change in item order, sizes or footer flags shows up
// here. Eight calls give seven items because Genre is empty.
TEST(ApeTagWriter, SongRecordGivesTheKnownBytes) {
    TempDir dir;
    const std::string path = dir.file("song.ape");
    const std::string audio = audioBytes(1000);
    writeFile(path, audio);

    APE::CStdLibFileIO io;
    ASSERT_EQ(io.Open(wide(path).c_str(), false), 0);
    EXPECT_EQ(setAndSave(&io, kSongCalls), 0);
    ASSERT_EQ(io.Close(), 0);

    const std::string file = readFile(path);
    // substr throws when its start lies past the end, so a file shorter than the audio must stop
    // the test here.
    ASSERT_GE(file.size(), audio.size());
    EXPECT_EQ(file.substr(0, audio.size()), audio) << "the audio part changed";
    EXPECT_EQ(toHex(file.substr(audio.size())), toHex(fromHex(kSongTagHex)));
}

// With the flag false the editor has to decide what a value is: strict UTF-8 stays as it is,
// anything else is taken as Latin-1. The decision covers the whole value, so one bad sequence
// converts all its bytes.
TEST(ApeTagWriter, UnflaggedValuesReachTheTagAsUTF8) {
    struct Row {
        const char *name;
        std::string given, stored;
    };
    // A Latin-1 byte b from 0x80 up becomes 0xC0 | (b >> 6) and 0x80 | (b & 0x3F): E9 gives C3 A9,
    // A0 gives C2 A0. In the cut row the letters a and b stay, E6 gives C3 A6 and 97 gives C2 97.
    const Row rows[] = {
        {"ascii", "Plain", "Plain"},
        {"japanese utf-8 kept", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"accents utf-8 kept", "Caf\xC3\xA9 \xC3\xBC", "Caf\xC3\xA9 \xC3\xBC"},
        {"four-byte utf-8 kept", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {"latin-1 converted", "Caf\xE9", "Caf\xC3\xA9"},
        {"latin-1 high bytes", "\xFF\xA0", "\xC3\xBF\xC2\xA0"},
        {"overlong form is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not utf-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"cut sequence is not utf-8", "ab\xE6\x97", "ab\xC3\xA6\xC2\x97"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MemoryIO io(audioBytes(10));
        ASSERT_EQ(setAndSave(&io, {{"Title", row.given}}, false), 0);
        EXPECT_EQ(tagItems(io.data), (Items{{"Title", row.stored}}));
    }
    // Flagged as UTF-8: stored exactly as given, whatever it is.
    MemoryIO io(audioBytes(10));
    ASSERT_EQ(setAndSave(&io, {{"Title", "Caf\xE9"}}, true), 0);
    EXPECT_EQ(tagItems(io.data), (Items{{"Title", "Caf\xE9"}}));
}

// One editor object goes through two saves, so after the first it must know the new extent of its
// tag; otherwise the second would cut at the wrong place.
TEST(ApeTagWriter, EmptyValuesRemoveAndNoItemsLeaveNoTag) {
    const std::string audio = audioBytes(300);
    MemoryIO io(audio + apeTag({{{"Artist", "A"}, {"Title", "T"}, {"Custom", "keep"}}}));
    // Empty and null values remove; keys match in any case.
    CAPETag tag(&io, false, true);
    EXPECT_EQ(tag.SetFieldString(L"ARTIST", "", true), 0);
    EXPECT_EQ(tag.SetFieldString(L"title", nullptr, false), 0);
    EXPECT_EQ(tag.SetFieldString(L"Genre", "", false), 0);  // not there: nothing happens
    ASSERT_EQ(tag.Save(false), 0);
    EXPECT_EQ(tagItems(io.data), (Items{{"Custom", "keep"}}));
    // The last item emptied: the file is the audio alone.
    EXPECT_EQ(tag.SetFieldString(L"custom", "", true), 0);
    ASSERT_EQ(tag.Save(false), 0);
    EXPECT_EQ(io.data, audio);
}

// Keys have 2 to 255 characters of printable ASCII and must not be a name that marks another
// format. The reserved names are refused in other letter cases too, as id3 shows.
TEST(ApeTagWriter, InvalidItemNamesAreRefused) {
    const std::wstring longName(256, L'a');
    const wchar_t *names[] = {nullptr, L"", L"A", L"T\u00EFtle", L"Ti\ttle", L"TAG", L"id3", L"OggS", L"MP+",
                              longName.c_str()};
    MemoryIO io(audioBytes(50));
    CAPETag tag(&io, false, true);
    for (const wchar_t *name : names) {
        SCOPED_TRACE(name == nullptr ? "null" : std::to_string(std::wstring(name).size()) + " characters");
        EXPECT_EQ(tag.SetFieldString(name, "value", true), APE::kTagInvalidField);
    }
    // The accepted neighbours of the refused lengths: 255 against 256, and 2 against 1.
    EXPECT_EQ(tag.SetFieldString(std::wstring(255, L'a').c_str(), "value", true), 0);
    EXPECT_EQ(tag.SetFieldString(L"Ab", "value", true), 0);
    EXPECT_EQ(tag.GetItems().size(), 2u);
}

// A file as other programs leave it, then the plug-in's calls: what the saved file holds.
TEST(ApeTagEditor, ExistingTagsAreReplacedKeepingOtherItems) {
    const std::string audio = audioBytes(777);
    const std::string oldApe = apeTag({{{"Title", "Old Title"}, {"Custom", "survives"}, {"ARTIST", "Old Artist"}}});
    // Bit 31 of the flags says that the tag has a header. apeTag adds bit 29 to the header block
    // alone, so header and footer differ in that bit only.
    const std::string oldApeWithHeader =
        apeTag({{{"Title", "Old Title"}, {"Custom", "survives"}}, /*header=*/true, 2000, 0x80000000u});
    const std::string oldId3 = id3v1("Id3 Title", "Id3 Artist", "Id3 Album   ", "1999", "Id3 comment", 3, 17);
    struct Row {
        const char *name;
        std::string tail;  // what follows the audio
        Items calls;
        Items expected;    // in stored order
    };
    // The expected order is by total item size, then by name. An item takes 8 bytes, the key, its
    // NUL and the value. In the second row Custom is 8 + 7 + 8 = 23, Title 8 + 6 + 9 = 23 and
    // Artist 8 + 7 + 10 = 25, so Custom precedes Title by name and Artist comes last.
    const Row rows[] = {
        {"no tag", "", {{"Title", "New"}}, {{"Title", "New"}}},
        {"ape tag: custom item survives, key case follows the caller",
         oldApe,
         {{"Artist", "New Artist"}},
         {{"Custom", "survives"}, {"Title", "Old Title"}, {"Artist", "New Artist"}}},
        {"ape tag with header: header dropped",
         oldApeWithHeader,
         {{"Title", "T2"}},
         {{"Title", "T2"}, {"Custom", "survives"}}},
        {"id3v1 converted and removed",
         oldId3,
         {{"Title", "New"}, {"Comment", ""}},
         {{"Track", "3"}, {"Title", "New"}, {"Year", "1999"}, {"Genre", "Rock"}, {"Album", "Id3 Album"},
          {"Artist", "Id3 Artist"}}},
        {"ape tag then id3v1: both replaced, ape items win",
         oldApe + oldId3,
         {{"Album", "A"}},
         {{"Album", "A"}, {"Track", "3"}, {"Year", "1999"}, {"Genre", "Rock"}, {"Custom", "survives"},
          {"Title", "Old Title"}, {"ARTIST", "Old Artist"}, {"Comment", "Id3 comment"}}},
        {"ape tag with header then id3v1", oldApeWithHeader + oldId3, {{"Year", ""}, {"Genre", ""}, {"Track", ""}},
         {{"Album", "Id3 Album"}, {"Custom", "survives"}, {"Title", "Old Title"}, {"Artist", "Id3 Artist"},
          {"Comment", "Id3 comment"}}},
        {"two ape tags stacked: both removed, only the last one read",
         apeTag({{{"First", "gone"}}}) + oldApe,
         {},
         {{"Custom", "survives"}, {"Title", "Old Title"}, {"ARTIST", "Old Artist"}}},
    };
    // ID3v1 fields only fill keys that the APE tag lacks, whatever their letter case: where both
    // tags are present, ARTIST keeps "Old Artist" and "Id3 Artist" is dropped.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MemoryIO io(audio + row.tail);
        ASSERT_EQ(setAndSave(&io, row.calls), 0);
        size_t start = 0;
        EXPECT_EQ(tagItems(io.data, &start), row.expected);
        EXPECT_EQ(start, audio.size());
        EXPECT_EQ(io.data.substr(0, audio.size()), audio);
    }
}

// A tag that is read and written again must have the same bytes, with no second tag stacked on the
// first. The ID3v1 genre 255 would give the item "Undefined", which the record's empty Genre
// removes.
TEST(ApeTagEditor, SavingAgainChangesNothing) {
    const std::string audio = audioBytes(123);
    MemoryIO io(audio + apeTag({{{"Custom", "x"}}, true, 2000, 0x80000000u}) +
                id3v1("T", "A", "", "", "", 0, 255));
    ASSERT_EQ(setAndSave(&io, kSongCalls), 0);
    const std::string once = io.data;
    ASSERT_EQ(setAndSave(&io, {}), 0);   // a new editor reading what was written
    EXPECT_EQ(io.data, once);
    CAPETag tag(&io, true, true);
    ASSERT_EQ(tag.Save(false), 0);
    // This Save must work from the tag as the previous one left it, not from the positions found
    // at loading.
    ASSERT_EQ(tag.Save(false), 0);      // the same editor twice
    EXPECT_EQ(io.data, once);
    EXPECT_EQ(tag.GetFieldString(L"genre"), "");  // the ID3v1 genre, emptied by the record
    EXPECT_EQ(tag.GetFieldString(L"TRACK"), "7");
    EXPECT_EQ(tag.GetFieldString(L"CUSTOM"), "x");
}

// Track and Genre are single bytes with no empty value, so they give items even at 0. A text field
// gives one only if something is left after trimming, which is why the item count below is 2 or 3.
TEST(ApeTagEditor, Id3v1FieldsBecomeItems) {
    struct Row {
        const char *name;
        int track, genre;
        std::string title;
        const char *expTrack, *expGenre, *expTitle;
    };
    // A title of 30 bytes fills its field, so the reader must stop at the field's width rather
    // than wait for a NUL. A null expTitle means that the title must come back as given.
    const Row rows[] = {
        {"genre 0, track 0 kept as text", 0, 0, "x", "0", "Blues", "x"},
        {"genre 1", 12, 1, "t", "12", "Classic Rock", "t"},
        {"genre 147, the last name", 255, 147, "t", "255", "SynthPop", "t"},
        {"genre 148 is undefined", 1, 148, "t", "1", "Undefined", "t"},
        {"genre 255 is undefined", 1, 255, "t", "1", "Undefined", "t"},
        {"full 30-byte title, no NUL", 1, 2, std::string(30, 'z'), "1", "Country", nullptr},
        {"latin-1 title converted", 1, 2, "Gr\xFC\xDF", "1", "Country", "Gr\xC3\xBC\xC3\x9F"},
        {"blank title gives no item", 1, 2, "    ", "1", "Country", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MemoryIO io(audioBytes(200) + id3v1(row.title, "", "", "", "", row.track, row.genre));
        CAPETag tag(&io, true, true);
        EXPECT_EQ(tag.GetFieldString(L"Track"), row.expTrack);
        EXPECT_EQ(tag.GetFieldString(L"Genre"), row.expGenre);
        EXPECT_EQ(tag.GetFieldString(L"Title"), row.expTitle != nullptr ? row.expTitle : row.title);
        EXPECT_EQ(tag.GetItems().size(), row.title.find_first_not_of(' ') == std::string::npos ? 2u : 3u);
    }
    // The comment uses 28 bytes (the last two hold the track in ID3v1.1).
    MemoryIO io(audioBytes(10) + id3v1("", "", "", "", std::string(28, 'c') + "zz", 9, 9));
    CAPETag tag(&io, true, true);
    EXPECT_EQ(tag.GetFieldString(L"Comment"), std::string(28, 'c'));
    // Without ID3v1 checking the ID3v1 tag is left alone and not read.
    const std::string kept = audioBytes(10) + id3v1("Keep", "", "", "", "", 1, 1);
    MemoryIO io2(kept);
    CAPETag noId3(&io2, true, false);
    EXPECT_EQ(noId3.GetFieldString(L"Title"), "");
    ASSERT_EQ(noId3.SetFieldString(L"Album", "B", true), 0);
    ASSERT_EQ(noId3.Save(false), 0);
    EXPECT_EQ(io2.data.substr(0, kept.size()), kept);
}

// Tags that are damaged or not what they claim: never a crash, never a byte of audio cut.
TEST(ApeTagEditor, MalformedTagsAreNoTagOrStopAtTheBadItem) {
    const std::string audio = audioBytes(500);
    const Items two = {{"Title", "T"}, {"Artist", "A"}};
    // The declared size need not match the value, which apeTag cannot express.
    auto raw = [](const std::string &key, const std::string &value, uint32_t declared) {
        return le32(declared) + le32(0) + key + '\0' + value;
    };
    auto footer = [](uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
        return std::string("APETAGEX") + le32(version) + le32(size) + le32(count) + le32(flags) + std::string(8, '\0');
    };
    struct Row {
        const char *name;
        std::string tail;
        bool isTag;      // whether the tail is cut off on save
        Items loaded;    // the items read from it
    };
    const std::string item1 = raw("Title", "T", 1), item2 = raw("Artist", "A", 1);
    // The correct size for both items: 15 + 16 bytes of items and 32 of footer make 63. Rows that
    // change an item's length adjust it: a one-letter key in place of Title takes off 4, an empty
    // value 1.
    const uint32_t s12 = static_cast<uint32_t>(item1.size() + item2.size() + 32);
    // 16 bytes of item header and key, then the value, then the 32-byte footer: "TAG" lands at -128.
    std::string tagInside(116, 'c');
    // The tag is 16 + 116 + 32 = 164 bytes long, so 128 bytes from its end is offset 36, which is
    // 20 bytes into the value. Taking this text for an ID3v1 tag would cut the comment in two.
    tagInside.replace(20, 3, "TAG");
    const std::string withTagInside = apeTag({{{"Comment", tagInside}}});
    ASSERT_EQ(withTagInside.substr(withTagInside.size() - 128, 3), "TAG");
    // Limits are tried on both sides: count 65536 passes and 65537 does not, size 32 passes and 31
    // does not. The first bad size is 63 + 100000 in a file of 563 bytes. An Artist that declares
    // 2 bytes with 1 left before the footer ends the reading, so only Title stays. A bad key or an
    // empty value is merely skipped, because its length is known and the next item can be found.
    const Row rows[] = {
        {"valid, for reference", apeTag({two}), true, two},
        {"size beyond the start of the file", apeTag({two, false, 2000, 0x40000000u, -1, 100000}), false, {}},
        {"size below 32", footer(2000, 31, 0, 0x40000000u), false, {}},
        {"size 0xFFFFFFFF", footer(2000, 0xFFFFFFFFu, 1, 0x40000000u), false, {}},
        {"version 2001", apeTag({two, false, 2001}), false, {}},
        {"count 65537", apeTag({two, false, 2000, 0x40000000u, 65537}), false, {}},
        {"count 65536 is allowed, items stop where the block ends", apeTag({two, false, 2000, 0x40000000u, 65536}), true, two},
        {"last block flagged as header", apeTag({two, false, 2000, 0x20000000u}), false, {}},
        {"count below the items", apeTag({two, false, 2000, 0x40000000u, 1}), true, {{"Title", "T"}}},
        {"value size beyond the block", item1 + raw("Artist", "A", 2) + footer(2000, s12, 2, 0), true, {{"Title", "T"}}},
        {"value size 0xFFFFFFFF", raw("Title", "T", 0xFFFFFFFFu) + item2 + footer(2000, s12, 2, 0), true, {}},
        {"key without its NUL", item1 + le32(1) + le32(0) + "ArtistA" + footer(2000, s12 - 1, 2, 0), true, {{"Title", "T"}}},
        {"item header cut", item1 + std::string("\x01\x00", 2) + footer(2000, static_cast<uint32_t>(item1.size() + 2 + 32), 2, 0), true, {{"Title", "T"}}},
        {"bad key skipped, next kept", raw("T\x01tle", "T", 1) + item2 + footer(2000, s12, 2, 0), true, {{"Artist", "A"}}},
        {"one-letter key skipped", raw("X", "T", 1) + item2 + footer(2000, static_cast<uint32_t>(item1.size() - 4 + item2.size() + 32), 2, 0), true, {{"Artist", "A"}}},
        {"empty value skipped", raw("Title", "", 0) + item2 + footer(2000, static_cast<uint32_t>(item1.size() - 1 + item2.size() + 32), 2, 0), true, {{"Artist", "A"}}},
        {"duplicate key: the later wins", raw("Title", "T", 1) + raw("TITLE", "U", 1) + footer(2000, static_cast<uint32_t>(2 * item1.size() + 32), 2, 0), true, {{"TITLE", "U"}}},
        {"header flag without a header: only the tag is cut", apeTag({two, false, 2000, 0xC0000000u}), true, two},
        {"version 1000, latin-1 text converted", apeTag({{{"Title", "Caf\xE9"}}, false, 1000}), true, {{"Title", "Caf\xC3\xA9"}}},
        {"footer only, no items", footer(2000, 32, 0, 0), true, {}},
        {"\"TAG\" inside an ape tag 128 bytes from the end", apeTag({{{"Comment", tagInside}}}), true,
         {{"Comment", tagInside}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MemoryIO io(audio + row.tail);
        CAPETag tag(&io, true, true);
        Items loaded;
        for (const APE::CAPETagItem &item : tag.GetItems()) loaded.emplace_back(item.key, item.value);
        EXPECT_EQ(sortedByKey(loaded), sortedByKey(row.loaded));
        ASSERT_EQ(tag.SetFieldString(L"Album", "New", true), 0);
        ASSERT_EQ(tag.Save(false), 0);
        size_t start = 0;
        Items saved = tagItems(io.data, &start);
        // A tail that is no tag belongs to what must be kept. The new tag then starts at 500 if
        // the tail was cut, and at 500 plus the tail's size if not.
        const std::string kept = audio + (row.isTag ? "" : row.tail);
        EXPECT_EQ(start, kept.size());
        EXPECT_EQ(io.data.substr(0, kept.size()), kept);
        Items expected = row.loaded;
        expected.emplace_back("Album", "New");
        EXPECT_EQ(sortedByKey(saved), sortedByKey(expected));
    }
}

// These files are too small for a 32-byte footer, a 128-byte ID3v1 tag or both, so looking back
// from the end must not reach before the start. A marker alone is no tag and is kept as content.
TEST(ApeTagEditor, ShortAndEmptyFiles) {
    struct Row {
        std::string file;
        size_t tagStart;
        Items expected;
    };
    // In the last row the zero bytes give Track 0 and genre 0, Blues, while the empty texts give
    // nothing. Title and Track both take 15 bytes and sort by name; Genre takes 19.
    const Row rows[] = {
        {"", 0, {{"Title", "T"}}},
        {"x", 1, {{"Title", "T"}}},
        {std::string(31, 'A'), 31, {{"Title", "T"}}},
        {"APETAGEX", 8, {{"Title", "T"}}},
        {"TAG", 3, {{"Title", "T"}}},
        // A whole file that is one ID3v1 tag is a tag: it goes, its fields stay.
        {std::string("TAG") + std::string(125, '\0'), 0, {{"Title", "T"}, {"Track", "0"}, {"Genre", "Blues"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.size());
        MemoryIO io(row.file);
        ASSERT_EQ(setAndSave(&io, {{"Title", "T"}}), 0);
        size_t start = 0;
        EXPECT_EQ(tagItems(io.data, &start), row.expected);
        EXPECT_EQ(start, row.tagStart);
    }
}

// The cases fix the order of work in Save: the old tags are cut first, then the new one is written
// and flushed, and a failure there is undone by cutting back to the audio. A failed write
// therefore loses the old tags but keeps the audio, while a failed cut changes nothing.
TEST(ApeTagEditor, FailuresReportAndLeaveTheAudio) {
    const std::string audio = audioBytes(400);
    const std::string tagged = audio + apeTag({{{"Custom", "c"}}}) + id3v1("T", "", "", "", "", 1, 1);
    {
        SCOPED_TRACE("write fails part-way: no half tag is left");
        MemoryIO io(tagged);
        io.writeBudget = 10;
        EXPECT_EQ(setAndSave(&io, kSongCalls), APE::kTagWriteFailed);
        EXPECT_EQ(io.data, audio);
    }
    {
        SCOPED_TRACE("flush fails");
        MemoryIO io(tagged);
        io.failFlush = true;
        EXPECT_EQ(setAndSave(&io, kSongCalls), APE::kTagWriteFailed);
        EXPECT_EQ(io.data, audio);
    }
    {
        SCOPED_TRACE("truncation fails: file untouched");
        MemoryIO io(tagged);
        io.failTruncate = true;
        // A code of its own lets the caller tell an unchanged file from one that has lost its
        // tags.
        EXPECT_EQ(setAndSave(&io, kSongCalls), APE::kTagTruncateFailed);
        EXPECT_EQ(io.data, tagged);
    }
    {
        SCOPED_TRACE("reading fails: file untouched, old items not lost");
        MemoryIO io(tagged);
        io.failReads = true;
        CAPETag tag(&io, false, true);
        // The read error comes from the first call that needs the existing items. Save reports it
        // again rather than write a tag without Custom.
        EXPECT_EQ(tag.SetFieldString(L"Title", "x", true), APE::kTagReadFailed);
        EXPECT_EQ(tag.Save(false), APE::kTagReadFailed);
        EXPECT_EQ(io.data, tagged);
    }
    {
        SCOPED_TRACE("old ID3 requested");
        MemoryIO io(tagged);
        CAPETag tag(&io, true, true);
        // Reading works here, so the refusal comes from the argument alone and before the file is
        // changed.
        EXPECT_EQ(tag.Save(true), APE::kTagUnsupported);
        EXPECT_EQ(io.data, tagged);
    }
    {
        SCOPED_TRACE("no file");
        CAPETag tag(nullptr, true, true);
        EXPECT_EQ(tag.SetFieldString(L"Title", "x", true), APE::kTagNoFile);
        EXPECT_EQ(tag.Save(false), APE::kTagNoFile);
        APE::CStdLibFileIO closed;
        CAPETag onClosed(&closed, false, true);
        EXPECT_EQ(onClosed.Save(false), APE::kTagNoFile);
    }
}

TEST(ApeTagEditor, TagTooLargeLeavesTheFile) {
    const std::string tagged = audioBytes(40) + apeTag({{{"Custom", "c"}}});
    MemoryIO io(tagged);
    CAPETag tag(&io, true, true);
    // Each value of 128 MiB is accepted by itself; together they exceed 256 MiB and Save refuses
    // the total. It must do so before it cuts the old tag, hence the unchanged file. The 32-bit
    // size field could hold this total, so the limit is the editor's own.
    const std::string big(128u * 1024u * 1024u, 'v');
    ASSERT_EQ(tag.SetFieldString(L"Big1", big.c_str(), true), 0);
    ASSERT_EQ(tag.SetFieldString(L"Big2", big.c_str(), true), 0);
    EXPECT_EQ(tag.Save(false), APE::kTagTooLarge);
    EXPECT_EQ(io.data, tagged);
}

// A real file on a file system that refuses to grow: the write error is reported and the file
// keeps its audio and nothing else.
TEST(ApeTagEditor, DiskFullOnARealFile) {
    TempDir dir;
    const std::string path = dir.file("full.ape");
    const std::string audio = audioBytes(3000);
    writeFile(path, audio + id3v1("Old", "", "", "", "", 1, 1));
    APE::CStdLibFileIO io;
    ASSERT_EQ(io.Open(wide(path).c_str(), false), 0);

    struct sigaction ignore = {}, old = {};
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is what the test needs.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Only the soft limit is lowered, because an unprivileged process can raise it again but not a
    // lowered hard limit. The new tag has 193 bytes and would end at 3193; the limit of 3040
    // leaves room for 40 of them.
    limit.rlim_cur = audio.size() + 40;  // room for part of the new tag only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is checked only after the limit and the signal handler are restored, since both
    // apply to the whole process and would affect later tests.
    const int result = setAndSave(&io, kSongCalls);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    io.Close();

    EXPECT_EQ(result, APE::kTagWriteFailed);
    // The ID3v1 tag was cut before the write failed, so it is gone as well.
    EXPECT_EQ(readFile(path), audio);
}

}  // namespace
