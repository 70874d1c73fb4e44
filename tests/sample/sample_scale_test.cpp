// Sample words by bit depth through the module: sizes, full-scale factors, the buffer
// conversions with and without clipping (every 16-bit value both ways), the leading-underscore
// twins, and the factor's debug line.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "zuBase.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {
const double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to itself, so a test that expects it back has to use std::isnan, not
// EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(SampleBitByte, SizeAndFloatFlagByDepth) {
    struct Row { int bits, bytes; zuBool is_float; };
    // The rows stand on both sides of each change: 23/24 goes from 2 to 4 bytes, 32/33 from
    // integer to float, and 33/34 from 4 to 8 bytes. INT_MIN and INT_MAX show that absurd depths
    // fall into the end groups instead of failing.
    for (const Row &r : {Row{INT_MIN, 2, 0}, Row{8, 2, 0}, Row{16, 2, 0}, Row{23, 2, 0}, Row{24, 4, 0}, Row{32, 4, 0},
                         Row{33, 4, 1}, Row{34, 8, 1}, Row{63, 8, 1}, Row{64, 8, 1}, Row{INT_MAX, 8, 1}}) {
        SCOPED_TRACE(r.bits);
        // Starts as neither 0 nor 1, so a call that forgot to set the flag would show up for
        // integer depths too.
        zuBool f = 7;
        EXPECT_EQ(zuGetBitByte(r.bits, &f), r.bytes);
        EXPECT_EQ(f, r.is_float);
        EXPECT_EQ(zuGetBitByte(r.bits, nullptr), r.bytes);
    }
}

