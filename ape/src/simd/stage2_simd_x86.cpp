// x86-64 stage-2 kernel choice: the SSE4.1 kernels when the CPU reports SSE4.1, with the AVX2
// two-channel kernel when it reports AVX2 as well.
// Compiled without any extra instruction-set flag.
#include "simd/stage2_simd.h"

namespace APE {

Stage2Kernels stage2SimdKernels(Stage2Choice choice) {
    __builtin_cpu_init();
    if (choice == Stage2Choice::sse41 && __builtin_cpu_supports("sse4.1"))
        return Stage2Kernels{stage2EncodeSse41, stage2EncodePairSse41, "sse4.1"};
    if (choice == Stage2Choice::avx2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("sse4.1"))
        return Stage2Kernels{stage2EncodeSse41, stage2EncodePairAvx2, "avx2"};
    return Stage2Kernels{nullptr, nullptr, "none"};
}

}  // namespace APE
