// Readers to double and writers from double, the bit-depth dispatch, frames that begin with zeros
// and the narrowing writers, through the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sample_test_util.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zu_test_support.h"

using sampletest::contentsOf;
using sampletest::streamOf;

namespace {

std::vector<int16_t> shortsOf(const std::string &b) {
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

std::string written(long (*write)(double *, long, int, FILE *), std::vector<double> values, int swap = 0) {
    FILE *fp = std::tmpfile();
    EXPECT_EQ(write(values.data(), static_cast<long>(values.size()), swap, fp), static_cast<long>(values.size()));
    const std::string out = contentsOf(fp);
    fclose(fp);
    return out;
}

template <class T>
std::string memOf(const std::vector<T> &v) {
    return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(SampleDoubleReaders, ShortStreamCountsTheRealSamplesAndZeroesTheRest) {
    FILE *fp = streamOf(memOf(std::vector<int16_t>{100, -200, 300}));
    std::vector<double> d(4, 9.0);
    EXPECT_EQ(zuFReadShortToDouble(d.data(), 4, 0, fp), 3);
    EXPECT_EQ(d, (std::vector<double>{100, -200, 300, 0}));
    fclose(fp);
    fp = streamOf("");
    EXPECT_EQ(zuFReadShortToDouble(d.data(), 4, 0, fp), 0);
    EXPECT_EQ(d, (std::vector<double>{100, -200, 300, 0}));
    fclose(fp);
}

TEST(SampleDoubleWriters, RoundHalvesUpAndWrapWithoutClipping) {
    EXPECT_EQ(shortsOf(written(zuFWriteDoubleToShort, {1.5, -1.5, 40000.0, -2.5, 0.49999999999999994})),
              (std::vector<int16_t>{2, -1, -25536, -2, 1}));
    // Long24 wraps in its three bytes; Long32 in four.
    EXPECT_EQ(written(zuFWriteDoubleToLong24, {8388608.0, -8388609.0}),
              sampletest::bytesOf({0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(written(zuFWriteDoubleToLong, {2147483647.0, -2147483648.0}),
              memOf(std::vector<int32_t>{2147483647, INT32_MIN}));
}

TEST(SampleDoubleWriters, NotANumberGivesZeroAndInfinitiesSaturate) {
    // Through the 32-bit integer: NaN 0, +inf the largest, -inf the smallest, and the low bytes
    // of those. Finite values beyond the 32-bit range saturate the same way.
    EXPECT_EQ(written(zuFWriteDoubleToLong32, {kNaN, kInf, -kInf, 1e300, -1e300}),
              memOf(std::vector<int32_t>{0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
    EXPECT_EQ(shortsOf(written(zuFWriteDoubleToShort, {kNaN, kInf, -kInf})), (std::vector<int16_t>{0, -1, 0}));
    EXPECT_EQ(written(zuFWriteDoubleToLong24, {kNaN, kInf, -kInf}),
              sampletest::bytesOf({0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
    // A depth with max 0 makes every weight infinite: defined words, never a trap.
    std::vector<double> d{0.5, -0.5, 0.0};
    FILE *fp = std::tmpfile();
    EXPECT_EQ(zuFWriteDoubleToBit(d.data(), 3, 0.0, 32, 0, fp), 3);
    EXPECT_EQ(contentsOf(fp), memOf(std::vector<int32_t>{INT32_MAX, INT32_MIN, 0}));
    fclose(fp);
    // Floating-point depths with max 0 write the values as they are.
    fp = std::tmpfile();
    EXPECT_EQ(zuFWriteDoubleToBit(d.data(), 3, 0.0, 33, 0, fp), 3);
    EXPECT_EQ(contentsOf(fp), memOf(std::vector<float>{0.5f, -0.5f, 0.0f}));
    fclose(fp);
    // Floats keep NaN and infinities as they are.
    const std::string f = written(zuFWriteDoubleToFloat, {kNaN, -kInf});
    std::vector<float> back(2);
    std::memcpy(back.data(), f.data(), 8);
    EXPECT_TRUE(std::isnan(back[0]));
    EXPECT_EQ(back[1], -std::numeric_limits<float>::infinity());
}

TEST(SampleDoubleWriters, RoundingAtTheEndsOfTheThirtyTwoBitRange) {
    // floor(x + 0.5) (the sum in double, as zuRound takes it), saturated: values around the
    // ends of the range and around halves.
    std::vector<double> v{2147483646.5, 2147483646.4999998, 2147483647.0, 2147483647.6, -2147483647.5,
                          -2147483647.6, -2147483648.0, -2147483648.4, -2147483648.6, -2147483649.0, -0.5,
                          -0.50000000000000011, 0.49999999999999994, -1.5, 1.5, 1e-300, -1e-300, 4503599627370495.5};
    for (int i = -40; i <= 40; ++i) v.push_back(i / 8.0);
    std::vector<int32_t> expect;
    for (double x : v) {
        const double t = x + 0.5;  // the sum is taken in double, as zuRound takes it
        const long double r = std::floor(static_cast<long double>(t));
        expect.push_back(r > 2147483647.0L ? INT32_MAX : r < -2147483648.0L ? INT32_MIN : static_cast<int32_t>(r));
    }
    EXPECT_EQ(written(zuFWriteDoubleToLong32, v), memOf(expect));
}

TEST(SampleDoubleWriters, WeightAndSwapApplyToEveryFormat) {
    std::vector<double> d{0.25, -0.5};
    struct Row { const char *name; long (*write)(double *, long, double, int, FILE *); std::string expect; };
    const Row rows[] = {
        {"Short", zuFWriteDoubleToShortWeighted, memOf(std::vector<int16_t>{8192, -16384})},
        {"Long", zuFWriteDoubleToLongWeighted, memOf(std::vector<int32_t>{8192, -16384})},
        {"Long32", zuFWriteDoubleToLong32Weighted, memOf(std::vector<int32_t>{8192, -16384})},
        {"Long24", zuFWriteDoubleToLong24Weighted, sampletest::bytesOf({0x00, 0x20, 0x00, 0x00, 0xC0, 0xFF})},
        {"Float", zuFWriteDoubleToFloatWeighted, memOf(std::vector<float>{8192.0f, -16384.0f})},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        for (int swap = 0; swap <= 1; ++swap) {
            FILE *fp = std::tmpfile();
            EXPECT_EQ(r.write(d.data(), 2, 32768.0, swap, fp), 2);
            std::string out = contentsOf(fp);
            fclose(fp);
            if (swap) {
                const size_t w = out.size() / 2;
                for (size_t k = 0; k < 2; ++k) std::reverse(out.begin() + k * w, out.begin() + (k + 1) * w);
            }
            EXPECT_EQ(out, r.expect) << "swap " << swap;
        }
    }
}

TEST(SampleByDepth, FullScaleAndRefusedDepths) {
    FILE *fp = streamOf(memOf(std::vector<int16_t>{16384, -32768}));
    std::vector<double> d(2);
    EXPECT_EQ(zuFReadBitToDouble(d.data(), 2, 1.0, 16, 0, fp), 2);
    EXPECT_EQ(d, (std::vector<double>{0.5, -1.0}));
    fclose(fp);
    std::vector<double> half{0.5, -1.0};
    fp = std::tmpfile();
    EXPECT_EQ(zuFWriteDoubleToBit(half.data(), 2, 1.0, 24, 0, fp), 2);
    EXPECT_EQ(contentsOf(fp), sampletest::bytesOf({0x00, 0x00, 0x40, 0x00, 0x00, 0x80}));
    fclose(fp);
    // Below 16 bits: -1, nothing read or written; a NULL buffer or empty length gives 0 first.
    fp = streamOf(std::string(16, '\x11'));
    EXPECT_EQ(zuFReadBitToDouble(d.data(), 2, 1.0, 8, 0, fp), -1);
    EXPECT_EQ(zuFReadBitToDoubleWeighted(d.data(), 2, 1.0, 15, 0, fp), -1);
    EXPECT_EQ(zuFWriteDoubleToBit(d.data(), 2, 1.0, 8, 0, fp), -1);
    EXPECT_EQ(zuFWriteDoubleToBitWeighted(d.data(), 2, 1.0, -3, 0, fp), -1);
    EXPECT_EQ(zuFReadBitToDouble(nullptr, 2, 1.0, 8, 0, fp), 0);
    EXPECT_EQ(zuFWriteDoubleToBit(d.data(), 0, 1.0, 8, 0, fp), 0);
    EXPECT_EQ(ftell(fp), 0);
    fclose(fp);
}

TEST(SampleByDepth, EachDepthSelectsItsFileFormatAndScale) {
    // A full-scale word of each depth reads as max; max writes back as the same bytes (where the
    // word is in range) for every depth in each band.
    struct Row { int bits; size_t width; std::string fullScale; double readAs; };
    const std::vector<Row> rows = {
        {16, 2, memOf(std::vector<int16_t>{-32768}), -3.0},
        {23, 2, memOf(std::vector<int16_t>{-32768}), -3.0},
        {24, 3, sampletest::bytesOf({0, 0, 0x80}), -3.0},
        {31, 3, sampletest::bytesOf({0, 0, 0x80}), -3.0},
        {32, 4, memOf(std::vector<int32_t>{INT32_MIN}), -3.0},
        {33, 4, memOf(std::vector<float>{-1.0f}), -3.0},
        {63, 4, memOf(std::vector<float>{-1.0f}), -3.0},
        {64, 8, memOf(std::vector<double>{-1.0}), -3.0},
        {200, 8, memOf(std::vector<double>{-1.0}), -3.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bits);
        FILE *fp = streamOf(r.fullScale);
        double d = 0;
        EXPECT_EQ(zuFReadBitToDouble(&d, 1, 3.0, r.bits, 0, fp), 1);
        EXPECT_EQ(d, r.readAs);
        fclose(fp);
        fp = std::tmpfile();
        EXPECT_EQ(zuFWriteDoubleToBit(&d, 1, 3.0, r.bits, 0, fp), 1);
        EXPECT_EQ(contentsOf(fp), r.fullScale);
        fclose(fp);
    }
}

TEST(SampleFrame, LeadingZerosCountAsRead) {
    std::vector<int16_t> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(static_cast<int16_t>(i * 3276));
    const std::string bytes = memOf(ten);
    struct Row { long length, shift, result; std::vector<double> expect; };
    std::vector<Row> rows = {
        {5, -2, 5, {0, 0, 3276 / 32768.0, 6552 / 32768.0, 9828 / 32768.0}},
        {3, 0, 3, {3276 / 32768.0, 6552 / 32768.0, 9828 / 32768.0}},
        {3, 3, 3, {3276 / 32768.0, 6552 / 32768.0, 9828 / 32768.0}},
        {3, 1000, 3, {3276 / 32768.0, 6552 / 32768.0, 9828 / 32768.0}},  // beyond the frame: read whole
        {3, -3, 3, {0, 0, 0}},
        {3, -1000, 3, {0, 0, 0}},  // the zeros stop at the frame's end
        {3, LONG_MIN, 3, {0, 0, 0}},
    };
    Row shortStream{16, -4, 14, {0, 0, 0, 0}};  // ten samples after four zeros, then two missing
    for (int i = 1; i <= 10; ++i) shortStream.expect.push_back(i * 3276 / 32768.0);
    shortStream.expect.push_back(0);
    shortStream.expect.push_back(0);
    rows.push_back(shortStream);
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.length) + " shift " + std::to_string(r.shift));
        FILE *fp = streamOf(bytes);
        std::vector<double> d(r.length + 2, 7.0);
        EXPECT_EQ(zuFReadFrameBit(d.data(), r.length, r.shift, 1.0, 16, 0, fp), r.result);
        for (long k = 0; k < r.length; ++k) EXPECT_NEAR(d[k], r.expect[k], 1e-4) << k;
        EXPECT_EQ(d[r.length], 7.0);  // nothing beyond the frame
        EXPECT_EQ(d[r.length + 1], 7.0);
        fclose(fp);
    }
    FILE *fp = streamOf(bytes);
    std::vector<double> d(5, 7.0);
    EXPECT_EQ(zuFReadFrameBit(d.data(), 5, -2, 1.0, 8, 0, fp), -1);
    EXPECT_EQ(d, (std::vector<double>{0, 0, 7, 7, 7}));  // zeros set before the depth is refused
    EXPECT_EQ(ftell(fp), 0);
    EXPECT_EQ(zuFReadFrameBit(nullptr, 5, -2, 1.0, 16, 0, fp), 0);
    EXPECT_EQ(zuFReadFrameBit(d.data(), 0, 0, 1.0, 16, 0, fp), 0);
    fclose(fp);
    // An empty stream after the zeros: only the zeros count.
    fp = streamOf("");
    EXPECT_EQ(zuFReadFrameBit(d.data(), 5, -2, 1.0, 16, 0, fp), 2);
    fclose(fp);
}

TEST(SampleNarrowing, ThirtyTwoAndTwentyFourBitWordsToSixteen) {
    std::vector<long> words{65536, 98304, -98305, 32767 * 65536L, -32768 * 65536L};
    FILE *fp = std::tmpfile();
    EXPECT_EQ(zuFWriteLong32ToShort(words.data(), 5, 0, fp), 5);
    EXPECT_EQ(shortsOf(contentsOf(fp)), (std::vector<int16_t>{1, 2, -2, 32767, -32768}));
    fclose(fp);
    std::vector<long> w24{256, 384, -8388608, 8388607};
    fp = std::tmpfile();
    EXPECT_EQ(zuFWriteLong24ToShort(w24.data(), 4, 0, fp), 4);
    EXPECT_EQ(shortsOf(contentsOf(fp)), (std::vector<int16_t>{1, 2, -32768, -32768}));  // 32767.996 rounds to 32768: wraps
    fclose(fp);
    // swap: the input word is in the other byte order.
    std::vector<long> swapped{static_cast<long>(static_cast<int32_t>(0x00000100u)),   // 65536 reversed
                              static_cast<long>(static_cast<int32_t>(0x000080FFu))};  // 0xFF800000 = -8388608
    fp = std::tmpfile();
    EXPECT_EQ(zuFWriteLong32ToShort(swapped.data(), 2, 1, fp), 2);
    EXPECT_EQ(shortsOf(contentsOf(fp)), (std::vector<int16_t>{1, -128}));
    fclose(fp);
    EXPECT_EQ(swapped[0], 0x100);  // the caller's words unchanged
}
