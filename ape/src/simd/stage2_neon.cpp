// NEON stage-2 encoder kernels: the nine weights in three registers, vmul/vmla products, pairwise
// adds for the two sums, sgn by two compares. Every operation wraps modulo 2^32 like the scalar
// reference, so the results are identical.
#include <arm_neon.h>

#include <algorithm>

#include "simd/stage2_simd.h"

namespace APE {
namespace {

// sgn(d) per lane from the compare masks (-1 where true): [d > 0] - [d < 0] = mask(d < 0) - mask(d > 0).
inline int32x4_t sgn(int32x4_t d, int32x4_t zero) {
    return vsubq_s32(vreinterpretq_s32_u32(vcltq_s32(d, zero)), vreinterpretq_s32_u32(vcltq_s32(zero, d)));
}

struct Channel {
    int32x4_t wA, wB, wB4, s;
    Stage2History h;
    Stage2Terms terms[kStage2Chunk + 1] = {};
    Channel() {
        static const int32_t w0[4] = {360, 317, -109, 98};
        wA = vld1q_s32(w0);
        wB = wB4 = s = vdupq_n_s32(0);
    }
};

APE_ALWAYS_INLINE int32_t step(Channel &c, const Stage2Terms &prev, const Stage2Terms &cur, int32_t a, int32x4_t zero) {
    c.wA = vmlaq_s32(c.wA, c.s, sgn(vld1q_s32(prev.dA), zero));
    c.wB = vmlaq_s32(c.wB, c.s, sgn(vld1q_s32(prev.dB), zero));
    c.wB4 = vmlaq_s32(c.wB4, c.s, sgn(vld1q_s32(prev.dB4), zero));
    const int32x4_t pA = vmulq_s32(c.wA, vld1q_s32(cur.dA));
    const int32x4_t pB = vmlaq_s32(vmulq_s32(c.wB, vld1q_s32(cur.dB)), c.wB4, vld1q_s32(cur.dB4));
    const int32x2_t sums = vpadd_s32(vpadd_s32(vget_low_s32(pA), vget_high_s32(pA)),
                                     vpadd_s32(vget_low_s32(pB), vget_high_s32(pB)));  // pA, pB
    const int32x2_t halfB = vshr_n_s32(sums, 1);
    const int32x2_t p = vshr_n_s32(vadd_s32(sums, vext_s32(halfB, halfB, 1)), 10);
    const int32x2_t e = vsub_s32(vdup_n_s32(a), p);
    const int32x2_t z2 = vget_low_s32(zero);
    const int32x2_t sg = vsub_s32(vreinterpret_s32_u32(vclt_s32(e, z2)), vreinterpret_s32_u32(vclt_s32(z2, e)));
    c.s = vdupq_lane_s32(sg, 0);
    return vget_lane_s32(e, 0);
}

}  // namespace

void stage2EncodeNeon(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    const int32x4_t zero = vdupq_n_s32(0);
    Channel c;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        c.h.build(a + base, b != nullptr ? b + base : nullptr, m, c.terms + 1);
        const int32_t *ab = a + base;
        int32_t *eb = e + base;
        for (size_t i = 0; i < m; ++i) eb[i] = step(c, c.terms[i], c.terms[i + 1], ab[i], zero);
        c.terms[0] = c.terms[m];
    }
}

void stage2EncodePairNeon(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                          int32_t *e1, size_t n) {
    const int32x4_t zero = vdupq_n_s32(0);
    Channel c0, c1;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        c0.h.build(a0 + base, b0 != nullptr ? b0 + base : nullptr, m, c0.terms + 1);
        c1.h.build(a1 + base, b1 != nullptr ? b1 + base : nullptr, m, c1.terms + 1);
        const int32_t *ab0 = a0 + base, *ab1 = a1 + base;
        int32_t *eb0 = e0 + base, *eb1 = e1 + base;
        for (size_t i = 0; i < m; ++i) {
            eb0[i] = step(c0, c0.terms[i], c0.terms[i + 1], ab0[i], zero);
            eb1[i] = step(c1, c1.terms[i], c1.terms[i + 1], ab1[i], zero);
        }
        c0.terms[0] = c0.terms[m];
        c1.terms[0] = c1.terms[m];
    }
}

}  // namespace APE
