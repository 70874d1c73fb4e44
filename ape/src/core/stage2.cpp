// The reference stage-2 kernels of the encoder (the per-sample predictor, two channels
// interleaved).
#include "core/stage2.h"

#include "core/predictor.h"

namespace APE {

// Scalar encoder kernels that subtract a prediction from each value, first from the previous input
// sample (not the previous output), then with a predictor that starts reset in every call, so
// blocks are coded independently. In stage 1, inputs 100, 100 give 100, then 100 - (3100 >> 5) =
// 4.
void stage1Block(const int32_t *__restrict x, int32_t *__restrict out, size_t n) {
    int32_t prev = 0;
    for (size_t t = 0; t < n; ++t) {
        out[t] = stage1Value(x[t], prev);
        prev = x[t];
    }
}

void stage2EncodeScalar(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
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
    // Two separate predictors advance in step, so neither channel's result depends on the other's
    // state.
    for (size_t t = 0; t < n; ++t) {
        e0[t] = p0.compressStage2(a0[t], b0[t]);
        e1[t] = p1.compressStage2(a1[t], b1[t]);
    }
}

}  // namespace APE
