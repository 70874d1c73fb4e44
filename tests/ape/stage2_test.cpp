// Stage-2 encoder kernels (SSE4.1, AVX2, NEON) against the scalar per-sample predictor: equal
// residuals on random and extreme inputs at awkward lengths, and equal frames from a whole encoder;
// the decoder's SSE2, AVX2 and NEON stages 2 and 1 against the scalar predictor's decompress.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/predictor.h"
#include "core/stage2.h"
#include "format/frame_codec.h"
#include "simd/kernel_set.h"
#if defined(__SSE2__)
#include "simd/stage2_decode_sse2.h"
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include "simd/stage2_decode_avx2.h"
#endif
#if defined(__ARM_NEON)
#include "simd/stage2_decode_neon.h"
#endif
#include "test_signal.h"
#include "zu_random.h"

namespace {

// Each SIMD stage-2 kernel of this build and CPU alone (every other kernel forced off).
std::vector<APE::KernelSet> builtStage2Sets() {
    std::vector<APE::KernelSet> v;
    for (uint32_t bit : {APE::kKernelStage2Sse41, APE::kKernelStage2Avx2, APE::kKernelStage2Neon})
        if (APE::kernelsAvailable() & bit) v.push_back(APE::selectKernels(APE::kAllKernels & ~bit));
    return v;
}

// n values with the kernels' zero history in front; the data starts at index kFront.
constexpr size_t kFront = 8;

enum class Pattern { random24, randomFull, extremes, zeros, steps };

std::vector<int32_t> makeInput(Pattern p, size_t n, uint32_t seed) {
    std::vector<int32_t> v(kFront + n, 0);
    zutest::Random g(seed);

    for (size_t i = 0; i < n; ++i) {
        int32_t x = 0;
        switch (p) {
        case Pattern::random24:  // stage-1 values of loud 24-bit audio: sums wrap in int32
            x = int32_t(g.next32() >> 6) - (1 << 25);
            break;
        case Pattern::randomFull:
            x = static_cast<int32_t>(g.next32());
            break;
        case Pattern::extremes: {
            static const int32_t e[] = {INT32_MIN, INT32_MAX, -1, 1, 0, (1 << 25) - 1, -(1 << 25)};
            x = e[g.next32() % 7];
            break;
        }
        case Pattern::zeros:
            break;
        case Pattern::steps:  // long constant runs: e = 0 often, weights at rest
            x = ((i / 300) % 2) != 0 ? 8388607 : -8388608;
            break;
        }
        v[kFront + i] = x;
    }
    return v;
}

const char *patternName(Pattern p) {
    switch (p) {
    case Pattern::random24:
        return "random24";
    case Pattern::randomFull:
        return "randomFull";
    case Pattern::extremes:
        return "extremes";
    case Pattern::zeros:
        return "zeros";
    case Pattern::steps:
        return "steps";
    }
    return "?";
}

}  // namespace

TEST(ApeStage2, ScalarKernelIsThePerSamplePredictor) {
    // The reference kernel on stage-1 values equals the predictor fed with the raw values.
    const auto pcm = makeInput(Pattern::random24, 3000, 5);
    const auto side = makeInput(Pattern::random24, 3000, 6);
    std::vector<int32_t> a(kFront + 3000, 0), b(kFront + 3000, 0), got(3000), want(3000);
    APE::stage1Block(pcm.data() + kFront, a.data() + kFront, 3000);
    APE::stage1Block(side.data() + kFront, b.data() + kFront, 3000);
    APE::stage2EncodeScalar(a.data() + kFront, b.data() + kFront, got.data(), 3000);
    APE::Stage12<APE::SumWidth::wrap32> p;
    p.reset();
    for (size_t t = 0; t < 3000; ++t) want[t] = p.compress(pcm[kFront + t], side[kFront + t]);
    EXPECT_EQ(got, want);
}

