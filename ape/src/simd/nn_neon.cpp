// NEON NN-filter kernels for 32- and 64-bit ARM: vmlal_s16 multiply-accumulate into int32 lanes
// (each lane wraps like the scalar sum), the adaptation fused into the same pass, plain 16-byte
// loads and stores, 32 taps per iteration, scalar tails. On 32-bit ARM they are called only where
// the CPU has NEON (kernel_set.cpp); AArch64 always has it. The two widths differ only in a few
// helpers (the widening multiply of the high halves, the sum across lanes, the saturation).
#if !defined(__aarch64__)
#include <arm_acle.h>
#endif
#include <arm_neon.h>

#include "core/inline.h"
#include "core/nn_kernels.h"
#include "simd/nn_arm.h"

namespace APE {

namespace {

#if defined(__aarch64__)
inline uint32_t hsum(int32x4_t acc) { return static_cast<uint32_t>(vaddvq_s32(acc)); }

// a += low halves, b += high halves (smlal2 reads the high halves in place)
inline void mac(int32x4_t &a, int32x4_t &b, int16x8_t x, int16x8_t w) {
    a = vmlal_s16(a, vget_low_s16(x), vget_low_s16(w));
    b = vmlal_high_s16(b, x, w);
}
inline int32x4_t macHigh(int32x4_t a, int16x8_t x, int16x8_t w) { return vmlal_high_s16(a, x, w); }
inline int32x4_t mulHigh(int16x8_t x, int16x8_t w) { return vmull_high_s16(x, w); }
#else
inline uint32_t hsum(int32x4_t acc) {
    const int32x2_t half = vadd_s32(vget_low_s32(acc), vget_high_s32(acc));
    return static_cast<uint32_t>(vget_lane_s32(vpadd_s32(half, half), 0));
}

inline void mac(int32x4_t &a, int32x4_t &b, int16x8_t x, int16x8_t w) {
    a = vmlal_s16(a, vget_low_s16(x), vget_low_s16(w));
    b = vmlal_s16(b, vget_high_s16(x), vget_high_s16(w));
}
inline int32x4_t macHigh(int32x4_t a, int16x8_t x, int16x8_t w) {
    return vmlal_s16(a, vget_high_s16(x), vget_high_s16(w));
}
inline int32x4_t mulHigh(int16x8_t x, int16x8_t w) { return vmull_s16(vget_high_s16(x), vget_high_s16(w)); }
#endif
inline uint32_t hsum(int32x4_t a, int32x4_t b) { return hsum(vaddq_s32(a, b)); }
inline int32x4_t macLow(int32x4_t a, int16x8_t x, int16x8_t w) {
    return vmlal_s16(a, vget_low_s16(x), vget_low_s16(w));
}
inline int32x4_t mulLow(int16x8_t x, int16x8_t w) { return vmull_s16(vget_low_s16(x), vget_low_s16(w)); }

inline int16x8_t adaptV(int16x8_t w, int16x8_t d, bool add) { return add ? vaddq_s16(w, d) : vsubq_s16(w, d); }

// The adaptation's direction is a template argument: the caller picks the loop once per call.
template <bool Add>
inline uint32_t dotAdapt(const int16_t *__restrict x, int16_t *__restrict w, const int16_t *__restrict d, int n) {
    int32x4_t a0 = vdupq_n_s32(0), a1 = vdupq_n_s32(0), a2 = vdupq_n_s32(0), a3 = vdupq_n_s32(0);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const int16x8_t w0 = adaptV(vld1q_s16(w + i), vld1q_s16(d + i), Add);
        const int16x8_t w1 = adaptV(vld1q_s16(w + i + 8), vld1q_s16(d + i + 8), Add);
        const int16x8_t w2 = adaptV(vld1q_s16(w + i + 16), vld1q_s16(d + i + 16), Add);
        const int16x8_t w3 = adaptV(vld1q_s16(w + i + 24), vld1q_s16(d + i + 24), Add);
        vst1q_s16(w + i, w0);
        vst1q_s16(w + i + 8, w1);
        vst1q_s16(w + i + 16, w2);
        vst1q_s16(w + i + 24, w3);
        mac(a0, a1, vld1q_s16(x + i), w0);
        mac(a2, a3, vld1q_s16(x + i + 8), w1);
        mac(a0, a1, vld1q_s16(x + i + 16), w2);
        mac(a2, a3, vld1q_s16(x + i + 24), w3);
    }
    for (; i + 8 <= n; i += 8) {
        const int16x8_t w0 = adaptV(vld1q_s16(w + i), vld1q_s16(d + i), Add);
        vst1q_s16(w + i, w0);
        mac(a0, a1, vld1q_s16(x + i), w0);
    }
    uint32_t s = hsum(vaddq_s32(a0, a2), vaddq_s32(a1, a3));
    for (; i < n; ++i) {
        w[i] = static_cast<int16_t>(static_cast<uint16_t>(Add ? w[i] + d[i] : w[i] - d[i]));
        s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    }
    return s;
}

}  // namespace

uint32_t nnDotNeon(const int16_t *x, const int16_t *w, int n) {
    int32x4_t a0 = vdupq_n_s32(0), a1 = vdupq_n_s32(0), a2 = vdupq_n_s32(0), a3 = vdupq_n_s32(0);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        mac(a0, a1, vld1q_s16(x + i), vld1q_s16(w + i));
        mac(a2, a3, vld1q_s16(x + i + 8), vld1q_s16(w + i + 8));
    }
    for (; i + 8 <= n; i += 8) mac(a0, a1, vld1q_s16(x + i), vld1q_s16(w + i));
    uint32_t s = hsum(vaddq_s32(a0, a2), vaddq_s32(a1, a3));
    for (; i < n; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
    return s;
}

uint32_t nnDotAdaptNeon(const int16_t *x, int16_t *w, const int16_t *d, int n, bool add) {
    return add ? dotAdapt<true>(x, w, d, n) : dotAdapt<false>(x, w, d, n);
}

// ---------------------------------------------------------------------------------------------
// Block runs (NNChain). One step: w -= sign * f (vmls with the sign spread over the lanes; the
// newest eight lanes with the sign times their age scale), the dot product, and the rounded
// output with its sign in core registers. Orders up to 32 keep their weights in registers for
// the whole block (and two channels run in lock step); longer ones load and store them in each
// step, 16 taps per iteration.

