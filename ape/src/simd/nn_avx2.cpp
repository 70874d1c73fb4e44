// AVX2 NN-filter kernels: the SSE2 scheme on 32 lanes per step (vpmaddwd, vpaddw/vpsubw),
// scalar tails. Called only when the CPU reports AVX2 (nn_simd_x86.cpp).
#include <immintrin.h>

#include "core/nn_kernels.h"
#include "simd/nn_x86.h"

namespace APE {

namespace {

inline uint32_t hsum(__m256i acc) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

}  // namespace

uint32_t nnDotAvx2(const int16_t *x, const int16_t *w, int n) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i + 16));
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i + 16));
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(x0, w0));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(x1, w1));
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(x0, w0));
    }
    uint32_t s = hsum(_mm256_add_epi32(acc0, acc1));
    for (; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

namespace {

// w += d or w -= d without a branch on the direction (the sign of the filter's previous output
// is as good as random): d is negated as (d ^ m) - m, m all ones for a subtraction.
inline uint32_t dotAdapt(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    const int16_t m16 = static_cast<int16_t>(add ? 0 : -1);
    const __m256i m = _mm256_set1_epi16(m16);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i *pw = reinterpret_cast<__m256i *>(w + i);
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
        const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i + 16));
        __m256i w0 = _mm256_loadu_si256(pw), w1 = _mm256_loadu_si256(pw + 1);
        w0 = _mm256_add_epi16(w0, _mm256_sub_epi16(_mm256_xor_si256(d0, m), m));
        w1 = _mm256_add_epi16(w1, _mm256_sub_epi16(_mm256_xor_si256(d1, m), m));
        _mm256_storeu_si256(pw, w0);
        _mm256_storeu_si256(pw + 1, w1);
        acc0 = _mm256_add_epi32(acc0,
                                _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i)), w0));
        acc1 = _mm256_add_epi32(
            acc1, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i + 16)), w1));
    }
    for (; i + 16 <= n; i += 16) {
        __m256i *pw = reinterpret_cast<__m256i *>(w + i);
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
        __m256i w0 = _mm256_loadu_si256(pw);
        w0 = _mm256_add_epi16(w0, _mm256_sub_epi16(_mm256_xor_si256(d0, m), m));
        _mm256_storeu_si256(pw, w0);
        acc0 = _mm256_add_epi32(acc0,
                                _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i)), w0));
    }
    uint32_t s = hsum(_mm256_add_epi32(acc0, acc1));
    for (; i < n; ++i) {
        w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + ((d[i] ^ m16) - m16)));
        s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    }
    return s;
}

}  // namespace

uint32_t nnDotAdaptAvx2(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    return dotAdapt(x, w, d, n, add);
}

}  // namespace APE
