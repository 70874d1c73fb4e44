// AVX-512 NN-filter kernels (F, BW, DQ, VL): the long orders (256 and up, multiples of 32) on
// 32 int16 lanes per vector. Shorter orders go to the AVX2 kernels, whose chain from one output
// to the next is shorter (the wider sums only lengthen it), and so do orders that are not a
// multiple of 32. Called only when the CPU reports AVX2 and AVX-512 F, BW, DQ and VL and the OS
// saves the ZMM state (kernel_set.cpp).
//
// AVX-512 has no vpsignw: the adaptation w -= sign * f multiplies f by the sign (-1, 0 or +1 in
// every int16 lane, vpmullw). Measured here against the masked form (f negated under the mask of
// sign > 0, then added under that of sign != 0): as fast on the long orders, faster where the
// weights stay in registers (GCC copied each weight vector around the merging masked add).
// The sums wrap modulo 2^32 and the weights in int16, as in every kernel: no saturating forms.

// GCC 12's AVX-512 headers fill the unused sources of some intrinsics with a value initialised
// from itself (their "undefined" vector); the warning about it points into the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "core/inline.h"
#include "core/nn_kernels.h"
#include "simd/nn_x86.h"

namespace APE {

namespace {

inline __m512i ld(const int16_t *p) { return _mm512_loadu_si512(p); }
inline void st(int16_t *p, __m512i v) { _mm512_storeu_si512(p, v); }
inline __m256i ld256(const int16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void st256(int16_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

inline uint32_t hsum(__m512i acc) {
    __m256i t = _mm256_add_epi32(_mm512_castsi512_si256(acc), _mm512_extracti64x4_epi64(acc, 1));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The direction of an adaptation: the sign (-1, 0 or +1) in every int16 lane.
using Sign = __m512i;
inline Sign signOf(int s) { return _mm512_set1_epi16(static_cast<int16_t>(s)); }
inline int signValue(Sign s) { return static_cast<int16_t>(_mm_extract_epi16(_mm512_castsi512_si128(s), 0)); }

// w - sign * f, wrapping in int16.
inline __m512i adapt(__m512i w, __m512i f, Sign s) { return _mm512_sub_epi16(w, _mm512_mullo_epi16(f, s)); }

// The newest 32 deltas scaled back to their age (kNNTailScale on the last eight: shifts 1, 2, 3).
inline __m512i tailShift() {
    return _mm512_set_epi16(3, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0);
}
inline __m512i scaleTail(__m512i f) { return _mm512_sllv_epi16(f, tailShift()); }

}  // namespace

uint32_t nnDotAvx512(const int16_t *x, const int16_t *w, int n) {
    __m512i acc0 = _mm512_setzero_si512(), acc1 = _mm512_setzero_si512();
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(ld(x + i), ld(w + i)));
        acc1 = _mm512_add_epi32(acc1, _mm512_madd_epi16(ld(x + i + 32), ld(w + i + 32)));
    }
    for (; i + 32 <= n; i += 32) acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(ld(x + i), ld(w + i)));
    uint32_t s = hsum(_mm512_add_epi32(acc0, acc1));
    for (; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

uint32_t nnDotAdaptAvx512(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    const Sign s = signOf(add ? -1 : 1);
    __m512i acc0 = _mm512_setzero_si512(), acc1 = _mm512_setzero_si512();
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i w0 = adapt(ld(w + i), ld(d + i), s), w1 = adapt(ld(w + i + 32), ld(d + i + 32), s);
        st(w + i, w0);
        st(w + i + 32, w1);
        acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(ld(x + i), w0));
        acc1 = _mm512_add_epi32(acc1, _mm512_madd_epi16(ld(x + i + 32), w1));
    }
    for (; i + 32 <= n; i += 32) {
        const __m512i w0 = adapt(ld(w + i), ld(d + i), s);
        st(w + i, w0);
        acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(ld(x + i), w0));
    }
    uint32_t sum = hsum(_mm512_add_epi32(acc0, acc1));
    for (; i < n; ++i) {
        w[i] = static_cast<int16_t>(static_cast<uint16_t>(add ? w[i] + d[i] : w[i] - d[i]));
        sum += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    }
    return sum;
}

