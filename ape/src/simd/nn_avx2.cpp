// AVX2 NN-filter kernels: the SSE2 scheme on 32 lanes per step (vpmaddwd, vpaddw/vpsubw),
// scalar tails. Called only when the CPU reports AVX2 (kernel_set.cpp).
#include <immintrin.h>

#include "core/inline.h"
#include "core/nn_kernels.h"
#include "simd/nn_x86.h"

namespace APE {

namespace {

inline uint32_t hsum(__m256i acc) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

}  // namespace

uint32_t nnDotAvx2(const int16_t *x, const int16_t *w, int n) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i + 16));
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i + 16));
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(x0, w0));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(x1, w1));
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(x0, w0));
    }
    uint32_t s = hsum(_mm256_add_epi32(acc0, acc1));
    for (; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

namespace {

// w += d or w -= d without a branch on the direction (the sign of the filter's previous output
// is as good as random): d is negated as (d ^ m) - m, m all ones for a subtraction.
inline uint32_t dotAdapt(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    const int16_t m16 = static_cast<int16_t>(add ? 0 : -1);
    const __m256i m = _mm256_set1_epi16(m16);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i *pw = reinterpret_cast<__m256i *>(w + i);
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
        const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i + 16));
        __m256i w0 = _mm256_loadu_si256(pw), w1 = _mm256_loadu_si256(pw + 1);
        w0 = _mm256_add_epi16(w0, _mm256_sub_epi16(_mm256_xor_si256(d0, m), m));
        w1 = _mm256_add_epi16(w1, _mm256_sub_epi16(_mm256_xor_si256(d1, m), m));
        _mm256_storeu_si256(pw, w0);
        _mm256_storeu_si256(pw + 1, w1);
        acc0 = _mm256_add_epi32(acc0,
                                _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i)), w0));
        acc1 = _mm256_add_epi32(
            acc1, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i + 16)), w1));
    }
    for (; i + 16 <= n; i += 16) {
        __m256i *pw = reinterpret_cast<__m256i *>(w + i);
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
        __m256i w0 = _mm256_loadu_si256(pw);
        w0 = _mm256_add_epi16(w0, _mm256_sub_epi16(_mm256_xor_si256(d0, m), m));
        _mm256_storeu_si256(pw, w0);
        acc0 = _mm256_add_epi32(acc0,
                                _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i)), w0));
    }
    uint32_t s = hsum(_mm256_add_epi32(acc0, acc1));
    for (; i < n; ++i) {
        w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + ((d[i] ^ m16) - m16)));
        s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    }
    return s;
}

}  // namespace

uint32_t nnDotAdaptAvx2(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    return dotAdapt(x, w, d, n, add);
}


// ---------------------------------------------------------------------------------------------
// Block runs (NNChain). The chain from one sample to the next (adaptation by the previous
// output's sign, dot product, sum, rounding, sign) stays in the vector unit: the sum is spread to
// every lane, so the rounded output and its sign (packssdw keeps sign and zero) are vectors that
// vpsignw applies to the deltas directly. Orders up to 64 keep their weights in registers for the
// whole block; longer ones load and store them in each step.

namespace {

// The window entries of the inputs are stored this many steps ahead of their first use, so that
// the wide loads of the windows never wait for the narrow stores.
constexpr int kAhead = 16;

// Stores the entries of inputs [i, j) of c's block (clipped to n).
inline void storeEntries(NNChain &c, uint32_t &avg, const int32_t *v, int i, int j, int n) {
    for (j = j < n ? j : n; i < j; ++i) nnStoreEntry(v[i], avg, c.x + c.order + i, c.f + c.order + 1 + i);
}

inline __m256i tailScale() { return _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 8); }

inline __m256i ld(const int16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// The sum of the 8 int32 lanes of acc, plus round, in every lane (round holds r in lanes 0 and 4).
inline __m256i spreadSum(__m256i acc, __m256i round) {
    __m256i t = _mm256_add_epi32(_mm256_add_epi32(acc, round), _mm256_permute4x64_epi64(acc, 0x4E));
    t = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
}

template <int S>
inline __m256i shiftRight(__m256i v, __m128i) {
    return _mm256_srai_epi32(v, S);
}
template <>
inline __m256i shiftRight<0>(__m256i v, __m128i count) {
    return _mm256_sra_epi32(v, count);
}

// One step with the weights in registers: returns the new sign vector (int16 lanes).
template <int K, int S>
inline __m256i stepReg(__m256i (&w)[K], __m256i sign, const int16_t *x, const int16_t *f, int32_t *v,
                       __m256i round, __m128i count) {
    __m256i acc;
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        __m256i a = ld(f + 16 * k);
        if (k == K - 1) a = _mm256_mullo_epi16(a, tailScale());
        w[k] = _mm256_sub_epi16(w[k], _mm256_sign_epi16(a, sign));
    }
    static_assert(K == 1 || K == 2 || K == 4, "orders 16, 32 and 64");
    if (K == 1) {
        acc = _mm256_madd_epi16(ld(x), w[0]);
    } else {
        __m256i p[K];
        #pragma GCC unroll 8
        for (int k = 0; k < K; ++k) p[k] = _mm256_madd_epi16(ld(x + 16 * k), w[k]);
        acc = _mm256_add_epi32(p[0], p[1]);
        if (K == 4) acc = _mm256_add_epi32(acc, _mm256_add_epi32(p[K - 2], p[K - 1]));
    }
    const __m256i out = _mm256_sub_epi32(_mm256_set1_epi32(*v), shiftRight<S>(spreadSum(acc, round), count));
    *v = _mm_cvtsi128_si32(_mm256_castsi256_si128(out));
    return _mm256_packs_epi32(out, out);
}

