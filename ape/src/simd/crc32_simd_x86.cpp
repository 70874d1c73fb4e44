// x86-64 CRC-32 kernel choice: the carry-less-multiply kernel when the CPU reports PCLMULQDQ and
// SSE4.1, else none. Compiled without any extra instruction-set flag.
#include "simd/crc32_simd.h"

namespace APE {

Crc32Kernel crc32SimdKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) return crc32UpdateClmul;
    return nullptr;
}

}  // namespace APE