// ---------------------------------------------------------------------------------------------
// The encoder's block runs, as the AVX2 ones: the window entries stored some steps ahead, the
// sum spread to every lane so that the output and its sign never leave the vector unit.

namespace {

constexpr int kAhead = 16;

inline void storeEntries(NNChain &c, uint32_t &avg, const int32_t *v, int i, int j, int n) {
    for (j = j < n ? j : n; i < j; ++i) nnStoreEntry(v[i], avg, c.x + c.order + i, c.f + c.order + 1 + i);
}

// The sum of the 16 int32 lanes of t in every lane.
inline __m512i spreadSum(__m512i t) {
    t = _mm512_add_epi32(t, _mm512_shuffle_i64x2(t, t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm512_add_epi32(t, _mm512_shuffle_i64x2(t, t, _MM_SHUFFLE(2, 3, 0, 1)));
    t = _mm512_add_epi32(t, _mm512_shuffle_epi32(t, _MM_PERM_BADC));
    return _mm512_add_epi32(t, _mm512_shuffle_epi32(t, _MM_PERM_CDAB));
}

template <int S>
inline __m512i shiftRight(__m512i v, __m128i) {
    return _mm512_srai_epi32(v, S);
}
template <>
inline __m512i shiftRight<0>(__m512i v, __m128i count) {
    return _mm512_sra_epi32(v, count);
}

// The output v - (sum >> shift) of a step (acc holds the rounding term in one lane), stored to
// *v; returns its sign (packssdw keeps sign and zero, then clamped to -1..1).
template <int S>
APE_ALWAYS_INLINE Sign finishStep(__m512i acc, int32_t *v, __m128i count) {
    const __m512i out = _mm512_sub_epi32(_mm512_set1_epi32(*v), shiftRight<S>(spreadSum(acc), count));
    *v = _mm_cvtsi128_si32(_mm512_castsi512_si128(out));
    const __m512i o16 = _mm512_packs_epi32(out, out);
    return _mm512_max_epi16(_mm512_min_epi16(o16, _mm512_set1_epi16(1)), _mm512_set1_epi16(-1));
}

// The adaptation and the dot product of one step, K vectors of weights in registers (order 256).
template <int K>
APE_ALWAYS_INLINE __m512i adaptDotReg(__m512i (&w)[K], const int16_t *x, const int16_t *f, Sign s, __m512i round) {
    __m512i p[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        __m512i a = ld(f + 32 * k);
        if (k == K - 1) a = scaleTail(a);
        w[k] = adapt(w[k], a, s);
        p[k] = _mm512_madd_epi16(ld(x + 32 * k), w[k]);
    }
    p[0] = _mm512_add_epi32(p[0], round);
    #pragma GCC unroll 16
    for (int step = 1; step < K; step *= 2) {
        #pragma GCC unroll 16
        for (int k = 0; k + step < K; k += 2 * step) p[k] = _mm512_add_epi32(p[k], p[k + step]);
    }
    return p[0];
}

// The part of a step over weight vectors k..K-1 in memory: adapted, stored back, and their
// products added to the four sums.
APE_ALWAYS_INLINE void adaptDotMemFrom(int k, int K, int16_t *w, const int16_t *x, const int16_t *f, Sign s,
                                       __m512i (&acc)[4]) {
    #pragma GCC unroll 4
    for (; k + 4 < K; k += 4) {
        int16_t *const pw = w + 32 * k;
        const __m512i w0 = adapt(ld(pw), ld(f + 32 * k), s), w1 = adapt(ld(pw + 32), ld(f + 32 * k + 32), s);
        const __m512i w2 = adapt(ld(pw + 64), ld(f + 32 * k + 64), s), w3 = adapt(ld(pw + 96), ld(f + 32 * k + 96), s);
        st(pw, w0);
        st(pw + 32, w1);
        st(pw + 64, w2);
        st(pw + 96, w3);
        acc[0] = _mm512_add_epi32(acc[0], _mm512_madd_epi16(ld(x + 32 * k), w0));
        acc[1] = _mm512_add_epi32(acc[1], _mm512_madd_epi16(ld(x + 32 * k + 32), w1));
        acc[2] = _mm512_add_epi32(acc[2], _mm512_madd_epi16(ld(x + 32 * k + 64), w2));
        acc[3] = _mm512_add_epi32(acc[3], _mm512_madd_epi16(ld(x + 32 * k + 96), w3));
    }
    for (; k < K; ++k) {
        __m512i a = ld(f + 32 * k);
        if (k == K - 1) a = scaleTail(a);
        const __m512i w0 = adapt(ld(w + 32 * k), a, s);
        st(w + 32 * k, w0);
        acc[1] = _mm512_add_epi32(acc[1], _mm512_madd_epi16(ld(x + 32 * k), w0));
    }
}

inline __m512i sumOf(const __m512i (&acc)[4]) {
    return _mm512_add_epi32(_mm512_add_epi32(acc[0], acc[1]), _mm512_add_epi32(acc[2], acc[3]));
}

// The weights of a chain through an encoder's run, and one step's adaptation and dot product
// with them: all K vectors in registers (order 256).
template <int K>
struct RegWeights {
    __m512i r[K];
    int16_t *const w;
    explicit RegWeights(const NNChain &c) : w(c.w) {
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k) r[k] = ld(w + 32 * k);
    }
    static int order(const NNChain &) { return 32 * K; }
    APE_ALWAYS_INLINE __m512i step(const int16_t *x, const int16_t *f, Sign s, __m512i round) {
        return adaptDotReg<K>(r, x, f, s, round);
    }
    void end() {
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k) st(w + 32 * k, r[k]);
    }
};

// All in memory: any number of vectors (KC if fixed, else the chain's).
template <int KC>
struct MemWeights {
    int16_t *const w;
    const int K;
    explicit MemWeights(const NNChain &c) : w(c.w), K(KC ? KC : c.order / 32) {}
    static int order(const NNChain &c) { return c.order; }
    APE_ALWAYS_INLINE __m512i step(const int16_t *x, const int16_t *f, Sign s, __m512i round) {
        __m512i acc[4] = {round, _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
        adaptDotMemFrom(0, K, w, x, f, s, acc);
        return sumOf(acc);
    }
    void end() {}
};

// The first R of the K vectors in registers, the others in memory: two channels of order 1280
// keep 10 vectors each (fewer loads and stores, a few per cent faster; one channel gains nothing
// from it).
template <int K, int R>
struct MixedWeights {
    static_assert(R > 0 && R < K, "the newest vector in memory");
    __m512i r[R];
    int16_t *const w;
    explicit MixedWeights(const NNChain &c) : w(c.w) {
        #pragma GCC unroll 32
        for (int k = 0; k < R; ++k) r[k] = ld(w + 32 * k);
    }
    static int order(const NNChain &) { return 32 * K; }
    APE_ALWAYS_INLINE __m512i step(const int16_t *x, const int16_t *f, Sign s, __m512i round) {
        __m512i acc[4] = {round, _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
        #pragma GCC unroll 32
        for (int k = 0; k < R; ++k) {
            r[k] = adapt(r[k], ld(f + 32 * k), s);
            acc[k % 4] = _mm512_add_epi32(acc[k % 4], _mm512_madd_epi16(ld(x + 32 * k), r[k]));
        }
        adaptDotMemFrom(R, K, w, x, f, s, acc);
        return sumOf(acc);
    }
    void end() {
        #pragma GCC unroll 32
        for (int k = 0; k < R; ++k) st(w + 32 * k, r[k]);
    }
};

inline __m512i roundVector(int shift) { return _mm512_castsi128_si512(_mm_cvtsi32_si128(1 << (shift - 1))); }

// Two channels' runs in lock step, each with its weights W. The pointers are copied: the vector
// stores of the weights may alias anything.
template <class W, int S>
void pairRun(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    W wa(a), wb(b);
    const __m512i round = roundVector(a.shift);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    Sign sa = signOf(a.sign), sb = signOf(b.sign);
    uint32_t avga = a.avg, avgb = b.avg;
    storeEntries(a, avga, va, 0, kAhead, n);
    storeEntries(b, avgb, vb, 0, kAhead, n);
    int16_t *const xa = a.x, *const xb = b.x, *const fa = a.f, *const fb = b.f;
    const int order = W::order(a);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            nnStoreEntry(va[i + kAhead], avga, xa + order + kAhead + i, fa + order + 1 + kAhead + i);
            nnStoreEntry(vb[i + kAhead], avgb, xb + order + kAhead + i, fb + order + 1 + kAhead + i);
        }
        const __m512i acca = wa.step(xa + i, fa + i, sa, round);
        const __m512i accb = wb.step(xb + i, fb + i, sb, round);
        sa = finishStep<S>(acca, va + i, count);
        sb = finishStep<S>(accb, vb + i, count);
    }
    a.avg = avga;
    b.avg = avgb;
    wa.end();
    wb.end();
    a.sign = signValue(sa);
    b.sign = signValue(sb);
}

template <class W, int S>
void singleRun(NNChain &a, int32_t *va, int n) {
    W wa(a);
    const __m512i round = roundVector(a.shift);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    Sign sa = signOf(a.sign);
    uint32_t avga = a.avg;
    storeEntries(a, avga, va, 0, kAhead, n);
    int16_t *const xa = a.x, *const fa = a.f;
    const int order = W::order(a);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) nnStoreEntry(va[i + kAhead], avga, xa + order + kAhead + i, fa + order + 1 + kAhead + i);
        sa = finishStep<S>(wa.step(xa + i, fa + i, sa, round), va + i, count);
    }
    a.avg = avga;
    wa.end();
    a.sign = signValue(sa);
}

