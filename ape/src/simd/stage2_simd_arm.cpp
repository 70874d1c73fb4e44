// 32-bit ARM stage-2 kernel choice: the NEON kernels when the kernel reports NEON in AT_HWCAP.
// Compiled without the NEON flag, so it runs on any ARM CPU.
#include <sys/auxv.h>

#include "simd/stage2_simd.h"

#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)
#endif

namespace APE {

Stage2Kernels stage2SimdKernels(Stage2Choice choice) {
    if (choice == Stage2Choice::neon && (getauxval(AT_HWCAP) & HWCAP_NEON) != 0)
        return Stage2Kernels{stage2EncodeNeon, stage2EncodePairNeon, "neon"};
    return Stage2Kernels{nullptr, nullptr, "none"};
}

}  // namespace APE
