// SIMD NN-filter kernels against the scalar reference: identical dot products and adaptation at
// awkward lengths and extreme values, identical block runs, block runs of whole filters identical
// to the sample-by-sample filter, and identical frames when a whole encoder uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/nn_filter.h"
#include "core/nn_kernels.h"
#include "APEDecompress.h"
#include "ape_test_util.h"
#include "format/frame_codec.h"
#include "simd/kernel_set.h"
#include "test_signal.h"
#include "zu_random.h"
#include "zu_test_support.h"

namespace {

// Each SIMD NN kernel of this build and CPU alone (every other kernel forced off).
std::vector<APE::KernelSet> builtSets() {
    std::vector<APE::KernelSet> v;
    for (uint32_t bit : {APE::kKernelNNSse2, APE::kKernelNNAvx2, APE::kKernelNNNeon})
        if (APE::kernelsAvailable() & bit) v.push_back(APE::selectKernels(APE::kAllKernels & ~bit));
    return v;
}
std::vector<APE::NNKernels> builtTables() {
    std::vector<APE::NNKernels> v;
    for (const APE::KernelSet &k : builtSets()) v.push_back(k.nn);
    return v;
}
const APE::KernelSet kReference = APE::selectKernels(APE::kAllKernels);

// Inputs of a filter that reach every corner: quiet and loud stretches, values beyond int16 (the
// window saturates), int32 extremes, runs of zeros, and a long constant loud stretch that drives
// the weights of short filters past int16 (they wrap; from sample 1000 for 5000 samples).
std::vector<int32_t> filterInput(size_t n, uint32_t seed) {
    zutest::Random g{seed};
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t part = (i >= 1000 && i < 6000) ? 3 : (i / 700) % 5;
        const int32_t r = int32_t(g.next32());
        if (part == 0)
            v[i] = r >> 20;  // quiet
        else if (part == 1)
            v[i] = r >> 8;  // 24-bit range: saturates
        else if (part == 2)
            v[i] = (i % 97 == 0) ? (r < 0 ? INT32_MIN : INT32_MAX) : ((i % 13) < 4 ? 0 : r >> 14);
        else if (part == 3)
            v[i] = (1 << 24) + (r >> 28);  // constant and loud: weights grow until they wrap
        else
            v[i] = r >> 16;
    }
    return v;
}

}  // namespace