namespace {

// The window entries of the inputs are stored this many steps ahead of their first use.
constexpr int kAhead = 16;

inline void storeEntries(NNChain &c, uint32_t &avg, const int32_t *v, int i, int j, int n) {
    for (j = j < n ? j : n; i < j; ++i) nnStoreEntry(v[i], avg, c.x + c.order + i, c.f + c.order + 1 + i);
}

#if defined(__aarch64__)
// AArch64: the entries of a block of steps at once, kAhead inputs ahead of the steps. The window
// entries of v[i] for i in [from, to) (nnStoreEntry each, in order) at x[i] and f[i]: the running
// average in core registers, one input after the other; the saturation, the delta levels (the
// 32-bit form of nnDeltaLevel, the same levels) and their signs four lanes at a time.
inline void storeEntriesNeon(int16_t *x, int16_t *f, const int32_t *v, int from, int to, uint32_t &avg) {
    int i = from;
    uint32_t a = avg;
    const uint32x4_t limit = vdupq_n_u32(0x55555555u);
    for (; i + 4 <= to; i += 4) {
        const int32x4_t vv = vld1q_s32(v + i);
        const uint32x4_t m = vreinterpretq_u32_s32(vabsq_s32(vv));  // |INT32_MIN| wraps to 2^31
        uint32_t av[4];  // the average before each input
        #pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            av[k] = a;
            a = nnAverageStep(nnMagnitude(v[i + k]), a);
        }
        const uint32x4_t A = vld1q_u32(av);
        // floor(A / 3) as the high word of A * 0xAAAAAAAB shifted by one more
        const uint32x4_t third =
            vshrq_n_u32(vuzp2q_u32(vreinterpretq_u32_u64(vmull_n_u32(vget_low_u32(A), 0xAAAAAAABu)),
                                   vreinterpretq_u32_u64(vmull_high_n_u32(A, 0xAAAAAAABu))),
                        1);
        const uint32x4_t nz = vtstq_u32(m, m);
        const uint32x4_t c1 = vcgtq_u32(m, vaddq_u32(A, third));
        const uint32x4_t c2 = vandq_u32(vcleq_u32(A, limit), vcgtq_u32(m, vmulq_n_u32(A, 3)));
        // the masks are -1 where true: their sum is -level; the delta is -level for v >= 0
        const int32x4_t negLevel = vaddq_s32(vaddq_s32(vreinterpretq_s32_u32(nz), vreinterpretq_s32_u32(c1)),
                                             vshlq_n_s32(vreinterpretq_s32_u32(c2), 1));
        const int32x4_t delta = vbslq_s32(vcltzq_s32(vv), vnegq_s32(negLevel), negLevel);
        vst1_s16(f + i, vmovn_s32(delta));
        vst1_s16(x + i, vqmovn_s32(vv));
    }
    for (; i < to; ++i) nnStoreEntry(v[i], a, x + i, f + i);
    avg = a;
}

// The end of the block of steps from b (at most kAhead steps).
inline int blockEnd(int b, int n) { return b + kAhead < n ? b + kAhead : n; }
#endif

inline int16x8_t tailScale() {
    static const int16_t t[8] = {kNNTailScale[0], kNNTailScale[1], kNNTailScale[2], kNNTailScale[3],
                                 kNNTailScale[4], kNNTailScale[5], kNNTailScale[6], kNNTailScale[7]};
    return vld1q_s16(t);
}

// out = v - ((sum + round) >> shift), wrapping; stores it and returns its sign.
template <int S>
inline int finish(uint32_t sum, int32_t *v, uint32_t round, int shift) {
    const int sh = S ? S : shift;
    const int32_t out = static_cast<int32_t>(static_cast<uint32_t>(*v) -
                                             static_cast<uint32_t>(static_cast<int32_t>(sum + round) >> sh));
    *v = out;
    return (out > 0) - (out < 0);
}

#if defined(__aarch64__)
// Q vectors from p: four (or two) in one instruction.
template <int Q>
APE_ALWAYS_INLINE void loadVectors(int16x8_t (&v)[Q], const int16_t *p) {
    if constexpr (Q % 4 == 0) {
        #pragma GCC unroll 8
        for (int k = 0; k < Q; k += 4) {
            const int16x8x4_t t = vld1q_s16_x4(p + 8 * k);
            v[k] = t.val[0], v[k + 1] = t.val[1], v[k + 2] = t.val[2], v[k + 3] = t.val[3];
        }
    } else {
        static_assert(Q == 2, "two or a multiple of four vectors");
        const int16x8x2_t t = vld1q_s16_x2(p);
        v[0] = t.val[0], v[1] = t.val[1];
    }
}
#endif

// One step's adaptation of Q vectors of 8 weights in registers and their products with the
// inputs, as four partial sums: mls(w, d) takes the direction times the deltas d off the first
// Q - 1 vectors, the last takes tailDir (the direction times the tail's scale) times its deltas.
template <int Q, class Mls>
APE_ALWAYS_INLINE int32x4_t adaptDotSums(int16x8_t (&w)[Q], const int16_t *x, const int16_t *f, int16x8_t tailDir,
                                         Mls mls) {
#if defined(__aarch64__)
    // AArch64, up to 32 weights: the inputs and deltas four (two) vectors an instruction (with
    // 64 weights of two channels in registers as well, the vectors loaded at once would spill)
    if constexpr (Q <= 4) {
        int16x8_t fv[Q], xv[Q];
        loadVectors<Q>(fv, f);
        loadVectors<Q>(xv, x);
        #pragma GCC unroll 8
        for (int k = 0; k < Q - 1; ++k) w[k] = mls(w[k], fv[k]);
        w[Q - 1] = vmlsq_s16(w[Q - 1], fv[Q - 1], tailDir);
        int32x4_t a0 = mulLow(xv[0], w[0]);
        int32x4_t a1 = mulHigh(xv[0], w[0]);
        #pragma GCC unroll 8
        for (int k = 1; k < Q; ++k) mac(a0, a1, xv[k], w[k]);
        return vaddq_s32(a0, a1);
    }
#endif
    #pragma GCC unroll 8
    for (int k = 0; k < Q - 1; ++k) w[k] = mls(w[k], vld1q_s16(f + 8 * k));
    w[Q - 1] = vmlsq_s16(w[Q - 1], vld1q_s16(f + 8 * (Q - 1)), tailDir);
    const int16x8_t x0 = vld1q_s16(x);
    int32x4_t a0 = mulLow(x0, w[0]);
    int32x4_t a1 = mulHigh(x0, w[0]);
    #pragma GCC unroll 8
    for (int k = 1; k < Q; ++k) mac(a0, a1, vld1q_s16(x + 8 * k), w[k]);
    return vaddq_s32(a0, a1);
}

