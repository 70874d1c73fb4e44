// Declarations of the x86-64 NN-filter kernels; each is defined in a file compiled with only
// its own instruction-set flag, and called only after the CPU check in kernel_set.cpp.
#ifndef APE_SIMD_NN_X86_H
#define APE_SIMD_NN_X86_H

#include <cstdint>

#include "core/nn_kernels.h"

namespace APE {

uint32_t nnDotSse2(const int16_t *x, const int16_t *w, int n);
uint32_t nnDotAdaptSse2(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);
uint32_t nnDotAvx2(const int16_t *x, const int16_t *w, int n);
uint32_t nnDotAdaptAvx2(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);
void nnChainAvx2(NNChain &c, int32_t *v, int n);
void nnChainPairAvx2(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
void nnChainDecodeAvx2(NNChain &c, int32_t *v, int n);
void nnChainDecodePairAvx2(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
void nnChainDecodeCascadeAvx2(NNChain &first, NNChain &second, int32_t *v, int n);
// AVX-512 (F, BW, DQ, VL) for orders of 256 and up; the others through the AVX2 kernels above.
uint32_t nnDotAvx512(const int16_t *x, const int16_t *w, int n);
uint32_t nnDotAdaptAvx512(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);
void nnChainAvx512(NNChain &c, int32_t *v, int n);
void nnChainPairAvx512(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
void nnChainDecodeAvx512(NNChain &c, int32_t *v, int n);
void nnChainDecodePairAvx512(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
void nnChainDecodeCascadeAvx512(NNChain &first, NNChain &second, int32_t *v, int n);

}  // namespace APE

#endif
