// File sizes, text-file sizes, header and byte skipping, element shifts and byte swaps, through
// the module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sample_test_util.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using sampletest::bytesOf;
using sampletest::streamOf;

TEST(SampleFileSize, SizeLessHeaderNeverBelowZero) {
    zutest::TempDir dir;
    zutest::writeFile(dir.file("40"), std::string(40, 'x'));
    zutest::writeFile(dir.file("100"), std::string(100, 'x'));
    EXPECT_EQ(zuGetFileSize(dir.file("40").c_str(), 44), 0);
    EXPECT_EQ(zuGetFileSize(dir.file("100").c_str(), 44), 56);
    EXPECT_EQ(zuGetFileSize(dir.file("100").c_str(), 0), 100);
    // A negative header size is subtracted like any other, so it adds to the result: 100 - (-5) =
    // 105.
    EXPECT_EQ(zuGetFileSize(dir.file("100").c_str(), -5), 105);
    EXPECT_EQ(zuGetFileSize(dir.file("100").c_str(), LONG_MIN), LONG_MAX);  // saturates, never wraps
    // A missing file and a null name both give 0, so a caller cannot tell them from an empty file
    // by the result.
    EXPECT_EQ(zuGetFileSize(dir.file("missing").c_str(), 0), 0);
    EXPECT_EQ(zuGetFileSize(nullptr, 0), 0);
}

TEST(SampleFileSize, StandardInputByDashOrAnyPathEndingInStdin) {
    zutest::TempDir dir;
    zutest::writeFile(dir.file("in"), std::string(77, 'x'));
    // Descriptor 0 belongs to the whole test process, so a duplicate is kept and put back at the
    // end. Only EXPECT checks run while it is replaced: an ASSERT would return early and leave
    // later tests with the wrong input.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    const int fd = open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 0), 0);
    close(fd);
    EXPECT_EQ(zuGetFileSize("-", 0), 77);
    EXPECT_EQ(zuGetFileSize("stdin", 7), 70);
    // The directory does not exist, which shows that the ending of the name decides and the path
    // is never opened as a file.
    EXPECT_EQ(zuGetFileSize("/no/such/dir/stdin", 0), 77);
    dup2(saved, 0);
    close(saved);
}

TEST(SampleFileSize, FileBeyondTheRangeOfLongGivesTheLargestLong) {
    zutest::TempDir dir;
    const std::string path = dir.file("sparse");
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 3 << 30 is 3221225472, too large for a 32-bit int.
    const off_t big = static_cast<off_t>(3) << 30;  // 3 GiB, sparse
    ASSERT_EQ(ftruncate(fd, big), 0);
    close(fd);
    if (sizeof(long) == 4) {
        EXPECT_EQ(zuGetFileSize(path.c_str(), 0), LONG_MAX);
        EXPECT_EQ(zuGetFileSize(path.c_str(), 1024), LONG_MAX);
        // Once the header brings the rest within range, the exact size comes back.
        EXPECT_EQ(zuGetFileSize(path.c_str(), static_cast<long>(big - 1000 - (1L << 30))), (1L << 30) + 1000);
    } else {
        EXPECT_EQ(zuGetFileSize(path.c_str(), 0), static_cast<long>(big));
    }
}

TEST(SampleTextFileSize, CountsLinesWhoseFirstTokenReadsAsANumber) {
    zutest::TempDir dir;
    // Two lines count: "1.5" and "  2e3 x", whose leading blanks and second token do not matter.
    // The comment line has a number, but not as its first token.
    zutest::writeFile(dir.file("t"), "1.5\n# comment 3\n\n  2e3 x\nabc\n");
    EXPECT_EQ(zuGetTextFileSize(dir.file("t").c_str()), 2);
    zutest::writeFile(dir.file("u"), "12abc\n-4\n.5e1 7\n+\nnan\n");
    EXPECT_EQ(zuGetTextFileSize(dir.file("u").c_str()), 4);  // 12abc, -4, .5e1, nan; '+' alone is none
    zutest::writeFile(dir.file("e"), "");
    EXPECT_EQ(zuGetTextFileSize(dir.file("e").c_str()), 0);
    EXPECT_EQ(zuGetTextFileSize(dir.file("missing").c_str()), 0);
}