TEST(ApeStage2, SimdEqualsScalarAtAwkwardLengthsAndExtremes) {
    const std::vector<APE::KernelSet> choices = builtStage2Sets();
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    EXPECT_FALSE(choices.empty()) << "the SSE4.1 kernels must be built on x86-64 (and this CPU has SSE4.1)";
#endif
    std::string names = "scalar";
    for (const APE::KernelSet &c : choices) names += std::string(" ") + c.stage2.name;
    std::printf("stage-2 kernels compared with scalar: %s\n", names.c_str());
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 256, 257, 259, 513, 2000};
    const Pattern patterns[] = {Pattern::random24, Pattern::randomFull, Pattern::extremes, Pattern::zeros,
                                Pattern::steps};
    uint32_t seed = 1;
    for (const APE::KernelSet &c : choices) {
        const APE::Stage2Kernels k = c.stage2;
        for (size_t n : lengths) {
            for (Pattern pa : patterns) {
                for (Pattern pb : {Pattern::random24, Pattern::extremes, Pattern::zeros}) {
                    SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n) + " a " + patternName(pa) + " b " +
                                 patternName(pb));
                    const auto a0 = makeInput(pa, n, ++seed), b0 = makeInput(pb, n, ++seed);
                    const auto a1 = makeInput(pa, n, ++seed), b1 = makeInput(pb, n, ++seed);
                    const int32_t *A0 = a0.data() + kFront, *B0 = b0.data() + kFront;
                    const int32_t *A1 = a1.data() + kFront, *B1 = b1.data() + kFront;
                    std::vector<int32_t> want0(n), want1(n), got0(n, 7), got1(n, 7);
                    APE::stage2EncodeScalar(A0, B0, want0.data(), n);
                    APE::stage2EncodeScalar(A1, B1, want1.data(), n);
                    k.encode(A0, B0, got0.data(), n);
                    EXPECT_EQ(got0, want0) << "one channel";
                    k.encodePair(A0, B0, got0.data(), A1, B1, got1.data(), n);
                    EXPECT_EQ(got0, want0) << "pair, channel 0";
                    EXPECT_EQ(got1, want1) << "pair, channel 1";
                    // no side signal
                    APE::stage2EncodeScalar(A0, nullptr, want0.data(), n);
                    k.encode(A0, nullptr, got0.data(), n);
                    EXPECT_EQ(got0, want0) << "no side signal";
                }
            }
        }
    }
}

