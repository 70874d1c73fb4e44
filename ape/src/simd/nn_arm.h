// Declarations of the NEON NN-filter kernels of 32- and 64-bit ARM (nn_neon.cpp).
#ifndef APE_SIMD_NN_ARM_H
#define APE_SIMD_NN_ARM_H

#include <cstdint>

#include "core/nn_kernels.h"

namespace APE {

uint32_t nnDotNeon(const int16_t *x, const int16_t *w, int n);
// Unlike x and d, w is not const: the weights are adapted in place.
uint32_t nnDotAdaptNeon(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);
void nnChainNeon(NNChain &c, int32_t *v, int n);
void nnChainPairNeon(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
// selectKernels puts these in the decode slots and leaves the cascade slot null, as no NEON
// cascade kernel is declared here.
void nnChainDecodeNeon(NNChain &c, int32_t *v, int n);
void nnChainDecodePairNeon(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);

}  // namespace APE

#endif