TEST(SampleFSkip, HeaderFromTheStartAndBytesRelative) {
    FILE *fp = streamOf(std::string(100, 'x'));
    ASSERT_NE(fp, nullptr);
    zuFSkipHeader(44, fp);
    EXPECT_EQ(ftell(fp), 44);
    // A negative header size leaves the position alone. The next call goes back from 44 to 10, so
    // the header offset is measured from the start and not from the current position.
    zuFSkipHeader(-1, fp);
    EXPECT_EQ(ftell(fp), 44);
    zuFSkipHeader(10, fp);
    EXPECT_EQ(ftell(fp), 10);
    EXPECT_EQ(zuFSkipByte(5, fp), 5);
    EXPECT_EQ(ftell(fp), 15);
    EXPECT_EQ(zuFSkipByte(0, fp), 0);
    EXPECT_EQ(zuFSkipByte(-15, fp), -15);
    EXPECT_EQ(ftell(fp), 0);
    fseek(fp, 1, SEEK_SET);
    // The return value is the signed distance really moved, not the distance asked for.
    EXPECT_EQ(zuFSkipByte(-3, fp), -1);  // one step back, then the start stops it
    EXPECT_EQ(ftell(fp), 0);
    fclose(fp);
}

TEST(SampleFSkip, UnseekableStreamSkipsNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *fp = fdopen(fds[0], "rb");
    ASSERT_NE(fp, nullptr);
    // Nothing was written and the write end is still open, so a skip that fell back on reading
    // would block here; it has to return 0 instead.
    EXPECT_EQ(zuFSkipByte(4, fp), 0);
    EXPECT_EQ(zuFSkipByte(-4, fp), 0);
    // Closing the stream also closes fds[0], which leaves only the write end to close by hand.
    fclose(fp);
    close(fds[1]);
}

template <class T>
std::vector<T> shifted(void (*shift)(T *, long, long), std::vector<T> v, long by) {
    shift(v.data(), static_cast<long>(v.size()), by);
    return v;
}

TEST(SampleShift, MovesWholeElementsAndZeroesThePositionsLeft) {
    struct Row { long shift; std::vector<short> expect; };
    // A positive shift moves elements towards higher indexes: 1 turns {1, 2, 3, 4} into {0, 1, 2,
    // 3}. Shifts of the length or more clear everything, including LONG_MIN, whose magnitude
    // cannot be held in a long.
    const Row rows[] = {{1, {0, 1, 2, 3}}, {-1, {2, 3, 4, 0}}, {3, {0, 0, 0, 1}}, {-3, {4, 0, 0, 0}},
                        {4, {0, 0, 0, 0}}, {-7, {0, 0, 0, 0}}, {0, {1, 2, 3, 4}}, {LONG_MIN, {0, 0, 0, 0}},
                        {LONG_MAX, {0, 0, 0, 0}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shift);
        EXPECT_EQ(shifted(zuShiftShort, std::vector<short>{1, 2, 3, 4}, r.shift), r.expect);
        std::vector<long> l(r.expect.begin(), r.expect.end());
        EXPECT_EQ(shifted(zuShiftLong, std::vector<long>{1, 2, 3, 4}, r.shift), l);
        std::vector<float> f(r.expect.begin(), r.expect.end());
        EXPECT_EQ(shifted(zuShiftFloat, std::vector<float>{1, 2, 3, 4}, r.shift), f);
        std::vector<double> d(r.expect.begin(), r.expect.end());
        EXPECT_EQ(shifted(zuShiftDouble, std::vector<double>{1, 2, 3, 4}, r.shift), d);
    }
    std::vector<short> one{9};
    zuShiftShort(one.data(), 0, 1);  // length 0: nothing
    EXPECT_EQ(one[0], 9);
    // A null array with a nonzero length must return without touching memory; the check is simply
    // that the call comes back.
    zuShiftShort(nullptr, 4, 1);
}

TEST(SampleSwapByte, ReversesEachElementOfTheGivenSize) {
    struct Row { int samp_byte; long length; std::string expect; };
    const std::string in = bytesOf({1, 2, 3, 4, 5, 6, 7, 8});
    // The length counts elements, so 3 x 2 covers six bytes and leaves 7 and 8 as they were. Sizes
    // 0 and 1 change nothing, and odd sizes such as 5 keep their middle byte in place.
    const Row rows[] = {
        {3, 2, bytesOf({3, 2, 1, 6, 5, 4, 7, 8})}, {2, 4, bytesOf({2, 1, 4, 3, 6, 5, 8, 7})},
        {4, 2, bytesOf({4, 3, 2, 1, 8, 7, 6, 5})}, {8, 1, bytesOf({8, 7, 6, 5, 4, 3, 2, 1})},
        {1, 8, in}, {0, 8, in}, {2, 0, in}, {2, -1, in}, {5, 1, bytesOf({5, 4, 3, 2, 1, 6, 7, 8})}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.samp_byte) + " x " + std::to_string(r.length));
        std::string b = in;
        zuSwapByte(&b[0], r.length, r.samp_byte);
        EXPECT_EQ(b, r.expect);
    }
    // Sixteen is the largest size accepted, so it is tried with a single element that fills the
    // whole buffer.
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<char>(i));
    std::string b = sixteen;
    zuSwapByte(&b[0], 1, 16);
    EXPECT_EQ(b, std::string(sixteen.rbegin(), sixteen.rend()));
}

