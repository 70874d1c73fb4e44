// Entry to the per-ISA NN-filter kernels: which ones this build has and this CPU runs.
// Builds without SIMD (ZU_ENABLE_SIMD=OFF) get a stub that offers none.
#ifndef APE_SIMD_NN_SIMD_H
#define APE_SIMD_NN_SIMD_H

#include "core/nn_kernels.h"

namespace APE {

// The kernels of one instruction set when built and supported by the CPU; else {nullptr, ...}.
NNKernels simdKernels(KernelChoice choice);

}  // namespace APE

#endif
