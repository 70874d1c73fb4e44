// The read loop of 24-bit stereo frames (core/stage2.h) four blocks (24 bytes) at a time in
// SSSE3: two overlapping 16-byte loads (bytes 0..15 and 8..23), each sample's three bytes
// shuffled into the top of a 32-bit lane and shifted down with its sign, then
// simd/intake_x86.h. The same values as the scalar loop, which does the blocks after the last
// whole group. Compiled with -mssse3; called only after the CPU check in kernel_set.cpp.
#include <tmmintrin.h>

#include "simd/intake_x86.h"
#include "simd/stage2_simd.h"

namespace APE {

void stereoIntake24Ssse3(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s) {
    const size_t groups = n / 4;
    if (groups > 0) {
        // blocks 0 and 1 from the first load, 2 and 3 from the second (8 bytes on)
        const __m128i first0 = _mm_setr_epi8(-1, 0, 1, 2, -1, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i second0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, -1, 10, 11, 12);
        const __m128i first1 = _mm_setr_epi8(-1, 3, 4, 5, -1, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i second1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 9, -1, 13, 14, 15);
        intake::Lanes l(*s);
        for (size_t g = 0; g < groups; ++g) {
            const uint8_t *p = pcm + 24 * g;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
            const __m128i c0 = _mm_srai_epi32(_mm_or_si128(_mm_shuffle_epi8(a, first0), _mm_shuffle_epi8(b, second0)), 8);
            const __m128i c1 = _mm_srai_epi32(_mm_or_si128(_mm_shuffle_epi8(a, first1), _mm_shuffle_epi8(b, second1)), 8);
            l.group(c0, c1, X + 4 * g, Y + 4 * g);
        }
        l.store(*s);
    }
    const size_t done = 4 * groups;
    stereoIntake24Scalar(pcm + 6 * done, n - done, X + done, Y + done, s);
}

}  // namespace APE