TEST(SampleSwapByte, SizesOutsideZeroToSixteenDoNothingAndSaySo) {
    const zutest::DebugLevel debug(10);
    for (int size : {17, 40, -1, INT_MIN}) {
        SCOPED_TRACE(size);
        // The buffer is larger than two elements of 40 bytes, so a swap wrongly carried out at
        // size 17 or 40 would stay inside it and show up as a difference.
        std::vector<unsigned char> buf(200);
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i);
        const std::vector<unsigned char> before = buf;
        zutest::LogCapture log;
        zuSwapByte(buf.data(), 2, size);
        EXPECT_EQ(buf, before);
        const auto records = log.records();
        // Each refused call writes exactly one record, and the capture is new for each size, so
        // records do not add up over the loop.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag, "zuSwapByte");
        EXPECT_NE(records[0].text.find(std::to_string(size)), std::string::npos) << records[0].text;
    }
}

TEST(SampleSwap, FixedWidthElementsReverseTheirBytes) {
    std::vector<short> s{0x0102, static_cast<short>(0x8001)};
    zuSwapShort(s.data(), 2);
    EXPECT_EQ(s, (std::vector<short>{0x0201, 0x0180}));
    std::vector<long long> ll{0x0102030405060708LL};
    zuSwapLong64(ll.data(), 1);
    EXPECT_EQ(ll[0], 0x0807060504030201LL);
    std::vector<unsigned long long> ull{0xFF00000000000001ULL};
    zuSwapULong64(ull.data(), 1);
    EXPECT_EQ(ull[0], 0x01000000000000FFULL);
    float f = 1.0f;
    zuSwapFloat(&f, 1);
    uint32_t fb;
    // The swapped value is compared as bits, since it is no longer a meaningful float: 1.0f is
    // 3F800000, which reverses to 0000803F.
    std::memcpy(&fb, &f, 4);
    EXPECT_EQ(fb, 0x0000803Fu);
    double d = 1.0;
    zuSwapDouble(&d, 1);
    uint64_t db;
    std::memcpy(&db, &d, 8);
    EXPECT_EQ(db, 0x000000000000F03FULL);
    // Twice is the identity; a length of 0 or less changes nothing.
    zuSwapDouble(&d, 1);
    EXPECT_EQ(d, 1.0);
    zuSwapDouble(&d, 0);
    zuSwapDouble(&d, -3);
    EXPECT_EQ(d, 1.0);
}

TEST(SampleSwap, LongElementsHoldThirtyTwoBitWords) {
    // Where long is 32 bits this is a plain reversal; where it is wider the 32-bit word is
    // reversed and sign-extended (zero-extended for unsigned long), as a swapped read gives it.
    std::vector<long> l{0x01020304L, 0x000000FFL, -2L};
    // 0x000000FF becomes FF000000, whose top bit is set, so with a wider long it reads as
    // -16777216. Likewise -2 is FFFFFFFE in its low word and becomes FEFFFFFF, or -16777217.
    zuSwapLong(l.data(), 3);
    EXPECT_EQ(l, (std::vector<long>{0x04030201L, static_cast<long>(static_cast<int32_t>(0xFF000000u)),
                                    static_cast<long>(static_cast<int32_t>(0xFEFFFFFFu))}));
    // Undoing the first swap with the other function shows that both treat the elements as 32-bit
    // words.
    zuSwapLong32(l.data(), 3);
    EXPECT_EQ(l, (std::vector<long>{0x01020304L, 0xFFL, -2L}));
    std::vector<unsigned long> u{0x000000FFUL, 0x12345678UL};
    // The same FF000000 stays positive here, as the upper half of a wider unsigned long is filled
    // with zeros.
    zuSwapULong32(u.data(), 2);
    EXPECT_EQ(u, (std::vector<unsigned long>{0xFF000000UL, 0x78563412UL}));
}

TEST(SampleSwap, C64ContainersReverseAllEightBytes) {
    std::string c = bytesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // The length counts containers of eight bytes, so 2 covers all sixteen, whatever the width of
    // long.
    zuSwapLongC64(&c[0], 2);
    EXPECT_EQ(c, bytesOf({7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8}));
}