inline int signOf(__m256i s) {
    const int16_t v = static_cast<int16_t>(_mm_extract_epi16(_mm256_castsi256_si128(s), 0));
    return (v > 0) - (v < 0);
}

template <int K, int S>
void pairReg(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    __m256i wa[K], wb[K];
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        wa[k] = ld(a.w + 16 * k);
        wb[k] = ld(b.w + 16 * k);
    }
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    __m256i sa = _mm256_set1_epi16(static_cast<int16_t>(a.sign)), sb = _mm256_set1_epi16(static_cast<int16_t>(b.sign));
    uint32_t avga = a.avg, avgb = b.avg;
    storeEntries(a, avga, va, 0, kAhead, n);
    storeEntries(b, avgb, vb, 0, kAhead, n);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            nnStoreEntry(va[i + kAhead], avga, a.x + K * 16 + kAhead + i, a.f + K * 16 + 1 + kAhead + i);
            nnStoreEntry(vb[i + kAhead], avgb, b.x + K * 16 + kAhead + i, b.f + K * 16 + 1 + kAhead + i);
        }
        sa = stepReg<K, S>(wa, sa, a.x + i, a.f + i, va + i, round, count);
        sb = stepReg<K, S>(wb, sb, b.x + i, b.f + i, vb + i, round, count);
    }
    a.avg = avga;
    b.avg = avgb;
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.w + 16 * k), wa[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(b.w + 16 * k), wb[k]);
    }
    a.sign = signOf(sa);
    b.sign = signOf(sb);
}

template <int K, int S>
void singleReg(NNChain &a, int32_t *va, int n) {
    __m256i wa[K];
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) wa[k] = ld(a.w + 16 * k);
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    __m256i sa = _mm256_set1_epi16(static_cast<int16_t>(a.sign));
    uint32_t avga = a.avg;
    storeEntries(a, avga, va, 0, kAhead, n);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) nnStoreEntry(va[i + kAhead], avga, a.x + K * 16 + kAhead + i, a.f + K * 16 + 1 + kAhead + i);
        sa = stepReg<K, S>(wa, sa, a.x + i, a.f + i, va + i, round, count);
    }
    a.avg = avga;
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.w + 16 * k), wa[k]);
    a.sign = signOf(sa);
}

// The adaptation and the dot product of one filter of K vectors (KC if not 0: a fixed number,
// the loop unrolled) with its weights in memory; Tail: the last vector is the newest, scaled by
// age (the decoder leaves it out and does it from registers).
template <int KC, bool Tail = true>
inline __m256i adaptDotMem(int16_t *w, const int16_t *x, const int16_t *f, __m256i sign, int Kr) {
    const int K = KC ? KC : Kr;
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int k = 0;
    #pragma GCC unroll 8
    for (; k + 2 < K; k += 2) {
        __m256i *pw = reinterpret_cast<__m256i *>(w + 16 * k);
        const __m256i w0 = _mm256_sub_epi16(_mm256_loadu_si256(pw), _mm256_sign_epi16(ld(f + 16 * k), sign));
        const __m256i w1 = _mm256_sub_epi16(_mm256_loadu_si256(pw + 1), _mm256_sign_epi16(ld(f + 16 * k + 16), sign));
        _mm256_storeu_si256(pw, w0);
        _mm256_storeu_si256(pw + 1, w1);
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(ld(x + 16 * k), w0));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(ld(x + 16 * k + 16), w1));
    }
    for (; k < K; ++k) {
        __m256i *pw = reinterpret_cast<__m256i *>(w + 16 * k);
        __m256i a = ld(f + 16 * k);
        if (Tail && k == K - 1) a = _mm256_mullo_epi16(a, tailScale());
        const __m256i w0 = _mm256_sub_epi16(_mm256_loadu_si256(pw), _mm256_sign_epi16(a, sign));
        _mm256_storeu_si256(pw, w0);
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(ld(x + 16 * k), w0));
    }
    return _mm256_add_epi32(acc0, acc1);
}

inline __m256i finishStep(__m256i acc, int32_t *v, __m256i round, __m128i count) {
    const __m256i out = _mm256_sub_epi32(_mm256_set1_epi32(*v), _mm256_sra_epi32(spreadSum(acc, round), count));
    *v = _mm_cvtsi128_si32(_mm256_castsi256_si128(out));
    return _mm256_packs_epi32(out, out);
}

