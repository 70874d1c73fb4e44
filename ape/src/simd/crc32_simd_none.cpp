// The CRC-32 kernel choice of a build without SIMD kernels: none, the tables do all the work.
// Compiled only when ZU_ENABLE_SIMD is OFF or no kernel exists for the target.
#include "simd/crc32_simd.h"

namespace APE {

Crc32Kernel crc32SimdKernel() { return nullptr; }

}  // namespace APE
