// The reference stage-2 kernels of the encoder (the per-sample predictor, two channels
// interleaved) and the run-time choice among the built variants (simd/stage2_*).
#include "core/stage2.h"

#include <initializer_list>

#include "core/predictor.h"
#include "simd/stage2_simd.h"

namespace APE {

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
    for (size_t t = 0; t < n; ++t) {
        e0[t] = p0.compressStage2(a0[t], b0[t]);
        e1[t] = p1.compressStage2(a1[t], b1[t]);
    }
}

bool stage2Available(Stage2Choice choice) {
    if (choice == Stage2Choice::best || choice == Stage2Choice::scalar) return true;
    return stage2SimdKernels(choice).encode != nullptr;
}

Stage2Kernels selectStage2Kernels(Stage2Choice choice) {
    const Stage2Kernels scalar{stage2EncodeScalar, stage2EncodePairScalar, "scalar"};
    if (choice == Stage2Choice::scalar) return scalar;
    if (choice != Stage2Choice::best) {
        const Stage2Kernels k = stage2SimdKernels(choice);
        return k.encode != nullptr ? k : scalar;
    }
    for (Stage2Choice c : {Stage2Choice::avx2, Stage2Choice::sse41, Stage2Choice::neon}) {
        const Stage2Kernels k = stage2SimdKernels(c);
        if (k.encode != nullptr) return k;
    }
    return scalar;
}

}  // namespace APE