// The pointers are copied: the vector stores of the weights may alias anything, so the fields of
// a and b would be read again after each of them.
template <int KC>
void pairMem(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    const int K = a.order / 16;
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    __m256i sa = _mm256_set1_epi16(static_cast<int16_t>(a.sign)), sb = _mm256_set1_epi16(static_cast<int16_t>(b.sign));
    uint32_t avga = a.avg, avgb = b.avg;
    storeEntries(a, avga, va, 0, kAhead, n);
    storeEntries(b, avgb, vb, 0, kAhead, n);
    int16_t *const wa = a.w, *const wb = b.w, *const xa = a.x, *const xb = b.x, *const fa = a.f, *const fb = b.f;
    const int order = a.order;
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            nnStoreEntry(va[i + kAhead], avga, xa + order + kAhead + i, fa + order + 1 + kAhead + i);
            nnStoreEntry(vb[i + kAhead], avgb, xb + order + kAhead + i, fb + order + 1 + kAhead + i);
        }
        const __m256i acca = adaptDotMem<KC>(wa, xa + i, fa + i, sa, K);
        const __m256i accb = adaptDotMem<KC>(wb, xb + i, fb + i, sb, K);
        sa = finishStep(acca, va + i, round, count);
        sb = finishStep(accb, vb + i, round, count);
    }
    a.avg = avga;
    b.avg = avgb;
    a.sign = signOf(sa);
    b.sign = signOf(sb);
}

template <int KC>
void singleMem(NNChain &a, int32_t *va, int n) {
    const int K = a.order / 16;
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    __m256i sa = _mm256_set1_epi16(static_cast<int16_t>(a.sign));
    uint32_t avga = a.avg;
    storeEntries(a, avga, va, 0, kAhead, n);
    int16_t *const wa = a.w, *const xa = a.x, *const fa = a.f;
    const int order = a.order;
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) nnStoreEntry(va[i + kAhead], avga, xa + order + kAhead + i, fa + order + 1 + kAhead + i);
        sa = finishStep(adaptDotMem<KC>(wa, xa + i, fa + i, sa, K), va + i, round, count);
    }
    a.avg = avga;
    a.sign = signOf(sa);
}

}  // namespace

void nnChainPairAvx2(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    // The orders and shifts of the compression levels get fixed shifts; others a variable one.
    if (a.order == 16 && a.shift == 11) return pairReg<1, 11>(a, va, b, vb, n);
    if (a.order == 32 && a.shift == 10) return pairReg<2, 10>(a, va, b, vb, n);
    if (a.order == 64 && a.shift == 11) return pairReg<4, 11>(a, va, b, vb, n);
    if (a.order == 16) return pairReg<1, 0>(a, va, b, vb, n);
    if (a.order == 32) return pairReg<2, 0>(a, va, b, vb, n);
    if (a.order == 64) return pairReg<4, 0>(a, va, b, vb, n);
    if (a.order == 256) return pairMem<16>(a, va, b, vb, n);
    pairMem<0>(a, va, b, vb, n);
}

void nnChainAvx2(NNChain &a, int32_t *va, int n) {
    if (a.order == 16 && a.shift == 11) return singleReg<1, 11>(a, va, n);
    if (a.order == 32 && a.shift == 10) return singleReg<2, 10>(a, va, n);
    if (a.order == 64 && a.shift == 11) return singleReg<4, 11>(a, va, n);
    if (a.order == 16) return singleReg<1, 0>(a, va, n);
    if (a.order == 32) return singleReg<2, 0>(a, va, n);
    if (a.order == 64) return singleReg<4, 0>(a, va, n);
    if (a.order == 256) return singleMem<16>(a, va, n);
    singleMem<0>(a, va, n);
}

// ---------------------------------------------------------------------------------------------
// The decoder's block runs. Each step's output is the newest input of the next step's window,
// so nothing can be stored ahead: orders up to 64 keep the input and delta windows in registers
// as well, each step shifting its new entry in (a load would wait for the narrow store just
// made); the entries still go to memory for the filter's window. Longer orders load all three.

namespace {

// v shifted down by one int16 lane across both halves, lane 15 taken from lane 0 of in.
inline __m256i shiftIn(__m256i v, __m256i in) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, in, 0x21), v, 2);
}

// The residual's sign in every int16 lane (packssdw keeps sign and zero).
inline __m256i signOfResidual(int32_t r) {
    const __m256i t = _mm256_set1_epi32(r);
    return _mm256_packs_epi32(t, t);
}

// out = r + ((sum + round) >> shift), in every int32 lane.
template <int S>
inline __m256i decodeOut(__m256i acc, int32_t r, __m256i round, __m128i count) {
    return _mm256_add_epi32(_mm256_set1_epi32(r), shiftRight<S>(spreadSum(acc, round), count));
}

