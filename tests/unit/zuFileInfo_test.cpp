// File handles, the stream-slot names, seeking, the C64 position container in both byte orders
// and stat-based file information, through the module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files_test_env.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Copies the byte at the lowest address of a 16-bit 1: it is 1 when the low byte is stored first
// and 0 otherwise.
bool littleEndian() {
    const uint16_t one = 1;
    unsigned char b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Prints the eight bytes from the lowest address up, so the text shows the storage order and not
// the numeric value.
std::string hex(const char *c64) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        // Plain char may be signed; a byte such as 0xff would then be negative and index before
        // the start of digits.
        const unsigned char b = static_cast<unsigned char>(c64[i]);
        if (i) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Distinct streams in the slots, so that a returned slot can be told from an opened file.
class SlotStreams : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = std::tmpfile();
        out_ = std::tmpfile();
        ASSERT_NE(in_, nullptr);
        ASSERT_NE(out_, nullptr);
        zusetstdio(in_, out_, stderr);
    }
    void TearDown() override {
        // The slots are emptied before the files are closed, so the module does not keep pointers
        // to closed streams.
        zusetstdio(nullptr, nullptr, nullptr);
        std::fclose(in_);
        std::fclose(out_);
    }
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
};

TEST_F(SlotStreams, OpenFileGivesTheSlotsForTheirNames) {
    filestest::FilesEnv env;
    // "-" picks its slot by the mode, r for the input and w for the output. The names stdin and
    // stdout pick theirs whatever the mode is, and the last part of the path decides, so a
    // directory that does not exist does no harm.
    struct Row { const char *path, *mode; int slot; } rows[] = {  // slot: 0 stdin, 1 stdout
        {"-", "r", 0}, {"-", "rb", 0}, {"-", "wb", 1}, {"-", "w", 1}, {"stdout", "r", 1},
        {"stdin", "w", 0}, {"stdin", "a", 0}, {"dir/-", "r", 0}, {"/no/such/dir/stdout", "a+", 1},
        {"x/stdin", "r", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.path) + " " + r.mode);
        EXPECT_EQ(zuOpenFile(r.path, r.mode), r.slot == 0 ? in_ : out_);
    }
    EXPECT_TRUE(filestest::listDir(env.work).empty());  // no file was made for any of them
}

TEST_F(SlotStreams, OtherModesAndNamesOpenRealFiles) {
    // Relative names in these tests land in env.work, which is how the file called "-" can be
    // looked for there afterwards.
    filestest::FilesEnv env;
    FILE *a = zuOpenFile("-", "a");  // "-" with a mode beginning 'a' is a file of that name
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, in_);
    EXPECT_NE(a, out_);
    EXPECT_EQ(zuCloseFile(a), 0);
    EXPECT_TRUE(filestest::exists(env.work + "/-"));
    // The last part of the path must equal the slot name in full; beginning with "stdout" is not
    // enough.
    FILE *w = zuOpenFile("stdout.txt", "w");
    ASSERT_NE(w, nullptr);
    // The C standard promises just a non-negative value for success; 1 is what glibc returns.
    EXPECT_EQ(std::fputs("hello", w), 1);
    EXPECT_EQ(zuCloseFile(w), 0);
    EXPECT_EQ(zutest::readFile(env.work + "/stdout.txt"), "hello");
    // Each bad value serves once as the name and once as the mode. The cast is needed because a
    // bare nullptr and a string literal would give the list no common element type.
    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(zuOpenFile(bad, "r"), nullptr);
        EXPECT_EQ(zuOpenFile("x", bad), nullptr);
    }
}

