// AVX2 stage-2 encoder kernel for two channels: the SSE4.1 scheme with channel 0 in the low and
// channel 1 in the high 128-bit half of every register, so one instruction stream serves both
// (every operation stays within its half). One channel alone takes the SSE4.1 kernel.
#include <immintrin.h>

#include <algorithm>

#include "simd/stage2_simd.h"
#include "simd/stage2_x86.h"

namespace APE {
namespace {

inline __m256i load2(const int32_t *p0, const int32_t *p1) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(loadu(p0)), loadu(p1), 1);
}
inline __m256i load2x1(const int32_t *p0, const int32_t *p1) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(*p0)), _mm_cvtsi32_si128(*p1), 1);
}
inline __m256i load2x2(const int32_t *p0, const int32_t *p1) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p0))),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p1)), 1);
}

inline __m256i loadu8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// crossTerms (stage2_x86.h) eight positions at a time; the rest by the 128-bit version.
void crossTerms8(const int32_t *a, const int32_t *b, size_t base, size_t m, int32_t *k) {
    size_t i = 0;
    for (; i + 8 <= m; i += 8) {
        const size_t t = base + i;
        const __m256i a1 = loadu8(a + t - 1), a2 = loadu8(a + t - 2), a3 = loadu8(a + t - 3), a4 = loadu8(a + t - 4),
                      a5 = loadu8(a + t - 5);
        const __m256i d1 = _mm256_sub_epi32(a1, a2), d2 = _mm256_sub_epi32(a2, a3), d3 = _mm256_sub_epi32(a3, a4),
                      d4 = _mm256_sub_epi32(a4, a5);
        const __m256i kA = _mm256_add_epi32(_mm256_add_epi32(_mm256_sign_epi32(a1, a2), _mm256_sign_epi32(d1, d2)),
                                            _mm256_add_epi32(_mm256_sign_epi32(d2, d3), _mm256_sign_epi32(d3, d4)));
        const __m256i b0 = loadu8(b + t), b1 = loadu8(b + t - 1), b2 = loadu8(b + t - 2), b3 = loadu8(b + t - 3),
                      b4 = loadu8(b + t - 4), b5 = loadu8(b + t - 5);
        const __m256i e0 = _mm256_sub_epi32(b0, b1), e1 = _mm256_sub_epi32(b1, b2), e2 = _mm256_sub_epi32(b2, b3),
                      e3 = _mm256_sub_epi32(b3, b4), e4 = _mm256_sub_epi32(b4, b5);
        const __m256i kB = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_sign_epi32(b0, b1), _mm256_sign_epi32(e0, e1)),
            _mm256_add_epi32(_mm256_add_epi32(_mm256_sign_epi32(e1, e2), _mm256_sign_epi32(e2, e3)),
                             _mm256_sign_epi32(e3, e4)));
        const __m256i lo = _mm256_unpacklo_epi32(kA, kB), hi = _mm256_unpackhi_epi32(kA, kB);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(k + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(k + 2 * i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    crossTerms<true>(a, b, base + i, m - i, k + 2 * i);
}

// Lanes per half as in the SSE4.1 kernel: wA against dA = (a_{t-3} - a_{t-4}, a_{t-2} - a_{t-3},
// a_{t-1} - a_{t-2}, a_{t-1}), wB against dB = (b_{t-3} - b_{t-4}, ..., b_t - b_{t-1}), wB0 against
// (b_t, 0, 0, 0); s = sgn(e_{t-1}) in every lane of its half; dA, dB, dB0: the terms of t-1.
struct State {
    __m256i wA = _mm256_setr_epi32(98, -109, 317, 360, 98, -109, 317, 360), wB = _mm256_setzero_si256(),
            wB0 = _mm256_setzero_si256(), s = _mm256_setzero_si256(), dA = _mm256_setzero_si256(),
            dB = _mm256_setzero_si256(), dB0 = _mm256_setzero_si256();
};

}  // namespace

void stage2EncodePairAvx2(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                          int32_t *e1, size_t n) {
    if (b0 == nullptr || b1 == nullptr) {
        stage2EncodeSse41(a0, b0, e0, n);
        stage2EncodeSse41(a1, b1, e1, n);
        return;
    }
    const __m256i one = _mm256_set1_epi32(1);
    alignas(16) int32_t k0[2 * kStage2Chunk], k1[2 * kStage2Chunk];
    State c;
    for (size_t base = 0; base < n; base += kStage2Chunk) {
        const size_t m = std::min(kStage2Chunk, n - base);
        crossTerms8(a0, b0, base, m, k0);
        crossTerms8(a1, b1, base, m, k1);
        for (size_t i = 0; i < m; ++i) {
            const size_t t = base + i;
            const __m256i a4 = load2(a0 + t - 4, a1 + t - 4);
            const __m256i dA = _mm256_blend_epi32(_mm256_sub_epi32(load2(a0 + t - 3, a1 + t - 3), a4), a4, 0x88);
            const __m256i dB = _mm256_sub_epi32(load2(b0 + t - 3, b1 + t - 3), load2(b0 + t - 4, b1 + t - 4));
            const __m256i dB0 = load2x1(b0 + t, b1 + t);
            const __m256i pA = _mm256_mullo_epi32(c.wA, dA);
            const __m256i pB = _mm256_add_epi32(_mm256_mullo_epi32(c.wB, dB), _mm256_mullo_epi32(c.wB0, dB0));
            c.wA = _mm256_add_epi32(c.wA, _mm256_sign_epi32(c.s, c.dA));
            c.wB = _mm256_add_epi32(c.wB, _mm256_sign_epi32(c.s, c.dB));
            c.wB0 = _mm256_add_epi32(c.wB0, _mm256_sign_epi32(c.s, c.dB0));
            c.dA = dA;
            c.dB = dB;
            c.dB0 = dB0;
            __m256i sums = _mm256_add_epi32(_mm256_unpacklo_epi64(pA, pB), _mm256_unpackhi_epi64(pA, pB));
            sums = _mm256_add_epi32(sums, _mm256_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));  // A, A, B, B
            const __m256i cross = _mm256_shuffle_epi32(load2x2(k0 + 2 * i, k1 + 2 * i), _MM_SHUFFLE(1, 1, 0, 0));
            sums = _mm256_add_epi32(sums, _mm256_sign_epi32(cross, c.s));  // pA, pA, pB, pB
            const __m256i halfB = _mm256_shuffle_epi32(_mm256_srai_epi32(sums, 1), _MM_SHUFFLE(2, 2, 2, 2));
            const __m256i p = _mm256_srai_epi32(_mm256_add_epi32(sums, halfB), 10);
            const __m256i ev = _mm256_sub_epi32(load2x1(a0 + t, a1 + t), p);
            c.s = _mm256_shuffle_epi32(_mm256_sign_epi32(one, ev), 0);
            e0[t] = _mm256_cvtsi256_si32(ev);
            e1[t] = _mm_cvtsi128_si32(_mm256_extracti128_si256(ev, 1));
        }
    }
}

}  // namespace APE
