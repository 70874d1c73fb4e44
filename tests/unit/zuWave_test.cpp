// The song and wave records through the module: layouts, clearing, copying, equality under the
// masks, and the listing with its system-log records. No test here touches the plug-in.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuWave.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// The layout as the host sees it, checked again from the test side of the interface.
static_assert(sizeof(zuSongInfo) == 1416 && sizeof(zuSongInfoV2) == 1416, "song records");
static_assert(sizeof(zuWaveInfo) == 224, "wave record");
// Offset 1288 plus the 128-byte comment field gives 1416, so comment is the last field of both
// records. The tests on unterminated text rely on this, because a read that runs past comment
// leaves the record.
static_assert(offsetof(zuSongInfoV2, comment) == 1288 && offsetof(zuSongInfo, comment) == 1288, "");
static_assert(offsetof(zuSongInfoV2, tempo) == 644 && offsetof(zuWaveInfo, length) == 220, "");

// N is deduced from the array, so a bare pointer does not compile and the size cannot disagree
// with the field. snprintf cuts long text and terminates it. Bytes after the terminator keep their
// old values, so callers clear the record first.
template <size_t N>
void put(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

// Keeps the order of the captured records but drops those with another tag, such as the debug line
// tagged zuShowSongInfoV2. Indents are printed under the same tag, so they stay in the result as
// separate entries.
std::vector<std::string> printfTexts(const zutest::LogCapture &cap) {
    std::vector<std::string> out;
    for (const auto &r : cap.records())
        if (r.tag == "printf") out.push_back(r.text);
    return out;
}

// GoogleTest builds a new fixture for each test, so each starts with debug_ constructed at -1,
// whatever level an earlier test set. Tests that count records or compare cap.raw() need this,
// since a debug line would add a record of its own.
class SongShow : public ::testing::Test {
protected:
    zutest::DebugLevel debug_{-1};
};

}  // namespace

TEST(WaveInfo, InitClearsEverythingAndSetsTheDefaults) {
    zuWaveInfo w;
    // The fill makes stale bytes visible: a field that the call skips would hold 0xA5 and not an
    // accidental zero.
    std::memset(&w, 0xA5, sizeof w);
    ASSERT_EQ(zuInitWaveInfo(&w), ZU_TRUE);
    EXPECT_STREQ(w.file_type, "");
    EXPECT_STREQ(w.file_desc, "");
    EXPECT_STREQ(w.file_filter, "");
    EXPECT_EQ(w.buffer_size, 0);
    EXPECT_EQ(w.header_size, 0);
    EXPECT_EQ(w.samp_bit, 16);
    EXPECT_EQ(w.num_channel, 1);
    EXPECT_EQ(w.samp_rate, 8000.0);
    EXPECT_EQ(w.bit_rate, 0);
    EXPECT_EQ(w.length, 0);
    // No byte of the record is left uncleared (padding included: there is none).
    zuWaveInfo expect;
    // The expected image is zero except for the three defaults, so one memcmp also covers the
    // bytes behind the string terminators, which EXPECT_STREQ does not look at.
    std::memset(&expect, 0, sizeof expect);
    expect.samp_bit = 16;
    expect.num_channel = 1;
    expect.samp_rate = 8000.0;
    EXPECT_EQ(std::memcmp(&w, &expect, sizeof w), 0);
}

TEST(WaveInfo, CopyIsByteForByteAndNullIsRefused) {
    zuWaveInfo src;
    zuWaveInfo dst;
    // Seven has no common factor with 256, so the 224 byte values all differ: 1, 8, 15 and so on,
    // wrapping from 253 at index 36 to 4 at index 37. A shifted or repeated byte therefore fails
    // the memcmp.
    for (size_t i = 0; i < sizeof src; ++i) reinterpret_cast<unsigned char *>(&src)[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memset(&dst, 0, sizeof dst);
    ASSERT_EQ(zuCopyWaveInfo(&dst, &src), ZU_TRUE);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
    // Source and destination may be the same record; the call succeeds and the contents stay as
    // they were.
    EXPECT_EQ(zuCopyWaveInfo(&dst, &dst), ZU_TRUE);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);

    // A new fill separates "left alone" from "copied": after the refused calls the first byte must
    // still be 0x11, whereas src begins with 1.
    std::memset(&dst, 0x11, sizeof dst);
    EXPECT_EQ(zuCopyWaveInfo(nullptr, &src), ZU_FALSE);
    EXPECT_EQ(zuCopyWaveInfo(&dst, nullptr), ZU_FALSE);
    EXPECT_EQ(dst.file_type[0], 0x11);  // untouched
    EXPECT_EQ(zuInitWaveInfo(nullptr), ZU_FALSE);
}

