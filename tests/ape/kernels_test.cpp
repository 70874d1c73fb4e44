// SIMD NN-filter kernels against the scalar reference: identical dot products and adaptation at
// awkward lengths and extreme values, and identical frames when a whole encoder uses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/nn_kernels.h"
#include "format/frame_codec.h"
#include "test_signal.h"

namespace {

std::vector<APE::KernelChoice> builtChoices() {
    std::vector<APE::KernelChoice> v;
    for (APE::KernelChoice c : {APE::KernelChoice::sse2, APE::KernelChoice::avx2, APE::KernelChoice::neon})
        if (APE::kernelAvailable(c)) v.push_back(c);
    return v;
}

}  // namespace

TEST(ApeKernels, SimdEqualsScalarAtAwkwardLengthsAndExtremes) {
    const std::vector<APE::KernelChoice> choices = builtChoices();
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    EXPECT_FALSE(choices.empty()) << "SSE2 kernels must be built on x86-64";
#endif
    std::string names = "scalar";
    for (APE::KernelChoice c : choices) names += std::string(" ") + APE::selectNNKernels(c).name;
    std::printf("NN kernels compared with scalar: %s\n", names.c_str());  // NEON only if the CPU has it
    uint32_t s = 99;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return int16_t(s >> 16);
    };
    const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 255, 256, 257, 1280, 1283};
    for (APE::KernelChoice c : choices) {
        const APE::NNKernels k = APE::selectNNKernels(c);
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
        APE::FrameEncoder(f, APE::selectNNKernels(APE::KernelChoice::scalar)).encode(pcm.data(), 20000, ref);
        for (APE::KernelChoice c : builtChoices()) {
            APE::ByteBuffer got;
            APE::FrameEncoder(f, APE::selectNNKernels(c)).encode(pcm.data(), 20000, got);
            SCOPED_TRACE(std::string(APE::selectNNKernels(c).name) + " level " + std::to_string(level));
            ASSERT_EQ(got.size(), ref.size());
            EXPECT_TRUE(std::equal(got.data(), got.data() + got.size(), ref.data()));
            std::vector<uint8_t> back(pcm.size());
            APE::FrameDecoder dec(f, APE::selectNNKernels(c));
            EXPECT_EQ(dec.decode(got.data(), got.data() + got.size(), 20000, back.data()), APE::FrameResult::ok);
            EXPECT_EQ(back, pcm);
        }
    }
}
