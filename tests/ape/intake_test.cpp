// The encoder's read loops of 16- and 24-bit stereo frames: each SIMD kernel of this build and
// CPU against the scalar reference over every whole-group remainder, the extremes of the width
// and the state carried across calls of awkward lengths; and the references against the loop's
// definition written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/stage2.h"
#include "simd/kernel_set.h"
#include "zu_random.h"

namespace {

// One run's filtered outputs, one x and one y per stereo block, with the state as the last call
// left it: the ORs of the inputs and the last unfiltered x and y.
struct IntakeRun {
    std::vector<int32_t> x, y;
    APE::StereoIntake s;
};

// The kernel over pcm (bps bytes a sample) in calls of the given lengths (cycled), the state
// carried between them.
IntakeRun intake(APE::StereoIntakeKernel k, const std::vector<uint8_t> &pcm, int bps, const std::vector<size_t> &calls) {
    const size_t n = pcm.size() / size_t(2 * bps);
    // The outputs start from a filler pattern, so an entry the kernel leaves unwritten shows up in
    // the comparison; the state starts at zero.
    IntakeRun r{std::vector<int32_t>(n, 0x5A5A5A5A), std::vector<int32_t>(n, 0x5A5A5A5A), {0, 0, 0, 0, 0}};
    for (size_t z = 0, c = 0; z < n; ++c) {
        // The last call is cut to the blocks left: 5 blocks in calls of 3 run as 3, then 2. A zero
        // length makes an empty call without advancing z, so the list needs at least one non-zero
        // length or the loop would not end.
        const size_t m = std::min(calls[c % calls.size()], n - z);
        k(pcm.data() + size_t(2 * bps) * z, m, r.x.data() + z, r.y.data() + z, &r.s);
        z += m;
    }
    return r;
}

// Packs each sample as its low bps bytes, lowest first: at 3 bytes, -8388608 becomes 00 00 80.
std::vector<uint8_t> pcmOf(const std::vector<int32_t> &v, int bps) {
    std::vector<uint8_t> b;
    for (int32_t s : v)
        for (int i = 0; i < bps; ++i) b.push_back(uint8_t(uint32_t(s) >> (8 * i)));
    return b;
}

struct Width {
    int bps;
    APE::StereoIntakeKernel reference;
    uint32_t simdBit;
    // A pointer to member, so that one loop can pick the matching kernel out of whichever set was
    // selected.
    APE::StereoIntakeKernel APE::KernelSet::*kernel;
};
const Width kWidths[] = {{2, APE::stereoIntake16Scalar, APE::kKernelIntake16Sse2, &APE::KernelSet::intake16},
                         {3, APE::stereoIntake24Scalar, APE::kKernelIntake24Ssse3, &APE::KernelSet::intake24}};

TEST(ApeIntake, ReferenceFollowsTheTransformAndStageOne) {
    for (const Width &w : kWidths) {
        const int32_t hi = (1 << (8 * w.bps - 1)) - 1, lo = -hi - 1;
        zutest::Random g{11};
        std::vector<int32_t> v;
        for (int i = 0; i < 2 * 301; ++i) v.push_back(g.uniform(lo, hi));
        // At 16 bits, block 0 gives y = 65535 and x = -1. Block 1 gives y = -65535, and y / 2
        // truncates to -32767, so x = 0; an arithmetic shift would round to -32768 and give -1.
        v[0] = lo, v[1] = hi, v[2] = hi, v[3] = lo, v[4] = -1, v[5] = 0;
        const IntakeRun r = intake(w.reference, pcmOf(v, w.bps), w.bps, {301});
        int32_t lastX = 0, lastY = 0;
        uint32_t any0 = 0, any1 = 0, anyY = 0;
        for (size_t z = 0; z < v.size() / 2; ++z) {
            const int32_t c0 = v[2 * z], c1 = v[2 * z + 1], y = c1 - c0, x = c0 + y / 2;
            // The shift rounds down, unlike the division above: in block 1 lastX = -1 predicts -31
            // >> 5 = -1, so the stored x is 0 + 1 = 1.
            ASSERT_EQ(r.y[z], y - ((31 * int64_t(lastY)) >> 5)) << w.bps << " bytes, block " << z;
            ASSERT_EQ(r.x[z], x - ((31 * int64_t(lastX)) >> 5)) << w.bps << " bytes, block " << z;
            // The ORs take sign-extended samples, so a negative one sets the bits above the sample
            // width too.
            any0 |= uint32_t(c0), any1 |= uint32_t(c1), anyY |= uint32_t(y);
            lastX = x, lastY = y;
        }
        EXPECT_EQ(r.s.any0, any0);
        EXPECT_EQ(r.s.any1, any1);
        EXPECT_EQ(r.s.anyY, anyY);
        EXPECT_EQ(r.s.lastX, lastX);
        EXPECT_EQ(r.s.lastY, lastY);
    }
}

TEST(ApeIntake, SimdKernelsMatchTheReference) {
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    EXPECT_NE(APE::kernelsAvailable() & APE::kKernelIntake16Sse2, 0u) << "SSE2 is part of x86-64";
#endif
    int tested = 0;
    for (const Width &w : kWidths) {
        if ((APE::kernelsAvailable() & w.simdBit) == 0) continue;
        // The argument names the kernels to turn off, so everything but the one under test is off.
        const APE::StereoIntakeKernel k = APE::selectKernels(APE::kAllKernels & ~w.simdBit).*w.kernel;
        // If the selection fell back to the scalar kernel, the comparisons below would compare it
        // with itself.
        ASSERT_NE(k, w.reference);
        ++tested;
        const int32_t hi = (1 << (8 * w.bps - 1)) - 1, lo = -hi - 1;
        zutest::Random g{5};
        // signals: random full scale, the extremes alternating (largest y both ways), all zero but
        // one channel's sign bit (the ORs), and a quiet one
        std::vector<std::vector<int32_t>> signals(4);
        for (int i = 0; i < 2 * 1000; ++i) {
            signals[0].push_back(g.uniform(lo, hi));
            signals[1].push_back((i / 2 + i) % 2 ? lo : hi);
            // Index 1501 is the second channel of block 750: any1 and anyY become all ones while
            // any0 stays 0. Only the 1000-block run gets that far.
            signals[2].push_back(i == 1501 ? -1 : 0);
            signals[3].push_back(g.uniform(-3, 3));
        }
        const std::vector<std::vector<size_t>> callings = {{1000}, {1}, {3}, {4}, {5}, {7, 1, 2, 13}, {0, 9, 4, 6}};
        for (size_t si = 0; si < signals.size(); ++si) {
            const std::vector<uint8_t> pcm = pcmOf(signals[si], w.bps);
            for (size_t blocks : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(8),
                                  size_t(11), size_t(1000)}) {
                // An exact-size copy, so no valid input follows the last block. With 0 blocks no
                // kernel is called.
                const std::vector<uint8_t> part(pcm.begin(), pcm.begin() + long(size_t(2 * w.bps) * blocks));
                for (const auto &calls : callings) {
                    // Both runs use the same split, so the state is handed over at the same
                    // blocks.
                    const IntakeRun want = intake(w.reference, part, w.bps, calls);
                    const IntakeRun got = intake(k, part, w.bps, calls);
                    const auto where = ::testing::Message() << w.bps << " bytes, signal " << si << ", " << blocks
                                                            << " blocks, calls of " << calls[0] << "...";
                    ASSERT_EQ(got.x, want.x) << where;
                    ASSERT_EQ(got.y, want.y) << where;
                    ASSERT_EQ(got.s.any0, want.s.any0) << where;
                    ASSERT_EQ(got.s.any1, want.s.any1) << where;
                    ASSERT_EQ(got.s.anyY, want.s.anyY) << where;
                    ASSERT_EQ(got.s.lastX, want.s.lastX) << where;
                    ASSERT_EQ(got.s.lastY, want.s.lastY) << where;
                }
            }
        }
    }
    // One missing width is passed over silently; the test is skipped only when neither has a
    // kernel.
    if (tested == 0) GTEST_SKIP() << "no SIMD read loop in this build or on this CPU";
}

}  // namespace