// The orders this file takes; the others go to the AVX2 kernels.
inline bool wide(int order) { return order >= 256 && order % 32 == 0; }

}  // namespace

void nnChainPairAvx512(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    if (!wide(a.order)) return nnChainPairAvx2(a, va, b, vb, n);
    if (a.order == 256 && a.shift == 13) return pairRun<RegWeights<8>, 13>(a, va, b, vb, n);
    if (a.order == 256) return pairRun<RegWeights<8>, 0>(a, va, b, vb, n);
    if (a.order == 1280 && a.shift == 15) return pairRun<MixedWeights<40, 10>, 15>(a, va, b, vb, n);
    pairRun<MemWeights<0>, 0>(a, va, b, vb, n);
}

void nnChainAvx512(NNChain &a, int32_t *va, int n) {
    if (!wide(a.order)) return nnChainAvx2(a, va, n);
    if (a.order == 256 && a.shift == 13) return singleRun<RegWeights<8>, 13>(a, va, n);
    if (a.order == 256) return singleRun<RegWeights<8>, 0>(a, va, n);
    if (a.order == 1280 && a.shift == 15) return singleRun<MemWeights<40>, 15>(a, va, n);
    singleRun<MemWeights<0>, 0>(a, va, n);
}

// ---------------------------------------------------------------------------------------------
// The decoder's block runs, as the AVX2 ones for the long orders: the newest 16 inputs and
// deltas in registers (ymm), moved on by one lane per step; the older entries from memory, M
// steps sharing one pass over their weights (the directions are the residuals' signs, known in
// advance, and the older entries of the next M steps already stored). The older weights are
// order/32 - 1 vectors of 32 from the start (on the weights' 64-byte boundary) and one of 16.