TEST(SongInfo, InitClearsAllBytesOfBothRecords) {
    zuSongInfo s;
    zuSongInfoV2 v;
    std::memset(&s, 0x5A, sizeof s);
    std::memset(&v, 0x5A, sizeof v);
    ASSERT_EQ(zuInitSongInfo(&s), ZU_TRUE);
    ASSERT_EQ(zuInitSongInfoV2(&v), ZU_TRUE);
    // 1416 is the size asserted for both record types, so the comparisons cover the records whole,
    // info_mask included. A cleared record thus selects no field until a mask is set.
    const std::vector<unsigned char> zero(1416, 0);
    EXPECT_EQ(std::memcmp(&s, zero.data(), 1416), 0);
    EXPECT_EQ(std::memcmp(&v, zero.data(), 1416), 0);
    EXPECT_EQ(zuInitSongInfo(nullptr), ZU_FALSE);
    EXPECT_EQ(zuInitSongInfoV2(nullptr), ZU_FALSE);
}

TEST(SongInfo, CopyTakesAllBytesAndSurvivesOverlap) {
    // Two records in one buffer, the destination overlapping the source by half.
    std::vector<unsigned char> buf(1416 * 2);
    // The period 251 does not divide the 708-byte shift, so the two halves of the source differ. A
    // plain forward copy would overwrite the second half before reading it: offset 1416 would
    // receive 0, where the right value is 708 % 251 = 206.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i % 251);
    // The snapshot has to be taken before the copy, because the destination overwrites the second
    // half of the source.
    const std::vector<unsigned char> original(buf.begin(), buf.begin() + 1416);
    auto *src = reinterpret_cast<zuSongInfo *>(buf.data());
    auto *dst = reinterpret_cast<zuSongInfo *>(buf.data() + 708);
    ASSERT_EQ(zuCopySongInfo(dst, src), ZU_TRUE);
    EXPECT_EQ(std::memcmp(buf.data() + 708, original.data(), 1416), 0);

    zuSongInfoV2 a;
    zuSongInfoV2 b;
    std::memset(&a, 0x33, sizeof a);
    a.info_mask = 0x1FFFFF;
    std::memset(&b, 0, sizeof b);
    ASSERT_EQ(zuCopySongInfoV2(&b, &a), ZU_TRUE);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    EXPECT_EQ(zuCopySongInfo(nullptr, src), ZU_FALSE);
    EXPECT_EQ(zuCopySongInfo(src, nullptr), ZU_FALSE);
    EXPECT_EQ(zuCopySongInfoV2(nullptr, &a), ZU_FALSE);
    EXPECT_EQ(zuCopySongInfoV2(&a, nullptr), ZU_FALSE);
}

