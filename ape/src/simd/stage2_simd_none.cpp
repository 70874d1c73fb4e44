// The stage-2 kernel dispatcher of a build without SIMD kernels: every choice falls back to scalar.
// Compiled only when ZU_ENABLE_SIMD is OFF or no kernel exists for the target.
#include "simd/stage2_simd.h"

namespace APE {

Stage2Kernels stage2SimdKernels(Stage2Choice) { return Stage2Kernels{nullptr, nullptr, "none"}; }

}  // namespace APE