#if defined(__SSE2__) || defined(__ARM_NEON)
namespace {

// Residuals and side values of every pattern, full-range ones included (the sums, weights and
// stage-1 values wrap), and a stereo pair wired as the frame decoder wires it (Y's side value the
// previous X, X's the current Y), each against Stage12<wrap32>::decompress, and a channel with no
// side signal (alone) against decompress(e, 0). reset, step and alone: the decoder's own, called
// through functions compiled for its instruction set.
template <class Dec>
void expectDecoderEqualsScalar(void (*reset)(Dec &), int32_t (*step)(Dec &, int32_t, int32_t),
                               int32_t (*alone)(Dec &, int32_t)) {
    const size_t n = 3000;
    const Pattern patterns[] = {Pattern::random24, Pattern::randomFull, Pattern::extremes, Pattern::zeros,
                                Pattern::steps};
    uint32_t seed = 500;
    for (Pattern pe : patterns) {
        for (Pattern pb : patterns) {
            SCOPED_TRACE(std::string("e ") + patternName(pe) + " B " + patternName(pb));
            const auto e = makeInput(pe, n, ++seed), side = makeInput(pb, n, ++seed), e2 = makeInput(pb, n, ++seed);
            APE::Stage12<APE::SumWidth::wrap32> ref, refX, refY, refAlone;
            Dec got, gotX, gotY, gotAlone;
            ref.reset();
            refX.reset();
            refY.reset();
            refAlone.reset();
            reset(got);
            reset(gotX);
            reset(gotY);
            reset(gotAlone);
            int32_t prevRef = 0, prevGot = 0;
            for (size_t t = 0; t < n; ++t) {
                ASSERT_EQ(step(got, e[kFront + t], side[kFront + t]), ref.decompress(e[kFront + t], side[kFront + t]))
                    << "one channel, t=" << t;
                const int32_t yRef = refY.decompress(e2[kFront + t], prevRef);
                const int32_t yGot = step(gotY, e2[kFront + t], prevGot);
                ASSERT_EQ(yGot, yRef) << "pair, Y, t=" << t;
                prevRef = refX.decompress(e[kFront + t], yRef);
                prevGot = step(gotX, e[kFront + t], yGot);
                ASSERT_EQ(prevGot, prevRef) << "pair, X, t=" << t;
                ASSERT_EQ(alone(gotAlone, e[kFront + t]), refAlone.decompress(e[kFront + t], 0)) << "alone, t=" << t;
            }
        }
    }
}

#if defined(__SSE2__)
void resetSse2(APE::Stage12DecoderSse2 &d) { d.reset(); }
int32_t stepSse2(APE::Stage12DecoderSse2 &d, int32_t e, int32_t B) { return d.decompress(e, B); }
int32_t aloneSse2(APE::Stage12DecoderSse2 &d, int32_t e) { return d.decompressAlone(e); }
#endif
#if defined(__ARM_NEON)
void resetNeon(APE::Stage12DecoderNeon &d) { d.reset(); }
int32_t stepNeon(APE::Stage12DecoderNeon &d, int32_t e, int32_t B) { return d.decompress(e, B); }
int32_t aloneNeon(APE::Stage12DecoderNeon &d, int32_t e) { return d.decompressAlone(e); }
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
APE_TARGET_AVX2 void resetAvx2(APE::Stage12DecoderAvx2 &d) { d.reset(); }
APE_TARGET_AVX2 int32_t stepAvx2(APE::Stage12DecoderAvx2 &d, int32_t e, int32_t B) { return d.decompress(e, B); }
APE_TARGET_AVX2 int32_t aloneAvx2(APE::Stage12DecoderAvx2 &d, int32_t e) { return d.decompressAlone(e); }
#endif

}  // namespace

#if defined(__SSE2__)
TEST(ApeStage2, DecoderSse2EqualsTheScalarDecompress) {
    expectDecoderEqualsScalar<APE::Stage12DecoderSse2>(resetSse2, stepSse2, aloneSse2);
}
#endif

#if defined(__ARM_NEON)
TEST(ApeStage2, DecoderNeonEqualsTheScalarDecompress) {
    expectDecoderEqualsScalar<APE::Stage12DecoderNeon>(resetNeon, stepNeon, aloneNeon);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
TEST(ApeStage2, DecoderAvx2EqualsTheScalarDecompress) {
    if ((APE::kernelsAvailable() & APE::kKernelDecodeAvx2) == 0)
        GTEST_SKIP() << "no AVX2 decoder in this build or on this CPU";
    expectDecoderEqualsScalar<APE::Stage12DecoderAvx2>(resetAvx2, stepAvx2, aloneAvx2);
}
#endif
#endif

TEST(ApeStage2, EveryKernelInPlaceAsTheEncoderRunsIt) {
    // The encoder's layout: one buffer per channel, kFront zeros and then the stage-1 values;
    // the residuals overwrite it from the start (kStage2Lag in front of the values). The pair
    // runs Y (side: X one position late) with X (side: Y). Against the scalar kernel on
    // untouched copies, across chunk boundaries of the SIMD kernels.
    static_assert(kFront == APE::kStage2Lag, "the test's layout is the encoder's");
    std::vector<APE::Stage2Kernels> kernels{APE::selectKernels(APE::kAllKernels).stage2};
    for (const APE::KernelSet &c : builtStage2Sets()) kernels.push_back(c.stage2);
    const size_t lengths[] = {0, 1, 2, 5, 6, 7, 8, 9, 15, 255, 256, 257, 263, 511, 512, 513, 1031, 3000};
    uint32_t seed = 1000;
    for (const APE::Stage2Kernels &k : kernels) {
        for (size_t n : lengths) {
            for (Pattern px : {Pattern::random24, Pattern::randomFull, Pattern::extremes, Pattern::steps}) {
                for (Pattern py : {Pattern::random24, Pattern::extremes, Pattern::zeros}) {
                    SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n) + " X " + patternName(px) +
                                 " Y " + patternName(py));
                    const auto x = makeInput(px, n, ++seed), y = makeInput(py, n, ++seed);
                    std::vector<int32_t> wantX(n), wantY(n), wantAlone(n);
                    APE::stage2EncodeScalar(y.data() + kFront, x.data() + kFront - 1, wantY.data(), n);
                    APE::stage2EncodeScalar(x.data() + kFront, y.data() + kFront, wantX.data(), n);
                    APE::stage2EncodeScalar(x.data() + kFront, nullptr, wantAlone.data(), n);
                    std::vector<int32_t> bx = x, by = y;
                    k.encodePair(by.data() + kFront, bx.data() + kFront - 1, by.data(), bx.data() + kFront,
                                 by.data() + kFront, bx.data(), n);
                    EXPECT_TRUE(std::equal(wantY.begin(), wantY.end(), by.begin())) << "pair, Y";
                    EXPECT_TRUE(std::equal(wantX.begin(), wantX.end(), bx.begin())) << "pair, X";
                    bx = x;
                    k.encode(bx.data() + kFront, nullptr, bx.data(), n);
                    EXPECT_TRUE(std::equal(wantAlone.begin(), wantAlone.end(), bx.begin())) << "alone";
                }
            }
        }
    }
}

