// The part of the stereo read-loop kernels (core/stage2.h, StereoIntake) after the samples are
// split: four blocks' c0 and c1 as int32 lanes through the X/Y transform and stage 1, the
// previous block's x and y shifted in from the lane before (from the last lane of the group
// before for the first). SSE2 only; included by the kernels of each sample width.
#ifndef APE_SIMD_INTAKE_X86_H
#define APE_SIMD_INTAKE_X86_H

#include <emmintrin.h>

#include "core/stage2.h"

namespace APE {
namespace intake {

struct Lanes {
    __m128i any0, any1, anyY, lastX, lastY;  // the last x and y in lane 3

    explicit Lanes(const StereoIntake &s)
        : any0(_mm_setzero_si128()), any1(any0), anyY(any0), lastX(_mm_slli_si128(_mm_cvtsi32_si128(s.lastX), 12)),
          lastY(_mm_slli_si128(_mm_cvtsi32_si128(s.lastY), 12)) {}

    inline void group(__m128i c0, __m128i c1, int32_t *X, int32_t *Y) {
        const __m128i y = _mm_sub_epi32(c1, c0);
        // y / 2 rounded toward zero: add the sign bit before the arithmetic shift
        const __m128i x = _mm_add_epi32(c0, _mm_srai_epi32(_mm_add_epi32(y, _mm_srli_epi32(y, 31)), 1));
        any0 = _mm_or_si128(any0, c0);
        any1 = _mm_or_si128(any1, c1);
        anyY = _mm_or_si128(anyY, y);
        const __m128i px = _mm_or_si128(_mm_slli_si128(x, 4), _mm_srli_si128(lastX, 12));
        const __m128i py = _mm_or_si128(_mm_slli_si128(y, 4), _mm_srli_si128(lastY, 12));
        lastX = x;
        lastY = y;
        // stage 1: v - ((31 * prev) >> 5), 31 * prev as (prev << 5) - prev (|prev| < 2^26: no overflow)
        const __m128i sx = _mm_sub_epi32(x, _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(px, 5), px), 5));
        const __m128i sy = _mm_sub_epi32(y, _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(py, 5), py), 5));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(X), sx);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y), sy);
    }

    static inline uint32_t fold(__m128i a) {
        a = _mm_or_si128(a, _mm_srli_si128(a, 8));
        a = _mm_or_si128(a, _mm_srli_si128(a, 4));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(a));
    }
    // Back into s after the last group.
    inline void store(StereoIntake &s) const {
        s.any0 |= fold(any0);
        s.any1 |= fold(any1);
        s.anyY |= fold(anyY);
        s.lastX = _mm_cvtsi128_si32(_mm_srli_si128(lastX, 12));
        s.lastY = _mm_cvtsi128_si32(_mm_srli_si128(lastY, 12));
    }
};

}  // namespace intake
}  // namespace APE

#endif
