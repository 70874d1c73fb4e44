// Time strings: every format both ways, the carries of the separated forms, saturation of the
// point count, round trips over a table of values, and the short names both ways.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "zuBase.h"
#include "zuString.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Turns a refusal into "<false>", so that a test can compare status and text at once. The fill of
// z characters exposes a missing terminator.
std::string fmt(double sec, zuTimeFormat f) {
    char buf[192];
    std::memset(buf, 'z', sizeof buf);
    if (zuGetTimeNString(sec, f, buf, sizeof buf) != ZU_TRUE) return "<false>";
    return buf;
}

// The seven formats that can be written as text; the unknown and user formats are left out because
// they are refused.
constexpr zuTimeFormat kAll[] = {ZU_TIME_FORMAT_MSEC,         ZU_TIME_FORMAT_SEC,
                                 ZU_TIME_FORMAT_POINT,        ZU_TIME_FORMAT_FLOORED_MSEC,
                                 ZU_TIME_FORMAT_FLOORED_SEC,  ZU_TIME_FORMAT_SEPARATED_SEC,
                                 ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC};

}  // namespace

TEST(TimeStrings, EveryFormatOfOneValue) {
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_MSEC), "3723500.000");
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_SEC), "3723.500000");
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_POINT), "3724");
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_FLOORED_MSEC), "3723500");
    // Despite the name, the floored formats round halves up, as floor(x + 0.5): 3723.5 gives 3724,
    // and the separated form below ends in 04.
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_FLOORED_SEC), "3724");
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_SEPARATED_SEC), "1:02:03.500000");
    EXPECT_EQ(fmt(3723.5, ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC), "1:02:04");
    char buf[192];
    ASSERT_EQ(zuGetTimeString(0.25, ZU_TIME_FORMAT_MSEC, buf), ZU_TRUE);
    EXPECT_STREQ(buf, "250.000");
}

TEST(TimeStrings, SeparatedCarriesAndHalves) {
    // A rounded fraction carries into the seconds but no further. 59.9999996 has a fraction that
    // rounds to 1000000 microseconds, so the seconds become 60 and the minutes stay 0. For -0.5
    // the hours are floored to -1, which leaves 3599.5 seconds, written as 59:59.500000.
    struct Case {
        double sec;
        zuTimeFormat f;
        const char *want;
    } cases[] = {
        {59.9999996, ZU_TIME_FORMAT_SEPARATED_SEC, "0:00:60.000000"},  // micro carry, no minute carry
        {3599.9999996, ZU_TIME_FORMAT_SEPARATED_SEC, "0:59:60.000000"},
        {59.6, ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, "0:00:60"},
        {59.4, ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, "0:00:59"},
        {0.0, ZU_TIME_FORMAT_SEPARATED_SEC, "0:00:00.000000"},
        {86400.0, ZU_TIME_FORMAT_SEPARATED_SEC, "24:00:00.000000"},
        {360000.25, ZU_TIME_FORMAT_SEPARATED_SEC, "100:00:00.250000"},
        {61.0000004, ZU_TIME_FORMAT_SEPARATED_SEC, "0:01:01.000000"},
        {-0.5, ZU_TIME_FORMAT_SEPARATED_SEC, "-1:59:59.500000"},  // floor of the hours
        {2.5, ZU_TIME_FORMAT_POINT, "3"},
        {-2.5, ZU_TIME_FORMAT_POINT, "-2"},  // floor(x + 0.5)
        {0.0005, ZU_TIME_FORMAT_FLOORED_MSEC, "1"},
        {1.2345678, ZU_TIME_FORMAT_MSEC, "1234.568"},
    };
    for (const auto &c : cases) EXPECT_EQ(fmt(c.sec, c.f), c.want) << c.sec << " in " << c.f;
}