namespace {

inline __m256i tailScale256() { return _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 8); }

// v shifted down by one int16 lane across both halves, lane 15 taken from lane 0 of in.
inline __m256i shiftIn(__m256i v, __m256i in) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, in, 0x21), v, 2);
}

inline int signOfResidual(int32_t r) { return (r > 0) - (r < 0); }

// The sum of the 8 int32 lanes of acc plus round (r in lanes 0 and 4), in every lane.
inline __m256i spreadSum256(__m256i acc, __m256i round) {
    __m256i t = _mm256_add_epi32(_mm256_add_epi32(acc, round), _mm256_permute4x64_epi64(acc, 0x4E));
    t = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
}

inline __m256i fold(__m512i acc) { return _mm256_add_epi32(_mm512_castsi512_si256(acc), _mm512_extracti64x4_epi64(acc, 1)); }

template <int M>
struct MemDecoder {
    NNChain &c;
    int32_t *const v;
    int16_t *const w, *const x, *const f;
    const int order, K;  // K: the older vectors of 32
    int sign;  // the direction of the next step: the sign of the residual before
    __m256i xNew, fNew, wl;
    uint32_t avg;
    int16_t fNext;

    MemDecoder(NNChain &chain, int32_t *values)
        : c(chain), v(values), w(chain.w), x(chain.x), f(chain.f), order(chain.order), K(chain.order / 32 - 1),
          sign(chain.sign), xNew(ld256(x + order - 16)), fNew(ld256(f + order - 16)), wl(ld256(w + order - 16)),
          avg(chain.avg), fNext(f[order]) {}
    void end() {
        st256(w + order - 16, wl);
        c.avg = avg;
        c.sign = sign;
    }