TEST(ApeKernels, ChainEqualsScalarReference) {
    std::vector<APE::NNKernels> tables;
    for (const APE::NNKernels &k : builtTables())
        if (k.chain != nullptr) tables.push_back(k);
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    if (APE::kernelsAvailable() & APE::kKernelNNAvx2) {
        EXPECT_FALSE(tables.empty()) << "AVX2 block kernels expected";
    }
#endif
#if defined(__arm__) && defined(__ARM_NEON) && ZU_EXPECT_SIMD
    EXPECT_FALSE(tables.empty()) << "NEON block kernels expected";
#endif
    // The levels' orders and shifts, and shifts the levels do not use (a different code path).
    const int shapes[][2] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1280, 15}, {16, 9}, {32, 12}, {64, 14}, {48, 11}, {256, 7}};
    zutest::Random g{7};
    for (const APE::NNKernels &k : tables) {
        for (const auto &shape : shapes) {
            const int order = shape[0], shift = shape[1];
            for (int pattern = 0; pattern < 3; ++pattern) {
                SCOPED_TRACE(std::string(k.name) + " order " + std::to_string(order) + " shift " + std::to_string(shift) +
                             " pattern " + std::to_string(pattern));
                const int n = 301 + pattern;  // kernels that run groups of steps: every remainder
                // pattern 0: random; 1: weights at the int16 limits (they wrap at once);
                // 2: extreme inputs, all deltas at their largest
                std::vector<int16_t> w(static_cast<size_t>(order)), x(static_cast<size_t>(order + n)),
                    f(static_cast<size_t>(order + 1 + n));
                for (auto &e : w) e = pattern == 1 ? ((g.next32() & 1) ? int16_t(32767) : int16_t(-32768)) : g.i16();
                for (auto &e : x) e = pattern == 2 ? ((g.next32() & 1) ? int16_t(32767) : int16_t(-32768)) : g.i16();
                const int16_t deltas[] = {0, 1, -1, 2, -2, 4, -4};
                for (auto &e : f) e = pattern == 2 ? ((g.next32() & 1) ? 4 : -4) : deltas[g.next32() % 7];
                std::vector<int32_t> v = filterInput(size_t(n), g.next32());
                if (pattern == 2)
                    for (auto &e : v) e = (g.next32() & 1) ? INT32_MAX : INT32_MIN;
                for (int run = 0; run < 4; ++run) {
                    // the encoder's and the decoder's runs, each for one channel and for two
                    const bool twoChannels = run & 1, decode = run >= 2;
                    SCOPED_TRACE(std::string(decode ? "decode" : "encode") + (twoChannels ? " pair" : " single"));
                    const auto scalar = decode ? APE::nnChainDecodeScalar : APE::nnChainScalar;
                    const auto single = decode ? k.chainDecode : k.chain;
                    const auto pair = decode ? k.chainDecodePair : k.chainPair;
                    ASSERT_NE(single, nullptr);
                    ASSERT_NE(pair, nullptr);
                    std::vector<int16_t> w1 = w, x1 = x, f1 = f, w2 = w, x2 = x, f2 = f;
                    std::vector<int32_t> v1 = v, v2 = v;
                    const int sign = int(g.next32() % 3) - 1;
                    // pattern 2 also starts from an average at its largest (2^31, the |INT32_MIN| of inputs)
                    const uint32_t avg = pattern == 2 ? uint32_t(0x80000000u - g.next32() % 3) : g.next32() % 5000;
                    APE::NNChain ref{w1.data(), x1.data(), f1.data(), order, shift, sign, avg};
                    APE::NNChain got{w2.data(), x2.data(), f2.data(), order, shift, sign, avg};
                    scalar(ref, v1.data(), n);
                    if (twoChannels) {
                        // the second channel: the same data reversed
                        std::vector<int16_t> wb(w.rbegin(), w.rend()), xb(x.rbegin(), x.rend()), fb(f.rbegin(), f.rend());
                        std::vector<int32_t> vb(v.rbegin(), v.rend());
                        std::vector<int16_t> wb1 = wb, xb1 = xb, fb1 = fb;
                        std::vector<int32_t> vb1 = vb;
                        APE::NNChain refb{wb1.data(), xb1.data(), fb1.data(), order, shift, -sign, avg + 17};
                        APE::NNChain gotb{wb.data(), xb.data(), fb.data(), order, shift, -sign, avg + 17};
                        scalar(refb, vb1.data(), n);
                        pair(got, v2.data(), gotb, vb.data(), n);
                        EXPECT_EQ(vb, vb1);
                        EXPECT_EQ(wb, wb1);
                        EXPECT_EQ(xb, xb1);
                        EXPECT_EQ(fb, fb1);
                        EXPECT_EQ(gotb.sign, refb.sign);
                        EXPECT_EQ(gotb.avg, refb.avg);
                    } else {
                        single(got, v2.data(), n);
                    }
                    EXPECT_EQ(v2, v1);
                    EXPECT_EQ(w2, w1);
                    EXPECT_EQ(x2, x1);
                    EXPECT_EQ(f2, f1);
                    EXPECT_EQ(got.sign, ref.sign);
                    EXPECT_EQ(got.avg, ref.avg);
                }
            }
        }
    }
}

