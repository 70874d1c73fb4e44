// Declarations of the per-ISA stage-2 encoder kernels (each in a file compiled with only its own
// instruction-set flag; chosen in kernel_set.cpp).
#ifndef APE_SIMD_STAGE2_SIMD_H
#define APE_SIMD_STAGE2_SIMD_H

#include "core/stage2.h"

namespace APE {

void stage2EncodeSse41(const int32_t *a, const int32_t *b, int32_t *e, size_t n);
void stage2EncodePairSse41(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                           int32_t *e1, size_t n);
void stage2EncodePairAvx2(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                          int32_t *e1, size_t n);
void stereoIntake16Sse2(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s);
void stereoIntake24Ssse3(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s);
void stage2EncodeNeon(const int32_t *a, const int32_t *b, int32_t *e, size_t n);
void stage2EncodePairNeon(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                          int32_t *e1, size_t n);

}  // namespace APE

#endif
