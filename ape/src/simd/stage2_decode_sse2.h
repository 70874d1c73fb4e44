// The decoder's stages 2 and 1 of one 8/16/24-bit channel with int32 sums (SumWidth::wrap32) in
// SSE2, the x86-64 baseline: inline, no CPU check. The same results as Stage12<wrap32>::decompress
// (core/predictor.h, the reference), in fewer instructions: the eight weights of a_{t-1..t-4} and
// b_{t..t-3} and their differences sit in two vectors each, so the products, the adaptation by
// sgn(e) * sgn(d) and the shift of the histories take a few vector operations in place of some
// sixty scalar ones. Only the fifth side term (b_{t-3} - b_{t-4}) stays scalar.
#ifndef APE_SIMD_STAGE2_DECODE_SSE2_H
#define APE_SIMD_STAGE2_DECODE_SSE2_H

#include <emmintrin.h>

#include <cstdint>

#include "core/inline.h"
#include "simd/stage2_decode_parts.h"

namespace APE {

class Stage12DecoderSse2 {
public:
    void reset() {
        m_s.reset();
        m_dA = m_dB = _mm_setzero_si128();
        m_wA = _mm_setr_epi32(360, 317, -109, 98);
        m_wB = _mm_setzero_si128();
    }

    // e: e_t; B: the side value (already decoded). Returns A (the sample).
    APE_ALWAYS_INLINE int32_t decompress(int32_t e, int32_t B) {
        const int32_t b = m_s.side(B);
        // dB = (b_t, b_t - b_{t-1}, b_{t-1} - b_{t-2}, b_{t-2} - b_{t-3}) from the last step's,
        // whose top lane becomes the fifth term.
        const int32_t dB4 = _mm_cvtsi128_si32(_mm_shuffle_epi32(m_dB, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128i dB = shiftIn(m_dB, b);
        // The two dot products modulo 2^32: pmuludq's low halves are the int32 products; the even
        // and odd lanes' sums are added in 64-bit lanes, whose low halves wrap as int32 sums do.
        const __m128i pA = _mm_add_epi64(_mm_mul_epu32(m_dA, m_wA),
                                         _mm_mul_epu32(_mm_srli_epi64(m_dA, 32), _mm_srli_epi64(m_wA, 32)));
        const __m128i pB = _mm_add_epi64(_mm_mul_epu32(dB, m_wB),
                                         _mm_mul_epu32(_mm_srli_epi64(dB, 32), _mm_srli_epi64(m_wB, 32)));
        const __m128i sums = _mm_add_epi64(_mm_unpacklo_epi64(pA, pB), _mm_unpackhi_epi64(pA, pB));
        const uint32_t sumA = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
        const uint32_t sumB = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        const int32_t a = m_s.predict(e, sumA, sumB, dB4);
        // w += sgn(e) * sgn(d) for every term (w -= sgn(e) * q(d) with q(d) = -sgn(d)).
        const __m128i ev = _mm_set1_epi32(e);
        const __m128i zero = _mm_setzero_si128();
        const __m128i pos = _mm_cmpgt_epi32(ev, zero), neg = _mm_cmpgt_epi32(zero, ev);
        m_wA = _mm_add_epi32(m_wA, signTimes(m_dA, pos, neg));
        m_wB = _mm_add_epi32(m_wB, signTimes(dB, pos, neg));
        m_dA = shiftIn(m_dA, a);
        m_dB = dB;
        return m_s.sample(a);
    }

    // decompress(e, 0) for a channel whose side value is 0 at every step since reset(): the side
    // differences, their weights and the fifth term's weight then stay 0, so only the channel's
    // four terms count (the prediction with the side terms' sums 0).
    APE_ALWAYS_INLINE int32_t decompressAlone(int32_t e) {
        const __m128i pA = _mm_add_epi64(_mm_mul_epu32(m_dA, m_wA),
                                         _mm_mul_epu32(_mm_srli_epi64(m_dA, 32), _mm_srli_epi64(m_wA, 32)));
        const uint32_t sumA = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(pA, _mm_unpackhi_epi64(pA, pA))));
        const int32_t a = stage2decode::predicted(e, sumA, 0, 0, 0);
        const __m128i ev = _mm_set1_epi32(e);
        const __m128i zero = _mm_setzero_si128();
        m_wA = _mm_add_epi32(m_wA, signTimes(m_dA, _mm_cmpgt_epi32(ev, zero), _mm_cmpgt_epi32(zero, ev)));
        m_dA = shiftIn(m_dA, a);
        return m_s.sample(a);
    }

private:
    // The differences of the next step from d = (v_{t-1}, v_{t-1} - v_{t-2}, ...) and v_t:
    // (v_t, v_t - v_{t-1}, d_1, d_2). The lanes moved up by one give (0, v_{t-1}, d_1, d_2);
    // v_t minus them in the low two lanes.
    static APE_ALWAYS_INLINE __m128i shiftIn(__m128i d, int32_t v) {
        const __m128i up = _mm_slli_si128(d, 4);
        const __m128i low2 = _mm_setr_epi32(-1, -1, 0, 0);
        return _mm_or_si128(_mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(v), up), low2), _mm_andnot_si128(low2, up));
    }
    // sgn(d) * s per lane, s being +1 (pos all ones), -1 (neg all ones) or 0.
    static APE_ALWAYS_INLINE __m128i signTimes(__m128i d, __m128i pos, __m128i neg) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i sg = _mm_sub_epi32(_mm_cmpgt_epi32(zero, d), _mm_cmpgt_epi32(d, zero));  // sgn(d)
        return _mm_sub_epi32(_mm_and_si128(sg, pos), _mm_and_si128(sg, neg));
    }

    stage2decode::ScalarState m_s;
    __m128i m_dA, m_dB;  // (a_{t-1}, a_{t-1} - a_{t-2}, ...), (b_{t-1}, b_{t-1} - b_{t-2}, ...)
    __m128i m_wA, m_wB;
};

}  // namespace APE

#endif