// The decoder's cascade of two filters of one channel against the reference runs in turn: the
// level-4000 pair of orders (its own loop where built) and another (the runs in turn), from
// random and extreme states, at lengths around the kernel's groups of steps.
TEST(ApeKernels, CascadeEqualsTheTwoRunsInTurn) {
    struct State {
        std::vector<int16_t> w, x, f;
        int order = 0, shift = 0, sign = 0;
        uint32_t avg = 0;
        APE::NNChain chain() { return APE::NNChain{w.data(), x.data(), f.data(), order, shift, sign, avg}; }
    };
    zutest::Random g{23};
    const auto makeState = [&g](int order, int shift, int n, bool extreme) {
        State st;
        st.order = order;
        st.shift = shift;
        st.w.resize(size_t(order));
        st.x.resize(size_t(order + n));
        st.f.resize(size_t(order + 1 + n));
        const int16_t deltas[] = {0, 1, -1, 2, -2, 4, -4};
        for (auto &e : st.w) e = extreme ? ((g.next32() & 1) ? int16_t(32767) : int16_t(-32768)) : g.i16();
        for (auto &e : st.x) e = extreme ? ((g.next32() & 1) ? int16_t(32767) : int16_t(-32768)) : g.i16();
        for (auto &e : st.f) e = extreme ? ((g.next32() & 1) ? 4 : -4) : deltas[g.next32() % 7];
        st.sign = int(g.next32() % 3) - 1;
        st.avg = extreme ? uint32_t(0x80000000u - g.next32() % 3) : g.next32() % 5000;
        return st;
    };
    const int orders[][4] = {{32, 10, 256, 13}, {16, 11, 64, 11}};
    const int lengths[] = {1, 3, 4, 5, 8, 9, 300, 301};
    int tables = 0;
    for (const APE::NNKernels &k : builtTables()) {
        if (k.chainDecodeCascade == nullptr) continue;
        ++tables;
        for (const auto &o : orders) {
            for (int n : lengths) {
                for (int pattern = 0; pattern < 2; ++pattern) {
                    SCOPED_TRACE(std::string(k.name) + " orders " + std::to_string(o[0]) + "/" + std::to_string(o[2]) +
                                 " n " + std::to_string(n) + " pattern " + std::to_string(pattern));
                    State first = makeState(o[0], o[1], n, pattern == 1), second = makeState(o[2], o[3], n, pattern == 1);
                    std::vector<int32_t> v = filterInput(size_t(n), g.next32());
                    if (pattern == 1) {
                        for (auto &e : v) e = (g.next32() & 1) ? INT32_MAX : INT32_MIN;
                    }
                    State firstRef = first, secondRef = second;
                    std::vector<int32_t> want = v;
                    APE::NNChain r1 = firstRef.chain(), r2 = secondRef.chain();
                    APE::nnChainDecodeScalar(r1, want.data(), n);
                    APE::nnChainDecodeScalar(r2, want.data(), n);
                    APE::NNChain c1 = first.chain(), c2 = second.chain();
                    k.chainDecodeCascade(c1, c2, v.data(), n);
                    EXPECT_EQ(v, want);
                    EXPECT_EQ(first.w, firstRef.w);
                    EXPECT_EQ(first.x, firstRef.x);
                    EXPECT_EQ(first.f, firstRef.f);
                    EXPECT_EQ(second.w, secondRef.w);
                    EXPECT_EQ(second.x, secondRef.x);
                    EXPECT_EQ(second.f, secondRef.f);
                    EXPECT_EQ(c1.sign, r1.sign);
                    EXPECT_EQ(c1.avg, r1.avg);
                    EXPECT_EQ(c2.sign, r2.sign);
                    EXPECT_EQ(c2.avg, r2.avg);
                }
            }
        }
    }
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    if (APE::kernelsAvailable() & APE::kKernelNNAvx2) {
        EXPECT_GT(tables, 0) << "the AVX2 cascade expected";
    }
#endif
}

