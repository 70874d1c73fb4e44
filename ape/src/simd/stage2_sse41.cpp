// SSE4.1 stage-2 encoder kernels: the nine weights in three registers, pmulld products, two
// phaddd for the two sums, psignd for sgn(e) and for the adaptation (w += s * sgn(d)). Every
// operation wraps modulo 2^32 like the scalar reference, so the results are identical.
#include <smmintrin.h>

#include <algorithm>

#include "simd/stage2_simd.h"

namespace APE {
namespace {

inline __m128i loadu(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// One channel. Lanes, lowest first: wA = (wA3, wA2, wA1, wA0) against (da_{t-3}, da_{t-2},
// da_{t-1}, a_{t-1}); wB = (wB4, wB3, wB2, wB1) against (db_{t-3} .. db_t); wB0 = (wB0, 0, 0, 0)
// against (b_t, 0, 0, 0). s: sgn(e_{t-1}) in every lane; dA, dB, dB0: the terms of t-1.
struct Channel {
    __m128i wA = _mm_setr_epi32(98, -109, 317, 360), wB = _mm_setzero_si128(), wB0 = _mm_setzero_si128();
    __m128i s = _mm_setzero_si128(), dA = _mm_setzero_si128(), dB = _mm_setzero_si128(), dB0 = _mm_setzero_si128();
    Stage2Window win;
};

// Position kPad + i of the window: first the adaptation left over from t-1 (w -= s * q(d) with
// q(d) = -sgn(d)), then p = (pA + (pB >> 1)) >> 10 and e = a - p.
APE_ALWAYS_INLINE int32_t step(Channel &c, size_t i, __m128i one) {
    const Stage2Window &w = c.win;
    const size_t k = Stage2Window::kPad + i;
    c.wA = _mm_add_epi32(c.wA, _mm_sign_epi32(c.s, c.dA));
    c.wB = _mm_add_epi32(c.wB, _mm_sign_epi32(c.s, c.dB));
    c.wB0 = _mm_add_epi32(c.wB0, _mm_sign_epi32(c.s, c.dB0));
    c.dA = _mm_insert_epi32(loadu(w.da + k - 3), w.a[k - 1], 3);
    c.dB = loadu(w.db + k - 3);
    c.dB0 = _mm_cvtsi32_si128(w.b[k]);
    const __m128i pA = _mm_mullo_epi32(c.wA, c.dA);
    const __m128i pB = _mm_add_epi32(_mm_mullo_epi32(c.wB, c.dB), _mm_mullo_epi32(c.wB0, c.dB0));
    __m128i sums = _mm_hadd_epi32(pA, pB);
    sums = _mm_hadd_epi32(sums, sums);  // pA, pB, pA, pB
    const __m128i halfB = _mm_shuffle_epi32(_mm_srai_epi32(sums, 1), _MM_SHUFFLE(1, 1, 1, 1));
    const __m128i p = _mm_srai_epi32(_mm_add_epi32(sums, halfB), 10);
    const __m128i e = _mm_sub_epi32(_mm_cvtsi32_si128(w.a[k]), p);
    c.s = _mm_shuffle_epi32(_mm_sign_epi32(one, e), 0);
    return _mm_cvtsi128_si32(e);
}

}  // namespace

void stage2EncodeSse41(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    const __m128i one = _mm_set1_epi32(1);
    Channel c;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        c.win.next(a + base, b != nullptr ? b + base : nullptr, m);
        int32_t *eb = e + base;
        for (size_t i = 0; i < m; ++i) eb[i] = step(c, i, one);
    }
}

void stage2EncodePairSse41(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                           int32_t *e1, size_t n) {
    const __m128i one = _mm_set1_epi32(1);
    Channel c0, c1;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        c0.win.next(a0 + base, b0 != nullptr ? b0 + base : nullptr, m);
        c1.win.next(a1 + base, b1 != nullptr ? b1 + base : nullptr, m);
        int32_t *eb0 = e0 + base, *eb1 = e1 + base;
        for (size_t i = 0; i < m; ++i) {
            eb0[i] = step(c0, i, one);
            eb1[i] = step(c1, i, one);
        }
    }
}

}  // namespace APE