TEST(SongInfo, EqualityFollowsTheBasicMask) {
    struct Row {
        const char *name;
        uint32_t mask1, mask2;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*change)(zuSongInfo &);  // applied to the second record
        zuBool equal;
    };
    // The low twelve mask bits must agree, and a field counts only if its bit is set. Masks 0x006
    // and 0x004 make identical contents unequal, while differing artists pass under 0x002. Text is
    // compared up to the terminator: "Title" ends at index 5, so a change at index 100 goes
    // unseen. Bit 0x1000 lies outside the twelve and may differ.
    const Row rows[] = {
        {"identical, full mask", 0xFFF, 0xFFF, [](zuSongInfo &) {}, ZU_TRUE},
        {"masks 0x006 and 0x004", 0x006, 0x004, [](zuSongInfo &) {}, ZU_FALSE},
        {"mask 0x002, artists differ", 0x002, 0x002, [](zuSongInfo &s) { put(s.artist, "Other"); }, ZU_TRUE},
        {"mask 0x004, artists differ", 0x004, 0x004, [](zuSongInfo &s) { put(s.artist, "Other"); }, ZU_FALSE},
        {"track differs under 0x001", 0x001, 0x001, [](zuSongInfo &s) { s.track = 8; }, ZU_FALSE},
        {"track differs, bit clear", 0x002, 0x002, [](zuSongInfo &s) { s.track = 8; }, ZU_TRUE},
        {"source is compared", 0x100, 0x100, [](zuSongInfo &s) { put(s.source, "CD"); }, ZU_FALSE},
        {"comment differs", 0x800, 0x800, [](zuSongInfo &s) { put(s.comment, "x"); }, ZU_FALSE},
        {"bytes after the NUL are ignored", 0xFFF, 0xFFF,
         [](zuSongInfo &s) { s.title[100] = 'z'; }, ZU_TRUE},
        {"title prefix is not equal", 0x002, 0x002, [](zuSongInfo &s) { put(s.title, "Tit"); }, ZU_FALSE},
        {"extended bits need not agree", 0xFFF, 0xFFF | 0x1000, [](zuSongInfo &) {}, ZU_TRUE},
        {"both empty masks", 0, 0, [](zuSongInfo &s) { put(s.title, "X"); s.track = 2; }, ZU_TRUE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        zuSongInfo a;
        zuInitSongInfo(&a);
        put(a.title, "Title");
        put(a.artist, "Artist");
        put(a.comment, "Comment");
        a.track = 7;
        zuSongInfo b;
        // The copy comes before the masks because it would carry info_mask along. After it, the
        // two records differ only by the row's masks and its change.
        zuCopySongInfo(&b, &a);
        a.info_mask = row.mask1;
        b.info_mask = row.mask2;
        row.change(b);
        EXPECT_EQ(zuEqSongInfo(&a, &b), row.equal);
    }
    zuSongInfo a;
    zuInitSongInfo(&a);
    EXPECT_EQ(zuEqSongInfo(&a, nullptr), ZU_FALSE);
    EXPECT_EQ(zuEqSongInfo(nullptr, &a), ZU_FALSE);
    // Two null pointers are not treated as equal; a missing record on either side gives ZU_FALSE.
    EXPECT_EQ(zuEqSongInfo(nullptr, nullptr), ZU_FALSE);
}