TEST(ApeKernels, BlockRunsEqualTheFilterSampleBySample) {
    // The reference: the filter one sample at a time with the scalar kernels.
    APE::NNKernels sampleBySample = kReference.nn;
    sampleBySample.chain = nullptr;
    sampleBySample.chainPair = nullptr;
    sampleBySample.chainDecode = nullptr;
    sampleBySample.chainDecodePair = nullptr;
    // The block path with the reference block runs on every platform, then every built table.
    APE::NNKernels reference = sampleBySample;
    reference.chain = APE::nnChainScalar;
    reference.chainPair = APE::nnChainPairScalar;
    reference.chainDecode = APE::nnChainDecodeScalar;
    reference.chainDecodePair = APE::nnChainDecodePairScalar;
    reference.name = "scalar block runs";
    std::vector<APE::NNKernels> tables{reference};
    for (const APE::NNKernels &k : builtTables()) tables.push_back(k);
    const int shapes[][2] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1280, 15}};
    const size_t n = 8000;  // many window moves
    const std::vector<int32_t> inA = filterInput(n, 1), inB = filterInput(n, 2);
    // Stretches handed to the block runs; between them, a few samples go through compress (the
    // state moves between the two forms).
    const size_t stretches[] = {1, 700, 5, 511, 512, 1000, 33};
    for (const APE::NNKernels &k : tables) {
        for (const auto &shape : shapes) {
            SCOPED_TRACE(std::string(k.name) + " order " + std::to_string(shape[0]));
            APE::NNFilter16 refA(shape[0], shape[1], sampleBySample), refB(shape[0], shape[1], sampleBySample);
            std::vector<int32_t> wantA = inA, wantB = inB;
            for (size_t i = 0; i < n; ++i) {
                wantA[i] = refA.compress(wantA[i]);
                wantB[i] = refB.compress(wantB[i]);
            }
            for (int pair = 0; pair < 2; ++pair) {
                APE::NNFilter16 fa(shape[0], shape[1], k), fb(shape[0], shape[1], k);
                std::vector<int32_t> a = inA, b = inB;
                size_t at = 0;
                for (size_t s = 0; at < n; ++s) {
                    const size_t len = std::min(stretches[s % 7], n - at);
                    if (pair) {
                        APE::NNFilter16::compressBlockPair(fa, a.data() + at, fb, b.data() + at, len);
                    } else {
                        fa.compressBlock(a.data() + at, len);
                        fb.compressBlock(b.data() + at, len);
                    }
                    at += len;
                    for (int j = 0; j < 3 && at < n; ++j, ++at) {
                        a[at] = fa.compress(a[at]);
                        b[at] = fb.compress(b[at]);
                    }
                }
                EXPECT_EQ(a, wantA) << (pair ? "pair" : "single");
                EXPECT_EQ(b, wantB) << (pair ? "pair" : "single");
                // The decoder's block runs, in the same stretches, give the inputs back.
                APE::NNFilter16 da(shape[0], shape[1], k), db(shape[0], shape[1], k);
                at = 0;
                for (size_t s = 0; at < n; ++s) {
                    const size_t len = std::min(stretches[s % 7], n - at);
                    if (pair) {
                        APE::NNFilter16::decompressBlockPair(da, a.data() + at, db, b.data() + at, len);
                    } else {
                        da.decompressBlock(a.data() + at, len);
                        db.decompressBlock(b.data() + at, len);
                    }
                    at += len;
                    for (int j = 0; j < 3 && at < n; ++j, ++at) {
                        a[at] = da.decompress(a[at]);
                        b[at] = db.decompress(b[at]);
                    }
                }
                EXPECT_EQ(a, inA) << (pair ? "pair" : "single") << " decoded";
                EXPECT_EQ(b, inB) << (pair ? "pair" : "single") << " decoded";
            }
        }
    }
}

TEST(ApeKernels, SimdEqualsScalarAtAwkwardLengthsAndExtremes) {
    const std::vector<APE::NNKernels> choices = builtTables();
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    EXPECT_FALSE(choices.empty()) << "SSE2 kernels must be built on x86-64";
#endif
    std::string names = "scalar";
    for (const APE::NNKernels &k : choices) names += std::string(" ") + k.name;
    std::printf("NN kernels compared with scalar: %s\n", names.c_str());
    uint32_t s = 99;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return int16_t(s >> 16);
    };
    const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 255, 256, 257, 1280, 1283};
    for (const APE::NNKernels &k : choices) {
        for (int n : lengths) {
            for (int pattern = 0; pattern < 3; ++pattern) {
                SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n) + " pattern " + std::to_string(pattern));
                std::vector<int16_t> x(size_t(n) + 1), w(size_t(n) + 1), d(size_t(n) + 1);
                for (int i = 0; i <= n; ++i) {
                    x[size_t(i)] = pattern == 1 ? int16_t(-32768) : rnd();
                    w[size_t(i)] = pattern == 1 ? int16_t(-32768) : pattern == 2 ? int16_t(32767) : rnd();
                    d[size_t(i)] = pattern == 2 ? int16_t(32) : rnd();
                }
                // unaligned starts, as the sliding window gives them
                EXPECT_EQ(k.dot(x.data() + 1, w.data(), n), APE::nnDotScalar(x.data() + 1, w.data(), n));
                for (bool add : {true, false}) {
                    std::vector<int16_t> a = w, b = w;
                    EXPECT_EQ(k.dotAdapt(x.data() + 1, a.data() + 1, d.data(), n, add),
                              APE::nnDotAdaptScalar(x.data() + 1, b.data() + 1, d.data(), n, add));
                    EXPECT_EQ(a, b);
                }
            }
        }
    }
}

