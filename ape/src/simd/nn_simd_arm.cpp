// 32-bit ARM kernel choice: the NEON kernels when the kernel reports NEON in AT_HWCAP.
// Compiled without the NEON flag, so it runs on any ARM CPU.
#include <sys/auxv.h>

#include "simd/nn_simd.h"

#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)
#endif

namespace APE {

uint32_t nnDotNeon(const int16_t *x, const int16_t *w, int n);
uint32_t nnDotAdaptNeon(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);

NNKernels simdKernels(KernelChoice choice) {
    if (choice == KernelChoice::neon && (getauxval(AT_HWCAP) & HWCAP_NEON) != 0)
        return NNKernels{nnDotNeon, nnDotAdaptNeon, nullptr, nullptr, "neon"};
    return NNKernels{nullptr, nullptr, nullptr, nullptr, "none"};
}

}  // namespace APE