TEST(ApeStage2, FramesAreIdenticalWithEveryStage2Kernel) {
    // The encoder's own wiring of the kernels: stereo (with X's side signal one position late),
    // mono, and stereo with a silent Y (X alone), at 8, 16 and 24 bits.
    struct Case {
        zutest::Signal signal;
        int channels, bits;
        bool silentY;
    };
    const Case cases[] = {
        {zutest::Signal::mix, 2, 16, false},   {zutest::Signal::noise, 2, 24, false},
        {zutest::Signal::sweep, 2, 8, false},  {zutest::Signal::mix, 1, 16, false},
        {zutest::Signal::noise, 1, 24, false}, {zutest::Signal::sweep, 2, 16, true},
    };
    const uint32_t blocks = 9000;
    for (const Case &cs : cases) {
        auto pcm = zutest::makeSignal(cs.signal, cs.channels, cs.bits, blocks, 77);
        if (cs.silentY) {  // both channels equal: Y = 0 throughout
            for (uint32_t z = 0; z < blocks; ++z) {
                pcm[size_t(z) * 4 + 2] = pcm[size_t(z) * 4];
                pcm[size_t(z) * 4 + 3] = pcm[size_t(z) * 4 + 1];
            }
        }
        for (int level : {1000, 3000}) {
            APE::FrameFormat f;
            f.channels = cs.channels;
            f.bitsPerSample = cs.bits;
            f.level = level;
            const APE::KernelSet nn = APE::selectKernels(APE::kAllKernels);
            APE::ByteBuffer ref;
            APE::FrameEncoder(f, nn).encode(pcm.data(), blocks, ref);
            for (const APE::KernelSet &c : builtStage2Sets()) {
                SCOPED_TRACE(std::string(c.stage2.name) + " " + zutest::signalName(cs.signal) + " " +
                             std::to_string(cs.channels) + " ch " + std::to_string(cs.bits) + " bits, level " +
                             std::to_string(level) + (cs.silentY ? ", Y silent" : ""));
                APE::ByteBuffer got;
                APE::FrameEncoder(f, c).encode(pcm.data(), blocks, got);
                ASSERT_EQ(got.size(), ref.size());
                EXPECT_TRUE(std::equal(got.data(), got.data() + got.size(), ref.data()));
            }
            std::vector<uint8_t> back(pcm.size());
            APE::FrameDecoder dec(f, nn);
            EXPECT_EQ(dec.decode(ref.data(), ref.data() + ref.size(), blocks, back.data()), APE::FrameResult::ok);
            EXPECT_EQ(back, pcm);
        }
    }
}