// The window entries of two channels' outputs at once, as nnStoreEntry: out holds the first
// channel's output in the 32-bit lanes of its low half, the second's in its high half; avg the
// running averages as 64-bit lanes (the first's in the low half). Returns the deltas (aged form)
// in 32-bit lanes 0 and 4; avg moves on. The products and the difference of the average step
// need more than 32 bits, so they are taken in 64-bit lanes.
inline __m256i deltaEntries(__m256i out, __m256i &avg) {
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i m = _mm256_and_si256(_mm256_abs_epi32(out), low32);  // |out| (2^31 for INT32_MIN)
    const __m256i m3 = _mm256_add_epi64(m, _mm256_add_epi64(m, m));
    const __m256i a3 = _mm256_add_epi64(avg, _mm256_add_epi64(avg, avg));
    // minus the level, from all-ones masks: m != 0, 3m > 4 avg, and twice m > 3 avg
    const __m256i big = _mm256_cmpgt_epi64(m, a3);
    __m256i negLevel = _mm256_add_epi64(_mm256_cmpgt_epi64(m, zero), _mm256_cmpgt_epi64(m3, _mm256_slli_epi64(avg, 2)));
    negLevel = _mm256_add_epi64(negLevel, _mm256_add_epi64(big, big));
    // avg + (m - avg) / 16, truncated towards 0; the low 32 bits of a logical shift are those
    // of the arithmetic one, and the new average fits in them
    const __m256i d = _mm256_sub_epi64(m, avg);
    const __m256i t = _mm256_add_epi64(d, _mm256_and_si256(_mm256_cmpgt_epi64(zero, d), _mm256_set1_epi64x(15)));
    avg = _mm256_and_si256(_mm256_add_epi64(avg, _mm256_srli_epi64(t, 4)), low32);
    return _mm256_sign_epi32(negLevel, out);  // -level for out > 0, level for out < 0
}

// A window's delta to take in next (lane 0) and running average, for deltaEntries.
template <class Window>
inline void loadEntryState(Window &d, const NNChain &c) {
    d.fIn = _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<uint16_t>(c.f[c.order])));
    d.avg = _mm256_set1_epi64x(c.avg);
}
// The entries of output out (in every lane) to the window, the delta also to d.fIn.
template <class Window>
inline void storeEntries(Window &d, __m256i out, int16_t *x, int16_t *f) {
    const __m256i e = deltaEntries(out, d.avg);
    d.fIn = _mm256_packs_epi32(e, e);
    _mm_storeu_si16(x, _mm256_castsi256_si128(_mm256_packs_epi32(out, out)));
    _mm_storeu_si16(f, _mm256_castsi256_si128(d.fIn));
}

template <int K>
struct DecodeWindow {
    __m256i w[K], x[K], f[K];
    __m256i fIn;  // lane 0: the entry the delta window takes in after this step
    __m256i avg;  // the running average in every 64-bit lane (deltaEntries)
};

template <int K>
inline void loadWindow(DecodeWindow<K> &d, const NNChain &c) {
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        d.w[k] = ld(c.w + 16 * k);
        d.x[k] = ld(c.x + 16 * k);
        d.f[k] = ld(c.f + 16 * k);
    }
    loadEntryState(d, c);
}

// One step with all windows in registers; returns the sign vector of this step's residual.
template <int K, int S>
inline __m256i stepDecode(DecodeWindow<K> &d, __m256i sign, NNChain &c, int32_t *v, int i, __m256i round,
                          __m128i count) {
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const __m256i a = k == K - 1 ? _mm256_mullo_epi16(d.f[k], tailScale()) : d.f[k];
        d.w[k] = _mm256_sub_epi16(d.w[k], _mm256_sign_epi16(a, sign));
    }
    __m256i acc = _mm256_madd_epi16(d.x[0], d.w[0]);
    #pragma GCC unroll 8
    for (int k = 1; k < K; ++k) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d.x[k], d.w[k]));
    const int32_t r = v[i];
    const __m256i out = decodeOut<S>(acc, r, round, count);
    v[i] = _mm_cvtsi128_si32(_mm256_castsi256_si128(out));
    const __m256i o16 = _mm256_packs_epi32(out, out);
    #pragma GCC unroll 8
    for (int k = 0; k < K - 1; ++k) {
        d.x[k] = shiftIn(d.x[k], d.x[k + 1]);
        d.f[k] = shiftIn(d.f[k], d.f[k + 1]);
    }
    d.x[K - 1] = shiftIn(d.x[K - 1], o16);
    d.f[K - 1] = shiftIn(d.f[K - 1], d.fIn);
    storeEntries(d, out, c.x + 16 * K + i, c.f + 16 * K + 1 + i);
    return signOfResidual(r);
}

template <int K, int S>
void decodeSingleReg(NNChain &a, int32_t *va, int n) {
    DecodeWindow<K> d;
    loadWindow(d, a);
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    __m256i sa = _mm256_set1_epi16(static_cast<int16_t>(a.sign));
    for (int i = 0; i < n; ++i) sa = stepDecode<K, S>(d, sa, a, va, i, round, count);
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.w + 16 * k), d.w[k]);
    a.avg = static_cast<uint32_t>(_mm256_extract_epi64(d.avg, 0));
    a.sign = signOf(sa);
}