TEST_F(SlotStreams, FailedOpenWarnsWithTheName) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/plain", "x");
    // Four ways for fopen to fail. The third meets a file in the middle of the path, and the 300
    // letters of the last exceed the usual limit of 255 bytes for one name.
    struct Row { std::string path; const char *mode; } rows[] = {
        {env.work + "/", "w"},                      // ends with '/': no base name, fopen of a directory
        {env.work + "/missing", "r"},
        {env.work + "/plain/under", "w"},           // a regular file where a directory is expected
        {env.work + "/" + std::string(300, 'l'), "w"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path.substr(env.work.size()));
        // A new capture for each row, so that the count of one record below speaks for this open
        // alone.
        zutest::LogCapture log;
        EXPECT_EQ(zuOpenFile(r.path.c_str(), r.mode), nullptr);
        const auto recs = log.records();
        // Stops the test when the count is wrong, since recs[0] is read next.
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].tag, "zuPrint");
        EXPECT_EQ(recs[0].text, "Can't open file: " + r.path);
    }
}

// A null result has two meanings: a failed open, which warns, and a slot that holds null, which is
// handed back silently as here.
TEST(OpenFile, NullSlotsAreReturnedWithoutAWarning) {
    zusetstdio(nullptr, nullptr, stderr);
    zutest::LogCapture log;
    EXPECT_EQ(zuOpenFile("-", "r"), nullptr);
    EXPECT_EQ(zuOpenFile("stdout", "w"), nullptr);
    EXPECT_EQ(log.raw(), "");
    EXPECT_EQ(zuCloseFile(nullptr), 0);  // a null stream equals the null slots: not closed
}

// Closing a slot's stream reports success but leaves it open, so callers can close whatever
// zuOpenFile gave them without knowing which kind it was.
TEST_F(SlotStreams, CloseLeavesTheSlotsOpen) {
    EXPECT_EQ(zuCloseFile(out_), 0);
    EXPECT_EQ(zuCloseFile(in_), 0);
    EXPECT_EQ(std::fputs("still open", out_), 1);  // the stream works after the "close"
    EXPECT_EQ(std::fflush(out_), 0);
    EXPECT_GE(fileno(out_), 0);
}

TEST_F(SlotStreams, NullStreamsAndContainersAreRefusedNotUsed) {
    // A failed open passed on to the close or a seek: no slot is NULL here, so NULL is no slot.
    EXPECT_EQ(zuCloseFile(nullptr), EOF);
    EXPECT_EQ(zuSeekFile(nullptr, 1, SEEK_SET), -1);
    EXPECT_EQ(zuTellFile(nullptr), -1L);
    EXPECT_EQ(zuSeekFile64(nullptr, 1, SEEK_SET), -1);
    char c[8] = {};
    EXPECT_EQ(zuSeekFileC64(nullptr, c, 0, SEEK_SET), -1);
    EXPECT_EQ(zuSeekFileC64(in_, nullptr, 0, SEEK_SET), -1);
    // Reading a null container gives 0, so a caller cannot tell it from a stored zero.
    EXPECT_EQ(zuC64ToLong64(nullptr, 1), 0);
    EXPECT_EQ(zuC64ToULong(nullptr, 0), 0ul);
    // These three calls return nothing to compare; the test passes if they come back without using
    // the null pointer.
    zuLong64ToC64(5, nullptr, 1);
    zuULongToC64(5, nullptr, 0);
    zuAddC64(nullptr, 5, 1);
}

TEST(SeekFile, SeekAndTellMoveInTheFile) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/f", std::string(100, 'a'));
    FILE *fp = zuOpenFile((env.work + "/f").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(zuSeekFile(fp, 40, SEEK_SET), 0);
    EXPECT_EQ(zuTellFile(fp), 40);
    // The file has 100 bytes, so ten before its end is position 90.
    EXPECT_EQ(zuSeekFile(fp, -10, SEEK_END), 0);
    EXPECT_EQ(zuTellFile(fp), 90);
    // 90 - 1000 would be a negative position, which the seek has to report as a failure.
    EXPECT_NE(zuSeekFile(fp, -1000, SEEK_CUR), 0);
    EXPECT_EQ(zuSeekFile64(fp, 7, SEEK_SET), 0);
    EXPECT_EQ(zuTellFile(fp), 7);
    EXPECT_EQ(zuCloseFile(fp), 0);
}

