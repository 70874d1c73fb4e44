// The two inner loops of the NN filters, as a small table of kernels chosen once at run time:
// the scalar ones are the reference; SIMD variants (simd/) must give identical results.
#ifndef APE_CORE_NN_KERNELS_H
#define APE_CORE_NN_KERNELS_H

#include <cstdint>

namespace APE {

struct NNKernels {
    // Sum of x[i] * w[i] for i in [0, n), wrapping modulo 2^32 (returned as uint32).
    // Any n >= 0; x and w need no particular alignment.
    uint32_t (*dot)(const int16_t *x, const int16_t *w, int n);
    // w[i] += d[i] (add) or w[i] -= d[i] (!add) for i in [0, n), each wrapping in int16.
    void (*adapt)(int16_t *w, const int16_t *d, int n, bool add);
    const char *name;
};

enum class KernelChoice { best, scalar, sse2, avx2, neon };

uint32_t nnDotScalar(const int16_t *x, const int16_t *w, int n);
void nnAdaptScalar(int16_t *w, const int16_t *d, int n, bool add);

// The kernels for this CPU (best), or a forced choice. A forced choice that the build or the CPU
// does not offer gives the scalar kernels; kernelAvailable tells whether it exists.
NNKernels selectNNKernels(KernelChoice choice = KernelChoice::best);
bool kernelAvailable(KernelChoice choice);

}  // namespace APE

#endif