TEST(TimeStrings, PointCountSaturatesAtTheRangeOfLong) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(fmt(1e300, ZU_TIME_FORMAT_POINT), std::to_string(LONG_MAX));
    EXPECT_EQ(fmt(inf, ZU_TIME_FORMAT_POINT), std::to_string(LONG_MAX));
    EXPECT_EQ(fmt(-1e300, ZU_TIME_FORMAT_POINT), std::to_string(LONG_MIN));
    EXPECT_EQ(fmt(-inf, ZU_TIME_FORMAT_POINT), std::to_string(LONG_MIN));
    // NaN has no nearest end of the range to saturate to, so it is written as 0.
    EXPECT_EQ(fmt(std::nan(""), ZU_TIME_FORMAT_POINT), "0");
    // 4294967296 is 2 to the power 32: it fits a 64-bit long exactly and saturates where long has
    // 32 bits.
    EXPECT_EQ(fmt(4294967296.0, ZU_TIME_FORMAT_POINT),
              sizeof(long) == 8 ? std::string("4294967296") : std::to_string(LONG_MAX));
    // The separated forms stay defined too (minutes and seconds beyond int are clamped).
    EXPECT_EQ(fmt(inf, ZU_TIME_FORMAT_SEPARATED_SEC).substr(0, 4), "inf:");
    // Only acceptance is checked, because the exact digits for such a huge value are not part of
    // the rule.
    EXPECT_NE(fmt(1e300, ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC), "<false>");
}

TEST(TimeStrings, RefusedFormatsAndBuffers) {
    char buf[192] = "keep";
    // Besides the unknown and user formats, combinations of valid bits are refused: 3 joins msec
    // (1) and sec (2), and 0x204 joins the floored bit with point (4). Refused calls leave the
    // buffer as it was.
    for (zuTimeFormat f : {ZU_TIME_FORMAT_UNKNOWN, ZU_TIME_FORMAT_USER1, ZU_TIME_FORMAT_USER2, ZU_TIME_FORMAT_USER3,
                           ZU_TIME_FORMAT_USER4, static_cast<zuTimeFormat>(3), static_cast<zuTimeFormat>(0x204)}) {
        EXPECT_EQ(zuGetTimeNString(1.0, f, buf, sizeof buf), ZU_FALSE) << f;
        EXPECT_STREQ(buf, "keep");
    }
    EXPECT_EQ(zuGetTimeNString(1.0, ZU_TIME_FORMAT_SEC, nullptr, 192), ZU_FALSE);
    EXPECT_EQ(zuGetTimeNString(1.0, ZU_TIME_FORMAT_SEC, buf, 0), ZU_FALSE);
    EXPECT_STREQ(buf, "keep");
    // Text is cut to the buffer, terminator included.
    char small[8];
    std::memset(small, 'z', sizeof small);
    // A size of 5 holds four characters and the terminator; the byte at index 5 lies outside the
    // limit and must keep its fill. Cutting still counts as success.
    EXPECT_EQ(zuGetTimeNString(3723.5, ZU_TIME_FORMAT_SEPARATED_SEC, small, 5), ZU_TRUE);
    EXPECT_STREQ(small, "1:02");
    EXPECT_EQ(small[5], 'z');
}

