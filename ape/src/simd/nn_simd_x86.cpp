// x86-64 kernel choice: SSE2 is part of the architecture; AVX2 is used when the CPU reports it.
// Compiled without any extra instruction-set flag.
#include "simd/nn_simd.h"
#include "simd/nn_x86.h"

namespace APE {

NNKernels simdKernels(KernelChoice choice) {
    switch (choice) {
    case KernelChoice::sse2:
        return NNKernels{nnDotSse2, nnDotAdaptSse2, nullptr, nullptr, "sse2"};
    case KernelChoice::avx2:
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return NNKernels{nnDotAvx2, nnDotAdaptAvx2, nnChainAvx2, nnChainPairAvx2, "avx2"};
        break;
    case KernelChoice::best:
    case KernelChoice::scalar:
    case KernelChoice::neon:
        break;
    }
    return NNKernels{nullptr, nullptr, nullptr, nullptr, "none"};
}

}  // namespace APE