// The step with the direction sign (-1, 0 or 1), its dot product.
template <int Q>
inline uint32_t adaptDotReg(int16x8_t (&w)[Q], int sign, const int16_t *x, const int16_t *f, int16x8_t tail) {
    const int16x8_t s = vdupq_n_s16(static_cast<int16_t>(sign));
    const auto mls = [s](int16x8_t v, int16x8_t d) APE_ALWAYS_INLINE_LAMBDA { return vmlsq_s16(v, d, s); };
    return hsum(adaptDotSums<Q>(w, x, f, vmulq_s16(s, tail), mls));
}

template <int Q, int S>
void singleReg(NNChain &a, int32_t *va, int n) {
    int16x8_t w[Q];
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) w[k] = vld1q_s16(a.w + 8 * k);
    const int16x8_t tail = tailScale();
    const uint32_t round = 1u << (a.shift - 1);
    const int shift = a.shift;
    int sign = a.sign;
    uint32_t avg = a.avg;
    int16_t *const x = a.x, *const f = a.f;
#if defined(__aarch64__)
    storeEntriesNeon(x + Q * 8, f + Q * 8 + 1, va, 0, blockEnd(0, n), avg);
    for (int b = 0; b < n; b += kAhead) {
        const int e = blockEnd(b, n);
        storeEntriesNeon(x + Q * 8, f + Q * 8 + 1, va, e, blockEnd(e, n), avg);
        for (int i = b; i < e; ++i) sign = finish<S>(adaptDotReg<Q>(w, sign, x + i, f + i, tail), va + i, round, shift);
    }
#else
    storeEntries(a, avg, va, 0, kAhead, n);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) nnStoreEntry(va[i + kAhead], avg, x + Q * 8 + kAhead + i, f + Q * 8 + 1 + kAhead + i);
        sign = finish<S>(adaptDotReg<Q>(w, sign, x + i, f + i, tail), va + i, round, shift);
    }
#endif
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) vst1q_s16(a.w + 8 * k, w[k]);
    a.avg = avg;
    a.sign = sign;
}

template <int Q, int S>
void pairReg(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    int16x8_t wa[Q], wb[Q];
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) {
        wa[k] = vld1q_s16(a.w + 8 * k);
        wb[k] = vld1q_s16(b.w + 8 * k);
    }
    const int16x8_t tail = tailScale();
    const uint32_t round = 1u << (a.shift - 1);
    const int shift = a.shift;
    int sa = a.sign, sb = b.sign;
    uint32_t avga = a.avg, avgb = b.avg;
    int16_t *const xa = a.x, *const fa = a.f, *const xb = b.x, *const fb = b.f;
#if defined(__aarch64__)
    storeEntriesNeon(xa + Q * 8, fa + Q * 8 + 1, va, 0, blockEnd(0, n), avga);
    storeEntriesNeon(xb + Q * 8, fb + Q * 8 + 1, vb, 0, blockEnd(0, n), avgb);
    for (int k = 0; k < n; k += kAhead) {
        const int e = blockEnd(k, n);
        storeEntriesNeon(xa + Q * 8, fa + Q * 8 + 1, va, e, blockEnd(e, n), avga);
        storeEntriesNeon(xb + Q * 8, fb + Q * 8 + 1, vb, e, blockEnd(e, n), avgb);
        for (int i = k; i < e; ++i) {
            const uint32_t da = adaptDotReg<Q>(wa, sa, xa + i, fa + i, tail);
            const uint32_t db = adaptDotReg<Q>(wb, sb, xb + i, fb + i, tail);
            sa = finish<S>(da, va + i, round, shift);
            sb = finish<S>(db, vb + i, round, shift);
        }
    }
#else
    storeEntries(a, avga, va, 0, kAhead, n);
    storeEntries(b, avgb, vb, 0, kAhead, n);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            nnStoreEntry(va[i + kAhead], avga, xa + Q * 8 + kAhead + i, fa + Q * 8 + 1 + kAhead + i);
            nnStoreEntry(vb[i + kAhead], avgb, xb + Q * 8 + kAhead + i, fb + Q * 8 + 1 + kAhead + i);
        }
        const uint32_t da = adaptDotReg<Q>(wa, sa, xa + i, fa + i, tail);
        const uint32_t db = adaptDotReg<Q>(wb, sb, xb + i, fb + i, tail);
        sa = finish<S>(da, va + i, round, shift);
        sb = finish<S>(db, vb + i, round, shift);
    }
#endif
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) {
        vst1q_s16(a.w + 8 * k, wa[k]);
        vst1q_s16(b.w + 8 * k, wb[k]);
    }
    a.avg = avga;
    b.avg = avgb;
    a.sign = sa;
    b.sign = sb;
}

