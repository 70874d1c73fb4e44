// 32-bit ARM kernel choice: the build enables NEON throughout (cmake/armhf.cmake), so the NEON
// kernels are always there.
#include "simd/nn_arm.h"
#include "simd/nn_simd.h"

namespace APE {

NNKernels simdKernels(KernelChoice choice) {
    if (choice == KernelChoice::neon) return NNKernels{nnDotNeon, nnDotAdaptNeon, nnChainNeon, nnChainPairNeon, "neon"};
    return NNKernels{nullptr, nullptr, nullptr, nullptr, "none"};
}

}  // namespace APE
