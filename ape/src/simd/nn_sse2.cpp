// SSE2 NN-filter kernels: pmaddwd dot products and paddw/psubw adaptation fused into one pass,
// 16 lanes per step, scalar tails. pmaddwd's one overflowing case (two -32768 * -32768 products) wraps to the
// same value modulo 2^32 as the scalar sum, so the results are identical.
#include <emmintrin.h>

#include "core/nn_kernels.h"
#include "simd/nn_x86.h"

namespace APE {

uint32_t nnDotSse2(const int16_t *x, const int16_t *w, int n) {
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i + 8));
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i + 8));
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(x0, w0));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(x1, w1));
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i));
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i));
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(x0, w0));
    }
    __m128i acc = _mm_add_epi32(acc0, acc1);
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t s = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
    for (; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

namespace {

inline uint32_t hsum(__m128i acc) {
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

// w += d or w -= d without a branch on the direction (the sign of the filter's previous output
// is as good as random): d is negated as (d ^ m) - m, m all ones for a subtraction.
inline uint32_t dotAdapt(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    const int16_t m16 = static_cast<int16_t>(add ? 0 : -1);
    const __m128i m = _mm_set1_epi16(m16);
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i *pw = reinterpret_cast<__m128i *>(w + i);
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 8));
        __m128i w0 = _mm_loadu_si128(pw), w1 = _mm_loadu_si128(pw + 1);
        w0 = _mm_add_epi16(w0, _mm_sub_epi16(_mm_xor_si128(d0, m), m));
        w1 = _mm_add_epi16(w1, _mm_sub_epi16(_mm_xor_si128(d1, m), m));
        _mm_storeu_si128(pw, w0);
        _mm_storeu_si128(pw + 1, w1);
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i)), w0));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i + 8)), w1));
    }
    uint32_t s = hsum(_mm_add_epi32(acc0, acc1));
    for (; i < n; ++i) {
        w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + ((d[i] ^ m16) - m16)));
        s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    }
    return s;
}

}  // namespace

uint32_t nnDotAdaptSse2(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    return dotAdapt(x, w, d, n, add);
}

}  // namespace APE