TEST(TimeStrings, Parsing) {
    // A colon overrides the given format, even an unknown one, and the result is then the plain
    // separated format. Without a colon the given format decides the scale: 1500 is 1.5 seconds in
    // msec and 1500 seconds in sec or point. The sign belongs to its own field, so "-1:30" is -60
    // + 30 = -30. Reading stops at the first field that does not continue properly, and oversized
    // hours are clamped to 2147483647.
    struct Case {
        const char *text;
        zuTimeFormat given;
        zuTimeFormat used;
        double sec;
    } cases[] = {
        {"1:30", ZU_TIME_FORMAT_MSEC, ZU_TIME_FORMAT_SEPARATED_SEC, 90.0},
        {"1:30", ZU_TIME_FORMAT_POINT, ZU_TIME_FORMAT_SEPARATED_SEC, 90.0},
        {"1:30", ZU_TIME_FORMAT_UNKNOWN, ZU_TIME_FORMAT_SEPARATED_SEC, 90.0},
        {"1:30", ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 90.0},
        {"1:02:03.5", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 3723.5},
        {"0:00:60", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 60.0},
        {"90", ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, 90.0},
        {"90.25", ZU_TIME_FORMAT_SEPARATED_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 90.25},
        {"1500", ZU_TIME_FORMAT_MSEC, ZU_TIME_FORMAT_MSEC, 1.5},
        {"1500", ZU_TIME_FORMAT_FLOORED_MSEC, ZU_TIME_FORMAT_FLOORED_MSEC, 1.5},
        {"1500", ZU_TIME_FORMAT_POINT, ZU_TIME_FORMAT_POINT, 1500.0},
        {"1500", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEC, 1500.0},
        {"1500", ZU_TIME_FORMAT_FLOORED_SEC, ZU_TIME_FORMAT_FLOORED_SEC, 1500.0},
        {"  7.5xyz", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEC, 7.5},
        {"1.5:30", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 1.5},  // one field: read as seconds
        {"2:", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 2.0},
        {"1:2:", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 62.0},
        {" 1 : 2", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 1.0},
        {"-1:30", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, -30.0},
        {"99999999999:0:0", ZU_TIME_FORMAT_SEC, ZU_TIME_FORMAT_SEPARATED_SEC, 2147483647.0 * 3600.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The function takes a non-const char pointer, so each literal is copied into a writable
        // string.
        std::string text = c.text;
        double sec = -12345.0;
        EXPECT_EQ(zuConvertTimeString(&text[0], c.given, &sec), c.used);
        EXPECT_DOUBLE_EQ(sec, c.sec);
    }
}

TEST(TimeStrings, ParsingFailures) {
    // A text fails if no number stands at its start, as with ":30", or if it has no colon and the
    // given format is not usable. So "12" fails with the unknown format although "1:30" is read
    // with it.
    struct Case {
        const char *text;
        zuTimeFormat given;
    } cases[] = {
        {"", ZU_TIME_FORMAT_SEC},       {"abc", ZU_TIME_FORMAT_SEC},        {"abc:def", ZU_TIME_FORMAT_SEC},
        {":30", ZU_TIME_FORMAT_MSEC},   {"12", ZU_TIME_FORMAT_UNKNOWN},     {"12", ZU_TIME_FORMAT_USER1},
        {"12", static_cast<zuTimeFormat>(3)},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        double sec = -1.0;
        EXPECT_EQ(zuConvertTimeString(&text[0], c.given, &sec), ZU_TIME_FORMAT_UNKNOWN) << c.text;
        // On failure the output keeps its earlier value, so the caller must look at the returned
        // format before using it.
        EXPECT_EQ(sec, -1.0) << c.text;
    }
    char text[] = "12";
    EXPECT_EQ(zuConvertTimeString(text, ZU_TIME_FORMAT_SEC, nullptr), ZU_TIME_FORMAT_UNKNOWN);
    double sec = 0;
    EXPECT_EQ(zuConvertTimeString(nullptr, ZU_TIME_FORMAT_SEC, &sec), ZU_TIME_FORMAT_UNKNOWN);
}

// What a value reads back as, once written in a format: what the format keeps of it.
TEST(TimeStrings, RoundTripsOverATableOfValues) {
    const double values[] = {0.0, 0.001, 0.5, 1.0, 1.25, 59.75, 60.0, 61.5, 3599.0, 3600.0, 3723.5, 86399.999,
                             86400.0, 123456.789, 1e6 + 0.125, 7.0 / 3.0};
    for (zuTimeFormat f : kAll) {
        for (double v : values) {
            SCOPED_TRACE(std::to_string(v) + " in " + std::to_string(f));
            std::string text = fmt(v, f);
            double back = -1.0;
            const zuTimeFormat used = zuConvertTimeString(&text[0], f, &back);
            // 0x400 marks the separated formats. Their text contains colons, so the floored one
            // also reads back as the plain separated format; the floored bit is not recoverable
            // from the text.
            const bool separated = (f & 0x400) != 0;
            EXPECT_EQ(used, separated ? ZU_TIME_FORMAT_SEPARATED_SEC : f) << text;
            double kept;
            switch (f) {
            case ZU_TIME_FORMAT_POINT:
            case ZU_TIME_FORMAT_FLOORED_SEC:
            // These three keep whole seconds only. 59.75 is written as 60, or as 0:00:60 in the
            // separated form, and both read back as 60.
            case ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC: kept = std::floor(v + 0.5); break;
            // Whole milliseconds survive: 7/3 becomes 2333 and reads back as 2.333.
            case ZU_TIME_FORMAT_FLOORED_MSEC: kept = std::floor(v * 1000.0 + 0.5) / 1000.0; break;
            default: kept = v; break;
            }
            // The unfloored formats write down to one microsecond, so rounding can cost half of
            // that, 5e-7 seconds. The small extra allows for floating-point error.
            EXPECT_NEAR(back, kept, 5.1e-7) << text;
        }
    }
}

TEST(TimeFormatNames, BothWays) {
    struct Case {
        zuTimeFormat f;
        const char *name;
    } cases[] = {
        {ZU_TIME_FORMAT_MSEC, "msec"},         {ZU_TIME_FORMAT_SEC, "sec"},
        {ZU_TIME_FORMAT_POINT, "point"},       {ZU_TIME_FORMAT_FLOORED_MSEC, "fmsec"},
        {ZU_TIME_FORMAT_FLOORED_SEC, "fsec"},  {ZU_TIME_FORMAT_SEPARATED_SEC, "ssec"},
        {ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, "fssec"},
    };
    for (const auto &c : cases) {
        char buf[192];
        ASSERT_EQ(zuGetTimeFormatString(c.f, buf), ZU_TRUE);
        EXPECT_STREQ(buf, c.name);
        zuTimeFormat back = ZU_TIME_FORMAT_UNKNOWN;
        EXPECT_EQ(zuConvertTimeFormatString(buf, &back), ZU_TRUE);
        EXPECT_EQ(back, c.f) << c.name;
    }
    char buf[192];
    // Formats without a name of their own are written as "sec" and still succeed, so for them the
    // name does not lead back to the same format.
    ASSERT_EQ(zuGetTimeFormatString(ZU_TIME_FORMAT_UNKNOWN, buf), ZU_TRUE);
    EXPECT_STREQ(buf, "sec");
    ASSERT_EQ(zuGetTimeFormatString(ZU_TIME_FORMAT_USER1, buf), ZU_TRUE);
    EXPECT_STREQ(buf, "sec");
    char small[3] = "zz";
    // Three bytes hold "fs" and the terminator. The cut name is itself valid but means something
    // else: "fs" parses as 514, floored seconds, not 1538.
    ASSERT_EQ(zuGetTimeFormatNString(ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC, small, 3), ZU_TRUE);
    EXPECT_STREQ(small, "fs");
    EXPECT_EQ(zuGetTimeFormatNString(ZU_TIME_FORMAT_SEC, nullptr, 10), ZU_FALSE);
    EXPECT_EQ(zuGetTimeFormatNString(ZU_TIME_FORMAT_SEC, small, 0), ZU_FALSE);
}

TEST(TimeFormatNames, Parsing) {
    // The wanted numbers are sums of bits: 1 msec, 2 sec, 4 point, 512 floored and 1024 separated,
    // so "fssec" is 2 + 512 + 1024 = 1538. Matching is case-sensitive but loose about other
    // letters: "xfsec" still counts as floored, "xxfsec" is plain sec, and "points" is taken as
    // sec, not point.
    struct Case {
        const char *name;
        int want;  // -1: refused
    } cases[] = {
        {"m", 1},        {"msec", 1},     {"fm", 513},    {"fmsec", 513}, {"s", 2},      {"sec", 2},
        {"fs", 514},     {"ss", 1026},    {"fssec", 1538}, {"sfsec", 1538}, {"point", 4}, {"fsec", 514},
        {"ffsec", 514},  {"xxfsec", 2},   {"xfsec", 514}, {"fpoint", -1}, {"x", -1},     {"", -1},
        {"points", 2},   {"POINT", -1},   {"MSEC", -1},
    };
    for (const auto &c : cases) {
        // 12345 is not among the wanted values, so it shows that a refused name leaves the output
        // alone.
        zuTimeFormat f = static_cast<zuTimeFormat>(12345);
        const zuBool ok = zuConvertTimeFormatString(c.name, &f);
        if (c.want < 0) {
            EXPECT_EQ(ok, ZU_FALSE) << c.name;
            EXPECT_EQ(f, 12345) << c.name;
        } else {
            EXPECT_EQ(ok, ZU_TRUE) << c.name;
            EXPECT_EQ(f, c.want) << c.name;
        }
    }
    zuTimeFormat f;
    EXPECT_EQ(zuConvertTimeFormatString(nullptr, &f), ZU_FALSE);
    EXPECT_EQ(zuConvertTimeFormatString("sec", nullptr), ZU_FALSE);
    // The capture starts after the earlier calls, so the single record counted below can only come
    // from the call at level 50.
    zutest::LogCapture log;
    {
        // The inner block ends the raised debug level before the log is examined.
        const zutest::DebugLevel debug(50);
        zuConvertTimeFormatString("fssec", &f);
    }
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].tag, "zuConvertTimeFormatString");
    EXPECT_EQ(log.records()[0].text, "format = fssec, len = 5");
}