// Two channels of order 16 or 32 side by side in the 128-bit halves of each vector: vector k
// holds entries 8k..8k+7 of the first channel's window in its low half and of the second's in
// its high half. Moving both windows on by one entry is then one in-lane vpalignr per vector,
// and the sums fold within the halves: a shorter chain from one output to the next than with
// a channel per vector, and one instruction serves both channels.
template <int K2>
struct LaneWindow {
    __m256i w[K2], x[K2], f[K2];  // K2 - 1: the newest eight entries
};

inline __m256i ld2(const int16_t *lo, const int16_t *hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi)), 1);
}
inline void st2(int16_t *lo, int16_t *hi, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lo), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hi), _mm256_extracti128_si256(v, 1));
}
inline int signOfLane(__m256i s, int lane) {
    alignas(32) int16_t e[16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(e), s);
    return (e[lane] > 0) - (e[lane] < 0);
}

// The window entries of two channels' outputs side by side (out, x16 = out saturated to int16)
// to x and f of each; fIn receives both deltas (lanes 0 and 8), avg moves on.
APE_ALWAYS_INLINE void storePairEntries(__m256i out, __m256i x16, __m256i &avg, __m256i &fIn, int16_t *xa, int16_t *xb,
                                        int16_t *fa, int16_t *fb) {
    const __m256i f = deltaEntries(out, avg);
    fIn = _mm256_packs_epi32(f, f);
    _mm_storeu_si16(xa, _mm256_castsi256_si128(x16));
    _mm_storeu_si16(xb, _mm256_extracti128_si256(x16, 1));
    _mm_storeu_si16(fa, _mm256_castsi256_si128(fIn));
    _mm_storeu_si16(fb, _mm256_extracti128_si256(fIn, 1));
}

template <int K2, int S>
void decodePairLanes(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    LaneWindow<K2> d;
    #pragma GCC unroll 8
    for (int k = 0; k < K2; ++k) {
        d.w[k] = ld2(a.w + 8 * k, b.w + 8 * k);
        d.x[k] = ld2(a.x + 8 * k, b.x + 8 * k);
        d.f[k] = ld2(a.f + 8 * k, b.f + 8 * k);
    }
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    const __m256i scale = _mm256_setr_epi16(2, 2, 2, 2, 2, 2, 4, 8, 2, 2, 2, 2, 2, 2, 4, 8);  // the newest eight
    __m256i sign = _mm256_inserti128_si256(_mm256_set1_epi16(static_cast<int16_t>(a.sign)),
                                           _mm_set1_epi16(static_cast<int16_t>(b.sign)), 1);
    __m256i avg = _mm256_inserti128_si256(_mm256_set1_epi64x(a.avg), _mm_set1_epi64x(b.avg), 1);
    __m256i fIn = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<uint16_t>(a.f[8 * K2]))),
                                          _mm_cvtsi32_si128(static_cast<uint16_t>(b.f[8 * K2])), 1);
    int16_t *const xa = a.x + 8 * K2, *const xb = b.x + 8 * K2, *const fa = a.f + 8 * K2 + 1, *const fb = b.f + 8 * K2 + 1;
    for (int i = 0; i < n; ++i) {
        #pragma GCC unroll 8
        for (int k = 0; k < K2; ++k) {
            const __m256i e = k == K2 - 1 ? _mm256_mullo_epi16(d.f[k], scale) : d.f[k];
            d.w[k] = _mm256_sub_epi16(d.w[k], _mm256_sign_epi16(e, sign));
        }
        __m256i acc = _mm256_madd_epi16(d.x[0], d.w[0]);
        if (K2 == 4) {
            acc = _mm256_add_epi32(_mm256_add_epi32(acc, _mm256_madd_epi16(d.x[1], d.w[1])),
                                   _mm256_add_epi32(_mm256_madd_epi16(d.x[2], d.w[2]), _mm256_madd_epi16(d.x[3], d.w[3])));
        } else {
            #pragma GCC unroll 8
            for (int k = 1; k < K2; ++k) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d.x[k], d.w[k]));
        }
        __m256i t = _mm256_add_epi32(acc, round);
        t = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
        t = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256i res = _mm256_inserti128_si256(_mm256_set1_epi32(va[i]), _mm_set1_epi32(vb[i]), 1);
        const __m256i out = _mm256_add_epi32(res, shiftRight<S>(t, count));
        const __m128i outB = _mm256_extracti128_si256(out, 1);
        _mm_storeu_si32(va + i, _mm256_castsi256_si128(out));
        _mm_storeu_si32(vb + i, outB);
        #pragma GCC unroll 8
        for (int k = 0; k < K2 - 1; ++k) {
            d.x[k] = _mm256_alignr_epi8(d.x[k + 1], d.x[k], 2);
            d.f[k] = _mm256_alignr_epi8(d.f[k + 1], d.f[k], 2);
        }
        const __m256i x16 = _mm256_packs_epi32(out, out);
        d.x[K2 - 1] = _mm256_alignr_epi8(x16, d.x[K2 - 1], 2);
        d.f[K2 - 1] = _mm256_alignr_epi8(fIn, d.f[K2 - 1], 2);
        storePairEntries(out, x16, avg, fIn, xa + i, xb + i, fa + i, fb + i);
        sign = _mm256_packs_epi32(res, res);
    }
    #pragma GCC unroll 8
    for (int k = 0; k < K2; ++k) st2(a.w + 8 * k, b.w + 8 * k, d.w[k]);
    a.avg = static_cast<uint32_t>(_mm256_extract_epi64(avg, 0));
    b.avg = static_cast<uint32_t>(_mm256_extract_epi64(avg, 2));
    a.sign = signOfLane(sign, 0);
    b.sign = signOfLane(sign, 8);
}