// The weights in memory: 64 taps per iteration (AArch64) or 32, then what is left of the older
// weights, then the last 16 with the scale.
#if defined(__aarch64__)
inline uint32_t adaptDotMem(int16_t *__restrict w, const int16_t *__restrict x, const int16_t *__restrict f,
                            int sign, int order, int16x8_t tail) {
    const int16x8_t s = vdupq_n_s16(static_cast<int16_t>(sign));
    int32x4_t a0 = vdupq_n_s32(0), a1 = vdupq_n_s32(0), a2 = vdupq_n_s32(0), a3 = vdupq_n_s32(0);
    const int16_t *const older = w + order - 16;
    // 64 taps a pass while there are as many: fewer pointer moves and loop tests a tap
    for (; w + 64 <= older; w += 64, x += 64, f += 64) {
        int16x8_t v[8];
        #pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) v[k] = vmlsq_s16(vld1q_s16(w + 8 * k), vld1q_s16(f + 8 * k), s);
        #pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) vst1q_s16(w + 8 * k, v[k]);
        #pragma GCC unroll 4
        for (int k = 0; k < 8; k += 2) {
            mac(a0, a1, vld1q_s16(x + 8 * k), v[k]);
            mac(a2, a3, vld1q_s16(x + 8 * k + 8), v[k + 1]);
        }
    }
    if (w + 32 <= older) {
        const int16x8_t w0 = vmlsq_s16(vld1q_s16(w), vld1q_s16(f), s);
        const int16x8_t w1 = vmlsq_s16(vld1q_s16(w + 8), vld1q_s16(f + 8), s);
        const int16x8_t w2 = vmlsq_s16(vld1q_s16(w + 16), vld1q_s16(f + 16), s);
        const int16x8_t w3 = vmlsq_s16(vld1q_s16(w + 24), vld1q_s16(f + 24), s);
        vst1q_s16(w, w0);
        vst1q_s16(w + 8, w1);
        vst1q_s16(w + 16, w2);
        vst1q_s16(w + 24, w3);
        mac(a0, a1, vld1q_s16(x), w0);
        mac(a2, a3, vld1q_s16(x + 8), w1);
        mac(a0, a1, vld1q_s16(x + 16), w2);
        mac(a2, a3, vld1q_s16(x + 24), w3);
        w += 32, x += 32, f += 32;
    }
    if (w != older) {
        const int16x8_t w0 = vmlsq_s16(vld1q_s16(w), vld1q_s16(f), s);
        const int16x8_t w1 = vmlsq_s16(vld1q_s16(w + 8), vld1q_s16(f + 8), s);
        vst1q_s16(w, w0);
        vst1q_s16(w + 8, w1);
        mac(a0, a1, vld1q_s16(x), w0);
        mac(a2, a3, vld1q_s16(x + 8), w1);
        w += 16, x += 16, f += 16;
    }
    const int16x8_t w0 = vmlsq_s16(vld1q_s16(w), vld1q_s16(f), s);
    const int16x8_t w1 = vmlsq_s16(vld1q_s16(w + 8), vld1q_s16(f + 8), vmulq_s16(s, tail));
    vst1q_s16(w, w0);
    vst1q_s16(w + 8, w1);
    mac(a0, a1, vld1q_s16(x), w0);
    mac(a2, a3, vld1q_s16(x + 8), w1);
    return hsum(vaddq_s32(a0, a2), vaddq_s32(a1, a3));
}
#else
// 32-bit ARM's NEON loads and stores take no offset, and GCC gives most of them an address of
// their own (an addition each). Here each array goes through two pointers, to the even and the
// odd vectors, each moved on past its next vector by the access itself; each pointer serves every
// other access, so that the next access does not wait for the previous one's new address.
APE_ALWAYS_INLINE int16x8_t loadStep(const int16_t *&p, int step) {
    int16x8_t v;
    asm("vld1.16 {%e0-%f0}, [%1], %3" : "=w"(v), "+r"(p) : "m"(*reinterpret_cast<const int16_t(*)[8]>(p)), "r"(step));
    return v;
}
APE_ALWAYS_INLINE void storeStep(int16_t *&p, int16x8_t v, int step) {
    asm("vst1.16 {%e2-%f2}, [%0], %3" : "+r"(p), "=m"(*reinterpret_cast<int16_t(*)[8]>(p)) : "w"(v), "r"(step));
}

