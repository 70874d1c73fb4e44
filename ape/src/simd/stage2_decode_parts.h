// The scalar parts that the decoder's vector stages 2 and 1 (stage2_decode_sse2.h,
// stage2_decode_avx2.h) share: wrapping int32 arithmetic, stage 1's filter and the prediction
// from the two dot products, as in Stage12<wrap32> (core/predictor.h).
#ifndef APE_SIMD_STAGE2_DECODE_PARTS_H
#define APE_SIMD_STAGE2_DECODE_PARTS_H

#include <cstdint>

#include "core/inline.h"

namespace APE {
namespace stage2decode {

APE_ALWAYS_INLINE int32_t add(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
APE_ALWAYS_INLINE int32_t sub(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}
// (31 * last) >> 5, exact in 64 bits.
APE_ALWAYS_INLINE int32_t filt1(int32_t last) { return static_cast<int32_t>((int64_t(last) * 31) >> 5); }
// a_t from e_t, the channel terms' dot product sumA and the side terms' sumB + dB4 * wB4 (all
// modulo 2^32): e + ((sumA + (sumB >> 1)) >> 10), the shifts arithmetic.
APE_ALWAYS_INLINE int32_t predicted(int32_t e, uint32_t sumA, uint32_t sumB, int32_t dB4, int32_t wB4) {
    sumB += static_cast<uint32_t>(dB4) * static_cast<uint32_t>(wB4);
    const uint32_t sum = sumA + static_cast<uint32_t>(static_cast<int32_t>(sumB) >> 1);
    return add(e, static_cast<int32_t>(sum) >> 10);
}
// sgn(e) * sgn(d): the step of a weight (w -= sgn(e) * q(d) with q(d) = -sgn(d)).
APE_ALWAYS_INLINE int32_t signProduct(int32_t e, int32_t d) { return ((e > 0) - (e < 0)) * ((d > 0) - (d < 0)); }

// The scalar state: stage 1 of the channel and of the side signal, and the weight of the fifth
// side term.
struct ScalarState {
    int32_t lastA = 0, lastB = 0, wB4 = 0;

    APE_ALWAYS_INLINE void reset() { lastA = lastB = wB4 = 0; }
    // b_t from the side value B.
    APE_ALWAYS_INLINE int32_t side(int32_t B) {
        const int32_t b = sub(B, filt1(lastB));
        lastB = B;
        return b;
    }
    // The sample from a_t.
    APE_ALWAYS_INLINE int32_t sample(int32_t a) {
        lastA = add(a, filt1(lastA));
        return lastA;
    }
    // The fifth side term's prediction and adaptation around a_t: see predicted.
    APE_ALWAYS_INLINE int32_t predict(int32_t e, uint32_t sumA, uint32_t sumB, int32_t dB4) {
        const int32_t a = predicted(e, sumA, sumB, dB4, wB4);
        wB4 = add(wB4, signProduct(e, dB4));
        return a;
    }
};

}  // namespace stage2decode
}  // namespace APE

#endif