// Two channels of order 16 KM + 16 (64 with KM = 3): the newest 16 entries of both channels side
// by side in two vectors as in decodePairLanes (its short chain from output to output), the older
// ones a channel per vector, loaded from the windows (stored at least 17 steps before); all
// weights in registers.
template <int KM, int S>
void decodePairLanesMixed(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    constexpr int kNew = 16 * KM;  // the first of the newest 16 entries
    __m256i wA[KM], wB[KM];
    #pragma GCC unroll 8
    for (int k = 0; k < KM; ++k) {
        wA[k] = ld(a.w + 16 * k);
        wB[k] = ld(b.w + 16 * k);
    }
    __m256i w6 = ld2(a.w + kNew, b.w + kNew), w7 = ld2(a.w + kNew + 8, b.w + kNew + 8);
    __m256i x6 = ld2(a.x + kNew, b.x + kNew), x7 = ld2(a.x + kNew + 8, b.x + kNew + 8);
    __m256i f6 = ld2(a.f + kNew, b.f + kNew), f7 = ld2(a.f + kNew + 8, b.f + kNew + 8);
    __m256i fIn = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<uint16_t>(a.f[kNew + 16]))),
                                          _mm_cvtsi32_si128(static_cast<uint16_t>(b.f[kNew + 16])), 1);
    __m256i avg = _mm256_inserti128_si256(_mm256_set1_epi64x(a.avg), _mm_set1_epi64x(b.avg), 1);
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    const __m256i scale = _mm256_setr_epi16(2, 2, 2, 2, 2, 2, 4, 8, 2, 2, 2, 2, 2, 2, 4, 8);
    __m256i sA = _mm256_set1_epi16(static_cast<int16_t>(a.sign)), sB = _mm256_set1_epi16(static_cast<int16_t>(b.sign));
    const int16_t *const xa = a.x, *const xb = b.x, *const fa = a.f, *const fb = b.f;
    int16_t *const xaNew = a.x + kNew + 16, *const xbNew = b.x + kNew + 16, *const faNew = a.f + kNew + 17,
                   *const fbNew = b.f + kNew + 17;
    for (int i = 0; i < n; ++i) {
        const __m256i sL = _mm256_permute2x128_si256(sA, sB, 0x20);
        __m256i accA = _mm256_setzero_si256(), accB = _mm256_setzero_si256();
        #pragma GCC unroll 8
        for (int k = 0; k < KM; ++k) {
            wA[k] = _mm256_sub_epi16(wA[k], _mm256_sign_epi16(ld(fa + i + 16 * k), sA));
            wB[k] = _mm256_sub_epi16(wB[k], _mm256_sign_epi16(ld(fb + i + 16 * k), sB));
            accA = _mm256_add_epi32(accA, _mm256_madd_epi16(ld(xa + i + 16 * k), wA[k]));
            accB = _mm256_add_epi32(accB, _mm256_madd_epi16(ld(xb + i + 16 * k), wB[k]));
        }
        w6 = _mm256_sub_epi16(w6, _mm256_sign_epi16(f6, sL));
        w7 = _mm256_sub_epi16(w7, _mm256_sign_epi16(_mm256_mullo_epi16(f7, scale), sL));
        // the older sums folded into the halves (A low, B high), then the newest entries' part
        const __m256i older = _mm256_add_epi32(_mm256_permute2x128_si256(accA, accB, 0x20),
                                               _mm256_permute2x128_si256(accA, accB, 0x31));
        __m256i t = _mm256_add_epi32(_mm256_add_epi32(older, round), _mm256_madd_epi16(x6, w6));
        t = _mm256_add_epi32(t, _mm256_madd_epi16(x7, w7));
        t = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
        t = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t rA = va[i], rB = vb[i];
        const __m256i res = _mm256_inserti128_si256(_mm256_set1_epi32(rA), _mm_set1_epi32(rB), 1);
        const __m256i out = _mm256_add_epi32(res, shiftRight<S>(t, count));
        _mm_storeu_si32(va + i, _mm256_castsi256_si128(out));
        _mm_storeu_si32(vb + i, _mm256_extracti128_si256(out, 1));
        const __m256i x16 = _mm256_packs_epi32(out, out);
        x6 = _mm256_alignr_epi8(x7, x6, 2);
        x7 = _mm256_alignr_epi8(x16, x7, 2);
        f6 = _mm256_alignr_epi8(f7, f6, 2);
        f7 = _mm256_alignr_epi8(fIn, f7, 2);
        storePairEntries(out, x16, avg, fIn, xaNew + i, xbNew + i, faNew + i, fbNew + i);
        sA = signOfResidual(rA);
        sB = signOfResidual(rB);
    }
    #pragma GCC unroll 8
    for (int k = 0; k < KM; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.w + 16 * k), wA[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(b.w + 16 * k), wB[k]);
    }
    st2(a.w + kNew, b.w + kNew, w6);
    st2(a.w + kNew + 8, b.w + kNew + 8, w7);
    a.avg = static_cast<uint32_t>(_mm256_extract_epi64(avg, 0));
    b.avg = static_cast<uint32_t>(_mm256_extract_epi64(avg, 2));
    a.sign = signOf(sA);
    b.sign = signOf(sB);
}

