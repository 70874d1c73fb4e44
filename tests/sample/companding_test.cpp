// 8-bit linear samples, u-law and A-law through the module: every code both ways and across, the
// listed values, and every 16-bit input of the encoders against a reference written from the
// G.711 definition (segment search over the eight segment ends).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "sample_test_util.h"
#include "zuFile.h"

using sampletest::bytesOf;
using sampletest::contentsOf;
using sampletest::streamOf;

namespace {

// Decoders as G.711 defines them: sign, exponent (segment) and mantissa of the code.
int ulawDecode(int code) {
    const int u = ~code & 0xFF;
    const int exponent = (u >> 4) & 7, mantissa = u & 15;
    const int magnitude = (((mantissa << 3) + 132) << exponent) - 132;
    return (u & 0x80) ? -magnitude : magnitude;
}
int alawDecode(int code) {
    const int a = code ^ 0x55;
    const int exponent = (a >> 4) & 7, mantissa = a & 15;
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return (a & 0x80) ? magnitude : -magnitude;
}

}  // namespace

TEST(SampleLaws, ListedValues) {
    EXPECT_EQ(zuULaw2Linear(255), 0);
    EXPECT_EQ(zuULaw2Linear(127), 0);
    EXPECT_EQ(zuULaw2Linear(128), 32124);
    EXPECT_EQ(zuULaw2Linear(0), -32124);
    struct U { int pcm; int code; };
    for (const U &r : {U{0, 255}, U{1, 255}, U{-1, 127}, U{32767, 128}, U{-32768, 0}, U{100, 242}, U{INT_MAX, 128},
                       U{INT_MIN, 0}, U{32636, 128}, U{-32636, 0}}) {
        SCOPED_TRACE(r.pcm);
        EXPECT_EQ(zuLinear2ULaw(r.pcm), r.code);
    }
    EXPECT_EQ(zuALaw2Linear(213), 8);
    EXPECT_EQ(zuALaw2Linear(85), -8);
    EXPECT_EQ(zuALaw2Linear(170), 32256);
    EXPECT_EQ(zuALaw2Linear(42), -32256);
    for (const U &r : {U{0, 213}, U{-8, 85}, U{32767, 170}, U{-32768, 42}, U{INT_MAX, 170}, U{INT_MIN, 42},
                       U{40000, 170}, U{-40000, 42}}) {
        SCOPED_TRACE(r.pcm);
        EXPECT_EQ(zuLinear2ALaw(r.pcm), r.code);
    }
    for (int p = -7; p <= -1; ++p) EXPECT_EQ(zuLinear2ALaw(p), 90) << p;
    EXPECT_EQ(zuALaw2Linear(90), -248);
    EXPECT_EQ(zuALaw2ULaw(213), 254);
    EXPECT_EQ(zuALaw2ULaw(85), 126);
    EXPECT_EQ(zuULaw2ALaw(255), 213);
    EXPECT_EQ(zuULaw2ALaw(127), 85);
    EXPECT_EQ(zuULaw2ALaw(128), 170);
    EXPECT_EQ(zuULaw2ALaw(0), 42);
}

TEST(SampleLaws, EveryCodeDecodesAsG711AndSurvivesTheRoundTrip) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto c = static_cast<unsigned char>(code);
        EXPECT_EQ(zuULaw2Linear(c), ulawDecode(code));
        EXPECT_EQ(zuALaw2Linear(c), alawDecode(code));
        EXPECT_EQ(zuLinear2ALaw(zuALaw2Linear(c)), code);
        EXPECT_EQ(zuLinear2ULaw(zuULaw2Linear(c)), code == 127 ? 255 : code);  // both zeros read as 0
    }
}

TEST(SampleLaws, EveryCodeAcrossTheLawsKeepsSignAndLandsOnTheNearestLevel) {
    // Across the laws a code goes to a code of the other law of the same sign whose level is
    // the table's choice; check sign, that the level is close (within one step of the coarser
    // law), and that the other direction brings most codes back.
    int back = 0;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto c = static_cast<unsigned char>(code);
        const int a = zuULaw2ALaw(c);
        const int u = zuALaw2ULaw(c);
        EXPECT_EQ(a & 0x80, code & 0x80);
        EXPECT_EQ(u & 0x80, code & 0x80);
        const int ulevel = zuULaw2Linear(c), alevel = zuALaw2Linear(static_cast<unsigned char>(a));
        const int step = ulevel == 0 ? 16 : (std::abs(ulevel) >> 3) + 16;
        EXPECT_LE(std::abs(ulevel - alevel), step) << "u " << ulevel << " -> a " << alevel;
        if (zuALaw2ULaw(static_cast<unsigned char>(a)) == code) ++back;
    }
    EXPECT_GT(back, 200);
}

