// The adaptive NN filters of stage 3: one filter of order N and shift S, for 8/16/24-bit audio
// (int16 weights) and for 32-bit audio (int32 weights, int64 values). Samples in, samples out.
#ifndef APE_CORE_NN_FILTER_H
#define APE_CORE_NN_FILTER_H

#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/inline.h"
#include "core/nn_kernels.h"

namespace APE {

// Inputs and deltas are kept in a sliding window: the newest kHistory(N) entries always sit just
// before m_pos, and when the window is full they move to the front (every 512 samples).
constexpr int kNNWindow = 512;

// One NN filter for 8/16/24-bit audio. The weight adaptation of sample t (with the deltas as
// they were then) is carried out together with the dot product of sample t+1, in one pass over
// the weights; so the delta aging of sample t waits until then too. The result is the same as
// adapting at t: nothing else reads the weights or those deltas in between.
class NNFilter16 {
public:
    NNFilter16(int order, int shift, const NNKernels &k)
        : m_order(order), m_shift(shift), m_round(1u << (shift - 1)), m_k(k), m_hist(order + 16),
          m_wBuf(order + 32), m_x(kNNWindow + order + 16), m_d(kNNWindow + order + 16) {
        // the weights on a 64-byte boundary: no vector access to them crosses a cache line
        const uintptr_t at = reinterpret_cast<uintptr_t>(m_wBuf.data());
        m_w = m_wBuf.data() + ((64 - at % 64) % 64) / sizeof(int16_t);
        reset();
    }
    NNFilter16(const NNFilter16 &) = delete;  // m_w points into m_wBuf
    NNFilter16 &operator=(const NNFilter16 &) = delete;
    void reset() {
        std::fill(m_w, m_w + m_order, int16_t(0));
        std::fill(m_x.begin(), m_x.end(), int16_t(0));
        std::fill(m_d.begin(), m_d.end(), int16_t(0));
        m_pos = m_hist;
        m_avg = 0;
        m_pending = 0;
    }
    int order() const { return m_order; }

    // v: the filter's input (e_t or the previous filter's output); returns the residual.
    APE_ALWAYS_INLINE int32_t compress(int32_t v) {
        const uint32_t dot = dotWithPendingAdapt();
        const int32_t out = static_cast<int32_t>(static_cast<uint32_t>(v) - rounded(dot));
        m_pending = out > 0 ? -1 : (out < 0 ? 1 : 0);  // w -= d for a positive output
        push(v);
        return out;
    }
    // r: the residual; returns the filter's input that compress turned into r.
    APE_ALWAYS_INLINE int32_t decompress(int32_t r) {
        const uint32_t dot = dotWithPendingAdapt();
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(r) + rounded(dot));
        m_pending = r > 0 ? -1 : (r < 0 ? 1 : 0);
        push(v);
        return v;
    }

