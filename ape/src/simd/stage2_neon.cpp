// NEON stage-2 encoder kernels, for 32-bit ARM and AArch64: the nine weights in three registers,
// vmul/vmla products, pairwise adds for the sums, sgn by two compares; the residual's sign and
// the prediction in core registers. Every operation wraps modulo 2^32 like the scalar reference,
// so the results are identical.
#include <arm_neon.h>

#include "simd/stage2_simd.h"

namespace APE {
namespace {

// sgn(d) per lane from the compare masks (-1 where true): [d > 0] - [d < 0] = mask(d < 0) - mask(d > 0).
inline int32x4_t sgn(int32x4_t d, int32x4_t zero) {
    return vsubq_s32(vreinterpretq_s32_u32(vcltq_s32(d, zero)), vreinterpretq_s32_u32(vcltq_s32(zero, d)));
}
#if defined(__aarch64__)
// AArch64: sgn(d) as d clamped to [-1, 1], two instructions where the masks take three.
inline int32x4_t clampSgn(int32x4_t d, int32x4_t minusOne, int32x4_t one) {
    return vminq_s32(vmaxq_s32(d, minusOne), one);
}
#endif

// The state of one channel, in registers, lanes as in the SSE4.1 kernels: wA = (wA3, wA2, wA1,
// wA0) against dA = (a_{t-3} - a_{t-4}, a_{t-2} - a_{t-3}, a_{t-1} - a_{t-2}, a_{t-1}); wB = (wB4,
// wB3, wB2, wB1) against dB = (b_{t-3} - b_{t-4}, ..., b_t - b_{t-1}); wB0 against b_t in a
// core register. The weights are those before the adaptation by s = sgn(e_{t-1})
// (a core register); dA, dB: the terms of t-1, gB0 = sgn(b_{t-1}).
struct State {
    int32x4_t wA, wB, dA, dB;
    int32_t s, wB0, gB0;  // gB0: sgn(b_{t-1})
    State() {
        static const int32_t w0[4] = {98, -109, 317, 360};
        wA = vld1q_s32(w0);
        wB = dA = dB = vdupq_n_s32(0);
        s = wB0 = gB0 = 0;
    }
};

struct Consts {
    int32x4_t zero = vdupq_n_s32(0);
#if defined(__aarch64__)
    int32x4_t minusOne = vdupq_n_s32(-1), one = vdupq_n_s32(1);
#endif
    uint32x4_t lane3;
    Consts() {
        static const uint32_t m[4] = {0, 0, 0, 0xFFFFFFFFu};
        lane3 = vld1q_u32(m);
    }
};

// sgn(v) from the sign bits of v and of -v (wrapping).
APE_ALWAYS_INLINE int32_t sgnCore(int32_t v) {
    return (v >> 31) | static_cast<int32_t>((0u - static_cast<uint32_t>(v)) >> 31);
}

// Whether the dot products are taken ahead (below). On 32-bit ARM's in-order cores the chain
// decides (A53 -11 %, A7 -9 % cycles at the fastest level). AArch64 is measured in instructions:
// there the adapted weights are multiplied directly, which takes fewer (the sign chain stays in
// core registers, where a move to the vector unit costs one instruction).
#if defined(__aarch64__)
constexpr bool kAhead = false;
#else
constexpr bool kAhead = true;
#endif

// Position t. The weights adapted by t-1's residual are w + s * g with g = sgn(d) of t-1's
// terms (w -= s * q(d), q(d) = -sgn(d)), so each dot product with t's terms is the old weights'
// sum plus s times the sum of g against them (modulo 2^32 both, as the reference's). The two sums
// need nothing of e_{t-1}: the vector unit computes them ahead, and only s * sum, the prediction
// p = (pA + (pB >> 1)) >> 10 and e = a - p run on the chain from one residual to the next, in core
// registers. The weights' own adaptation follows off that chain. (Without kAhead: the weights
// adapted first, then the dot products.)
template <bool kSide>
APE_ALWAYS_INLINE void step(State &c, const int32_t *a, const int32_t *b, int32_t *e, size_t t, const Consts &k) {
    const int32x4_t a4 = vld1q_s32(a + t - 4);  // a_{t-4} .. a_{t-1}
    const int32x4_t dA = vbslq_s32(k.lane3, a4, vsubq_s32(vld1q_s32(a + t - 3), a4));
#if defined(__aarch64__)
    const auto sgnV = [&k](int32x4_t d) APE_ALWAYS_INLINE_LAMBDA { return clampSgn(d, k.minusOne, k.one); };
#else
    const auto sgnV = [&k](int32x4_t d) APE_ALWAYS_INLINE_LAMBDA { return sgn(d, k.zero); };
#endif
    const int32x4_t gA = sgnV(c.dA);
    const int32x4_t sv = vdupq_n_s32(c.s);
    const uint32_t s = static_cast<uint32_t>(c.s);
    if constexpr (!kAhead) {
        c.wA = vmlaq_s32(c.wA, sv, gA);
        if (kSide) c.wB0 = static_cast<int32_t>(static_cast<uint32_t>(c.wB0) + s * static_cast<uint32_t>(c.gB0));
    }
    const int32x4_t pA = vmulq_s32(c.wA, dA);
    int32x2_t sums;          // (sum of pA, sum of pB)
    int32x2_t corr = sums = vdup_n_s32(0);  // the same of the corrections (kAhead)
    int32x4_t gB = k.zero, dB = k.zero;
    uint32_t b0 = 0, c0 = 0;  // the term of b_t: wB0 * b_t and its correction sgn(b_{t-1}) * b_t, in core
    int32_t bt = 0;           // b_t, read once (its sign is the next step's gB0)
    if (kSide) {
        gB = sgnV(c.dB);
        dB = vsubq_s32(vld1q_s32(b + t - 3), vld1q_s32(b + t - 4));
        if constexpr (!kAhead) c.wB = vmlaq_s32(c.wB, sv, gB);
        bt = b[t];
        b0 = static_cast<uint32_t>(c.wB0) * static_cast<uint32_t>(bt);
        const int32x4_t pB = vmulq_s32(c.wB, dB);
#if defined(__aarch64__)
        // (A, B, A, B) by two pairwise adds across both vectors, no moves of their high halves
        const int32x4_t h = vpaddq_s32(pA, pB);
        sums = vget_low_s32(vpaddq_s32(h, h));
#else
        sums = vpadd_s32(vpadd_s32(vget_low_s32(pA), vget_high_s32(pA)), vpadd_s32(vget_low_s32(pB), vget_high_s32(pB)));
#endif
        if constexpr (kAhead) {
            c0 = static_cast<uint32_t>(c.gB0) * static_cast<uint32_t>(bt);
            const int32x4_t qA = vmulq_s32(gA, dA), qB = vmulq_s32(gB, dB);
            corr = vpadd_s32(vpadd_s32(vget_low_s32(qA), vget_high_s32(qA)), vpadd_s32(vget_low_s32(qB), vget_high_s32(qB)));
        }
    } else {
#if defined(__aarch64__)
        sums = vdup_n_s32(vaddvq_s32(pA));
#else
        const int32x2_t hA = vpadd_s32(vget_low_s32(pA), vget_high_s32(pA));
        sums = vpadd_s32(hA, hA);
#endif
        if constexpr (kAhead) {
            const int32x4_t qA = vmulq_s32(gA, dA);
            const int32x2_t hQ = vpadd_s32(vget_low_s32(qA), vget_high_s32(qA));
            corr = vpadd_s32(hQ, hQ);
        }
    }
    uint32_t sum = static_cast<uint32_t>(vget_lane_s32(sums, 0));
    if constexpr (kAhead) sum += s * static_cast<uint32_t>(vget_lane_s32(corr, 0));
    if (kSide) {
        uint32_t sumB = static_cast<uint32_t>(vget_lane_s32(sums, 1)) + b0;
        if constexpr (kAhead) sumB += s * (static_cast<uint32_t>(vget_lane_s32(corr, 1)) + c0);
        sum += static_cast<uint32_t>(static_cast<int32_t>(sumB) >> 1);
    }
    const int32_t ev = static_cast<int32_t>(static_cast<uint32_t>(a[t]) - static_cast<uint32_t>(static_cast<int32_t>(sum) >> 10));
    e[t] = ev;
    // The adaptation by t-1's residual, off the chain.
    if constexpr (kAhead) {
        c.wA = vmlaq_s32(c.wA, sv, gA);
        if (kSide) {
            c.wB = vmlaq_s32(c.wB, sv, gB);
            c.wB0 = static_cast<int32_t>(static_cast<uint32_t>(c.wB0) + s * static_cast<uint32_t>(c.gB0));
        }
    }
    c.dA = dA;
    if (kSide) {
        c.dB = dB;
        c.gB0 = sgnCore(bt);
    }
    c.s = sgnCore(ev);
}

}  // namespace

void stage2EncodeNeon(const int32_t *a, const int32_t *b, int32_t *e, size_t n) {
    const Consts k;
    State c;
    if (b != nullptr)
        for (size_t t = 0; t < n; ++t) step<true>(c, a, b, e, t, k);
    else
        for (size_t t = 0; t < n; ++t) step<false>(c, a, nullptr, e, t, k);
}

void stage2EncodePairNeon(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                          int32_t *e1, size_t n) {
    if (b0 == nullptr || b1 == nullptr) {
        stage2EncodeNeon(a0, b0, e0, n);
        stage2EncodeNeon(a1, b1, e1, n);
        return;
    }
    const Consts k;
    State c0, c1;
    for (size_t t = 0; t < n; ++t) {
        step<true>(c0, a0, b0, e0, t, k);
        step<true>(c1, a1, b1, e1, t, k);
    }
}

}  // namespace APE
