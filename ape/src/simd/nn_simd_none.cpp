// The SIMD dispatcher of a build without SIMD kernels: every choice falls back to scalar.
// Compiled only when ZU_ENABLE_SIMD is OFF or no kernel exists for the target.
#include "simd/nn_simd.h"

namespace APE {

NNKernels simdKernels(KernelChoice) { return NNKernels{nullptr, nullptr, nullptr, nullptr, "none"}; }

}  // namespace APE
