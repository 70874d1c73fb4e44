// Rounding, parts, remainder, factorial, next power of two and the compact double text, through
// the module. The factorial's wrapping depends on the width of long and is checked per build.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "zuBase.h"

namespace {

// Fills a 256-byte buffer with '#', converts, then scans from bufsize to the end, so a write past
// the given size shows up as a changed '#'. A problem comes back as a marker text instead of an
// assertion, which lets the tables below compare with a plain EXPECT_EQ. A negative size is
// scanned from index 0.
std::string ftos(double x, int bufsize = 192) {
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    zuNFtos(buf, bufsize, x);
    // Nothing beyond the given size is touched.
    for (int i = bufsize < 0 ? 0 : bufsize; i < static_cast<int>(sizeof buf); ++i)
        if (buf[i] != '#') return "<wrote past bufsize at " + std::to_string(i) + ">";
    // With no room for a terminator the buffer holds no C string, so it must not be returned as
    // text.
    if (bufsize < 1) return buf[0] == '#' ? "<untouched>" : "<touched>";
    return buf;
}

}  // namespace

TEST(Round, HalvesGoUpAndTheSumIsTakenLiterally) {
    struct Row { double x, expect; };
    // The expected values are floor(x + 0.5): -2.5 gives floor(-2.0) = -2, and -2.6 gives
    // floor(-2.1) = -3. In 0.49999999999999994 + 0.5 the double sum itself rounds to 1.0, hence
    // the 1. EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of a zero result is not checked.
    const Row rows[] = {{2.5, 3.0},  {-2.5, -2.0}, {-2.6, -3.0}, {0.4, 0.0}, {-0.5, 0.0},
                        {1e15 + 0.5, 1e15 + 1}, {0.49999999999999994, 1.0}, {-0.0, 0.0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(zuRound(r.x), r.expect);
    }
}

TEST(FixFracRem, PartsTruncateTowardZeroAndRemainderTakesTheSignOfX) {
    EXPECT_EQ(zuFix(-2.7), -2.0);
    // -2.7 minus -2 is not the same double as the literal -0.7, so the comparison allows a few
    // units in the last place.
    EXPECT_DOUBLE_EQ(zuFrac(-2.7), -0.7);
    EXPECT_EQ(zuFix(2.7), 2.0);
    EXPECT_DOUBLE_EQ(zuFrac(2.7), 0.7);
    EXPECT_EQ(zuFix(5.0), 5.0);
    EXPECT_EQ(zuFrac(5.0), 0.0);
    struct Row { double x, y, expect; };
    // The quotient is truncated toward zero: -7 / 3 becomes -2, and -7 - (-2 * 3) leaves -1. The
    // sign of y has no effect on the result.
    const Row rows[] = {{7, 3, 1}, {-7, 3, -1}, {7, -3, 1}, {-7, -3, -1}, {6, 3, 0}, {7.5, 2, 1.5}, {1, 4, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " rem " + std::to_string(r.y));
        EXPECT_DOUBLE_EQ(zuRem(r.x, r.y), r.expect);
    }
    // NaN compares unequal even to itself, so EXPECT_EQ could not test this.
    EXPECT_TRUE(std::isnan(zuRem(7, 0)));
}

TEST(Factorial, SmallValuesAndTheWrapOfLong) {
    // Arguments below 1 give the empty product, 1.
    EXPECT_EQ(zuFactorial(-3), 1);
    EXPECT_EQ(zuFactorial(0), 1);
    EXPECT_EQ(zuFactorial(1), 1);
    EXPECT_EQ(zuFactorial(5), 120);
    EXPECT_EQ(zuFactorial(12), 479001600L);  // the largest factorial within 32 bits
    if (sizeof(long) == 4) {
        // 13! and 14! modulo 2^32.
        EXPECT_EQ(zuFactorial(13), 1932053504L);
        // 14 * 1932053504 is 27048749056, and taking off 6 * 2^32 leaves 1278945280.
        EXPECT_EQ(zuFactorial(14), 1278945280L);
    } else {
        ASSERT_EQ(sizeof(long), 8u);
        EXPECT_EQ(zuFactorial(13), 6227020800L);
        EXPECT_EQ(zuFactorial(20), 2432902008176640000L);
        // 21! is 51090942171709440000, which is 4249290049419214848 short of 3 * 2^64.
        EXPECT_EQ(zuFactorial(21), -4249290049419214848L);  // 21! modulo 2^64, as signed
    }
}

TEST(NextPow2, ExponentOfTheSmallestSufficientPower) {
    struct Row { long n, expect; };
    // The result is the smallest exponent e, starting from 1, with 2^e >= n, so 1 gives 1 and not
    // 0. 1024 is exactly 2^10, while 1025 needs 11. LONG_MAX is one less than a power that no
    // longer fits in a long, which is why the exponent is expected and not the power.
    const Row rows[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4},
                        {1024, 10}, {1025, 11}, {1L << 30, 30}, {(1L << 30) + 1, 31}, {LONG_MAX, sizeof(long) * 8 - 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(zuNextPow2(r.n), r.expect);
    }
}

TEST(NFtos, CompactTextOfADouble) {
    struct Row { double x; const char *expect; };
    // Magnitudes from 0.001 up to but not including 10000 are written plainly, with at most six
    // decimals and no trailing zeros; others get an exponent. So 9999.5 stays as it is and 10000.0
    // becomes 1e4.
    const Row rows[] = {
        {0.5, "0.5"},          {12.0, "12"},           {1234.5678, "1234.5678"}, {3.14159265, "3.141593"},
        {1.2345e4, "1.2345e4"}, {-9.87654e4, "-9.87654e4"}, {0.0001, "1e-4"},   {0.00099, "9.9e-4"},
        {0.001234567, "0.001235"}, {0.0, "0"},         {-0.0, "0"},              {1000.0, "1000"},
        {9999.5, "9999.5"},    {10000.0, "1e4"},       {-1.0, "-1"},             {100.0, "100"},
        {0.001, "0.001"},      {1e300, "1e300"},       {-2.5e-300, "-2.5e-300"}, {1e-320, "9.999889e-321"} /* 2024 times the smallest subnormal */,
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expect);
        EXPECT_EQ(ftos(r.x), r.expect);
    }
}