// A 64-bit seek must reach beyond 4 GiB also where long has 32 bits (sparse: nothing is written).
TEST(SeekFile, Seek64ReachesBeyondFourGigabytes) {
    filestest::FilesEnv env;
    FILE *fp = std::fopen((env.work + "/big").c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    // 5368709123, which is above 2^32 = 4294967296. The LL suffix on the first factor makes the
    // whole product 64 bits wide; computed as int it would overflow.
    const long long far = 5LL * 1024 * 1024 * 1024 + 3;
    EXPECT_EQ(zuSeekFile64(fp, far, SEEK_SET), 0);
    // Uses ftello because the result of ftell is a long, which cannot hold this position where
    // long has 32 bits.
    EXPECT_EQ(static_cast<long long>(ftello(fp)), far);
    EXPECT_EQ(zuSeekFile64(fp, -3, SEEK_CUR), 0);
    EXPECT_EQ(static_cast<long long>(ftello(fp)), far - 3);
    std::fclose(fp);
}

TEST(SeekFile, SeekC64UsesTheLongViewInEitherByteOrder) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/f", std::string(100, 'a'));
    FILE *fp = std::fopen((env.work + "/f").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    for (int swap : {0, 1}) {
        SCOPED_TRACE(swap);
        char c[8];
        zuLong64ToC64(40, c, swap);
        EXPECT_EQ(zuSeekFileC64(fp, c, swap, SEEK_SET), 0);
        EXPECT_EQ(std::ftell(fp), 40);
        // Negative offsets must survive the container: 40 - 15 gives 25. The low 32 bits of -15
        // read as a signed 32-bit long are -15 again, so the result does not depend on the width
        // of long.
        zuLong64ToC64(-15, c, swap);
        EXPECT_EQ(zuSeekFileC64(fp, c, swap, SEEK_CUR), 0);
        EXPECT_EQ(std::ftell(fp), 25);
        // 2^32 + 60: where long has 32 bits only the low half (60) is seen.
        zuLong64ToC64((1LL << 32) + 60, c, swap);
        // Either target may be sought: 60 lies inside the 100 bytes, and a position past the end
        // of a file is allowed as long as nothing is read there.
        const int rc = zuSeekFileC64(fp, c, swap, SEEK_SET);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(static_cast<long long>(ftello(fp)), sizeof(long) == 8 ? (1LL << 32) + 60 : 60);
    }
    std::fclose(fp);
}

TEST(C64, Long64StoresInMachineOrderOrReversed) {
    // All eight bytes differ, so any wrong order or repeated byte shows in the text.
    const long long v = 0x0102030405060708LL;
    char plain[8], swapped[8];
    zuLong64ToC64(v, plain, 0);
    zuLong64ToC64(v, swapped, 1);
    const std::string msbFirst = "01 02 03 04 05 06 07 08", lsbFirst = "08 07 06 05 04 03 02 01";
    EXPECT_EQ(hex(plain), littleEndian() ? lsbFirst : msbFirst);
    EXPECT_EQ(hex(swapped), littleEndian() ? msbFirst : lsbFirst);
    EXPECT_EQ(zuC64ToLong64(plain, 0), v);
    EXPECT_EQ(zuC64ToLong64(swapped, 1), v);
    EXPECT_EQ(hex(plain), littleEndian() ? lsbFirst : msbFirst);  // reading leaves the container alone
    const long long neg = -2;
    zuLong64ToC64(neg, swapped, 1);
    // On a little-endian machine the swapped container has its most significant byte first, which
    // puts the fe of -2 at the end.
    EXPECT_EQ(hex(swapped), "ff ff ff ff ff ff ff fe");
    EXPECT_EQ(zuC64ToLong64(swapped, 1), -2);
}

// The length counts containers of eight bytes, not bytes. Each container is reversed within
// itself, and the containers keep their places.
TEST(C64, SwapLongC64ReversesEachContainer) {
    char d[16];
    for (int i = 0; i < 16; ++i) d[i] = static_cast<char>(i);
    zuSwapLongC64(d, 1);
    EXPECT_EQ(hex(d), "07 06 05 04 03 02 01 00");
    EXPECT_EQ(hex(d + 8), "08 09 0a 0b 0c 0d 0e 0f");  // length 1 touches one container only
    // The first container is reversed for the second time and so is back in its original order;
    // the second is reversed for the first time.
    zuSwapLongC64(d, 2);
    EXPECT_EQ(hex(d), "00 01 02 03 04 05 06 07");
    EXPECT_EQ(hex(d + 8), "0f 0e 0d 0c 0b 0a 09 08");
    // A length of zero or less leaves the data alone.
    zuSwapLongC64(d, 0);
    zuSwapLongC64(d, -1);
    EXPECT_EQ(hex(d), "00 01 02 03 04 05 06 07");
}

TEST(C64, ULongFillsTheLongViewAndZeroesTheRest) {
    for (int swap : {0, 1}) {
        SCOPED_TRACE(swap);
        char c[8];
        // Filled with ones beforehand, so that a byte which zuULongToC64 failed to write would
        // spoil the value 5 read back below.
        std::memset(c, 0xFF, sizeof c);
        zuULongToC64(5, c, swap);
        EXPECT_EQ(zuC64ToLong64(c, swap), 5);
        EXPECT_EQ(zuC64ToULong(c, swap), 5ul);
        zuAddC64(c, -2, swap);
        EXPECT_EQ(zuC64ToLong64(c, swap), 3);
        zuULongToC64(~0ul, c, swap);
        // With a 64-bit long all 64 bits are set, which reads as -1. With a 32-bit long the upper
        // half is zeroed and the value is 4294967295.
        EXPECT_EQ(zuC64ToLong64(c, swap), sizeof(long) == 8 ? -1LL : 0xFFFFFFFFLL);
    }
}

// The long view of a container: all of it with a 64-bit long, the low half with a 32-bit one.
TEST(C64, LongViewAndItsCarryDependOnTheWidthOfLong) {
    // The wide column holds for a 64-bit long, narrow for a 32-bit one. In the second row the low
    // half ffffffff + 2 wraps to 1 while the high half stays 1, giving 0x100000001. In the fourth
    // the low half becomes 0 under a high half of ones, which is -0x100000000.
    struct Row { long long start; long add; long long wide, narrow; } rows[] = {
        {0xFFFFFFFFLL, 1, 0x100000000LL, 0},                     // the carry out of the low half is lost
        {0x1FFFFFFFFLL, 2, 0x200000001LL, 0x100000001LL},        // the high half is left as it was
        {0x100000000LL, -1, 0xFFFFFFFFLL, 0x1FFFFFFFFLL},        // a borrow is lost too
        {-1, 1, 0, -0x100000000LL},
        {1000, 24, 1024, 1024},
    };
    ASSERT_TRUE(littleEndian());  // the builds under test (x86-64, armhf) are little-endian
    for (const Row &r : rows) {
        for (int swap : {0, 1}) {
            SCOPED_TRACE(std::to_string(r.start) + " + " + std::to_string(r.add) + " swap " + std::to_string(swap));
            char c[8];
            zuLong64ToC64(r.start, c, swap);
            zuAddC64(c, r.add, swap);
            EXPECT_EQ(zuC64ToLong64(c, swap), sizeof(long) == 8 ? r.wide : r.narrow);
            // The container is filled again because zuAddC64 has changed it, and the view is to be
            // compared with the start value.
            zuLong64ToC64(r.start, c, swap);
            const unsigned long view = zuC64ToULong(c, swap);
            EXPECT_EQ(view, sizeof(long) == 8 ? static_cast<unsigned long>(r.start)
                                              : static_cast<unsigned long>(r.start & 0xFFFFFFFFLL));
        }
    }
}

TEST(FileInfo, StatAnswersForEachKindOfObject) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/five", "12345");
    zutest::writeFile(env.work + "/empty", "");
    ASSERT_EQ(mkdir((env.work + "/d").c_str(), 0755), 0);
    // A pipe without a writer would block an ordinary open for reading; asking through stat does
    // not open it.
    ASSERT_EQ(mkfifo((env.work + "/pipe").c_str(), 0644), 0);
    // A size of -1 means that none is checked: a directory's size depends on the file system, and
    // a missing object has none. A device and a pipe count as files, because whatever exists and
    // is no directory does. "~" is taken literally and not expanded to a home directory, and
    // overlong names simply do not exist.
    struct Row { std::string path; bool ok, dir; long size; } rows[] = {
        {env.work + "/five", true, false, 5}, {env.work + "/empty", true, false, 0},
        {env.work + "/d", true, true, -1}, {env.work + "/d/", true, true, -1}, {"/dev/null", true, false, 0},
        {env.work + "/pipe", true, false, 0}, {"five", true, false, 5}, {"./d/../five", true, false, 5},
        {env.work + "/missing", false, false, -1}, {env.work + "/five/x", false, false, -1},
        {env.work + "/" + std::string(255, 'n'), false, false, -1},
        {env.work + "/" + std::string(256, 'n'), false, false, -1},
        {env.work + "/" + std::string(300, 'n'), false, false, -1}, {"~", false, false, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        // Start values that a successful call replaces, so that an output left alone can be
        // recognised.
        zuBool dir = 77;
        long size = -77;
        EXPECT_EQ(zuGetFileInfo(r.path.c_str(), &dir, &size), r.ok ? ZU_TRUE : ZU_FALSE);
        // Both outputs are optional; the answer must be the same without them.
        EXPECT_EQ(zuGetFileInfo(r.path.c_str(), nullptr, nullptr), r.ok ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(zuExists(r.path.c_str()), r.ok ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(zuIsExist(r.path.c_str()), r.ok ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(zuIsDir(r.path.c_str()), (r.ok && r.dir) ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(zuIsFile(r.path.c_str()), (r.ok && !r.dir) ? ZU_TRUE : ZU_FALSE);
        if (r.ok) {
            EXPECT_EQ(dir, r.dir ? ZU_TRUE : ZU_FALSE);
            if (r.size >= 0) {
                EXPECT_EQ(size, r.size);
            }
        } else {
            EXPECT_EQ(dir, 77);  // outputs untouched on failure
            EXPECT_EQ(size, -77);
        }
    }
}

TEST(FileInfo, EachStatWritesOneDebugLineAndEmptyNamesNone) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/f", "x");
    // Level 50 is the lowest at which the stat lines appear; 49 below silences them.
    zutest::DebugLevel debug(50);
    zutest::LogCapture log;
    EXPECT_EQ(zuIsFile("f"), ZU_TRUE);
    EXPECT_EQ(zuIsDir("missing"), ZU_FALSE);
    EXPECT_EQ(zuExists(""), ZU_FALSE);
    EXPECT_EQ(zuExists(nullptr), ZU_FALSE);
    EXPECT_EQ(zuGetFileInfo(nullptr, nullptr, nullptr), ZU_FALSE);
    const auto recs = log.records();
    // Five calls but two records: the empty name and the null names are turned down before any
    // stat, so they log nothing.
    ASSERT_EQ(recs.size(), 2u) << log.raw();
    EXPECT_EQ(recs[0].tag, "zuGetFileInfo");
    EXPECT_EQ(recs[0].priority, 'I');
    EXPECT_EQ(recs[0].text, "stat done");
    EXPECT_EQ(recs[1].tag, "zuGetFileInfo");
    EXPECT_EQ(recs[1].text, "stat failed");
    debug.set(49);
    log.clear();
    EXPECT_EQ(zuIsFile("f"), ZU_TRUE);
    EXPECT_EQ(log.raw(), "");
}

TEST(FileInfo, CreatorAndTypeCodesDoNotExist) {
    unsigned long creator = 11, type = 22;
    // The answer is false even for an object that exists, and both outputs keep their values.
    EXPECT_EQ(zuGetMacFileInfo("/dev/null", &creator, &type), ZU_FALSE);
    EXPECT_EQ(creator, 11ul);
    EXPECT_EQ(type, 22ul);
    EXPECT_EQ(zuSetMacFileInfo("/dev/null", 1, 2), ZU_FALSE);
}

}  // namespace
