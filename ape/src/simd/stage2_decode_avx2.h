// The decoder's stages 2 and 1 of one 8/16/24-bit channel with int32 sums (SumWidth::wrap32) for
// AVX2: the same results as Stage12<wrap32>::decompress (core/predictor.h, the reference). The
// eight terms of a_{t-1..t-4} and b_{t..t-3} and their weights fill one 256-bit vector each, so
// the products (vpmulld), the adaptation by sgn(e) * sgn(d) (two vpsignd) and the sums (two
// phaddd) are a handful of instructions; only the fifth side term (b_{t-3} - b_{t-4}) and the
// newest side value's share of the sum (see decompress) stay scalar. Every member carries the
// AVX2 target: it is inlined only into the frame decoder's loops compiled for AVX2, which run
// after the CPU check (kKernelDecodeAvx2).
#ifndef APE_SIMD_STAGE2_DECODE_AVX2_H
#define APE_SIMD_STAGE2_DECODE_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "core/inline.h"
#include "simd/stage2_decode_parts.h"

#define APE_TARGET_AVX2 __attribute__((target("avx2,bmi2")))

namespace APE {

class Stage12DecoderAvx2 {
public:
    APE_TARGET_AVX2 APE_ALWAYS_INLINE void reset() {
        m_s.reset();
        m_dA = m_dB = _mm_setzero_si128();
        m_w = _mm256_setr_epi32(360, 317, -109, 98, 0, 0, 0, 0);
    }

    // e: e_t; B: the side value (already decoded). Returns A (the sample).
    //
    // Only b_t waits for the other channel (B), and it enters the side terms' sum through its
    // first two terms alone: with dB = (b_t, b_t - b_{t-1}, d_1, d_2) = b_t * (1, 1, 0, 0) + X,
    // X = (0, -b_{t-1}, d_1, d_2), the sum is b_t * (w_0 + w_1) + X . w (modulo 2^32). So the dot
    // products of the channel terms and of X, and w_0 + w_1, are taken before b_t is known, and
    // from B to the sample there is one scalar product.
    APE_TARGET_AVX2 APE_ALWAYS_INLINE int32_t decompress(int32_t e, int32_t B) {
        const int32_t dB4 = _mm_extract_epi32(m_dB, 3);
        const __m128i up = _mm_slli_si128(m_dB, 4);  // (0, b_{t-1}, d_1, d_2)
        const __m128i X = _mm_blend_epi32(_mm_sub_epi32(_mm_setzero_si128(), up), up, 0xC);
        const __m256i known = _mm256_inserti128_si256(_mm256_castsi128_si256(m_dA), X, 1);
        // (A, X . w, w_0 + w_1 of the side terms, -): the products' and the side weights' sums.
        const __m256i prod = _mm256_mullo_epi32(known, m_w);
        const __m128i wB = _mm256_extracti128_si256(m_w, 1);
        __m128i h = _mm_hadd_epi32(_mm256_castsi256_si128(prod), _mm256_extracti128_si256(prod, 1));
        h = _mm_hadd_epi32(h, wB);
        const uint32_t sumA = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
        const uint32_t sumX = static_cast<uint32_t>(_mm_extract_epi32(h, 1));
        const uint32_t w01 = static_cast<uint32_t>(_mm_extract_epi32(h, 2));
        const int32_t b = m_s.side(B);
        const uint32_t sumB = static_cast<uint32_t>(b) * w01 + sumX;
        const int32_t a = m_s.predict(e, sumA, sumB, dB4);
        // w += sgn(e) * sgn(d) for every term (w -= sgn(e) * q(d) with q(d) = -sgn(d)).
        const __m128i dB = shiftIn(m_dB, b);
        const __m256i d = _mm256_inserti128_si256(_mm256_castsi128_si256(m_dA), dB, 1);
        const __m256i sgnD = _mm256_sign_epi32(_mm256_set1_epi32(1), d);
        m_w = _mm256_add_epi32(m_w, _mm256_sign_epi32(sgnD, _mm256_set1_epi32(e)));
        m_dA = shiftIn(m_dA, a);
        m_dB = dB;
        return m_s.sample(a);
    }

    // decompress(e, 0) for a channel whose side value is 0 at every step since reset(): the side
    // differences, their weights and the fifth term's weight then stay 0, so only the channel's
    // four terms count (the prediction with the side terms' sums 0).
    APE_TARGET_AVX2 APE_ALWAYS_INLINE int32_t decompressAlone(int32_t e) {
        const __m128i wA = _mm256_castsi256_si128(m_w);
        __m128i h = _mm_mullo_epi32(m_dA, wA);
        h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
        h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t a = stage2decode::predicted(e, static_cast<uint32_t>(_mm_cvtsi128_si32(h)), 0, 0, 0);
        const __m128i step = _mm_sign_epi32(_mm_sign_epi32(_mm_set1_epi32(1), m_dA), _mm_set1_epi32(e));
        m_w = _mm256_add_epi32(m_w, _mm256_zextsi128_si256(step));
        m_dA = shiftIn(m_dA, a);
        return m_s.sample(a);
    }

private:
    // The differences of the next step from d = (v_{t-1}, v_{t-1} - v_{t-2}, ...) and v_t:
    // (v_t, v_t - v_{t-1}, d_1, d_2): v_t minus the lanes moved up by one in the low two lanes.
    static APE_TARGET_AVX2 APE_ALWAYS_INLINE __m128i shiftIn(__m128i d, int32_t v) {
        const __m128i up = _mm_slli_si128(d, 4);
        return _mm_blend_epi32(_mm_sub_epi32(_mm_set1_epi32(v), up), up, 0xC);
    }

    stage2decode::ScalarState m_s;
    __m128i m_dA, m_dB;  // (a_{t-1}, a_{t-1} - a_{t-2}, ...), (b_{t-1}, b_{t-1} - b_{t-2}, ...)
    __m256i m_w;         // the weights of dA, then of dB
};

}  // namespace APE

#endif