    // Encodes n values in place: the same results as compress on each in turn. With a block
    // kernel (m_k.chain), the kernel runs the filter over each stretch up to the next window move.
    void compressBlock(int32_t *v, size_t n) { runBlock<false>(v, n); }
    // Decodes n residuals in place: decompress on each in turn, with m_k.chainDecode likewise.
    void decompressBlock(int32_t *v, size_t n) { runBlock<true>(v, n); }
    // Two independent filters (the two channels) over n values each, in lock step: each
    // sample's dot product waits for the previous output, so two chains keep the CPU busier.
    static void compressBlockPair(NNFilter16 &fa, int32_t *va, NNFilter16 &fb, int32_t *vb, size_t n) {
        runBlockPair<false>(fa, va, fb, vb, n);
    }
    static void decompressBlockPair(NNFilter16 &fa, int32_t *va, NNFilter16 &fb, int32_t *vb, size_t n) {
        runBlockPair<true>(fa, va, fb, vb, n);
    }
    // Two filters of one channel in cascade (first undone, then second on its outputs) over n
    // values, with m_k.chainDecodeCascade where there is one: the two chains in one loop.
    static void decompressBlockCascade(NNFilter16 &first, NNFilter16 &second, int32_t *v, size_t n) {
        void (*const kernel)(NNChain &, NNChain &, int32_t *, int) = first.m_k.chainDecodeCascade;
        if (kernel == nullptr || first.m_pos - first.m_hist != second.m_pos - second.m_hist) {
            first.decompressBlock(v, n);
            second.decompressBlock(v, n);
            return;
        }
        // Both windows move after the same number of values: the stretches match.
        first.toChainForm();
        second.toChainForm();
        while (n > 0) {
            const size_t len = std::min(n, size_t(kNNWindow + first.m_hist - first.m_pos));
            NNChain c1 = first.chainState(), c2 = second.chainState();
            kernel(c1, c2, v, int(len));
            first.advance(c1, len);
            second.advance(c2, len);
            v += len;
            n -= len;
        }
        first.fromChainForm();
        second.fromChainForm();
    }

private:
    template <bool Decode>
    void runBlock(int32_t *v, size_t n) {
        void (*const kernel)(NNChain &, int32_t *, int) = Decode ? m_k.chainDecode : m_k.chain;
        if (kernel != nullptr) {
            toChainForm();
            while (n > 0) {
                const size_t len = std::min(n, size_t(kNNWindow + m_hist - m_pos));
                NNChain c = chainState();
                kernel(c, v, int(len));
                advance(c, len);
                v += len;
                n -= len;
            }
            fromChainForm();
            return;
        }
        for (size_t i = 0; i < n; ++i) v[i] = Decode ? decompress(v[i]) : compress(v[i]);
    }
    template <bool Decode>
    static void runBlockPair(NNFilter16 &fa, int32_t *va, NNFilter16 &fb, int32_t *vb, size_t n) {
        void (*const kernel)(NNChain &, int32_t *, NNChain &, int32_t *, int) =
            Decode ? fa.m_k.chainDecodePair : fa.m_k.chainPair;
        if (kernel != nullptr && fa.m_order == fb.m_order && fa.m_shift == fb.m_shift && fa.m_pos == fb.m_pos) {
            fa.toChainForm();
            fb.toChainForm();
            while (n > 0) {
                const size_t len = std::min(n, size_t(kNNWindow + fa.m_hist - fa.m_pos));
                NNChain ca = fa.chainState(), cb = fb.chainState();
                kernel(ca, va, cb, vb, int(len));
                fa.advance(ca, len);
                fb.advance(cb, len);
                va += len;
                vb += len;
                n -= len;
            }
            fa.fromChainForm();
            fb.fromChainForm();
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            va[i] = Decode ? fa.decompress(va[i]) : fa.compress(va[i]);
            vb[i] = Decode ? fb.decompress(vb[i]) : fb.compress(vb[i]);
        }
    }