// Longer orders: the weights and the older inputs and deltas from memory; the newest 16 inputs
// and deltas, stored in the last steps, in registers as above. The decoder knows each step's
// adaptation direction in advance (the sign of the residual it reads), and the older entries of
// the next M steps' windows are already stored: so M steps share one pass over the older weights,
// each weight vector loaded and stored once for the M adaptations and dot products. Only the
// newest 16 entries wait for the output of the step before.
template <int M>
struct MemDecoder {
    NNChain &c;
    int32_t *const v;
    int16_t *const w, *const x, *const f;
    const int order, K;
    __m256i sign, xNew, fNew, wl;
    uint32_t avg;
    int16_t fNext;

    MemDecoder(NNChain &chain, int32_t *values)
        : c(chain), v(values), w(chain.w), x(chain.x), f(chain.f), order(chain.order), K(chain.order / 16),
          sign(_mm256_set1_epi16(static_cast<int16_t>(chain.sign))), xNew(ld(x + order - 16)),
          fNew(ld(f + order - 16)), wl(ld(w + order - 16)), avg(chain.avg), fNext(f[order]) {}
    void end() {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w + order - 16), wl);
        c.avg = avg;
        c.sign = signOf(sign);
    }

    // The residuals of steps i..i+M-1, the direction of each step (s[j]: of step i + j) and the
    // older entries' sums of each (acc[j]). Step i + j reads the older entries at i + j + 16k,
    // k < K - 1: the newest of them was stored at step i + j - 17 or before.
    APE_ALWAYS_INLINE void older(int i, int32_t (&res)[M], __m256i (&s)[M], __m256i (&acc)[M]) {
        #pragma GCC unroll 8
        for (int j = 0; j < M; ++j) {
            res[j] = v[i + j];
            s[j] = j == 0 ? sign : signOfResidual(res[j - 1]);
            acc[j] = _mm256_setzero_si256();
        }
        sign = signOfResidual(res[M - 1]);
        for (int k = 0; k < K - 1; ++k) {
            __m256i *const pw = reinterpret_cast<__m256i *>(w + 16 * k);
            __m256i wk = _mm256_loadu_si256(pw);
            #pragma GCC unroll 8
            for (int j = 0; j < M; ++j) {
                wk = _mm256_sub_epi16(wk, _mm256_sign_epi16(ld(f + i + j + 16 * k), s[j]));
                acc[j] = _mm256_add_epi32(acc[j], _mm256_madd_epi16(ld(x + i + j + 16 * k), wk));
            }
            _mm256_storeu_si256(pw, wk);
        }
    }
    // The newest entries' part of step i and its output.
    APE_ALWAYS_INLINE void newest(int i, __m256i acc, __m256i s, int32_t res, __m256i round, __m128i count) {
        wl = _mm256_sub_epi16(wl, _mm256_sign_epi16(_mm256_mullo_epi16(fNew, tailScale()), s));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(xNew, wl));
        const __m256i out = decodeOut<0>(acc, res, round, count);
        const int32_t o = _mm_cvtsi128_si32(_mm256_castsi256_si128(out));
        v[i] = o;
        xNew = shiftIn(xNew, _mm256_packs_epi32(out, out));
        fNew = shiftIn(fNew, _mm256_set1_epi16(fNext));
        fNext = nnStoreEntryDelta(o, avg, x + order + i, f + order + 1 + i);
    }
    // One step alone (the run's last ones).
    APE_ALWAYS_INLINE void step(int i, __m256i round, __m128i count) {
        const int32_t res = v[i];
        const __m256i s = sign;
        sign = signOfResidual(res);
        newest(i, adaptDotMem<0, false>(w, x + i, f + i, s, K - 1), s, res, round, count);
    }
};

constexpr int kDecodeSteps = 4;

// d's whole groups of M steps among the first n, alongside() before each step (another chain that
// shares the loop). Returns the steps done.
template <int M, class Alongside>
APE_ALWAYS_INLINE int runGroups(MemDecoder<M> &d, int n, __m256i round, __m128i count, const Alongside &alongside) {
    int i = 0;
    for (; i + M <= n; i += M) {
        int32_t res[M];
        __m256i s[M], acc[M];
        d.older(i, res, s, acc);
        #pragma GCC unroll 8
        for (int j = 0; j < M; ++j) {
            alongside();
            d.newest(i + j, acc[j], s[j], res[j], round, count);
        }
    }
    return i;
}