TEST(SampleNormalizeFactor, FullScaleByDepthWithItsDebugLine) {
    struct Row { int bits; double factor; };
    // From 8 to 32 bits the factor is a power of two taken from the lowest depth of the group: 24
    // to 31 all give 2^23 = 8388608. Depths below 8 and above 32 give 1. All are exact doubles, so
    // plain equality is enough.
    for (const Row &r : {Row{INT_MIN, 1}, Row{7, 1}, Row{8, 128}, Row{15, 128}, Row{16, 32768}, Row{23, 32768},
                         Row{24, 8388608}, Row{31, 8388608}, Row{32, 2147483648.0}, Row{33, 1}, Row{64, 1}}) {
        SCOPED_TRACE(r.bits);
        EXPECT_EQ(zuGetBitNormalizeFactor(r.bits), r.factor);
    }
    zutest::DebugLevel debug(50);
    {
        zutest::LogCapture log;
        // The four calls use different depths, so the factor in a record tells which call wrote
        // it: 16, 24, 32 and 8 give 32768, 8388608, 2147483648 and 128.
        zuGetBitNormalizeFactor(16);
        // The non-weighted conversions compute it before they check their arguments.
        EXPECT_EQ(zuConvertDoubleToBit(nullptr, 0, nullptr, 24, 1.0), 0);
        EXPECT_EQ(zuConvertBitToDouble(nullptr, 5, nullptr, 32, 1.0), 0);
        EXPECT_EQ(_zuConvertDoubleToClippedBit(nullptr, 5, nullptr, 8, 1.0), 0);
        const auto recs = log.records();
        // Has to stop the test on a wrong count, since the lines below index the records.
        ASSERT_EQ(recs.size(), 4u);
        EXPECT_EQ(recs[0].tag, "zuGetDoubleNormalizeFactor");
        EXPECT_EQ(recs[0].text, "factor = 32768.000000");
        EXPECT_EQ(recs[1].text, "factor = 8388608.000000");
        EXPECT_EQ(recs[2].text, "factor = 2147483648.000000");
        EXPECT_EQ(recs[3].text, "factor = 128.000000");
    }
    // One below the level that printed, which pins the threshold at 50.
    debug.set(49);
    {
        zutest::LogCapture log;
        zuGetBitNormalizeFactor(16);
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(SampleConvertDoubleToBit, RoundsAndWrapsWithoutClipping) {
    std::vector<double> in{0.5, -1.0, 1.0, 1.5, 2.5 / 32768, -2.5 / 32768};
    std::vector<int16_t> out(6, 99);
    EXPECT_EQ(zuConvertDoubleToBit(in.data(), 6, out.data(), 16, 1.0), 6);
    // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. Out-of-range words keep their low 16
    // bits: 1.0 becomes 32768, stored as -32768, and 1.5 becomes 49152 - 65536 = -16384.
    EXPECT_EQ(out, (std::vector<int16_t>{16384, -32768, -32768, -16384, 3, -2}));
    std::vector<int32_t> w(2);
    std::vector<double> big{1.0, -1.0};
    EXPECT_EQ(zuConvertDoubleToBit(big.data(), 2, w.data(), 24, 1.0), 2);
    EXPECT_EQ(w, (std::vector<int32_t>{8388608, -8388608}));  // in the low bits, not shifted up
    EXPECT_EQ(zuConvertDoubleToBit(big.data(), 2, w.data(), 32, 1.0), 2);
    EXPECT_EQ(w, (std::vector<int32_t>{INT32_MAX, INT32_MIN}));  // saturates at the 32-bit range
    std::vector<float> f(2);
    // In the non-weighted call the last argument is the value that maps to full scale, so it
    // divides: 1.0 / 4.0 = 0.25.
    EXPECT_EQ(zuConvertDoubleToBit(big.data(), 2, f.data(), 33, 4.0), 2);
    EXPECT_EQ(f, (std::vector<float>{0.25f, -0.25f}));
    // Not-a-number and infinities give defined words.
    std::vector<double> odd{kNaN, kInf, -kInf};
    std::vector<int32_t> ow(3, 5);
    EXPECT_EQ(zuConvertDoubleToBitWeighted(odd.data(), 3, ow.data(), 32, 1.0), 3);
    EXPECT_EQ(ow, (std::vector<int32_t>{0, INT32_MAX, INT32_MIN}));
    std::vector<int16_t> os(3, 5);
    EXPECT_EQ(zuConvertDoubleToBitWeighted(odd.data(), 3, os.data(), 16, 1.0), 3);
    // These are the low halves of the saturated 32-bit words above: 0x7FFFFFFF leaves 0xFFFF,
    // which is -1, and 0x80000000 leaves 0.
    EXPECT_EQ(os, (std::vector<int16_t>{0, -1, 0}));
}

TEST(SampleConvertDoubleToClippedBit, LimitsBeforeRounding) {
    std::vector<double> in{1.0, -1.5, 0.25, kNaN, kInf, -kInf};
    std::vector<int16_t> s(6);
    EXPECT_EQ(zuConvertDoubleToClippedBit(in.data(), 6, s.data(), 16, 1.0), 6);
    // 1.0 scales to 32768 and is limited to 32767, where the unclipped conversion wraps to -32768.
    // NaN still gives 0.
    EXPECT_EQ(s, (std::vector<int16_t>{32767, -32768, 8192, 0, 32767, -32768}));
    std::vector<int32_t> w(3);
    EXPECT_EQ(zuConvertDoubleToClippedBit(in.data(), 3, w.data(), 24, 1.0), 3);
    EXPECT_EQ(w, (std::vector<int32_t>{8388607, -8388608, 2097152}));
    EXPECT_EQ(zuConvertDoubleToClippedBit(in.data(), 3, w.data(), 32, 1.0), 3);
    EXPECT_EQ(w, (std::vector<int32_t>{2147483647, INT32_MIN, 536870912}));
    // 8-bit depths keep the 16-bit limits: 300 / 128 * 128 stays 300.
    std::vector<double> eight{300.0 / 128, -300.0};
    EXPECT_EQ(zuConvertDoubleToClippedBit(eight.data(), 2, s.data(), 8, 1.0), 2);
    EXPECT_EQ(s[0], 300);
    // -300 * 128 = -38400 is beyond the 16-bit range and stops at its lower end.
    EXPECT_EQ(s[1], -32768);
    std::vector<double> three{3.0, -3.0, 0.5};
    std::vector<float> f(3);
    EXPECT_EQ(zuConvertDoubleToClippedBit(three.data(), 3, f.data(), 33, 2.0), 3);
    // Float words are limited to -1..1 after the division: 3.0 / 2.0 = 1.5 becomes 1.0, while 0.5
    // / 2.0 = 0.25 passes.
    EXPECT_EQ(f, (std::vector<float>{1.0f, -1.0f, 0.25f}));
    std::vector<double> d(3);
    EXPECT_EQ(zuConvertDoubleToClippedBit(three.data(), 3, d.data(), 64, 1.0), 3);
    EXPECT_EQ(d, three);  // the unchanged copy, no clipping
    // The weighted call multiplies by its last argument, unlike the plain one: 3.0 * 0.5 = 1.5 is
    // clipped to 1.0, and 0.5 * 0.5 = 0.25 stays. With this weight the 64-bit depth clips as well.
    EXPECT_EQ(zuConvertDoubleToClippedBitWeighted(three.data(), 3, d.data(), 64, 0.5), 3);
    EXPECT_EQ(d, (std::vector<double>{1.0, -1.0, 0.25}));
}

TEST(SampleConvertBitToDouble, FullScaleWordComesBackAsMax) {
    std::vector<int16_t> s{-32768, 16384};
    std::vector<double> d(2);
    EXPECT_EQ(zuConvertBitToDouble(s.data(), 2, d.data(), 16, 1.0), 2);
    EXPECT_EQ(d, (std::vector<double>{-1.0, 0.5}));
    std::vector<int32_t> w{8388608, -4194304};
    EXPECT_EQ(zuConvertBitToDouble(w.data(), 2, d.data(), 24, 1.0), 2);
    // 8388608 is one past the largest signed 24-bit value but fits the 4-byte word, so it comes
    // back as exactly 1.0.
    EXPECT_EQ(d, (std::vector<double>{1.0, -0.5}));
    std::vector<float> f{0.5f, -2.0f};
    // Depth 40 reads its words as 4-byte floats here, and the weight multiplies: 0.5 * 3.0 = 1.5.
    EXPECT_EQ(zuConvertBitToDoubleWeighted(f.data(), 2, d.data(), 40, 3.0), 2);
    EXPECT_EQ(d, (std::vector<double>{1.5, -6.0}));
    std::vector<double> src{kNaN, 7.0};
    EXPECT_EQ(zuConvertBitToDouble(src.data(), 2, d.data(), 64, 1.0), 2);
    EXPECT_TRUE(std::isnan(d[0]));
    EXPECT_EQ(d[1], 7.0);
}

TEST(SampleConvert, EmptyOrNullArgumentsConvertNothing) {
    std::vector<double> in{1.0};
    std::vector<int16_t> out{42};
    EXPECT_EQ(zuConvertDoubleToBitWeighted(in.data(), 0, out.data(), 16, 1.0), 0);
    EXPECT_EQ(zuConvertDoubleToBitWeighted(in.data(), -1, out.data(), 16, 1.0), 0);
    EXPECT_EQ(zuConvertDoubleToBitWeighted(nullptr, 1, out.data(), 16, 1.0), 0);
    EXPECT_EQ(zuConvertDoubleToClippedBitWeighted(in.data(), 1, nullptr, 16, 1.0), 0);
    EXPECT_EQ(zuConvertBitToDoubleWeighted(out.data(), 1, nullptr, 16, 1.0), 0);
    EXPECT_EQ(zuConvertDoubleToBit(in.data(), 0, out.data(), 16, 1.0), 0);
    // The mark set at the start is still there, so none of the refused calls wrote to the buffer.
    EXPECT_EQ(out[0], 42);
}

TEST(SampleConvert, EverySixteenBitValueRoundTripsAndTheTwinsAgree) {
    std::vector<int16_t> all(65536);
    // The loop counts in int because an int16_t could never pass 32767 to end it. Value v sits at
    // index v + 32768.
    for (int v = -32768; v <= 32767; ++v) all[v + 32768] = static_cast<int16_t>(v);
    std::vector<double> d(65536), d2(65536);
    ASSERT_EQ(zuConvertBitToDouble(all.data(), 65536, d.data(), 16, 1.0), 65536);
    ASSERT_EQ(_zuConvertBitToDouble(reinterpret_cast<char *>(all.data()), 65536, d2.data(), 16, 1.0), 65536);
    EXPECT_EQ(d, d2);
    // Dividing by a power of two is exact in a double, so exact equality holds for all 65536
    // values.
    for (int v = -32768; v <= 32767; ++v) ASSERT_EQ(d[v + 32768], v / 32768.0) << v;
    struct Conv { const char *name; long (*plain)(double *, long, void *, int, double); long (*twin)(double *, long, char *, int, double); };
    const Conv convs[] = {{"Bit", zuConvertDoubleToBit, _zuConvertDoubleToBit},
                          {"ClippedBit", zuConvertDoubleToClippedBit, _zuConvertDoubleToClippedBit}};
    for (const Conv &c : convs) {
        SCOPED_TRACE(c.name);
        // Different fill values keep an unwritten buffer from matching the expected words or the
        // other buffer.
        std::vector<int16_t> back(65536, 1), back2(65536, 2);
        ASSERT_EQ(c.plain(d.data(), 65536, back.data(), 16, 1.0), 65536);
        ASSERT_EQ(c.twin(d.data(), 65536, reinterpret_cast<char *>(back2.data()), 16, 1.0), 65536);
        EXPECT_EQ(back, all);
        EXPECT_EQ(back2, all);
    }
    // Weighted twins with a weight that is not 1, 32-bit words.
    std::vector<int32_t> w(65536), w2(65536);
    // The weight is 2^31, so v / 32768 becomes v * 65536. The extremes, -2147483648 and
    // 2147418112, both fit 32 bits.
    ASSERT_EQ(zuConvertDoubleToBitWeighted(d.data(), 65536, w.data(), 32, 65536.0 * 32768.0), 65536);
    ASSERT_EQ(_zuConvertDoubleToBitWeighted(d.data(), 65536, reinterpret_cast<char *>(w2.data()), 32, 65536.0 * 32768.0), 65536);
    EXPECT_EQ(w, w2);
    for (int v = -32768; v <= 32767; ++v) ASSERT_EQ(w[v + 32768], v * 65536) << v;
    // The weight is 2^23, giving v * 256. The largest, 8388352, is below the 24-bit limit, so
    // clipping changes nothing.
    ASSERT_EQ(_zuConvertDoubleToClippedBitWeighted(d.data(), 65536, reinterpret_cast<char *>(w2.data()), 24, 256.0 * 32768.0), 65536);
    for (int v = -32768; v <= 32767; ++v) ASSERT_EQ(w2[v + 32768], v * 256) << v;
    std::vector<double> d3(65536);
    // Reads the 24-bit words left in w2 by the call above: v * 256 / 8388608 is v / 32768 again,
    // the content of d.
    ASSERT_EQ(_zuConvertBitToDoubleWeighted(reinterpret_cast<char *>(w2.data()), 65536, d3.data(), 24, 1.0 / 8388608.0), 65536);
    EXPECT_EQ(d3, d);
}

TEST(SampleConvert, WordBuffersNeedNoAlignment) {
    // One spare byte in front lets the words start at an offset that does not suit a double.
    std::vector<char> raw(1 + 3 * 8);
    std::vector<double> in{0.5, -0.25, 1.0};
    EXPECT_EQ(_zuConvertDoubleToBit(in.data(), 3, raw.data() + 1, 64, 2.0), 3);
    std::vector<double> back(3);
    EXPECT_EQ(_zuConvertBitToDouble(raw.data() + 1, 3, back.data(), 64, 2.0), 3);
    EXPECT_EQ(back, in);
    EXPECT_EQ(_zuConvertDoubleToBit(in.data(), 3, raw.data() + 1, 33, 1.0), 3);
    float f;
    // Skips the spare byte and the first 4-byte float, and copies because the address may not be
    // aligned for a float.
    std::memcpy(&f, raw.data() + 1 + 4, 4);
    EXPECT_EQ(f, -0.25f);
}