// The compiler knows nothing of the latencies of the accesses written out and would move each
// use next to its load: its scheduling is off for this function, which is in the order to run.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-schedule-insns", "no-schedule-insns2")
#endif
inline uint32_t adaptDotMem(int16_t *w, const int16_t *x, const int16_t *f, int sign, int order, int16x8_t tail) {
    const int16x8_t s = vdupq_n_s16(static_cast<int16_t>(sign));
    int32x4_t a0 = vdupq_n_s32(0), a1 = vdupq_n_s32(0), a2 = vdupq_n_s32(0), a3 = vdupq_n_s32(0);
    const int step = 16 * sizeof(int16_t);  // bytes: from one even (odd) vector to the next
    const int16_t *r0 = w, *r1 = w + 8, *f0 = f, *f1 = f + 8, *x0 = x, *x1 = x + 8;
    int16_t *w0 = w, *w1 = w + 8;
    // 16 taps: the products' inputs are loaded before the weights are stored (the compiler
    // keeps the order of the accesses)
    auto sixteen = [&](int16x8_t s1) APE_ALWAYS_INLINE_LAMBDA {
        const int16x8_t v0 = vmlsq_s16(loadStep(r0, step), loadStep(f0, step), s);
        const int16x8_t v1 = vmlsq_s16(loadStep(r1, step), loadStep(f1, step), s1);
        const int16x8_t y0 = loadStep(x0, step), y1 = loadStep(x1, step);
        storeStep(w0, v0, step);
        storeStep(w1, v1, step);
        mac(a0, a1, y0, v0);
        mac(a2, a3, y1, v1);
    };
    int k = (order - 16) / 16;
    // 32 taps: all weights and deltas loaded first, then the adaptations, the inputs, the stores
    // and the products, so that no instruction waits for the load before it
    for (; k >= 2; k -= 2) {
        const int16x8_t p0 = loadStep(r0, step), d0 = loadStep(f0, step);
        const int16x8_t p1 = loadStep(r1, step), d1 = loadStep(f1, step);
        const int16x8_t p2 = loadStep(r0, step), d2 = loadStep(f0, step);
        const int16x8_t p3 = loadStep(r1, step), d3 = loadStep(f1, step);
        const int16x8_t v0 = vmlsq_s16(p0, d0, s), v1 = vmlsq_s16(p1, d1, s);
        const int16x8_t y0 = loadStep(x0, step), y1 = loadStep(x1, step);
        const int16x8_t v2 = vmlsq_s16(p2, d2, s), v3 = vmlsq_s16(p3, d3, s);
        const int16x8_t y2 = loadStep(x0, step), y3 = loadStep(x1, step);
        storeStep(w0, v0, step);
        storeStep(w1, v1, step);
        mac(a0, a1, y0, v0);
        mac(a2, a3, y1, v1);
        storeStep(w0, v2, step);
        storeStep(w1, v3, step);
        mac(a0, a1, y2, v2);
        mac(a2, a3, y3, v3);
    }
    if (k) sixteen(s);
    sixteen(vmulq_s16(s, tail));
    return hsum(vaddq_s32(a0, a2), vaddq_s32(a1, a3));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
#endif

// The newest 16 weights of one step (the last eight deltas scaled to their age) and the step's
// whole sum, with acc holding its older products.
APE_ALWAYS_INLINE uint32_t newestDot(int16_t *w, const int16_t *x, const int16_t *f, int sign, int16x8_t tail,
                                     int32x4_t acc) {
    const int16x8_t s = vdupq_n_s16(static_cast<int16_t>(sign));
    const int16x8_t w0 = vmlsq_s16(vld1q_s16(w), vld1q_s16(f), s);
    const int16x8_t w1 = vmlsq_s16(vld1q_s16(w + 8), vld1q_s16(f + 8), vmulq_s16(s, tail));
    vst1q_s16(w, w0);
    vst1q_s16(w + 8, w1);
    const int16x8_t x0 = vld1q_s16(x), x1 = vld1q_s16(x + 8);
    int32x4_t b = mulLow(x0, w0);
    acc = macHigh(acc, x0, w0);
    b = macLow(b, x1, w1);
    acc = macHigh(acc, x1, w1);
    return hsum(acc, b);
}

#if !defined(__aarch64__)
// Two steps in one pass over the older weights (all but the newest 16). Step g's direction is
// known at the start of the pair; step g+1's is the sign of step g's output, known only after
// the pass. The pass therefore adapts the older weights by step g only (and by step g-1's
// adaptation, left over from the pair before) and takes the products of those weights with the
// inputs of both steps: step g's sum exact, step g+1's short of the adaptation by step g's
// direction s, that is short of -s times the sum of the products of step g+1's inputs and
// deltas. That sum slides along the window with two products in and two out per pair. The
// shortcut holds while no older weight wraps in int16 in step g+1's adaptation (its deltas are
// at most 4): a bound on the weights grows by 8 a pair and is renewed from the weights when it
// gets near; beyond it the steps run one by one. The newest 16 weights (their deltas scaled up
// to 8 times) are adapted and multiplied step by step after the pass.
// The largest bound on the stored older weights that lets a pair run: its pass moves them by 8
// at most, step g+1's adaptation by 4 more.
constexpr uint32_t kPairBound = 32767 - 8 - 4;

// The largest magnitude among the first n weights (n a multiple of 16), saturated at 32767.
uint32_t maxMagnitude(const int16_t *w, int n) {
    int16x8_t m0 = vdupq_n_s16(0), m1 = m0;
    for (int i = 0; i < n; i += 16) {
        m0 = vmaxq_s16(m0, vqabsq_s16(vld1q_s16(w + i)));
        m1 = vmaxq_s16(m1, vqabsq_s16(vld1q_s16(w + i + 8)));
    }
    const int16x8_t m = vmaxq_s16(m0, m1);
    int16x4_t h = vpmax_s16(vget_low_s16(m), vget_high_s16(m));
    h = vpmax_s16(h, h);
    h = vpmax_s16(h, h);
    return static_cast<uint32_t>(vget_lane_s16(h, 0));
}

// Eight lanes at p, p moved on past them by the access (each pointer serves every fifth access
// or so, so that no access waits for the address the one before it left).
APE_ALWAYS_INLINE int16x8_t loadNext(const int16_t *&p) {
    int16x8_t v;
    asm("vld1.16 {%e0-%f0}, [%1]!" : "=w"(v), "+r"(p) : "m"(*reinterpret_cast<const int16_t(*)[8]>(p)));
    return v;
}
APE_ALWAYS_INLINE void storeNext(int16_t *&p, int16x8_t v) {
    asm("vst1.16 {%e2-%f2}, [%0]!" : "+r"(p), "=m"(*reinterpret_cast<int16_t(*)[8]>(p)) : "w"(v));
}

// The pass: the older weights w, stored before the adaptation left over (deltas fa, direction
// lane 0 of s; 0 where there is none), adapted by it and by step g's (deltas fb, lane 1), stored;
// d0 and d1 take their products with the inputs x0 of step g and x1 of step g+1. In the order to
// run (see adaptDotMem).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-schedule-insns", "no-schedule-insns2")
#endif
void olderPair(int16_t *w, const int16_t *fa, const int16_t *fb, int16x4_t s, const int16_t *x0, const int16_t *x1,
               int older, int32x4_t &d0, int32x4_t &d1) {
    int32x4_t a0 = vdupq_n_s32(0), a1 = a0, b0 = a0, b1 = a0;
    const int16_t *r = w;
    int k = older / 16;
    const auto sixteen = [&]() APE_ALWAYS_INLINE_LAMBDA {
        const int16x8_t m0 = loadNext(r), p0 = loadNext(fa), q0 = loadNext(fb), y0 = loadNext(x0), z0 = loadNext(x1);
        const int16x8_t m1 = loadNext(r), p1 = loadNext(fa), q1 = loadNext(fb), y1 = loadNext(x0), z1 = loadNext(x1);
        int16x8_t v0 = vmlsq_lane_s16(m0, p0, s, 0), v1 = vmlsq_lane_s16(m1, p1, s, 0);
        v0 = vmlsq_lane_s16(v0, q0, s, 1);
        v1 = vmlsq_lane_s16(v1, q1, s, 1);
        storeNext(w, v0);
        storeNext(w, v1);
        a0 = macLow(a0, y0, v0);
        a1 = macHigh(a1, y0, v0);
        b0 = macLow(b0, z0, v0);
        b1 = macHigh(b1, z0, v0);
        a0 = macLow(a0, y1, v1);
        a1 = macHigh(a1, y1, v1);
        b0 = macLow(b0, z1, v1);
        b1 = macHigh(b1, z1, v1);
    };
    for (; k; --k) sixteen();
    d0 = vaddq_s32(a0, a1);
    d1 = vaddq_s32(b0, b1);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

// The older weights moved on by an adaptation left over: w -= s * f.
void applyOlder(int16_t *w, const int16_t *f, int sign, int older) {
    const int16x8_t s = vdupq_n_s16(static_cast<int16_t>(sign));
    for (int k = 0; k < older; k += 8) vst1q_s16(w + k, vmlsq_s16(vld1q_s16(w + k), vld1q_s16(f + k), s));
}

inline int16x4_t twoSigns(int s0, int s1) {
    return vcreate_s16(uint64_t(uint16_t(s0)) | uint64_t(uint16_t(s1)) << 16);
}
#endif

void singleMem(NNChain &a, int32_t *va, int n) {
    const int16x8_t tail = tailScale();
    const uint32_t round = 1u << (a.shift - 1);
    const int shift = a.shift, order = a.order;
    int sign = a.sign;
    uint32_t avg = a.avg;
    int16_t *const w = a.w, *const x = a.x, *const f = a.f;
#if defined(__aarch64__)
    // (here, where pairs of 16-byte vectors load and store in one instruction each, the pairs of
    // steps below take more instructions than they save)
    storeEntriesNeon(x + order, f + order + 1, va, 0, blockEnd(0, n), avg);
    for (int b = 0; b < n; b += kAhead) {
        const int e = blockEnd(b, n);
        storeEntriesNeon(x + order, f + order + 1, va, e, blockEnd(e, n), avg);
        for (int i = b; i < e; ++i)
            sign = finish<0>(adaptDotMem(w, x + i, f + i, sign, order, tail), va + i, round, shift);
    }
#else
    storeEntries(a, avg, va, 0, kAhead, n);
    const auto entry = [&](int t) APE_ALWAYS_INLINE_LAMBDA {
        if (t + kAhead < n) nnStoreEntry(va[t + kAhead], avg, x + order + kAhead + t, f + order + 1 + kAhead + t);
    };
    int i = 0;
    if (n >= 4) {
        const int older = order - 16;
        uint32_t bound = maxMagnitude(w, older);
        int pending = 0;  // as a direction: lane 0 of the pass's s (0: none)
        bool first = true;
        uint32_t slide = 0;  // the sum of x[i+1+j] * f[i+1+j] over the older lanes
        for (; i + 2 <= n; i += 2) {
            if (bound > kPairBound) {
                bound = maxMagnitude(w, older);
                if (bound > kPairBound) break;
            }
            entry(i);
            entry(i + 1);
            int32x4_t d0, d1;
            if (first) {
                slide = nnDotNeon(x + i + 1, f + i + 1, older);
                first = false;
            } else {
                const int t = i - 1;  // from the sum at t to that at t + 2
                slide += static_cast<uint32_t>(x[t + older] * f[t + older] + x[t + older + 1] * f[t + older + 1]) -
                         static_cast<uint32_t>(x[t] * f[t] + x[t + 1] * f[t + 1]);
            }
            // (no adaptation left over in the first pair: direction 0, any deltas)
            olderPair(w, pending ? f + i - 1 : f + i, f + i, twoSigns(pending, sign), x + i, x + i + 1, older, d0, d1);
            bound += 8;
            const int s0 = finish<0>(newestDot(w + older, x + i + older, f + i + older, sign, tail, d0), va + i, round, shift);
            const uint32_t sum1 = newestDot(w + older, x + i + 1 + older, f + i + 1 + older, s0, tail, d1) -
                                  static_cast<uint32_t>(s0) * slide;
            sign = finish<0>(sum1, va + i + 1, round, shift);
            pending = s0;
        }
        if (pending != 0) applyOlder(w, f + i - 1, pending, older);
    }
    for (; i < n; ++i) {
        entry(i);
        sign = finish<0>(adaptDotMem(w, x + i, f + i, sign, order, tail), va + i, round, shift);
    }
#endif
    a.avg = avg;
    a.sign = sign;
}

}  // namespace

void nnChainNeon(NNChain &a, int32_t *va, int n) {
    // The orders and shifts of the compression levels get fixed shifts; others a variable one.
    if (a.order == 16 && a.shift == 11) return singleReg<2, 11>(a, va, n);
    if (a.order == 32 && a.shift == 10) return singleReg<4, 10>(a, va, n);
    if (a.order == 16) return singleReg<2, 0>(a, va, n);
    if (a.order == 32) return singleReg<4, 0>(a, va, n);
    if (a.order == 64 && a.shift == 11) return singleReg<8, 11>(a, va, n);
    singleMem(a, va, n);
}

void nnChainPairNeon(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    if (a.order == 16 && a.shift == 11) return pairReg<2, 11>(a, va, b, vb, n);
    if (a.order == 32 && a.shift == 10) return pairReg<4, 10>(a, va, b, vb, n);
    if (a.order == 16) return pairReg<2, 0>(a, va, b, vb, n);
    if (a.order == 32) return pairReg<4, 0>(a, va, b, vb, n);
    if (a.order == 64 && a.shift == 11) {
#if defined(__aarch64__)
        return pairReg<8, 11>(a, va, b, vb, n);  // 16 of its 32 vector registers
#else
        singleReg<8, 11>(a, va, n);
        return singleReg<8, 11>(b, vb, n);
#endif
    }
    // Longer filters load their weights in each step anyway: one after the other.
    singleMem(a, va, n);
    singleMem(b, vb, n);
}

// ---------------------------------------------------------------------------------------------
// The decoder's block runs: the same steps, the output added, the residual's sign kept, and the
// window entries of each output stored before the next step reads them (no entry can be stored
// ahead; the longer orders run the older entries of a few steps ahead instead, see below).

namespace {

// sgn(r) from the sign bits of r and of -r (wrapping): three instructions where the comparisons
// take five.
inline int signOf(int32_t r) { return (r >> 31) | static_cast<int32_t>((0u - static_cast<uint32_t>(r)) >> 31); }

// nnStoreEntry with the saturation to int16 in one instruction (the compiler does not see it in
// the comparisons): the decoder stores an entry in every step, on the chain from output to output.
inline void storeEntry(int32_t v, uint32_t &avg, int16_t *x, int16_t *f) {
    *f = nnDeltaEntry(v, avg);
#if defined(__aarch64__)
    *x = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
#else
    *x = static_cast<int16_t>(__ssat(v, 16));
#endif
}

inline int32_t decodeOut(uint32_t sum, int32_t r, uint32_t round, int shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(static_cast<int32_t>(sum + round) >> shift));
}

template <int Q, int S>
void decodeSingleReg(NNChain &a, int32_t *va, int n) {
    int16x8_t w[Q];
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) w[k] = vld1q_s16(a.w + 8 * k);
    const int16x8_t tail = tailScale();
    const uint32_t round = 1u << (a.shift - 1);
    const int shift = S ? S : a.shift;
    int sign = a.sign;
    uint32_t avg = a.avg;
    int16_t *const x = a.x, *const f = a.f;
    for (int i = 0; i < n; ++i) {
        const int32_t r = va[i];
        const int32_t o = decodeOut(adaptDotReg<Q>(w, sign, x + i, f + i, tail), r, round, shift);
        va[i] = o;
        storeEntry(o, avg, x + Q * 8 + i, f + Q * 8 + 1 + i);
        sign = signOf(r);
    }
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) vst1q_s16(a.w + 8 * k, w[k]);
    a.avg = avg;
    a.sign = sign;
}