TEST(ApeKernels, FramesAreIdenticalWithEveryKernel) {
    const auto pcm = zutest::makeSignal(zutest::Signal::mix, 2, 16, 20000, 21);
    for (int level : {3000, 4000, 5000}) {
        APE::FrameFormat f;
        f.level = level;
        APE::ByteBuffer ref;
        APE::FrameEncoder(f, kReference).encode(pcm.data(), 20000, ref);
        std::vector<APE::KernelSet> sets = builtSets();
        sets.push_back(APE::selectKernels());  // the whole set of this CPU
        for (const APE::KernelSet &c : sets) {
            APE::ByteBuffer got;
            APE::FrameEncoder(f, c).encode(pcm.data(), 20000, got);
            SCOPED_TRACE(std::string(c.nn.name) + " level " + std::to_string(level));
            ASSERT_EQ(got.size(), ref.size());
            EXPECT_TRUE(std::equal(got.data(), got.data() + got.size(), ref.data()));
            std::vector<uint8_t> back(pcm.size());
            APE::FrameDecoder dec(f, c);
            EXPECT_EQ(dec.decode(got.data(), got.data() + got.size(), 20000, back.data()), APE::FrameResult::ok);
            EXPECT_EQ(back, pcm);
        }
    }
}

// The process-wide mask reaches every encoder and decoder made through the library's calls: with
// every kernel off the whole codec runs on the reference kernels, and the files are the same.
TEST(ApeKernels, TheDefaultMaskRunsTheWholeCodecOnTheReferenceKernels) {
    const auto pcm = zutest::makeSignal(zutest::Signal::mix, 2, 16, 30000, 5);
    zutest::TempDir dir;
    apetest::EncodeOptions o;
    o.level = 4000;
    ASSERT_EQ(apetest::encodeFile(dir.file("best.ape"), pcm, o), 0);
    ASSERT_EQ(APE::defaultKernelsOff(), 0u);
    APE::setDefaultKernelsOff(APE::kAllKernels);
    const APE::KernelSet off = APE::defaultKernels();
    EXPECT_EQ(off.bits, 0u);
    EXPECT_STREQ(off.nn.name, "scalar");
    EXPECT_STREQ(off.stage2.name, "scalar");
    EXPECT_EQ(off.crc32, &APE::crc32UpdateTable);
    const int rc = apetest::encodeFile(dir.file("reference.ape"), pcm, o);
    APE::CAPEDecompress dec;
    std::vector<unsigned char> back;
    const int opened = dec.Open(apetest::widen(dir.file("best.ape")).c_str());
    const int decoded = opened == 0 ? dec.DecodeAll(back) : opened;
    APE::setDefaultKernelsOff(0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(apetest::readBytes(dir.file("reference.ape")), apetest::readBytes(dir.file("best.ape")));
    ASSERT_EQ(decoded, 0);
    EXPECT_TRUE(back == pcm);
    EXPECT_EQ(APE::defaultKernels().bits, APE::selectKernels().bits);
    EXPECT_EQ(APE::selectKernels().bits & ~APE::kernelsAvailable(), 0u);
}

// The window entries' arithmetic (32-bit, no division) against the formulas as written, in
// int64 with divisions, at the ends of the range: averages up to 2^31 and magnitudes of INT32_MIN.
TEST(ApeKernels, DeltaLevelAndAverageStepEqualTheFormulas) {
    std::vector<uint32_t> values = {0, 1, 2, 3, 4, 5, 6, 7, 1000, 0x2AAAAAAAu, 0x2AAAAAABu, 0x40000000u,
                                    0x55555554u, 0x55555555u, 0x55555556u, 0x5FFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFFu,
                                    0x80000000u};
    zutest::Random g{3};
    for (int i = 0; i < 300; ++i) values.push_back(g.next32() >> (1 + g.next32() % 31));
    for (uint32_t avg : values) {
        for (uint32_t m : values) {
            const int64_t a = avg, mm = m;
            const int want = int(mm > 0) + int(mm > (4 * a) / 3) + 2 * int(mm > 3 * a);
            ASSERT_EQ(APE::nnDeltaLevel(m, avg), want) << "m " << m << " avg " << avg;
            ASSERT_EQ(int64_t(APE::nnAverageStep(m, avg)), a + (mm - a) / 16) << "m " << m << " avg " << avg;
        }
    }
    for (int32_t v : {0, 1, -1, 32767, -32768, INT32_MAX, INT32_MIN})
        EXPECT_EQ(int64_t(APE::nnMagnitude(v)), v < 0 ? -int64_t(v) : int64_t(v));
}
