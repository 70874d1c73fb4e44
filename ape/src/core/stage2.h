// Stage 1 and stage 2 of the encoder for 8/16/24-bit audio (int32 sums, wrapping): the stage-1
// formula (applied by the frame read loop), stage 2 as a table of kernels (the scalar reference
// here, SIMD variants in simd/). No decoding.
#ifndef APE_CORE_STAGE2_H
#define APE_CORE_STAGE2_H

#include <cstddef>
#include <cstdint>

#include "core/inline.h"

namespace APE {

// Stage-2 kernels. Each runs from the reset state (weights 360, 317, -109, 98, 0...; histories
// zero) over n values and writes e_t = a_t - p_t. a: the channel's stage-1 values; b: the side
// signal's stage-1 values, or nullptr for a side signal that is zero throughout. a[-6..-1] and
// b[-6..-1] must be readable and zero (kStage2Pad). The pair form runs two independent channels
// in one pass.
// e either overlaps neither a nor b, or is e = a - kStage2Lag (in place: e_t replaces a_{t-8}).
// In place, b may be a channel's a (or a - 1) whose own residuals go to a - kStage2Lag in the
// same pair call. That is safe because when a kernel writes e_t (after reading a_t), every read
// still to come is at a position >= t - 5 of a and b, i.e. >= t - 6 of the buffer b lies in,
// and all earlier writes of the call are at positions <= t - kStage2Lag. This holds for the
// terms the SIMD kernels compute ahead too: a chunk's terms read positions >= base - 6 before
// any e_u of the chunk (u >= base) is written.
struct Stage2Kernels {
    void (*encode)(const int32_t *a, const int32_t *b, int32_t *e, size_t n);
    void (*encodePair)(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                       int32_t *e1, size_t n);
    const char *name;
};

// The reference kernels (the per-sample predictor of core/predictor.h).
void stage2EncodeScalar(const int32_t *a, const int32_t *b, int32_t *e, size_t n);
void stage2EncodePairScalar(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1,
                            const int32_t *b1, int32_t *e1, size_t n);

// Stage 1 of x after prev (0 before the frame): x - ((31 * prev) >> 5). Requires |x|, |prev| <
// 2^26 (all 8/16/24-bit values and their X/Y transform), so that nothing overflows in 32 bits.
APE_ALWAYS_INLINE int32_t stage1Value(int32_t x, int32_t prev) { return x - ((prev * 31) >> 5); }

// stage1Value over a block from the reset state (x[-1] = 0); x and out must not overlap.
void stage1Block(const int32_t *x, int32_t *out, size_t n);

// The read loops of 16- and 24-bit stereo frames for stage 1 in the loop: for each block z of
// the little-endian PCM (c0, c1), y = c1 - c0 and x = c0 + y / 2; Y[z] = stage1Value(y, last y)
// and X[z] = stage1Value(x, last x); the ORs of c0, c1 and y (the special codes) and the last x
// and y carried in *s from one call to the next. X and Y overlap neither each other nor the PCM.
struct StereoIntake {
    uint32_t any0, any1, anyY;
    int32_t lastX, lastY;
};
using StereoIntakeKernel = void (*)(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s);
void stereoIntake16Scalar(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s);
void stereoIntake24Scalar(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s);

// Values the kernels read in front of a and b (all zero, the histories before the frame).
constexpr size_t kStage2Pad = 6;

// How far in front of a the residuals go when a kernel runs in place (see above).
constexpr size_t kStage2Lag = 8;

// Positions per chunk of the terms the SIMD kernels compute ahead (stack buffers).
constexpr size_t kStage2Chunk = 256;

}  // namespace APE

#endif
