// The read loop of 16-bit stereo frames (core/stage2.h) four blocks at a time in SSE2: the two
// channels of a block split from one 32-bit lane, then simd/intake_x86.h. The same values as
// the scalar loop, which does the blocks after the last whole group.
#include "simd/intake_x86.h"
#include "simd/stage2_simd.h"

namespace APE {

void stereoIntake16Sse2(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s) {
    const size_t groups = n / 4;
    if (groups > 0) {
        intake::Lanes l(*s);
        for (size_t g = 0; g < groups; ++g) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pcm + 16 * g));
            l.group(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), _mm_srai_epi32(v, 16), X + 4 * g, Y + 4 * g);
        }
        l.store(*s);
    }
    const size_t done = 4 * groups;
    stereoIntake16Scalar(pcm + 4 * done, n - done, X + done, Y + done, s);
}

}  // namespace APE