    // The residuals of steps i..i+M-1 and the older entries' sums of each (acc[j]), with the
    // direction of each (s[j], the sign of the residual before). Step i + j reads the older
    // entries up to i + j + order - 17, stored at step i + j - 17 or before.
    APE_ALWAYS_INLINE void older(int i, int32_t (&res)[M], __m256i (&s)[M], __m256i (&acc)[M]) {
        Sign m[M];
        __m512i a[M];
        #pragma GCC unroll 16
        for (int j = 0; j < M; ++j) {
            res[j] = v[i + j];
            m[j] = signOf(j == 0 ? sign : signOfResidual(res[j - 1]));
            s[j] = _mm512_castsi512_si256(m[j]);
            a[j] = _mm512_setzero_si512();
        }
        sign = signOfResidual(res[M - 1]);
        for (int k = 0; k < K; ++k) {
            int16_t *const pw = w + 32 * k;
            __m512i wk = ld(pw);
            #pragma GCC unroll 16
            for (int j = 0; j < M; ++j) {
                wk = adapt(wk, ld(f + i + j + 32 * k), m[j]);
                a[j] = _mm512_add_epi32(a[j], _mm512_madd_epi16(ld(x + i + j + 32 * k), wk));
            }
            st(pw, wk);
        }
        int16_t *const pm = w + order - 32;
        __m256i wm = ld256(pm);
        #pragma GCC unroll 16
        for (int j = 0; j < M; ++j) {
            wm = _mm256_sub_epi16(wm, _mm256_sign_epi16(ld256(f + i + j + order - 32), s[j]));
            acc[j] = _mm256_add_epi32(fold(a[j]), _mm256_madd_epi16(ld256(x + i + j + order - 32), wm));
        }
        st256(pm, wm);
    }
    // The newest entries' part of step i and its output.
    template <int S>
    APE_ALWAYS_INLINE void newest(int i, __m256i acc, __m256i s, int32_t res, __m256i round, __m128i count) {
        wl = _mm256_sub_epi16(wl, _mm256_sign_epi16(_mm256_mullo_epi16(fNew, tailScale256()), s));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(xNew, wl));
        const __m256i t = spreadSum256(acc, round);
        const __m256i out = _mm256_add_epi32(_mm256_set1_epi32(res), S ? _mm256_srai_epi32(t, S) : _mm256_sra_epi32(t, count));
        const int32_t o = _mm_cvtsi128_si32(_mm256_castsi256_si128(out));
        v[i] = o;
        xNew = shiftIn(xNew, _mm256_packs_epi32(out, out));
        fNew = shiftIn(fNew, _mm256_set1_epi16(fNext));
        fNext = nnStoreEntryDelta(o, avg, x + order + i, f + order + 1 + i);
    }
    // One step alone (the run's last ones).
    template <int S>
    APE_ALWAYS_INLINE void step(int i, __m256i round, __m128i count) {
        const int32_t res = v[i];
        const __m256i s = _mm256_set1_epi16(static_cast<int16_t>(sign));
        const Sign m = signOf(sign);
        sign = signOfResidual(res);
        __m512i a = _mm512_setzero_si512();
        for (int k = 0; k < K; ++k) {
            int16_t *const pw = w + 32 * k;
            const __m512i wk = adapt(ld(pw), ld(f + i + 32 * k), m);
            st(pw, wk);
            a = _mm512_add_epi32(a, _mm512_madd_epi16(ld(x + i + 32 * k), wk));
        }
        int16_t *const pm = w + order - 32;
        const __m256i wm = _mm256_sub_epi16(ld256(pm), _mm256_sign_epi16(ld256(f + i + order - 32), s));
        st256(pm, wm);
        newest<S>(i, _mm256_add_epi32(fold(a), _mm256_madd_epi16(ld256(x + i + order - 32), wm)), s, res, round, count);
    }
};