#if defined(__aarch64__)
// AArch64: one step of a pair of channels, its adaptation by lane L of the directions sg, its
// products with the inputs as four partial sums.
template <int Q, int L>
APE_ALWAYS_INLINE int32x4_t adaptDotLane(int16x8_t (&w)[Q], int16x4_t sg, const int16_t *x, const int16_t *f,
                                         int16x8_t tail) {
    const auto mls = [sg](int16x8_t v, int16x8_t d) APE_ALWAYS_INLINE_LAMBDA { return vmlsq_lane_s16(v, d, sg, L); };
    return adaptDotSums<Q>(w, x, f, vmulq_lane_s16(tail, sg, L), mls);
}

// Two channels in lock step with everything after the dot products in the two lanes of vectors:
// the outputs, their window entries (the 64-bit form of nnDeltaLevel and nnAverageStep, the
// same levels and averages) and the residuals' signs (a clamp to [-1, 1]), which stay in the
// lanes the next step's adaptations take them from.
template <int Q, int S>
void decodePairReg(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    int16x8_t wa[Q], wb[Q];
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) {
        wa[k] = vld1q_s16(a.w + 8 * k);
        wb[k] = vld1q_s16(b.w + 8 * k);
    }
    const int16x8_t tail = tailScale();
    const int32x4_t round = vdupq_n_s32(static_cast<int32_t>(1u << (a.shift - 1)));
    const int32x4_t shift = vdupq_n_s32(-a.shift);
    int16x4_t sg = vcreate_s16(uint64_t(uint16_t(a.sign)) | uint64_t(uint16_t(b.sign)) << 16);
    uint64x2_t avg = vcombine_u64(vcreate_u64(a.avg), vcreate_u64(b.avg));
    const int32x4_t one = vdupq_n_s32(1), minusOne = vdupq_n_s32(-1);
    int32x4_t r = vdupq_n_s32(0);
    const int16_t *xa = a.x, *fa = a.f, *xb = b.x, *fb = b.f;
    int16_t *ea = a.x + Q * 8, *da = a.f + Q * 8 + 1, *eb = b.x + Q * 8, *db = b.f + Q * 8 + 1;
    for (int i = 0; i < n; ++i) {
        r = vld1q_lane_s32(va + i, r, 0);
        r = vld1q_lane_s32(vb + i, r, 1);
        const int32x4_t pa = adaptDotLane<Q, 0>(wa, sg, xa + i, fa + i, tail);
        const int32x4_t pb = adaptDotLane<Q, 1>(wb, sg, xb + i, fb + i, tail);
        int32x4_t p = vpaddq_s32(pa, pb);
        p = vaddq_s32(vpaddq_s32(p, p), round);
        p = S ? vshrq_n_s32(p, S ? S : 1) : vshlq_s32(p, shift);
        const int32x4_t o = vaddq_s32(r, p);
        vst1q_lane_s32(va + i, o, 0);
        vst1q_lane_s32(vb + i, o, 1);
        const int16x4_t xo = vqmovn_s32(o);
        vst1_lane_s16(ea + i, xo, 0);
        vst1_lane_s16(eb + i, xo, 1);
        const int32x2_t o2 = vget_low_s32(o);
        const uint64x2_t m = vmovl_u32(vreinterpret_u32_s32(vabs_s32(o2)));  // |INT32_MIN| wraps to 2^31
        const uint64x2_t nz = vtstq_u64(m, m);
        const uint64x2_t c1 = vcgtq_u64(vaddq_u64(m, vshlq_n_u64(m, 1)), vshlq_n_u64(avg, 2));
        const uint64x2_t c2 = vcgtq_u64(m, vaddq_u64(avg, vshlq_n_u64(avg, 1)));
        // the masks are -1 where true: their sum is -level; the delta is -level for o >= 0
        const int32x2_t negLevel = vmovn_s64(vreinterpretq_s64_u64(vaddq_u64(vaddq_u64(nz, c1), vshlq_n_u64(c2, 1))));
        const int32x2_t neg = vshr_n_s32(o2, 31);
        const int32x2_t delta = vsub_s32(veor_s32(negLevel, neg), neg);
        const int16x4_t d16 = vreinterpret_s16_s32(delta);
        const int16x4_t dd = vuzp1_s16(d16, d16);
        vst1_lane_s16(da + i, dd, 0);
        vst1_lane_s16(db + i, dd, 1);
        // avg + (m - avg) / 16, the division truncating towards 0
        const int64x2_t d = vsubq_s64(vreinterpretq_s64_u64(m), vreinterpretq_s64_u64(avg));
        const uint64x2_t up = vsraq_n_u64(vreinterpretq_u64_s64(d), vreinterpretq_u64_s64(vshrq_n_s64(d, 63)), 60);
        avg = vreinterpretq_u64_s64(vaddq_s64(vreinterpretq_s64_u64(avg), vshrq_n_s64(vreinterpretq_s64_u64(up), 4)));
        sg = vmovn_s32(vminq_s32(vmaxq_s32(r, minusOne), one));
    }
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) {
        vst1q_s16(a.w + 8 * k, wa[k]);
        vst1q_s16(b.w + 8 * k, wb[k]);
    }
    a.avg = static_cast<uint32_t>(vgetq_lane_u64(avg, 0));
    b.avg = static_cast<uint32_t>(vgetq_lane_u64(avg, 1));
    a.sign = vget_lane_s16(sg, 0);
    b.sign = vget_lane_s16(sg, 1);
}
#else
template <int Q, int S>
void decodePairReg(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    int16x8_t wa[Q], wb[Q];
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) {
        wa[k] = vld1q_s16(a.w + 8 * k);
        wb[k] = vld1q_s16(b.w + 8 * k);
    }
    const int16x8_t tail = tailScale();
    const uint32_t round = 1u << (a.shift - 1);
    const int shift = S ? S : a.shift;
    int sa = a.sign, sb = b.sign;
    uint32_t avga = a.avg, avgb = b.avg;
    int16_t *const xa = a.x, *const fa = a.f, *const xb = b.x, *const fb = b.f;
    for (int i = 0; i < n; ++i) {
        const int32_t ra = va[i], rb = vb[i];
        const uint32_t da = adaptDotReg<Q>(wa, sa, xa + i, fa + i, tail);
        const uint32_t db = adaptDotReg<Q>(wb, sb, xb + i, fb + i, tail);
        const int32_t oa = decodeOut(da, ra, round, shift), ob = decodeOut(db, rb, round, shift);
        va[i] = oa;
        vb[i] = ob;
        storeEntry(oa, avga, xa + Q * 8 + i, fa + Q * 8 + 1 + i);
        storeEntry(ob, avgb, xb + Q * 8 + i, fb + Q * 8 + 1 + i);
        sa = signOf(ra);
        sb = signOf(rb);
    }
    #pragma GCC unroll 8
    for (int k = 0; k < Q; ++k) {
        vst1q_s16(a.w + 8 * k, wa[k]);
        vst1q_s16(b.w + 8 * k, wb[k]);
    }
    a.avg = avga;
    b.avg = avgb;
    a.sign = sa;
    b.sign = sb;
}
#endif

