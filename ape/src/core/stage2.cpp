// The reference stage-2 kernels of the encoder (the per-sample predictor, two channels
// interleaved).
#include "core/stage2.h"

#include "core/predictor.h"

namespace APE {

// Each value is predicted from the raw value before it, not from its residual. x[t] is read again
// after out[t] is stored, so an in-place call would feed residuals back as prev.
void stage1Block(const int32_t *__restrict x, int32_t *__restrict out, size_t n) {
    int32_t prev = 0;
    for (size_t t = 0; t < n; ++t) {
        out[t] = stage1Value(x[t], prev);
        prev = x[t];
    }
}

namespace {

template <int Bps>
APE_ALWAYS_INLINE int32_t sampleOf(const uint8_t *p) {
    // The 24-bit case builds the value in the top three bytes, so the shift back down by 8 copies
    // its sign: FF FF FF becomes 0xFFFFFF00, then -1.
    if constexpr (Bps == 2)
        return int16_t(uint16_t(p[0] | (p[1] << 8)));
    else
        return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8) >> 8;
}

template <int Bps>
void stereoIntake(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s) {
    // Carried on from the previous call, so a frame may be split over calls at any block.
    uint32_t any0 = s->any0, any1 = s->any1, anyY = s->anyY;
    int32_t lastX = s->lastX, lastY = s->lastY;
    for (size_t z = 0; z < n; ++z) {
        const uint8_t *p = pcm + 2 * Bps * z;
        const int32_t c0 = sampleOf<Bps>(p);
        const int32_t c1 = sampleOf<Bps>(p + Bps);
        const int32_t y = c1 - c0;
        // The division rounds toward zero: c0 = 0, c1 = -3 gives y = -3 and x = -1, where y >> 1
        // would give -2.
        const int32_t x = c0 + y / 2;
        any0 |= uint32_t(c0);
        any1 |= uint32_t(c1);
        // Stays 0 only while both channels are equal in every block so far.
        anyY |= uint32_t(y);
        Y[z] = stage1Value(y, lastY);
        X[z] = stage1Value(x, lastX);
        lastX = x;
        lastY = y;
    }
    *s = StereoIntake{any0, any1, anyY, lastX, lastY};
}

}  // namespace

void stereoIntake16Scalar(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s) {
    stereoIntake<2>(pcm, n, X, Y, s);
}
void stereoIntake24Scalar(const uint8_t *pcm, size_t n, int32_t *X, int32_t *Y, StereoIntake *s) {
    stereoIntake<3>(pcm, n, X, Y, s);
}

void stage2EncodeScalar(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    // The predictor lives for this one call, so splitting a channel over two calls would change
    // its residuals.
    Stage12<SumWidth::wrap32> p;
    p.reset();
    if (b == nullptr)
        for (size_t t = 0; t < n; ++t) e[t] = p.compressStage2(a[t], 0);
    else
        for (size_t t = 0; t < n; ++t) e[t] = p.compressStage2(a[t], b[t]);
}

void stage2EncodePairScalar(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1,
                            const int32_t *b1, int32_t *e1, size_t n) {
    if (b0 == nullptr || b1 == nullptr) {
        stage2EncodeScalar(a0, b0, e0, n);
        stage2EncodeScalar(a1, b1, e1, n);
        return;
    }
    Stage12<SumWidth::wrap32> p0, p1;
    p0.reset();
    p1.reset();
    // Both channels finish t before either moves on. In place, b1 may be a0, and running channel 0
    // to its end first would overwrite values channel 1 has yet to read.
    for (size_t t = 0; t < n; ++t) {
        e0[t] = p0.compressStage2(a0[t], b0[t]);
        e1[t] = p1.compressStage2(a1[t], b1[t]);
    }
}

}  // namespace APE