    // Orders 16 and 32 (levels 2000, 4000) are too short for a call through the kernel table to
    // pay: fixed-length loops the compiler unrolls and vectorises. Longer ones use the kernels.
    template <int N>
    static APE_ALWAYS_INLINE uint32_t dotFixed(const int16_t *__restrict x, const int16_t *__restrict w) {
        uint32_t s = 0;
        for (int i = 0; i < N; ++i) s += static_cast<uint32_t>(int32_t(x[i]) * int32_t(w[i]));
        return s;
    }
    // The adaptation without a branch on its direction (the sign of the previous output is as
    // good as random): w += p * d with p in {-1, 0, +1}, wrapping in int16.
    template <int N>
    static APE_ALWAYS_INLINE uint32_t dotAdaptFixed(const int16_t *__restrict x, int16_t *__restrict w,
                                                    const int16_t *__restrict d, int p) {
        for (int i = 0; i < N; ++i) w[i] = static_cast<int16_t>(static_cast<uint16_t>(w[i] + p * d[i]));
        return dotFixed<N>(x, w);
    }
    // The dot product of the current window, after the pending adaptation (deltas one sample
    // older, so one entry further back) and the pending delta aging.
    APE_ALWAYS_INLINE uint32_t dotWithPendingAdapt() {
        const int base = m_pos - m_order;
        const int16_t *x = &m_x[base];
        int16_t *w = m_w;
        uint32_t dot;
        if (m_order == 16) {
            dot = dotAdaptFixed<16>(x, w, &m_d[base - 1], m_pending);
        } else if (m_order == 32) {
            dot = dotAdaptFixed<32>(x, w, &m_d[base - 1], m_pending);
        } else if (m_pending == 0) {
            dot = m_k.dot(x, w, m_order);
        } else {
            dot = m_k.dotAdapt(x, w, &m_d[base - 1], m_order, m_pending > 0);
        }
        int16_t *dp = &m_d[m_pos - 1];  // the previous sample's delta and its elders
        dp[-1] = static_cast<int16_t>(dp[-1] >> 1);
        dp[-2] = static_cast<int16_t>(dp[-2] >> 1);
        dp[-8] = static_cast<int16_t>(dp[-8] >> 1);
        return dot;
    }
    // (dot + 2^(S-1)) >> S with the addition wrapping in int32 and an arithmetic shift.
    APE_ALWAYS_INLINE uint32_t rounded(uint32_t dot) const {
        return static_cast<uint32_t>(static_cast<int32_t>(dot + m_round) >> m_shift);
    }
    APE_ALWAYS_INLINE void push(int32_t v) {
        store(m_pos, v);
        if (++m_pos == kNNWindow + m_hist) {
            std::memmove(m_x.data(), &m_x[kNNWindow], sizeof(int16_t) * m_hist);
            std::memmove(m_d.data(), &m_d[kNNWindow], sizeof(int16_t) * m_hist);
            m_pos = m_hist;
        }
    }
    // The block kernels keep each delta as its fully aged value (d >> 3: the fresh deltas are
    // multiples of 8, so no bits are lost) and scale the newest ones back to their age. Here the
    // newest nine window entries, the only ones whose age matters, change between that form and
    // the one compress works with: entry pos-k has had 0 (k <= 2), 1 (k = 3) or 2 (k = 4..9) of
    // its three shifts, the aging of the previous sample still pending.
    static int agingLeft(int k) { return k <= 2 ? 3 : (k == 3 ? 2 : 1); }
    void toChainForm() {
        for (int k = 1; k <= 9; ++k) m_d[m_pos - k] = static_cast<int16_t>(m_d[m_pos - k] >> agingLeft(k));
    }
    void fromChainForm() {
        for (int k = 1; k <= 9; ++k)
            m_d[m_pos - k] = static_cast<int16_t>(m_d[m_pos - k] * (1 << agingLeft(k)));
    }
    NNChain chainState() {
        return NNChain{m_w, &m_x[m_pos - m_order], &m_d[m_pos - m_order - 1], m_order, m_shift, -m_pending, m_avg};
    }
    void advance(const NNChain &c, size_t len) {
        m_pending = -c.sign;
        m_avg = c.avg;
        m_pos += int(len);
        if (m_pos == kNNWindow + m_hist) {
            std::memmove(m_x.data(), &m_x[kNNWindow], sizeof(int16_t) * m_hist);
            std::memmove(m_d.data(), &m_d[kNNWindow], sizeof(int16_t) * m_hist);
            m_pos = m_hist;
        }
    }
    // The window entries of input v at pos; the running average moves on.
    APE_ALWAYS_INLINE void store(int pos, int32_t v) {
        // |v| and the running average stay in [0, 2^31] for any int32 input, damaged streams too.
        const uint32_t m = nnMagnitude(v);
        const uint32_t level = 8 * static_cast<uint32_t>(nnDeltaLevel(m, m_avg));
        const uint32_t positive = ~nnSignMask(v);  // the delta is -level for v >= 0
        m_avg = nnAverageStep(m, m_avg);
        m_d[pos] = static_cast<int16_t>((level ^ positive) - positive);
        m_x[pos] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }

    int m_order, m_shift;
    uint32_t m_round;
    NNKernels m_k;
    int m_hist;  // entries kept: the order plus the pending adaptation and aging
    std::vector<int16_t> m_wBuf, m_x, m_d;
    int16_t *m_w;
    int m_pos = 0;
    uint32_t m_avg = 0;
    int m_pending = 0;  // +1: w += d, -1: w -= d, 0: nothing, for the previous sample
};