TEST(SongInfo, EqualityOfTheExtendedRecords) {
    struct Row {
        const char *name;
        uint32_t mask1, mask2;
        void (*change)(zuSongInfoV2 &);
        zuBool equal;
    };
    // The extended bits follow two rules. Album artist (0x1000) and track total (0x20000) must
    // agree in both masks, like the basic bits. For disc (0x40000) the first record's mask decides
    // alone, so the result depends on argument order: a differing disc fails with the bit only in
    // the first record and passes with it only in the second. A lone disc total bit (0x80000) is
    // accepted too.
    const Row rows[] = {
        {"identical", 0x1FFFFF, 0x1FFFFF, [](zuSongInfoV2 &) {}, ZU_TRUE},
        {"disc differs, bit only in the first", 0x40000, 0, [](zuSongInfoV2 &s) { s.disc = 2; }, ZU_FALSE},
        {"disc differs, bit only in the second", 0, 0x40000, [](zuSongInfoV2 &s) { s.disc = 2; }, ZU_TRUE},
        {"disc total need not agree in the mask", 0x80000, 0, [](zuSongInfoV2 &) {}, ZU_TRUE},
        {"tempo differs under its bit", 0x100000, 0x100000, [](zuSongInfoV2 &s) { s.tempo = 99; }, ZU_FALSE},
        {"track total bit must agree", 0x20000, 0, [](zuSongInfoV2 &) {}, ZU_FALSE},
        {"album artist bit must agree", 0x1000, 0, [](zuSongInfoV2 &) {}, ZU_FALSE},
        {"track total differs", 0x20000, 0x20000, [](zuSongInfoV2 &s) { s.track_total = 13; }, ZU_FALSE},
        {"isrc differs", 0x10000, 0x10000, [](zuSongInfoV2 &s) { put(s.isrc, "XX"); }, ZU_FALSE},
        {"lyricist differs, bit clear", 0x0FFF, 0x0FFF, [](zuSongInfoV2 &s) { put(s.lyricist, "XX"); }, ZU_TRUE},
        {"basic part differs", 0x0002, 0x0002, [](zuSongInfoV2 &s) { put(s.title, "Other"); }, ZU_FALSE},
        {"basic masks differ", 0x0002, 0x0003, [](zuSongInfoV2 &) {}, ZU_FALSE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        zuSongInfoV2 a;
        zuInitSongInfoV2(&a);
        put(a.title, "Title");
        put(a.album_artist, "Band");
        put(a.isrc, "ABC123");
        // These are the values that the rows change in the second record: disc 1 to 2, track total
        // 12 to 13, tempo 120 to 99.
        a.disc = 1;
        a.disc_total = 2;
        a.track_total = 12;
        a.tempo = 120;
        zuSongInfoV2 b;
        zuCopySongInfoV2(&b, &a);
        a.info_mask = row.mask1;
        b.info_mask = row.mask2;
        row.change(b);
        EXPECT_EQ(zuEqSongInfoV2(&a, &b), row.equal);
    }
    zuSongInfoV2 a;
    zuInitSongInfoV2(&a);
    EXPECT_EQ(zuEqSongInfoV2(&a, nullptr), ZU_FALSE);
    EXPECT_EQ(zuEqSongInfoV2(nullptr, &a), ZU_FALSE);
}

TEST(SongInfo, UnterminatedFieldsAreComparedWithinTheRecord) {
    // Every byte of the record non-zero: string reads must stop at the record's end.
    zuSongInfo a;
    std::memset(&a, 'q', sizeof a);
    // The mask must be set after the fill. Left at 0x71717171, its low twelve bits would be 0x171,
    // without the comment bit 0x800, and the change to comment below would not be compared.
    a.info_mask = 0xFFF;
    zuSongInfo b;
    zuCopySongInfo(&b, &a);
    EXPECT_EQ(zuEqSongInfo(&a, &b), ZU_TRUE);
    // Index 127 is byte 1288 + 127 = 1415, the last of the record. The unequal result shows that
    // the comparison reaches the end of an unterminated field and does not stop early.
    b.comment[127] = 'r';
    EXPECT_EQ(zuEqSongInfo(&a, &b), ZU_FALSE);
}

TEST_F(SongShow, TrackWithTotalPrintsOneLine) {
    zuSongInfoV2 v;
    zuInitSongInfoV2(&v);
    v.info_mask = ZU_SONG_TRACK_MASK | ZU_SONG_TRACK_TOTAL_MASK;
    v.track = 3;
    v.track_total = 12;
    // The capture has to exist before the call whose output it collects.
    zutest::LogCapture cap;
    ASSERT_EQ(zuShowSongInfoV2(&v, nullptr, stdout), ZU_TRUE);
    const auto recs = cap.records();
    // A null indent adds no record, so the line stands alone. The raw log goes into the failure
    // message to show what else was printed.
    ASSERT_EQ(recs.size(), 1u) << cap.raw();
    EXPECT_EQ(recs[0].priority, 'I');
    EXPECT_EQ(recs[0].tag, "printf");
    EXPECT_EQ(recs[0].text, "Track: 3 / 12");
    EXPECT_EQ(cap.raw(), "I/printf: Track: 3 / 12\n");
}

TEST_F(SongShow, EveryLineInOrderWithTheIndentAsItsOwnRecord) {
    zuSongInfoV2 v;
    zuInitSongInfoV2(&v);
    v.info_mask = 0x1FFFFF;
    put(v.title, "T");
    put(v.artist, "A");
    put(v.album_artist, "AA");
    put(v.album, "Al");
    put(v.genre, "G");
    put(v.release, "2001");
    v.track = 4;
    v.track_total = 9;
    v.disc = 1;
    v.disc_total = 2;
    v.tempo = -5;
    put(v.composer, "C");
    put(v.lyricist, "L");
    put(v.producer, "P");
    put(v.copyright, "(c)");
    put(v.engineer, "E");
    // The full mask includes the source bit, yet the list below has no line for it: source takes
    // part in comparison but is not shown.
    put(v.source, "never printed");
    put(v.isrc, "I");
    put(v.software, "S");
    put(v.subject, "Su");
    put(v.comment, "Co");
    zutest::LogCapture cap;
    ASSERT_EQ(zuShowSongInfoV2(&v, "  ", stderr), ZU_TRUE);
    const std::vector<std::string> lines = {
        "Title: T", "Artist: A", "Album Artist: AA", "Album: Al", "Genre: G", "Release: 2001",
        "Track: 4 / 9", "Disc: 1 / 2", "Tempo: -5", "Composer: C", "Lyricist: L", "Producer: P",
        "Copyright: (c)", "Engineer: E", "ISRC: I", "Software: S", "Subject: Su", "Comment: Co"};
    std::vector<std::string> expect;
    // Each of the 18 lines is preceded by a record holding just the indent, which makes 36 records
    // in all.
    for (const auto &l : lines) {
        expect.push_back("  ");
        expect.push_back(l);
    }
    EXPECT_EQ(printfTexts(cap), expect);
    // Text for stderr is logged with priority W, where the same call on stdout gives I.
    for (const auto &r : cap.records()) EXPECT_EQ(r.priority, 'W');
}

TEST_F(SongShow, SingleNumbersWithoutTheirTotals) {
    zuSongInfoV2 v;
    zuInitSongInfoV2(&v);
    v.info_mask = ZU_SONG_TRACK_MASK | ZU_SONG_DISC_MASK;
    v.track = 11;
    // Both totals hold values but their mask bits are clear, so the " / 99" and " / 5" parts must
    // not appear. The mask decides, not the number.
    v.track_total = 99;
    v.disc = 2;
    v.disc_total = 5;
    zutest::LogCapture cap;
    zuShowSongInfoV2(&v, "", stdout);
    // An empty indent still produces an empty record before each line, unlike a null indent, which
    // produces none.
    EXPECT_EQ(printfTexts(cap), (std::vector<std::string>{"", "Track: 11", "", "Disc: 2"}));
}

TEST_F(SongShow, BasicRecordListsItsFieldsInOrder) {
    zuSongInfo s;
    zuInitSongInfo(&s);
    s.info_mask = 0xFFF;
    put(s.title, "T");
    put(s.artist, "A");
    put(s.album, "Al");
    // A genre longer than the extended record's 32 bytes runs on into the next field there.
    put(s.genre, "A genre name that is longer than thirty-two bytes");
    put(s.release, "R");
    s.track = 1;
    put(s.copyright, "C");
    put(s.engineer, "E");
    put(s.source, "S");
    put(s.software, "Sw");
    put(s.subject, "Su");
    put(s.comment, "Co");
    zutest::LogCapture cap;
    ASSERT_EQ(zuShowSongInfo(&s, nullptr, stdout), ZU_TRUE);
    EXPECT_EQ(printfTexts(cap),
              (std::vector<std::string>{"Title: T", "Artist: A", "Album: Al",
                                        "Genre: A genre name that is longer than thirty-two bytes",
                                        "Release: R", "Track: 1", "Copyright: C", "Engineer: E",
                                        "Software: Sw", "Subject: Su", "Comment: Co"}));
}

TEST_F(SongShow, DebugLineAtLevelTenNamesTheMask) {
    zuSongInfoV2 v;
    zuInitSongInfoV2(&v);
    // 0x802 is 2048 + 2 = 2050, the comment and title bits; the debug line prints the mask in
    // decimal.
    v.info_mask = 0x802;
    // The two levels sit on either side of the threshold: 9 gives no debug line, 10 gives one.
    for (int level : {9, 10}) {
        SCOPED_TRACE(level);
        debug_.set(level);
        // A new capture for each level keeps the records of the first pass out of the second.
        zutest::LogCapture cap;
        zuShowSongInfoV2(&v, nullptr, stdout);
        std::vector<zutest::LogRecord> debug;
        for (const auto &r : cap.records())
            if (r.tag == "zuShowSongInfoV2") debug.push_back(r);
        if (level < 10) {
            EXPECT_TRUE(debug.empty());
        } else {
            ASSERT_EQ(debug.size(), 1u);
            EXPECT_EQ(debug[0].priority, 'I');
            EXPECT_EQ(debug[0].text, "song_info->info_mask = 2050");
        }
    }
}

TEST_F(SongShow, OtherStreamsGetPlainTextAndNullStreamUsesTheErrorSlot) {
    zuSongInfoV2 v;
    zuInitSongInfoV2(&v);
    v.info_mask = ZU_SONG_TITLE_MASK | ZU_SONG_TEMPO_MASK;
    put(v.title, "Song");
    v.tempo = 140;
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        zutest::LogCapture cap;
        ASSERT_EQ(zuShowSongInfoV2(&v, "> ", f), ZU_TRUE);
        EXPECT_EQ(cap.raw(), "");
    }
    // An update stream needs a flush or a repositioning between writing and reading; rewind does
    // this and also returns to the start.
    std::rewind(f);
    char buf[256] = {0};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, n), "> Title: Song\n> Tempo: 140\n");

    // fp NULL: the error stream slot, here the temporary file again.
    FILE *saved_in = zugetstdin(), *saved_out = zugetstdout(), *saved_err = zugetstderr();
    // The second text overwrites the first from the start without truncating the file. The first
    // was 27 bytes and the new one is 23, so four old bytes remain at the end, which is why only
    // the first 23 are compared below.
    std::rewind(f);
    zusetstdio(saved_in, saved_out, f);
    EXPECT_EQ(zuShowSongInfoV2(&v, nullptr, nullptr), ZU_TRUE);
    std::fflush(f);
    std::rewind(f);
    const size_t m = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, m).substr(0, 23), "Title: Song\nTempo: 140\n");
    // ... and with the slot empty too, nothing at all is printed.
    zusetstdio(saved_in, saved_out, nullptr);
    {
        zutest::LogCapture cap;
        EXPECT_EQ(zuShowSongInfoV2(&v, nullptr, nullptr), ZU_TRUE);
        EXPECT_EQ(cap.raw(), "");
    }
    // The saved streams go back into the slots before the file is closed, so later users of the
    // slots find what was there before this test.
    zusetstdio(saved_in, saved_out, saved_err);
    std::fclose(f);
}

TEST_F(SongShow, NullRecordPrintsNothing) {
    zutest::LogCapture cap;
    // At level 100 a debug line would be let through, so the empty log shows that a null record is
    // refused before anything is printed.
    debug_.set(100);
    EXPECT_EQ(zuShowSongInfoV2(nullptr, "  ", stdout), ZU_FALSE);
    EXPECT_EQ(zuShowSongInfo(nullptr, "  ", stdout), ZU_FALSE);
    EXPECT_EQ(cap.raw(), "");
}

TEST_F(SongShow, UnterminatedCommentStopsAtTheRecordEnd) {
    zuSongInfoV2 v;
    zuInitSongInfoV2(&v);
    v.info_mask = ZU_SONG_COMMENT_MASK;
    // The fill leaves no terminator in the field, so only the field's 128-byte limit can end the
    // printed text.
    std::memset(v.comment, 'c', sizeof v.comment);
    zutest::LogCapture cap;
    zuShowSongInfoV2(&v, nullptr, stdout);
    EXPECT_EQ(printfTexts(cap), (std::vector<std::string>{"Comment: " + std::string(128, 'c')}));
}