// Longer orders: the decoder knows each step's adaptation direction in advance (the sign of the
// residual it reads), and the older entries of the next kDecodeSteps steps' windows (all but the
// newest 16) are stored already: so that many steps share one pass over the older weights, each
// weight vector loaded and stored once for their adaptations and dot products in turn. Only the
// newest 16 entries wait for the output of the step before; each step does those alone.
// GCC's scheduling before register allocation moves each step's products after the next step's
// adaptation, which then works on a copy of the weights (a register move per vector and step):
// off for these functions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-schedule-insns")
#endif
constexpr int kDecodeSteps = 4;

// One step of a group: its adaptation of 16 older weights with its direction (lane J of s), and
// its products with its inputs, into acc. The step's inputs and deltas come through pointers of
// its own, moved on by 16 per call.
template <int J>
APE_ALWAYS_INLINE void olderStep(int16x8_t &w0, int16x8_t &w1, const int16_t *&x, const int16_t *&f, int16x4_t s,
                                 int32x4_t &acc) {
    w0 = vmlsq_lane_s16(w0, vld1q_s16(f), s, J);
    w1 = vmlsq_lane_s16(w1, vld1q_s16(f + 8), s, J);
    f += 16;
    const int16x8_t x0 = vld1q_s16(x), x1 = vld1q_s16(x + 8);
    x += 16;
    acc = macLow(acc, x0, w0);
    acc = macHigh(acc, x0, w0);
    acc = macLow(acc, x1, w1);
    acc = macHigh(acc, x1, w1);
}