// 32-bit audio: int32 weights, deltas and (int16-saturated) inputs, int64 values and average.
// Each product wraps in int32; the products are summed in int64. Signs are taken from bit 31.
class NNFilter32 {
public:
    NNFilter32(int order, int shift)
        : m_order(order), m_shift(shift), m_w(order), m_x(kNNWindow + order), m_d(kNNWindow + order) {
        reset();
    }
    void reset() {
        std::fill(m_w.begin(), m_w.end(), 0);
        std::fill(m_x.begin(), m_x.end(), 0);
        std::fill(m_d.begin(), m_d.end(), 0);
        m_pos = m_order;
        m_avg = 0;
    }

    inline int64_t compress(int64_t v) {
        const int base = m_pos - m_order;
        const int64_t out = static_cast<int64_t>(static_cast<uint64_t>(v) - rounded(dot(base)));
        if (out != 0) adapt(base, out < 0);
        push(v);
        return out;
    }
    inline int64_t decompress(int64_t r) {
        const int base = m_pos - m_order;
        const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(r) + rounded(dot(base)));
        if (r != 0) adapt(base, r < 0);
        push(v);
        return v;
    }

private:
    inline uint64_t dot(int base) const {
        uint64_t s = 0;
        const int32_t *x = &m_x[base];
        for (int i = 0; i < m_order; ++i)
            s += static_cast<uint64_t>(int64_t(static_cast<int32_t>(static_cast<uint32_t>(x[i]) *
                                                                    static_cast<uint32_t>(m_w[i]))));
        return s;
    }
    inline uint64_t rounded(uint64_t dot) const {
        return static_cast<uint64_t>(static_cast<int64_t>(dot + (uint64_t(1) << (m_shift - 1))) >> m_shift);
    }
    inline void adapt(int base, bool add) {
        const int32_t *d = &m_d[base];
        if (add) {
            for (int i = 0; i < m_order; ++i)
                m_w[i] = static_cast<int32_t>(static_cast<uint32_t>(m_w[i]) + static_cast<uint32_t>(d[i]));
        } else {
            for (int i = 0; i < m_order; ++i)
                m_w[i] = static_cast<int32_t>(static_cast<uint32_t>(m_w[i]) - static_cast<uint32_t>(d[i]));
        }
    }
    inline void push(int64_t v) {
        const uint64_t uv = static_cast<uint64_t>(v);
        const int64_t m = v < 0 ? static_cast<int64_t>(0 - uv) : v;  // negative only for INT64_MIN
        const int32_t sign31 = static_cast<int32_t>((uv >> 31) & 1);  // "negative" by bit 31
        // m_avg stays in [0, 2^63); its multiples saturate instead of overflowing.
        const uint64_t avg3 = m_avg > INT64_MAX / 3 ? UINT64_MAX : uint64_t(3 * m_avg);
        const uint64_t avg43 = m_avg > INT64_MAX / 4 ? UINT64_MAX : uint64_t(4 * m_avg) / 3;
        const uint64_t um = static_cast<uint64_t>(m);
        int32_t d;
        if (um > avg3)
            d = sign31 ? 32 : -32;
        else if (um > avg43)
            d = sign31 ? 16 : -16;
        else if (um > 0)
            d = sign31 ? 8 : -8;
        else
            d = 0;
        const int64_t mm = m < 0 ? INT64_MAX : m;
        m_avg += (mm - m_avg) / 16;
        int32_t *dp = &m_d[m_pos];
        dp[0] = d;
        dp[-1] >>= 1;
        dp[-2] >>= 1;
        dp[-8] >>= 1;
        m_x[m_pos] = static_cast<int32_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        if (++m_pos == kNNWindow + m_order) {
            std::memmove(m_x.data(), &m_x[kNNWindow], sizeof(int32_t) * m_order);
            std::memmove(m_d.data(), &m_d[kNNWindow], sizeof(int32_t) * m_order);
            m_pos = m_order;
        }
    }

    int m_order, m_shift;
    std::vector<int32_t> m_w, m_x, m_d;
    int m_pos = 0;
    int64_t m_avg = 0;
};

}  // namespace APE

#endif