// Steps per pass over the older weights: four for two channels (each channel's chain of newest
// entries fills the other's waits), two for one (measured on orders 256 to 2048).
constexpr int kDecodeSteps = 4, kDecodeStepsSingle = 2;

inline __m256i roundVector256(int shift) {
    const int r = 1 << (shift - 1);
    return _mm256_setr_epi32(r, 0, 0, 0, r, 0, 0, 0);
}

template <int S>
void decodeSingleMem(NNChain &a, int32_t *va, int n) {
    const __m256i round = roundVector256(a.shift);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    constexpr int M = kDecodeStepsSingle;
    MemDecoder<M> d(a, va);
    int i = 0;
    for (; i + M <= n; i += M) {
        int32_t res[M];
        __m256i s[M], acc[M];
        d.older(i, res, s, acc);
        #pragma GCC unroll 16
        for (int j = 0; j < M; ++j) d.template newest<S>(i + j, acc[j], s[j], res[j], round, count);
    }
    for (; i < n; ++i) d.template step<S>(i, round, count);
    d.end();
}

// Two channels: each one's older entries for M steps, then the two chains of the newest entries
// in lock step.
template <int S>
void decodePairMem(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    const __m256i round = roundVector256(a.shift);
    const __m128i count = _mm_cvtsi32_si128(a.shift);
    constexpr int M = kDecodeSteps;
    MemDecoder<M> da(a, va), db(b, vb);
    int i = 0;
    for (; i + M <= n; i += M) {
        int32_t resA[M], resB[M];
        __m256i sA[M], accA[M], sB[M], accB[M];
        da.older(i, resA, sA, accA);
        db.older(i, resB, sB, accB);
        #pragma GCC unroll 16
        for (int j = 0; j < M; ++j) {
            da.template newest<S>(i + j, accA[j], sA[j], resA[j], round, count);
            db.template newest<S>(i + j, accB[j], sB[j], resB[j], round, count);
        }
    }
    for (; i < n; ++i) {
        da.template step<S>(i, round, count);
        db.template step<S>(i, round, count);
    }
    da.end();
    db.end();
}

}  // namespace

void nnChainDecodeAvx512(NNChain &a, int32_t *va, int n) {
    if (!wide(a.order)) return nnChainDecodeAvx2(a, va, n);
    if (a.order == 256 && a.shift == 13) return decodeSingleMem<13>(a, va, n);
    if (a.order == 1280 && a.shift == 15) return decodeSingleMem<15>(a, va, n);
    decodeSingleMem<0>(a, va, n);
}

void nnChainDecodePairAvx512(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    if (!wide(a.order) || a.order != b.order || a.shift != b.shift) return nnChainDecodePairAvx2(a, va, b, vb, n);
    if (a.order == 256 && a.shift == 13) return decodePairMem<13>(a, va, b, vb, n);
    if (a.order == 1280 && a.shift == 15) return decodePairMem<15>(a, va, b, vb, n);
    decodePairMem<0>(a, va, b, vb, n);
}

void nnChainDecodeCascadeAvx512(NNChain &first, NNChain &second, int32_t *v, int n) {
    // level 4000's pair of orders: the AVX2 loop that runs both chains at once
    if (first.order == 32 && first.shift == 10 && second.order == 256 && second.shift == 13)
        return nnChainDecodeCascadeAvx2(first, second, v, n);
    nnChainDecodeAvx512(first, v, n);
    nnChainDecodeAvx512(second, v, n);
}

}  // namespace APE
