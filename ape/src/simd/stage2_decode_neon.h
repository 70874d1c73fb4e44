// The decoder's stages 2 and 1 of one 8/16/24-bit channel with int32 sums (SumWidth::wrap32) in
// NEON, for 32-bit ARM builds that have it throughout (cmake/armhf.cmake): inline, no CPU check.
// The same results as Stage12<wrap32>::decompress (core/predictor.h, the reference): the eight
// terms of a_{t-1..t-4} and b_{t..t-3} and their weights sit in four vectors, so the products
// (vmul), the sums (vadd, vpadd), the adaptation by sgn(e) * sgn(d) (one vmla by a scalar) and
// the shift of the histories are a few vector operations in place of some sixty scalar ones,
// which the core's few registers would also spill. Only the fifth side term (b_{t-3} - b_{t-4})
// stays scalar.
#ifndef APE_SIMD_STAGE2_DECODE_NEON_H
#define APE_SIMD_STAGE2_DECODE_NEON_H

#include <arm_neon.h>

#include <cstdint>

#include "core/inline.h"
#include "simd/stage2_decode_parts.h"

namespace APE {

class Stage12DecoderNeon {
public:
    void reset() {
        m_s.reset();
        m_dA = m_dB = vdupq_n_s32(0);
        const int32x2_t lo = vcreate_s32(uint64_t(uint32_t(360)) | uint64_t(uint32_t(317)) << 32);
        const int32x2_t hi = vcreate_s32(uint64_t(uint32_t(-109)) | uint64_t(uint32_t(98)) << 32);
        m_wA = vcombine_s32(lo, hi);
        m_wB = vdupq_n_s32(0);
    }

    // e: e_t; B: the side value (already decoded). Returns A (the sample).
    APE_ALWAYS_INLINE int32_t decompress(int32_t e, int32_t B) {
        const int32_t b = m_s.side(B);
        // dB = (b_t, b_t - b_{t-1}, b_{t-1} - b_{t-2}, b_{t-2} - b_{t-3}) from the last step's,
        // whose top lane becomes the fifth term.
        const int32_t dB4 = vgetq_lane_s32(m_dB, 3);
        const int32x4_t dB = shiftIn(m_dB, b);
        // The two dot products modulo 2^32 (vmul keeps the low halves, the sums wrap).
        const int32x4_t pA = vmulq_s32(m_dA, m_wA), pB = vmulq_s32(dB, m_wB);
#if defined(__aarch64__)
        // (sumA, sumB) by two pairwise adds across both vectors, no moves of their high halves
        const int32x4_t h = vpaddq_s32(pA, pB);
        const int32x2_t sums = vget_low_s32(vpaddq_s32(h, h));
#else
        const int32x2_t sums = vpadd_s32(vadd_s32(vget_low_s32(pA), vget_high_s32(pA)),
                                         vadd_s32(vget_low_s32(pB), vget_high_s32(pB)));
#endif
        const uint32_t sumA = static_cast<uint32_t>(vget_lane_s32(sums, 0));
        const uint32_t sumB = static_cast<uint32_t>(vget_lane_s32(sums, 1));
        const int32_t a = stage2decode::predicted(e, sumA, sumB, dB4, m_s.wB4);
        // w += sgn(e) * sgn(d) for every term (w -= sgn(e) * q(d) with q(d) = -sgn(d)), the
        // fifth side term's too; sgn(e) once, in every lane of one vector for both.
        const int32_t s = sgn(e);
        m_s.wB4 = stage2decode::add(m_s.wB4, s * sgn(dB4));
        const int32x4_t sv = vdupq_n_s32(s);
        m_wA = vmlaq_s32(m_wA, sgn(m_dA), sv);
        m_wB = vmlaq_s32(m_wB, sgn(dB), sv);
        m_dA = shiftIn(m_dA, a);
        m_dB = dB;
        return m_s.sample(a);
    }

    // decompress(e, 0) for a channel whose side value is 0 at every step since reset(): the side
    // differences, their weights and the fifth term's weight then stay 0, so only the channel's
    // four terms count (the prediction with the side terms' sums 0).
    APE_ALWAYS_INLINE int32_t decompressAlone(int32_t e) {
        const int32x4_t pA = vmulq_s32(m_dA, m_wA);
#if defined(__aarch64__)
        const uint32_t sumA = static_cast<uint32_t>(vaddvq_s32(pA));
#else
        const int32x2_t h = vadd_s32(vget_low_s32(pA), vget_high_s32(pA));
        const uint32_t sumA = static_cast<uint32_t>(vget_lane_s32(vpadd_s32(h, h), 0));
#endif
        const int32_t a = stage2decode::predicted(e, sumA, 0, 0, 0);
        m_wA = vmlaq_s32(m_wA, sgn(m_dA), vdupq_n_s32(sgn(e)));
        m_dA = shiftIn(m_dA, a);
        return m_s.sample(a);
    }

private:
    // The differences of the next step from d = (v_{t-1}, v_{t-1} - v_{t-2}, ...) and v_t:
    // (v_t, v_t - v_{t-1}, d_1, d_2). The lanes moved up by one give (0, v_{t-1}, d_1, d_2);
    // v_t minus them in the low two lanes.
    static APE_ALWAYS_INLINE int32x4_t shiftIn(int32x4_t d, int32_t v) {
        const int32x4_t up = vextq_s32(vdupq_n_s32(0), d, 3);
        return vcombine_s32(vsub_s32(vdup_n_s32(v), vget_low_s32(up)), vget_high_s32(up));
    }
    // sgn(v) from the sign bits of v and of -v (wrapping), three instructions where the
    // comparisons take five.
    static APE_ALWAYS_INLINE int32_t sgn(int32_t v) {
        return (v >> 31) | static_cast<int32_t>((0u - static_cast<uint32_t>(v)) >> 31);
    }
    // sgn(d) per lane: the masks (-1 where true) of d < 0 less those of d > 0; on AArch64 d
    // clamped to [-1, 1], two instructions where the masks take three.
    static APE_ALWAYS_INLINE int32x4_t sgn(int32x4_t d) {
#if defined(__aarch64__)
        return vminq_s32(vmaxq_s32(d, vdupq_n_s32(-1)), vdupq_n_s32(1));
#else
        const int32x4_t zero = vdupq_n_s32(0);
        return vsubq_s32(vreinterpretq_s32_u32(vcltq_s32(d, zero)), vreinterpretq_s32_u32(vcgtq_s32(d, zero)));
#endif
    }

    stage2decode::ScalarState m_s;
    int32x4_t m_dA, m_dB;  // (a_{t-1}, a_{t-1} - a_{t-2}, ...), (b_{t-1}, b_{t-1} - b_{t-2}, ...)
    int32x4_t m_wA, m_wB;
};

}  // namespace APE

#endif