#if defined(__aarch64__)
// The same for 32 older weights, whose vectors load and store in pairs here.
APE_ALWAYS_INLINE void olderStep32(int16x8_t (&v)[4], const int16_t *x, const int16_t *f, int16x8_t s, int32x4_t &acc) {
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) v[k] = vmlsq_s16(v[k], vld1q_s16(f + 8 * k), s);
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const int16x8_t y = vld1q_s16(x + 8 * k);
        acc = macLow(acc, y, v[k]);
        acc = macHigh(acc, y, v[k]);
    }
}
#endif

void decodeSingleMem(NNChain &a, int32_t *va, int n) {
    const int16x8_t tail = tailScale();
    const uint32_t round = 1u << (a.shift - 1);
    const int shift = a.shift, order = a.order, older = a.order - 16;
    int sign = a.sign;
    uint32_t avg = a.avg;
    int16_t *const w = a.w, *const x = a.x, *const f = a.f;
    static_assert(kDecodeSteps == 4, "one lane of s per step");
    int i = 0;
    for (; i + kDecodeSteps <= n; i += kDecodeSteps) {
        const int32_t r[4] = {va[i], va[i + 1], va[i + 2], va[i + 3]};
        const int sg[4] = {sign, signOf(r[0]), signOf(r[1]), signOf(r[2])};
        const int16x4_t s = vcreate_s16(uint64_t(uint16_t(sg[0])) | uint64_t(uint16_t(sg[1])) << 16 |
                                        uint64_t(uint16_t(sg[2])) << 32 | uint64_t(uint16_t(sg[3])) << 48);
        int32x4_t acc0 = vdupq_n_s32(0), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        const int16_t *x0 = x + i, *x1 = x0 + 1, *x2 = x0 + 2, *x3 = x0 + 3;
        const int16_t *f0 = f + i, *f1 = f0 + 1, *f2 = f0 + 2, *f3 = f0 + 3;
        // eight pointers that each move on by themselves (the compiler would otherwise derive
        // them from two, with an addition before each load)
        asm("" : "+r"(x1), "+r"(x2), "+r"(x3), "+r"(f1), "+r"(f2), "+r"(f3));
        int16_t *pw = w;
#if defined(__aarch64__)
        const int16x8_t s0 = vdupq_lane_s16(s, 0), s1 = vdupq_lane_s16(s, 1), s2 = vdupq_lane_s16(s, 2),
                        s3 = vdupq_lane_s16(s, 3);
        const int16_t *const xi = x + i, *const fi = f + i;
        int k = 0;
        for (; k + 32 <= older; k += 32) {
            int16x8_t v[4];
            #pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) v[q] = vld1q_s16(w + k + 8 * q);
            olderStep32(v, xi + k, fi + k, s0, acc0);
            olderStep32(v, xi + k + 1, fi + k + 1, s1, acc1);
            olderStep32(v, xi + k + 2, fi + k + 2, s2, acc2);
            olderStep32(v, xi + k + 3, fi + k + 3, s3, acc3);
            #pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) vst1q_s16(w + k + 8 * q, v[q]);
        }
        pw += k;
        x0 += k, x1 += k, x2 += k, x3 += k, f0 += k, f1 += k, f2 += k, f3 += k;
#endif
        for (; pw != w + older; pw += 16) {
            int16x8_t w0 = vld1q_s16(pw), w1 = vld1q_s16(pw + 8);
            olderStep<0>(w0, w1, x0, f0, s, acc0);
            olderStep<1>(w0, w1, x1, f1, s, acc1);
            olderStep<2>(w0, w1, x2, f2, s, acc2);
            olderStep<3>(w0, w1, x3, f3, s, acc3);
            vst1q_s16(pw, w0);
            vst1q_s16(pw + 8, w1);
        }
        const int32x4_t acc[4] = {acc0, acc1, acc2, acc3};
        #pragma GCC unroll 4
        for (int j = 0; j < kDecodeSteps; ++j) {
            const int t = i + j;
            const int32_t o = decodeOut(newestDot(w + older, x + t + older, f + t + older, sg[j], tail, acc[j]), r[j],
                                        round, shift);
            va[t] = o;
            storeEntry(o, avg, x + order + t, f + order + 1 + t);
        }
        sign = signOf(r[3]);
    }
    for (; i < n; ++i) {
        const int32_t r = va[i];
        const int32_t o = decodeOut(adaptDotMem(w, x + i, f + i, sign, order, tail), r, round, shift);
        va[i] = o;
        storeEntry(o, avg, x + order + i, f + order + 1 + i);
        sign = signOf(r);
    }
    a.avg = avg;
    a.sign = sign;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

}  // namespace

void nnChainDecodeNeon(NNChain &a, int32_t *va, int n) {
    if (a.order == 16 && a.shift == 11) return decodeSingleReg<2, 11>(a, va, n);
    if (a.order == 32 && a.shift == 10) return decodeSingleReg<4, 10>(a, va, n);
    if (a.order == 16) return decodeSingleReg<2, 0>(a, va, n);
    if (a.order == 32) return decodeSingleReg<4, 0>(a, va, n);
#if defined(__aarch64__)
    if (a.order == 64 && a.shift == 11) return decodeSingleReg<8, 11>(a, va, n);
#endif
    decodeSingleMem(a, va, n);
}

void nnChainDecodePairNeon(NNChain &a, int32_t *va, NNChain &b, int32_t *vb, int n) {
    if (a.order == 16 && a.shift == 11) return decodePairReg<2, 11>(a, va, b, vb, n);
    if (a.order == 32 && a.shift == 10) return decodePairReg<4, 10>(a, va, b, vb, n);
    if (a.order == 16) return decodePairReg<2, 0>(a, va, b, vb, n);
    if (a.order == 32) return decodePairReg<4, 0>(a, va, b, vb, n);
#if defined(__aarch64__)
    if (a.order == 64 && a.shift == 11) return decodePairReg<8, 11>(a, va, b, vb, n);
#endif
    decodeSingleMem(a, va, n);
    decodeSingleMem(b, vb, n);
}

}  // namespace APE
