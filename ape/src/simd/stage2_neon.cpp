// NEON stage-2 encoder kernels: the nine weights in three registers, vmul/vmla products, pairwise
// adds for the two sums, sgn by two compares. Every operation wraps modulo 2^32 like the scalar
// reference, so the results are identical.
#include <arm_neon.h>

#include "simd/stage2_simd.h"

namespace APE {
namespace {

// sgn(d) per lane from the compare masks (-1 where true): [d > 0] - [d < 0] = mask(d < 0) - mask(d > 0).
inline int32x4_t sgn(int32x4_t d, int32x4_t zero) {
    return vsubq_s32(vreinterpretq_s32_u32(vcltq_s32(d, zero)), vreinterpretq_s32_u32(vcltq_s32(zero, d)));
}

// The state of one channel, in registers, lanes as in the SSE4.1 kernels: wA = (wA3, wA2, wA1,
// wA0) against dA = (a_{t-3} - a_{t-4}, a_{t-2} - a_{t-3}, a_{t-1} - a_{t-2}, a_{t-1}); wB = (wB4,
// wB3, wB2, wB1) against dB = (b_{t-3} - b_{t-4}, ..., b_t - b_{t-1}); wB0 = (wB0, 0, 0, 0)
// against dB0 = (b_t, 0, 0, 0). s: sgn(e_{t-1}) in every lane; dA, dB, dB0: the terms of t-1.
struct State {
    int32x4_t wA, wB, wB0, s, dA, dB, dB0;
    State() {
        static const int32_t w0[4] = {98, -109, 317, 360};
        wA = vld1q_s32(w0);
        wB = wB0 = s = dA = dB = dB0 = vdupq_n_s32(0);
    }
};

struct Consts {
    int32x4_t zero = vdupq_n_s32(0);
    uint32x4_t lane3;
    Consts() {
        static const uint32_t m[4] = {0, 0, 0, 0xFFFFFFFFu};
        lane3 = vld1q_u32(m);
    }
};

// Position t: first the adaptation left over from t-1 (w -= s * q(d) with q(d) = -sgn(d)), then
// p = (pA + (pB >> 1)) >> 10 and e = a - p.
template <bool kSide>
APE_ALWAYS_INLINE void step(State &c, const int32_t *a, const int32_t *b, int32_t *e, size_t t, const Consts &k) {
    c.wA = vmlaq_s32(c.wA, c.s, sgn(c.dA, k.zero));
    const int32x4_t a4 = vld1q_s32(a + t - 4);  // a_{t-4} .. a_{t-1}
    c.dA = vbslq_s32(k.lane3, a4, vsubq_s32(vld1q_s32(a + t - 3), a4));
    const int32x4_t pA = vmulq_s32(c.wA, c.dA);
    int32x2_t sB = vdup_n_s32(0);
    if (kSide) {
        c.wB = vmlaq_s32(c.wB, c.s, sgn(c.dB, k.zero));
        c.wB0 = vmlaq_s32(c.wB0, c.s, sgn(c.dB0, k.zero));
        c.dB = vsubq_s32(vld1q_s32(b + t - 3), vld1q_s32(b + t - 4));
        c.dB0 = vsetq_lane_s32(b[t], k.zero, 0);
        const int32x4_t pB = vmlaq_s32(vmulq_s32(c.wB, c.dB), c.wB0, c.dB0);
        sB = vpadd_s32(vget_low_s32(pB), vget_high_s32(pB));
    }
    const int32x2_t sums = vpadd_s32(vpadd_s32(vget_low_s32(pA), vget_high_s32(pA)), sB);  // pA, pB
    const int32x2_t halfB = vshr_n_s32(sums, 1);
    const int32x2_t p = vshr_n_s32(vadd_s32(sums, vext_s32(halfB, halfB, 1)), 10);
    const int32x2_t ev = vsub_s32(vdup_n_s32(a[t]), p);
    const int32x2_t z2 = vget_low_s32(k.zero);
    const int32x2_t sg = vsub_s32(vreinterpret_s32_u32(vclt_s32(ev, z2)), vreinterpret_s32_u32(vclt_s32(z2, ev)));
    c.s = vdupq_lane_s32(sg, 0);
    e[t] = vget_lane_s32(ev, 0);
}

}  // namespace

void stage2EncodeNeon(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    const Consts k;
    State c;
    if (b != nullptr)
        for (size_t t = 0; t < n; ++t) step<true>(c, a, b, e, t, k);
    else
        for (size_t t = 0; t < n; ++t) step<false>(c, a, nullptr, e, t, k);
}

void stage2EncodePairNeon(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                          int32_t *e1, size_t n) {
    if (b0 == nullptr || b1 == nullptr) {
        stage2EncodeNeon(a0, b0, e0, n);
        stage2EncodeNeon(a1, b1, e1, n);
        return;
    }
    const Consts k;
    State c0, c1;
    for (size_t t = 0; t < n; ++t) {
        step<true>(c0, a0, b0, e0, t, k);
        step<true>(c1, a1, b1, e1, t, k);
    }
}

}  // namespace APE