TEST(NFtos, SmallBuffersAreCutAndNeverOverrun) {
    struct Row { const char *name; double x; int bufsize; const char *expect; };
    // The size includes the terminator: the nine characters of 1234.5678 need 10 bytes, and with 9
    // the last digit goes. A cut may drop the exponent too, and then the text reads as a different
    // number.
    const Row rows[] = {
        {"exact fit", 1234.5678, 10, "1234.5678"}, {"one short", 1234.5678, 9, "1234.567"},
        {"exponent cut", 1.2345e4, 7, "1.2345"},   {"size 1", 3.5, 1, ""},
        {"size 0", 3.5, 0, "<untouched>"},         {"negative size", 3.5, -4, "<untouched>"},
        {"zero in 2 bytes", 0.0, 2, "0"},          {"zero in 1 byte", 0.0, 1, ""},
        {"zero, size 0", 0.0, 0, "<untouched>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ftos(r.x, r.bufsize), r.expect);
    }
    // No result can be checked here; the calls pass by returning. Zero is tried as well as an
    // ordinary value.
    zuNFtos(nullptr, 192, 1.5);  // nothing to write into
    zuNFtos(nullptr, 192, 0.0);
}

TEST(Ftos, UsesTheCustomary192Bytes) {
    char buf[192];
    zuFtos(buf, -9.87654e4);
    EXPECT_STREQ(buf, "-9.87654e4");
    // The shorter text goes over the longer one, so "0" needs its own terminator to hide the old
    // digits.
    zuFtos(buf, 0.0);
    EXPECT_STREQ(buf, "0");
}
