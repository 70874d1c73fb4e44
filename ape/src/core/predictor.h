// The per-channel predictor: stage 1 (fixed first order), stage 2 (adaptive offset filter with
// a side signal) and the NN-filter cascade of the level. Values in, residuals out, and back.
#ifndef APE_CORE_PREDICTOR_H
#define APE_CORE_PREDICTOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/nn_filter.h"

namespace APE {

// Width of the stage-2 arithmetic.
enum class SumWidth {
    wrap32,  // 8/16/24-bit audio: int32 values and sums, wrapping (the reference encoders)
    sum64,   // 8/16/24-bit audio with int64 products and sums (some encoder generations)
    full64,  // 32-bit audio: every value int64, signs taken from bit 31
};

struct FilterSpec {
    int order, shift;
};

// The NN filters of a compression level in encoding order (1000: none). Returns the count.
int filtersForLevel(int level, FilterSpec out[3]);

// Stage 1 and stage 2 for one channel. V is int32_t (wrap32, sum64) or int64_t (full64).
template <SumWidth W>
class Stage12 {
public:
    using V = typename std::conditional<W == SumWidth::full64, int64_t, int32_t>::type;
    using U = typename std::conditional<W == SumWidth::full64, uint64_t, uint32_t>::type;

    void reset() {
        m_lastA = m_lastB = 0;
        for (int i = 0; i < 5; ++i) m_a[i] = m_b[i] = 0;
        m_wA[0] = 360;
        m_wA[1] = 317;
        m_wA[2] = -109;
        m_wA[3] = 98;
        for (int i = 0; i < 5; ++i) m_wB[i] = 0;
    }

    // A: the value to predict, B: the side value. Returns e_t.
    inline V compress(int32_t A, int32_t B) {
        const V a = first(A, m_lastA);
        const V b = first(B, m_lastB);
        m_lastA = A;
        m_lastB = B;
        const V e = sub(a, prediction(b));
        adapt(e, b);
        shift(a, b);
        return e;
    }
    // e: e_t; B: the side value (already decoded). Returns A (as int32, the sample).
    inline int32_t decompress(V e, int32_t B) {
        const V b = first(B, m_lastB);
        m_lastB = B;
        const V a = add(e, prediction(b));
        const int32_t A = static_cast<int32_t>(static_cast<U>(a) + static_cast<U>(filt1(m_lastA)));
        m_lastA = A;
        adapt(e, b);
        shift(a, b);
        return A;
    }

private:
    static inline V add(V x, V y) { return static_cast<V>(static_cast<U>(x) + static_cast<U>(y)); }
    static inline V sub(V x, V y) { return static_cast<V>(static_cast<U>(x) - static_cast<U>(y)); }
    static inline V mul(V x, V y) { return static_cast<V>(static_cast<U>(x) * static_cast<U>(y)); }
    // (31 * last) >> 5, exact: 31 * int32 fits in int64.
    static inline V filt1(int32_t last) { return static_cast<V>((int64_t(last) * 31) >> 5); }
    static inline V first(int32_t x, int32_t last) { return sub(static_cast<V>(x), filt1(last)); }

    // m_a[0..3] = a_{t-1..t-4}; d terms as in stage 2; m_dA/m_dB cache them for the adaptation.
    inline V prediction(V b) {
        m_dA[0] = m_a[0];
        m_dA[1] = sub(m_a[0], m_a[1]);
        m_dA[2] = sub(m_a[1], m_a[2]);
        m_dA[3] = sub(m_a[2], m_a[3]);
        m_dB[0] = b;
        m_dB[1] = sub(b, m_b[0]);
        m_dB[2] = sub(m_b[0], m_b[1]);
        m_dB[3] = sub(m_b[1], m_b[2]);
        m_dB[4] = sub(m_b[2], m_b[3]);
        if constexpr (W == SumWidth::sum64) {
            int64_t pA = 0, pB = 0;
            for (int i = 0; i < 4; ++i) pA += int64_t(m_dA[i]) * m_wA[i];
            for (int i = 0; i < 5; ++i) pB += int64_t(m_dB[i]) * m_wB[i];
            return static_cast<V>((pA + (pB >> 1)) >> 10);
        } else {
            U pA = 0, pB = 0;
            for (int i = 0; i < 4; ++i) pA += static_cast<U>(mul(m_dA[i], m_wA[i]));
            for (int i = 0; i < 5; ++i) pB += static_cast<U>(mul(m_dB[i], m_wB[i]));
            const U sum = pA + static_cast<U>(static_cast<V>(pB) >> 1);
            return static_cast<V>(static_cast<V>(sum) >> 10);
        }
    }
    // q(d) = 0 for d = 0, else ((d >> 30) & 2) - 1; e > 0: w -= q(d); e < 0: w += q(d).
    static inline V q(V d) { return d == 0 ? 0 : static_cast<V>(((d >> 30) & 2) - 1); }
    inline void adapt(V e, V) {
        if (e > 0) {
            for (int i = 0; i < 4; ++i) m_wA[i] = sub(m_wA[i], q(m_dA[i]));
            for (int i = 0; i < 5; ++i) m_wB[i] = sub(m_wB[i], q(m_dB[i]));
        } else if (e < 0) {
            for (int i = 0; i < 4; ++i) m_wA[i] = add(m_wA[i], q(m_dA[i]));
            for (int i = 0; i < 5; ++i) m_wB[i] = add(m_wB[i], q(m_dB[i]));
        }
    }
    inline void shift(V a, V b) {
        m_a[3] = m_a[2];
        m_a[2] = m_a[1];
        m_a[1] = m_a[0];
        m_a[0] = a;
        m_b[3] = m_b[2];
        m_b[2] = m_b[1];
        m_b[1] = m_b[0];
        m_b[0] = b;
    }

    int32_t m_lastA = 0, m_lastB = 0;
    V m_a[5] = {}, m_b[5] = {};
    V m_wA[4] = {}, m_wB[5] = {};
    V m_dA[4] = {}, m_dB[5] = {};
};

// The NN cascade of one channel, for 8/16/24-bit (NNFilter16) or 32-bit audio (NNFilter32).
template <class F>
class NNCascade {
public:
    void init(int level, const NNKernels &k) {
        FilterSpec spec[3];
        const int n = filtersForLevel(level, spec);
        m_filters.clear();
        for (int i = 0; i < n; ++i) {
            if constexpr (std::is_same<F, NNFilter16>::value)
                m_filters.emplace_back(new F(spec[i].order, spec[i].shift, k));
            else
                m_filters.emplace_back(new F(spec[i].order, spec[i].shift));
        }
    }
    void reset() {
        for (auto &f : m_filters) f->reset();
    }
    // In place over n values: encoding order (largest first) / decoding order (reverse).
    template <class T>
    void compress(T *v, size_t n) {
        for (auto &f : m_filters)
            for (size_t i = 0; i < n; ++i) v[i] = f->compress(v[i]);
    }
    template <class T>
    void decompress(T *v, size_t n) {
        for (size_t k = m_filters.size(); k-- > 0;) {
            F &f = *m_filters[k];
            for (size_t i = 0; i < n; ++i) v[i] = f.decompress(v[i]);
        }
    }

private:
    std::vector<std::unique_ptr<F>> m_filters;
};

}  // namespace APE

#endif
