// NEON NN-filter kernels for 32-bit ARM: vmlal_s16 multiply-accumulate into int32 lanes (each
// lane wraps like the scalar sum), vaddq/vsubq_s16 adaptation fused into the same pass, scalar
// tails. Called only when the CPU reports NEON (nn_simd_arm.cpp).
#include <arm_neon.h>

#include "core/nn_kernels.h"

namespace APE {

uint32_t nnDotNeon(const int16_t *x, const int16_t *w, int n) {
    int32x4_t acc0 = vdupq_n_s32(0), acc1 = vdupq_n_s32(0);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int16x8_t xv = vld1q_s16(x + i);
        const int16x8_t wv = vld1q_s16(w + i);
        acc0 = vmlal_s16(acc0, vget_low_s16(xv), vget_low_s16(wv));
        acc1 = vmlal_s16(acc1, vget_high_s16(xv), vget_high_s16(wv));
    }
    const uint32x4_t acc = vreinterpretq_u32_s32(vaddq_s32(acc0, acc1));
    const uint32x2_t half = vadd_u32(vget_low_u32(acc), vget_high_u32(acc));
    uint32_t s = vget_lane_u32(half, 0) + vget_lane_u32(half, 1);
    for (; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

// No branch on the direction (the sign of the filter's previous output is as good as random):
// d is negated as (d ^ m) - m, m all ones for a subtraction.
uint32_t nnDotAdaptNeon(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    const int16_t m16 = static_cast<int16_t>(add ? 0 : -1);
    const int16x8_t m = vdupq_n_s16(m16);
    int32x4_t acc0 = vdupq_n_s32(0), acc1 = vdupq_n_s32(0);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int16x8_t dv = vld1q_s16(d + i);
        int16x8_t wv = vld1q_s16(w + i);
        wv = vaddq_s16(wv, vsubq_s16(veorq_s16(dv, m), m));
        vst1q_s16(w + i, wv);
        const int16x8_t xv = vld1q_s16(x + i);
        acc0 = vmlal_s16(acc0, vget_low_s16(xv), vget_low_s16(wv));
        acc1 = vmlal_s16(acc1, vget_high_s16(xv), vget_high_s16(wv));
    }
    const uint32x4_t acc = vreinterpretq_u32_s32(vaddq_s32(acc0, acc1));
    const uint32x2_t half = vadd_u32(vget_low_u32(acc), vget_high_u32(acc));
    uint32_t s = vget_lane_u32(half, 0) + vget_lane_u32(half, 1);
    for (; i < n; ++i) {
        w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + ((d[i] ^ m16) - m16)));
        s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    }
    return s;
}

}  // namespace APE
