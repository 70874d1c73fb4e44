// Scalar NN-filter kernels: the reference of the SIMD variants in simd/.
#include "core/nn_kernels.h"

namespace APE {

// Plain-loop integer kernels for the adaptive filters: a dot product, the same fused with a weight
// update, and block runs that encode or decode samples in place. A block run updates weights,
// average and sign through NNChain but leaves its window pointers where they were, so the caller
// moves them on before the next block. The pair and cascade runs are built from the single-filter
// runs.
uint32_t nnDotScalar(const int16_t *x, const int16_t *w, int n) {
    // Products of two int16 fit in int32; their sum wraps, so it is taken modulo 2^32.
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

// Each weight is updated before its own product, so the sum sees only new weights; 32767 + 1 wraps
// to -32768.
uint32_t nnDotAdaptScalar(const int16_t *__restrict x, int16_t *__restrict w, const int16_t *__restrict d, int n, bool add) {
    uint32_t s = 0;
    if (add) {
        for (int i = 0; i < n; ++i) {
            w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + d[i]));
            s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
        }
    } else {
        for (int i = 0; i < n; ++i) {
            w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] - d[i]));
            s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
        }
    }
    return s;
}

void nnChainScalar(NNChain &c, int32_t *v, int n) {
    const int order = c.order;
    const uint32_t round = 1u << (c.shift - 1);
    int sign = c.sign;
    for (int i = 0; i < n; ++i) {
        // Must precede the write to v[i]: the entry is made from the input, not the residual.
        nnStoreEntry(v[i], c.avg, c.x + order + i, c.f + order + 1 + i);
        const int16_t *x = c.x + i, *f = c.f + i;
        uint32_t s = 0;
        for (int j = 0; j < order; ++j) {
            // With order 16, lanes 0 to 7 use 1, lane 14 uses 4 and lane 15 uses 8, so an aged
            // delta of 4 there acts as 32.
            const int scale = j < order - 8 ? 1 : kNNTailScale[j - (order - 8)];
            c.w[j] = static_cast<int16_t>(static_cast<uint16_t>(c.w[j] - sign * scale * f[j]));
            s += static_cast<uint32_t>(int32_t(x[j]) * int32_t(c.w[j]));
        }
        // With shift 11, a sum of 3000 gives (3000 + 1024) >> 11 = 1.
        const int32_t out =
            static_cast<int32_t>(static_cast<uint32_t>(v[i]) - static_cast<uint32_t>(static_cast<int32_t>(s + round) >> c.shift));
        v[i] = out;
        sign = (out > 0) - (out < 0);
    }
    // The next block's first step applies the adaptation still owed for this last sample.
    c.sign = sign;
}

void nnChainPairScalar(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    nnChainScalar(a, va, n);
    nnChainScalar(b, vb, n);
}

void nnChainDecodeScalar(NNChain &c, int32_t *v, int n) {
    const int order = c.order;
    const uint32_t round = 1u << (c.shift - 1);
    int sign = c.sign;
    for (int i = 0; i < n; ++i) {
        const int16_t *x = c.x + i, *f = c.f + i;
        uint32_t s = 0;
        for (int j = 0; j < order; ++j) {
            const int scale = j < order - 8 ? 1 : kNNTailScale[j - (order - 8)];
            c.w[j] = static_cast<int16_t>(static_cast<uint16_t>(c.w[j] - sign * scale * f[j]));
            s += static_cast<uint32_t>(int32_t(x[j]) * int32_t(c.w[j]));
        }
        const int32_t r = v[i];
        const int32_t out =
            static_cast<int32_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(static_cast<int32_t>(s + round) >> c.shift));
        // Taken from the residual, as in the encoder; using the sign of out would make the two
        // sets of weights diverge.
        sign = (r > 0) - (r < 0);
        v[i] = out;
        nnStoreEntry(out, c.avg, c.x + order + i, c.f + order + 1 + i);
    }
    c.sign = sign;
}

void nnChainDecodePairScalar(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    nnChainDecodeScalar(a, va, n);
    nnChainDecodeScalar(b, vb, n);
}

// Running whole blocks in turn works because first never reads anything second produces.
void nnChainDecodeCascadeScalar(NNChain &first, NNChain &second, int32_t *v, int n) {
    nnChainDecodeScalar(first, v, n);
    nnChainDecodeScalar(second, v, n);
}

}  // namespace APE