void decodeSingleMem(NNChain &a, int32_t *va, int n) {
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    MemDecoder<kDecodeSteps> d(a, va);
    for (int i = runGroups(d, n, round, count, []() APE_ALWAYS_INLINE_LAMBDA {}); i < n; ++i) d.step(i, round, count);
    d.end();
}

// Two channels of a longer order: each one's older entries for M steps, then the two chains of
// the newest entries in lock step.
void decodePairMem(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    const int r = 1 << (a.shift - 1);
    const __m256i round = _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    constexpr int M = kDecodeSteps;
    MemDecoder<M> da(a, va), db(b, vb);
    int i = 0;
    for (; i + M <= n; i += M) {
        int32_t resA[M], resB[M];
        __m256i sA[M], accA[M], sB[M], accB[M];
        da.older(i, resA, sA, accA);
        db.older(i, resB, sB, accB);
        #pragma GCC unroll 8
        for (int j = 0; j < M; ++j) {
            da.newest(i + j, accA[j], sA[j], resA[j], round, count);
            db.newest(i + j, accB[j], sB[j], resB[j], round, count);
        }
    }
    for (; i < n; ++i) {
        da.step(i, round, count);
        db.step(i, round, count);
    }
    da.end();
    db.end();
}

// One channel's filters of order 32 (undone first) and 256 (level 4000) in one loop: the order-32
// filter runs a group of steps ahead, so each group of the order-256 filter reads outputs that
// are already there, and the two serial chains share the loop as two channels do.
void decodeCascade32Then256(NNChain &a, NNChain &b, int32_t *v, int n) {
    constexpr int M = kDecodeSteps;
    DecodeWindow<2> da;
    loadWindow(da, a);
    const int ra = 1 << (a.shift - 1), rb = 1 << (b.shift - 1);
    const __m256i roundA = _mm256_setr_epi32(ra, 0, 0, 0, ra, 0, 0, 0), roundB = _mm256_setr_epi32(rb, 0, 0, 0, rb, 0, 0, 0);
    const __m128i countA = _mm_cvtsi32_si128(a.shift), countB = _mm_cvtsi32_si128(b.shift);
    __m256i sa = _mm256_set1_epi16(static_cast<int16_t>(a.sign));
    MemDecoder<M> db(b, v);
    int ia = 0;  // steps of the first filter done
    for (; ia < n && ia < M; ++ia) sa = stepDecode<2, 10>(da, sa, a, v, ia, roundA, countA);
    int i = runGroups(db, n, roundB, countB, [&]() APE_ALWAYS_INLINE_LAMBDA {
        if (ia < n) sa = stepDecode<2, 10>(da, sa, a, v, ia++, roundA, countA);
    });
    for (; ia < n; ++ia) sa = stepDecode<2, 10>(da, sa, a, v, ia, roundA, countA);
    for (; i < n; ++i) db.step(i, roundB, countB);
    for (int k = 0; k < 2; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.w + 16 * k), da.w[k]);
    a.avg = static_cast<uint32_t>(_mm256_extract_epi64(da.avg, 0));
    a.sign = signOf(sa);
    db.end();
}

}  // namespace

void nnChainDecodeCascadeAvx2(NNChain &first, NNChain &second, int32_t *v, int n) {
    if (first.order == 32 && first.shift == 10 && second.order == 256 && second.shift == 13)
        return decodeCascade32Then256(first, second, v, n);
    nnChainDecodeAvx2(first, v, n);
    nnChainDecodeAvx2(second, v, n);
}

void nnChainDecodeAvx2(NNChain &a, int32_t *va, int n) {
    if (a.order == 16 && a.shift == 11) return decodeSingleReg<1, 11>(a, va, n);
    if (a.order == 32 && a.shift == 10) return decodeSingleReg<2, 10>(a, va, n);
    if (a.order == 64 && a.shift == 11) return decodeSingleReg<4, 11>(a, va, n);
    if (a.order == 16) return decodeSingleReg<1, 0>(a, va, n);
    if (a.order == 32) return decodeSingleReg<2, 0>(a, va, n);
    if (a.order == 64) return decodeSingleReg<4, 0>(a, va, n);
    decodeSingleMem(a, va, n);
}

void nnChainDecodePairAvx2(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    if (a.order == 16 && a.shift == 11) return decodePairLanes<2, 11>(a, va, b, vb, n);
    if (a.order == 32 && a.shift == 10) return decodePairLanes<4, 10>(a, va, b, vb, n);
    if (a.order == 64 && a.shift == 11) return decodePairLanesMixed<3, 11>(a, va, b, vb, n);
    if (a.order == 16) return decodePairLanes<2, 0>(a, va, b, vb, n);
    if (a.order == 32) return decodePairLanes<4, 0>(a, va, b, vb, n);
    if (a.order == 64) return decodePairLanesMixed<3, 0>(a, va, b, vb, n);
    if (a.order == b.order && a.shift == b.shift) return decodePairMem(a, va, b, vb, n);
    nnChainDecodeAvx2(a, va, n);
    nnChainDecodeAvx2(b, vb, n);
}

}  // namespace APE