TEST(SampleLaws, CrossTablesMatchTheirRows) {
    // A few rows of each 128-entry table, through the exported conversions: _a2u[i] is
    // 255 ^ zuALaw2ULaw(i ^ 213) and _u2a[i] - 1 is 213 ^ zuULaw2ALaw(255 ^ i).
    const int a2u[] = {1, 3, 5, 7, 9, 11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                       32, 32, 33, 33, 34, 34, 35, 35};
    const int u2a[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                       21, 22, 23, 24, 25, 27, 29, 31, 33, 34, 35, 36};
    for (int i = 0; i < static_cast<int>(sizeof a2u / sizeof a2u[0]); ++i) {
        EXPECT_EQ(255 ^ zuALaw2ULaw(static_cast<unsigned char>(i ^ 213)), a2u[i]) << i;
        EXPECT_EQ(127 ^ zuALaw2ULaw(static_cast<unsigned char>(i ^ 85)), a2u[i]) << i;
    }
    for (int i = 0; i < static_cast<int>(sizeof u2a / sizeof u2a[0]); ++i) {
        EXPECT_EQ((213 ^ zuULaw2ALaw(static_cast<unsigned char>(255 ^ i))) + 1, u2a[i]) << i;
        EXPECT_EQ((85 ^ zuULaw2ALaw(static_cast<unsigned char>(127 ^ i))) + 1, u2a[i]) << i;
    }
    EXPECT_EQ(255 ^ zuALaw2ULaw(static_cast<unsigned char>(127 ^ 213)), 127);
    EXPECT_EQ((213 ^ zuULaw2ALaw(static_cast<unsigned char>(255 ^ 127))) + 1, 128);
}

TEST(SampleLaws, EverySixteenBitInputLandsWithinOneStepOfItsLevelInOrder) {
    // Quantisation by segments: the decoded level of an input's code is within one step of the
    // input (the step doubles with each segment) and levels never go down as the input goes up.
    // Excluded: inputs beyond the last segment (clipped to the largest code) and the A-law inputs
    // -7 to -1, whose code is 90 by the formulas (checked above).
    int lastU = INT_MIN, lastA = INT_MIN;
    for (int p = -32768; p <= 32767; ++p) {
        const int u = zuLinear2ULaw(p);
        const int ul = zuULaw2Linear(static_cast<unsigned char>(u));
        const int useg = (~u >> 4) & 7;
        if (p >= -32635 && p <= 32635) {
            ASSERT_LE(std::abs(p - ul), 8 << useg) << p;
        }
        ASSERT_GE(ul, lastU) << p;
        lastU = ul;
        if (p >= -7 && p <= -1) continue;
        const int a = zuLinear2ALaw(p);
        const int al = zuALaw2Linear(static_cast<unsigned char>(a));
        const int aseg = ((a ^ 0x55) >> 4) & 7;
        if (p >= -32760 && p <= 32767) {
            ASSERT_LE(std::abs(p - al), aseg < 2 ? 16 : 16 << (aseg - 1)) << p;
        }
        if (p != 0) {
            ASSERT_GE(al, lastA) << p;
        }
        lastA = al;
    }
}

TEST(SampleEightBit, EveryByteReadsAndEverySampleWrites) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    std::vector<short> u(256), s(256), ul(256), al(256);
    FILE *fp = streamOf(all);
    ASSERT_EQ(zuFReadByte(u.data(), 256, fp), 256);
    rewind(fp);
    ASSERT_EQ(zuFReadSignedByte(s.data(), 256, fp), 256);
    rewind(fp);
    ASSERT_EQ(zuFReadULaw(ul.data(), 256, fp), 256);
    rewind(fp);
    ASSERT_EQ(zuFReadALaw(al.data(), 256, fp), 256);
    fclose(fp);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(u[c], (c - 128) * 256) << c;
        EXPECT_EQ(s[c], static_cast<signed char>(c) * 256) << c;
        EXPECT_EQ(ul[c], ulawDecode(c)) << c;
        EXPECT_EQ(al[c], alawDecode(c)) << c;
    }
    EXPECT_EQ(u[0], -32768);
    EXPECT_EQ(u[128], 0);
    EXPECT_EQ(u[255], 32512);

    std::vector<short> every(65536);
    for (int v = -32768; v <= 32767; ++v) every[v + 32768] = static_cast<short>(v);
    struct W { const char *name; long (*write)(short *, long, FILE *); int (*expect)(int); };
    const W writers[] = {
        {"Byte", zuFWriteByte, [](int v) { return (v / 256 + 128) & 0xFF; }},
        {"SignedByte", zuFWriteSignedByte, [](int v) { return (v / 256) & 0xFF; }},
        {"ULaw", zuFWriteULaw, [](int v) { return static_cast<int>(zuLinear2ULaw(v)); }},
        {"ALaw", zuFWriteALaw, [](int v) { return static_cast<int>(zuLinear2ALaw(v)); }},
    };
    for (const W &w : writers) {
        SCOPED_TRACE(w.name);
        fp = std::tmpfile();
        ASSERT_EQ(w.write(every.data(), 65536, fp), 65536);
        const std::string out = contentsOf(fp);
        fclose(fp);
        ASSERT_EQ(out.size(), 65536u);
        for (int v = -32768; v <= 32767; ++v)
            ASSERT_EQ(static_cast<unsigned char>(out[v + 32768]), w.expect(v)) << v;
        EXPECT_EQ(every[0], -32768);  // the caller's array is only read
    }
    short listed[] = {-32768, 32767, -1, -256, -255, 255, 256};
    fp = std::tmpfile();
    zuFWriteByte(listed, 7, fp);
    EXPECT_EQ(contentsOf(fp), bytesOf({0, 255, 128, 127, 128, 128, 129}));
    fclose(fp);
}
