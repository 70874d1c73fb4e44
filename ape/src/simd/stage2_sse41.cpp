// SSE4.1 stage-2 encoder kernels. The weights live in three registers; the prediction of t uses
// the weights of t-1 and the adaptation of t-1 separately:
//   <w_t, d_t> = <w_{t-1}, d_t> + s_{t-1} * <sgn(d_{t-1}), d_t>   (w_t = w_{t-1} + s_{t-1} sgn(d_{t-1}))
// which holds modulo 2^32 like every operation here, so the results equal the scalar reference.
// The second dot product does not depend on the weights and is computed four positions at a time
// ahead of the serial loop, which then waits on sgn(e_{t-1}) for a few operations only.
#include <smmintrin.h>

#include <algorithm>

#include "simd/stage2_simd.h"
#include "simd/stage2_x86.h"

namespace APE {
namespace {

// The state of one channel, in registers. Lanes, lowest first: wA = (wA3, wA2, wA1, wA0) against
// dA = (a_{t-3} - a_{t-4}, a_{t-2} - a_{t-3}, a_{t-1} - a_{t-2}, a_{t-1}); wB = (wB4, wB3, wB2,
// wB1) against dB = (b_{t-3} - b_{t-4}, ..., b_t - b_{t-1}); wB0 = (wB0, 0, 0, 0) against
// dB0 = (b_t, 0, 0, 0). At the start of position t: the weights of t-1, s = sgn(e_{t-1}) in
// every lane and dA, dB, dB0 of t-1 (before the frame: the initial weights, s = 0).
struct State {
    __m128i wA = _mm_setr_epi32(98, -109, 317, 360), wB = _mm_setzero_si128(), wB0 = _mm_setzero_si128();
    __m128i s = _mm_setzero_si128(), dA = _mm_setzero_si128(), dB = _mm_setzero_si128(), dB0 = _mm_setzero_si128();
};

// Position t with its cross terms k (kA, kB): p = (pA + (pB >> 1)) >> 10, e = a - p; and the
// weights move on to those of t (w -= s * q(d) with q(d) = -sgn(d), i.e. w += s * sgn(d)).
template <bool kSide>
APE_ALWAYS_INLINE void step(State &c, const int32_t *a, const int32_t *b, int32_t *e, size_t t, const int32_t *k,
                            __m128i one) {
    const __m128i a4 = loadu(a + t - 4);  // a_{t-4} .. a_{t-1}
    const __m128i dA = _mm_blend_epi16(_mm_sub_epi32(loadu(a + t - 3), a4), a4, 0xC0);
    const __m128i pA = _mm_mullo_epi32(c.wA, dA);
    c.wA = _mm_add_epi32(c.wA, _mm_sign_epi32(c.s, c.dA));
    c.dA = dA;
    __m128i sums;
    if (kSide) {
        const __m128i dB = _mm_sub_epi32(loadu(b + t - 3), loadu(b + t - 4));
        const __m128i dB0 = _mm_cvtsi32_si128(b[t]);
        const __m128i pB = _mm_add_epi32(_mm_mullo_epi32(c.wB, dB), _mm_mullo_epi32(c.wB0, dB0));
        c.wB = _mm_add_epi32(c.wB, _mm_sign_epi32(c.s, c.dB));
        c.wB0 = _mm_add_epi32(c.wB0, _mm_sign_epi32(c.s, c.dB0));
        c.dB = dB;
        c.dB0 = dB0;
        sums = _mm_add_epi32(_mm_unpacklo_epi64(pA, pB), _mm_unpackhi_epi64(pA, pB));
    } else {
        sums = _mm_add_epi32(_mm_unpacklo_epi64(pA, _mm_setzero_si128()), _mm_unpackhi_epi64(pA, _mm_setzero_si128()));
    }
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));  // <w_{t-1}, d_t>: A, A, B, B
    const __m128i cross = _mm_shuffle_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(k)), _MM_SHUFFLE(1, 1, 0, 0));
    sums = _mm_add_epi32(sums, _mm_sign_epi32(cross, c.s));  // pA, pA, pB, pB
    const __m128i halfB = _mm_shuffle_epi32(_mm_srai_epi32(sums, 1), _MM_SHUFFLE(2, 2, 2, 2));
    const __m128i p = _mm_srai_epi32(_mm_add_epi32(sums, halfB), 10);
    const __m128i ev = _mm_sub_epi32(_mm_cvtsi32_si128(a[t]), p);
    c.s = _mm_shuffle_epi32(_mm_sign_epi32(one, ev), 0);
    e[t] = _mm_cvtsi128_si32(ev);
}

template <bool kSide>
void encodeOne(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    const __m128i one = _mm_set1_epi32(1);
    alignas(16) int32_t k[2 * kStage2Chunk];
    State c;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        crossTerms<kSide>(a, b, base, m, k);
        for (size_t i = 0; i < m; ++i) step<kSide>(c, a, b, e, base + i, k + 2 * i, one);
    }
}

}  // namespace

void stage2EncodeSse41(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    if (b != nullptr)
        encodeOne<true>(a, b, e, n);
    else
        encodeOne<false>(a, nullptr, e, n);
}

void stage2EncodePairSse41(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                           int32_t *e1, size_t n) {
    if (b0 == nullptr || b1 == nullptr) {
        stage2EncodeSse41(a0, b0, e0, n);
        stage2EncodeSse41(a1, b1, e1, n);
        return;
    }
    const __m128i one = _mm_set1_epi32(1);
    alignas(16) int32_t k0[2 * kStage2Chunk], k1[2 * kStage2Chunk];
    State c0, c1;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        crossTerms<true>(a0, b0, base, m, k0);
        crossTerms<true>(a1, b1, base, m, k1);
        for (size_t i = 0; i < m; ++i) {
            step<true>(c0, a0, b0, e0, base + i, k0 + 2 * i, one);
            step<true>(c1, a1, b1, e1, base + i, k1 + 2 * i, one);
        }
    }
}

}  // namespace APE
