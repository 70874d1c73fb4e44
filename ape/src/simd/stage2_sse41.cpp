// SSE4.1 stage-2 encoder kernels: the nine weights in three registers, pmulld products, two
// phaddd for the two sums, psignd for sgn(e) and for the adaptation (w += s * sgn(d)). Every
// operation wraps modulo 2^32 like the scalar reference, so the results are identical.
#include <smmintrin.h>

#include "simd/stage2_simd.h"

namespace APE {
namespace {

inline __m128i loadu(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// The state of one channel, in registers. Lanes, lowest first: wA = (wA3, wA2, wA1, wA0) against
// dA = (a_{t-3} - a_{t-4}, a_{t-2} - a_{t-3}, a_{t-1} - a_{t-2}, a_{t-1}); wB = (wB4, wB3, wB2,
// wB1) against dB = (b_{t-3} - b_{t-4}, ..., b_t - b_{t-1}); wB0 = (wB0, 0, 0, 0) against
// dB0 = (b_t, 0, 0, 0). s: sgn(e_{t-1}) in every lane; dA, dB, dB0: the terms of t-1.
struct State {
    __m128i wA = _mm_setr_epi32(98, -109, 317, 360), wB = _mm_setzero_si128(), wB0 = _mm_setzero_si128();
    __m128i s = _mm_setzero_si128(), dA = _mm_setzero_si128(), dB = _mm_setzero_si128(), dB0 = _mm_setzero_si128();
};

// Position t: first the adaptation left over from t-1 (w -= s * q(d) with q(d) = -sgn(d)), then
// p = (pA + (pB >> 1)) >> 10 and e = a - p.
template <bool kSide>
APE_ALWAYS_INLINE void step(State &c, const int32_t *a, const int32_t *b, int32_t *e, size_t t, __m128i one) {
    c.wA = _mm_add_epi32(c.wA, _mm_sign_epi32(c.s, c.dA));
    const __m128i a4 = loadu(a + t - 4);  // a_{t-4} .. a_{t-1}
    c.dA = _mm_blend_epi16(_mm_sub_epi32(loadu(a + t - 3), a4), a4, 0xC0);
    const __m128i pA = _mm_mullo_epi32(c.wA, c.dA);
    __m128i sums;
    if (kSide) {
        c.wB = _mm_add_epi32(c.wB, _mm_sign_epi32(c.s, c.dB));
        c.wB0 = _mm_add_epi32(c.wB0, _mm_sign_epi32(c.s, c.dB0));
        c.dB = _mm_sub_epi32(loadu(b + t - 3), loadu(b + t - 4));
        c.dB0 = _mm_cvtsi32_si128(b[t]);
        const __m128i pB = _mm_add_epi32(_mm_mullo_epi32(c.wB, c.dB), _mm_mullo_epi32(c.wB0, c.dB0));
        sums = _mm_hadd_epi32(pA, pB);
    } else {
        sums = _mm_hadd_epi32(pA, _mm_setzero_si128());
    }
    sums = _mm_hadd_epi32(sums, sums);  // pA, pB, pA, pB
    const __m128i halfB = _mm_shuffle_epi32(_mm_srai_epi32(sums, 1), _MM_SHUFFLE(1, 1, 1, 1));
    const __m128i p = _mm_srai_epi32(_mm_add_epi32(sums, halfB), 10);
    const __m128i ev = _mm_sub_epi32(_mm_cvtsi32_si128(a[t]), p);
    c.s = _mm_shuffle_epi32(_mm_sign_epi32(one, ev), 0);
    e[t] = _mm_cvtsi128_si32(ev);
}

}  // namespace

void stage2EncodeSse41(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    const __m128i one = _mm_set1_epi32(1);
    State c;
    if (b != nullptr)
        for (size_t t = 0; t < n; ++t) step<true>(c, a, b, e, t, one);
    else
        for (size_t t = 0; t < n; ++t) step<false>(c, a, nullptr, e, t, one);
}

void stage2EncodePairSse41(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                           int32_t *e1, size_t n) {
    if (b0 == nullptr || b1 == nullptr) {
        stage2EncodeSse41(a0, b0, e0, n);
        stage2EncodeSse41(a1, b1, e1, n);
        return;
    }
    const __m128i one = _mm_set1_epi32(1);
    State c0, c1;
    for (size_t t = 0; t < n; ++t) {
        step<true>(c0, a0, b0, e0, t, one);
        step<true>(c1, a1, b1, e1, t, one);
    }
}

}  // namespace APE
