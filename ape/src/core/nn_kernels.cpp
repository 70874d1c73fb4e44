// Scalar NN-filter kernels (the reference) and the run-time choice among the built variants.
// The variants themselves live in simd/, one file per instruction set.
#include "core/nn_kernels.h"

#include <initializer_list>

#include "simd/nn_simd.h"

namespace APE {

uint32_t nnDotScalar(const int16_t *x, const int16_t *w, int n) {
    // Products of two int16 fit in int32; their sum wraps, so it is taken modulo 2^32.
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

void nnAdaptScalar(int16_t *w, const int16_t *d, int n, bool add) {
    if (add) {
        for (int i = 0; i < n; ++i) w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + d[i]));
    } else {
        for (int i = 0; i < n; ++i) w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] - d[i]));
    }
}

bool kernelAvailable(KernelChoice choice) {
    switch (choice) {
    case KernelChoice::best:
    case KernelChoice::scalar:
        return true;
    case KernelChoice::sse2:
    case KernelChoice::avx2:
    case KernelChoice::neon:
        return simdKernels(choice).dot != nullptr;
    }
    return false;
}

NNKernels selectNNKernels(KernelChoice choice) {
    const NNKernels scalar{nnDotScalar, nnAdaptScalar, "scalar"};
    if (choice == KernelChoice::scalar) return scalar;
    if (choice != KernelChoice::best) {
        const NNKernels k = simdKernels(choice);
        return k.dot != nullptr ? k : scalar;
    }
    for (KernelChoice c : {KernelChoice::avx2, KernelChoice::sse2, KernelChoice::neon}) {
        const NNKernels k = simdKernels(c);
        if (k.dot != nullptr) return k;
    }
    return scalar;
}

}  // namespace APE
