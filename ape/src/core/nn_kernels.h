// The two inner loops of the NN filters and the block run, as a small table of kernels: the
// scalar ones here are the reference; the SIMD variants (simd/, chosen by simd/kernel_set.h)
// must give identical results.
#ifndef APE_CORE_NN_KERNELS_H
#define APE_CORE_NN_KERNELS_H

#include <cstdint>

namespace APE {

// One filter's run over a block of samples, for the encoder (nn_filter.h prepares it). Step i
// (from 0) first stores the window entries of input v[i] (see nnStoreEntry) at x[order + i] and
// f[order + 1 + i], then uses the inputs x[i .. i+order) (oldest first) and the deltas
// f[i .. i+order), kept as their fully aged values (a fresh delta >> 3, in {0, +-1, +-2, +-4});
// the newest eight of them are scaled back to their age by kNNTailScale. It adapts
// w[j] -= sign * scaled f[i+j] (wrapping in int16; sign: of the previous output), computes
// out = v[i] - ((sum x[i+j] * w[j] + 2^(shift-1)) >> shift), all wrapping in int32, stores out
// into v[i] and takes its sign. order is a multiple of 16, at least 16. The entries depend on the
// inputs only, so a kernel may store them some steps ahead.
//
// The decoder's block run is the inverse: step i adapts as above with the sign of the previous
// residual, computes out = v[i] + ((sum x[i+j] * w[j] + 2^(shift-1)) >> shift), takes the sign
// of the residual v[i], stores out into v[i] and then the window entries of out at x[order + i]
// and f[order + 1 + i]; those are read by the next step (x) and the one after (f).
struct NNChain {
    int16_t *w;
    int16_t *x;
    int16_t *f;
    int order, shift;
    int sign;      // -1, 0 or +1: the sign of the last output (0 at the start of a frame)
    uint32_t avg;  // the running average of |input|, in [0, 2^31]
};

// All ones for a negative v, else 0.
inline uint32_t nnSignMask(int32_t v) { return 0u - (static_cast<uint32_t>(v) >> 31); }
// |v|, as uint32 (2^31 for INT32_MIN), without a branch on the sign.
inline uint32_t nnMagnitude(int32_t v) { return (static_cast<uint32_t>(v) ^ nnSignMask(v)) - nnSignMask(v); }
// The delta level of an input of magnitude m against the running average avg (both at most
// 2^31): 0, 1, 2 or 4 (the fresh deltas 0, 8, 16, 32 in aged form), from the nested tests m > 0,
// m > floor(4 avg / 3) (for an integer m the same as 3 m > 4 avg) and m > 3 avg, without a
// division. 64-bit targets compare the exact 64-bit products; 32-bit ones stay in 32 bits:
// floor(4 avg / 3) is avg + floor(avg / 3) (a multiplication by the inverse of 3), and 3 avg
// fits unless avg > 0x55555555, when it exceeds every m.
inline int nnDeltaLevel(uint32_t m, uint32_t avg) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    const uint64_t m64 = m, a64 = avg;
    return int(m != 0) + int(3 * m64 > 4 * a64) + 2 * int(m64 > 3 * a64);
#else
    const uint32_t third = static_cast<uint32_t>((uint64_t(avg) * 0xAAAAAAABu) >> 33);
    return int(m != 0) + int(m > avg + third) + 2 * int((avg <= 0x55555555u) & (m > 3 * avg));
#endif
}
// The running average moved towards m: avg + (m - avg) / 16, the division truncating towards 0.
// 64-bit targets compute it in 64 bits (no branch: the direction is as good as random); 32-bit
// ones in 32, the two cases as conditional instructions. Stays in [0, 2^31] when m and avg are.
inline uint32_t nnAverageStep(uint32_t m, uint32_t avg) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return static_cast<uint32_t>(int64_t(avg) + (int64_t(m) - int64_t(avg)) / 16);
#else
    return m >= avg ? avg + ((m - avg) >> 4) : avg - ((avg - m) >> 4);
#endif
}
// The window entries of input v: the input saturated to int16, its delta (aged form) from |v|
// against the running average, which then moves on.
// The delta entry of input v (aged form); avg moves on.
inline int16_t nnDeltaEntry(int32_t v, uint32_t &avg) {
    const uint32_t m = nnMagnitude(v);
    const uint32_t level = static_cast<uint32_t>(nnDeltaLevel(m, avg));
    const uint32_t positive = ~nnSignMask(v);  // the delta is -level for v >= 0
    avg = nnAverageStep(m, avg);
    return static_cast<int16_t>((level ^ positive) - positive);
}
// nnStoreEntry that also returns the delta it stored, for a kernel that keeps it in a register
// (reading it back would wait for the store).
inline int16_t nnStoreEntryDelta(int32_t v, uint32_t &avg, int16_t *x, int16_t *f) {
    const int16_t d = nnDeltaEntry(v, avg);
    *f = d;
    *x = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    return d;
}
inline void nnStoreEntry(int32_t v, uint32_t &avg, int16_t *x, int16_t *f) { nnStoreEntryDelta(v, avg, x, f); }
// Lanes order-8 .. order-1 of the deltas: ages 8, 7, ..., 3 (two shifts of three done), 2, 1.
constexpr int kNNTailScale[8] = {2, 2, 2, 2, 2, 2, 4, 8};

struct NNKernels {
    // Sum of x[i] * w[i] for i in [0, n), wrapping modulo 2^32 (returned as uint32).
    // Any n >= 0; x and w need no particular alignment.
    uint32_t (*dot)(const int16_t *x, const int16_t *w, int n);
    // First w[i] += d[i] (add) or w[i] -= d[i] (!add), each wrapping in int16, then the sum of
    // x[i] * w[i] with the new weights, as dot. The filter's adaptation of one sample fused
    // with the dot product of the next: one pass over the weights.
    uint32_t (*dotAdapt)(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);
    // The block run of one filter / of two independent filters of the same order and shift
    // (two channels) over n values each; null where this instruction set has none (the filter
    // then works sample by sample with dot and dotAdapt).
    void (*chain)(NNChain &c, int32_t *v, int n);
    void (*chainPair)(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
    // The decoder's block runs (v: residuals in, the filter's inputs out); null as above.
    void (*chainDecode)(NNChain &c, int32_t *v, int n);
    void (*chainDecodePair)(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
    // Two filters of one channel in cascade over n values: first undone, then second undone on
    // its outputs (chainDecode on first, then on second); null as above.
    void (*chainDecodeCascade)(NNChain &first, NNChain &second, int32_t *v, int n);
    const char *name;
};

uint32_t nnDotScalar(const int16_t *x, const int16_t *w, int n);
uint32_t nnDotAdaptScalar(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add);
// The reference block runs (not in the scalar table: slower than the filter's own loop).
void nnChainScalar(NNChain &c, int32_t *v, int n);
void nnChainPairScalar(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
void nnChainDecodeScalar(NNChain &c, int32_t *v, int n);
void nnChainDecodePairScalar(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n);
void nnChainDecodeCascadeScalar(NNChain &first, NNChain &second, int32_t *v, int n);

}  // namespace APE

#endif
