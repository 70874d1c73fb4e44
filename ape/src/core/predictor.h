// The per-channel predictor: stage 1 (fixed first order), stage 2 (adaptive offset filter with
// a side signal) and the NN-filter cascade of the level. Values in, residuals out, and back.
#ifndef APE_CORE_PREDICTOR_H
#define APE_CORE_PREDICTOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/nn_filter.h"
#include "core/inline.h"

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
        m_a0 = m_a1 = m_a2 = m_a3 = 0;
        m_b0 = m_b1 = m_b2 = m_b3 = 0;
        m_wA0 = 360;
        m_wA1 = 317;
        m_wA2 = -109;
        m_wA3 = 98;
        m_wB0 = m_wB1 = m_wB2 = m_wB3 = m_wB4 = 0;
    }

    // A: the value to predict, B: the side value. Returns e_t.
    APE_ALWAYS_INLINE V compress(int32_t A, int32_t B) {
        const V a = first(A, m_lastA);
        const V b = first(B, m_lastB);
        m_lastA = A;
        m_lastB = B;
        return step(a, b, false, 0);
    }
    // Stage 2 alone, for encoders that run stage 1 over whole blocks beforehand: a and b are
    // the stage-1 values (a_t of the channel, b_t of the side signal). Returns e_t.
    APE_ALWAYS_INLINE V compressStage2(V a, V b) { return step(a, b, false, 0); }
    // e: e_t; B: the side value (already decoded). Returns A (as int32, the sample).
    APE_ALWAYS_INLINE int32_t decompress(V e, int32_t B) {
        const V b = first(B, m_lastB);
        m_lastB = B;
        const V a = step(0, b, true, e);
        const int32_t A = static_cast<int32_t>(static_cast<U>(a) + static_cast<U>(filt1(m_lastA)));
        m_lastA = A;
        return A;
    }
    // decompress(e, 0) for a channel whose side value is 0 at every step since reset().
    APE_ALWAYS_INLINE int32_t decompressAlone(V e) { return decompress(e, 0); }

private:
    static APE_ALWAYS_INLINE V add(V x, V y) { return static_cast<V>(static_cast<U>(x) + static_cast<U>(y)); }
    static APE_ALWAYS_INLINE V sub(V x, V y) { return static_cast<V>(static_cast<U>(x) - static_cast<U>(y)); }
    static APE_ALWAYS_INLINE V mul(V x, V y) { return static_cast<V>(static_cast<U>(x) * static_cast<U>(y)); }
    // (31 * last) >> 5, exact: 31 * int32 fits in int64.
    static APE_ALWAYS_INLINE V filt1(int32_t last) { return static_cast<V>((int64_t(last) * 31) >> 5); }
    static APE_ALWAYS_INLINE V first(int32_t x, int32_t last) { return sub(static_cast<V>(x), filt1(last)); }
    // For int32 terms q(d) = -sgn(d); the int64 terms of 32-bit audio take bit 31 as the sign.
    static APE_ALWAYS_INLINE V q(V d) {
        if constexpr (W == SumWidth::full64)
            return d == 0 ? 0 : static_cast<V>(((d >> 30) & 2) - 1);
        else
            return static_cast<V>((d < 0) - (d > 0));
    }

    // Prediction from a_{t-1..t-4} and b_{t..t-4}; encoding: e = a - p; decoding: a = e + p.
    // Then every weight does w -= sgn(e) * q(d), and the histories shift. Scalar locals on
    // purpose: no arrays that a vectoriser would store piecewise and reload whole.
    APE_ALWAYS_INLINE V step(V a, V b, bool decoding, V eIn) {
        const V dA0 = m_a0, dA1 = sub(m_a0, m_a1), dA2 = sub(m_a1, m_a2), dA3 = sub(m_a2, m_a3);
        const V dB0 = b, dB1 = sub(b, m_b0), dB2 = sub(m_b0, m_b1), dB3 = sub(m_b1, m_b2), dB4 = sub(m_b2, m_b3);
        V p;
        if constexpr (W == SumWidth::sum64) {
            const int64_t pA = int64_t(dA0) * m_wA0 + int64_t(dA1) * m_wA1 + int64_t(dA2) * m_wA2 + int64_t(dA3) * m_wA3;
            const int64_t pB = int64_t(dB0) * m_wB0 + int64_t(dB1) * m_wB1 + int64_t(dB2) * m_wB2 +
                               int64_t(dB3) * m_wB3 + int64_t(dB4) * m_wB4;
            p = static_cast<V>((pA + (pB >> 1)) >> 10);
        } else {
            const U pA = static_cast<U>(mul(dA0, m_wA0)) + static_cast<U>(mul(dA1, m_wA1)) +
                         static_cast<U>(mul(dA2, m_wA2)) + static_cast<U>(mul(dA3, m_wA3));
            const U pB = static_cast<U>(mul(dB0, m_wB0)) + static_cast<U>(mul(dB1, m_wB1)) +
                         static_cast<U>(mul(dB2, m_wB2)) + static_cast<U>(mul(dB3, m_wB3)) +
                         static_cast<U>(mul(dB4, m_wB4));
            const U sum = pA + static_cast<U>(static_cast<V>(pB) >> 1);
            p = static_cast<V>(static_cast<V>(sum) >> 10);
        }
        V e;
        if (decoding) {
            e = eIn;
            a = add(e, p);
        } else {
            e = sub(a, p);
        }
        const V s = static_cast<V>((e > 0) - (e < 0));
        m_wA0 = sub(m_wA0, mul(s, q(dA0)));
        m_wA1 = sub(m_wA1, mul(s, q(dA1)));
        m_wA2 = sub(m_wA2, mul(s, q(dA2)));
        m_wA3 = sub(m_wA3, mul(s, q(dA3)));
        m_wB0 = sub(m_wB0, mul(s, q(dB0)));
        m_wB1 = sub(m_wB1, mul(s, q(dB1)));
        m_wB2 = sub(m_wB2, mul(s, q(dB2)));
        m_wB3 = sub(m_wB3, mul(s, q(dB3)));
        m_wB4 = sub(m_wB4, mul(s, q(dB4)));
        m_a3 = m_a2;
        m_a2 = m_a1;
        m_a1 = m_a0;
        m_a0 = a;
        m_b3 = m_b2;
        m_b2 = m_b1;
        m_b1 = m_b0;
        m_b0 = b;
        return decoding ? a : e;
    }

    int32_t m_lastA = 0, m_lastB = 0;
    V m_a0 = 0, m_a1 = 0, m_a2 = 0, m_a3 = 0, m_b0 = 0, m_b1 = 0, m_b2 = 0, m_b3 = 0;
    V m_wA0 = 0, m_wA1 = 0, m_wA2 = 0, m_wA3 = 0, m_wB0 = 0, m_wB1 = 0, m_wB2 = 0, m_wB3 = 0, m_wB4 = 0;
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
                m_filters.push_back(std::make_unique<F>(spec[i].order, spec[i].shift, k));
            else
                m_filters.push_back(std::make_unique<F>(spec[i].order, spec[i].shift));
        }
    }
    void reset() {
        for (auto &f : m_filters) f->reset();
    }
    // In place over n values: encoding order (largest first) / decoding order (reverse).
    template <class T>
    void compress(T *v, size_t n) {
        for (auto &pf : m_filters) {
            F &f = *pf;
            if constexpr (std::is_same<F, NNFilter16>::value)
                f.compressBlock(v, n);
            else
                for (size_t i = 0; i < n; ++i) v[i] = f.compress(v[i]);
        }
    }
    // Two channels' cascades (of the same level) over n values each, filter by filter in lock step.
    static void compressPair(NNCascade &a, int32_t *va, NNCascade &b, int32_t *vb, size_t n) {
        static_assert(std::is_same<F, NNFilter16>::value, "8/16/24-bit filters only");
        for (size_t k = 0; k < a.m_filters.size(); ++k)
            F::compressBlockPair(*a.m_filters[k], va, *b.m_filters[k], vb, n);
    }
    size_t filters() const { return m_filters.size(); }
    // compressPair's work in parts: filter k of both cascades over n values (a stretch of the
    // block, the filters before k having run over all of it).
    static void compressPairWith(size_t k, NNCascade &a, int32_t *va, NNCascade &b, int32_t *vb, size_t n) {
        static_assert(std::is_same<F, NNFilter16>::value, "8/16/24-bit filters only");
        F::compressBlockPair(*a.m_filters[k], va, *b.m_filters[k], vb, n);
    }
    // The rest of compress(v, n) from value at of filter k on (what a pair run had not done).
    void compressFrom(size_t k, size_t at, int32_t *v, size_t n) {
        static_assert(std::is_same<F, NNFilter16>::value, "8/16/24-bit filters only");
        for (; k < m_filters.size(); ++k, at = 0) m_filters[k]->compressBlock(v + at, n - at);
    }
    template <class T>
    void decompress(T *v, size_t n) {
        if constexpr (std::is_same<F, NNFilter16>::value) {
            if (m_filters.size() == 2) {
                NNFilter16::decompressBlockCascade(*m_filters[1], *m_filters[0], v, n);
                return;
            }
        }
        for (size_t k = m_filters.size(); k-- > 0;) {
            F &f = *m_filters[k];
            if constexpr (std::is_same<F, NNFilter16>::value)
                f.decompressBlock(v, n);
            else
                for (size_t i = 0; i < n; ++i) v[i] = f.decompress(v[i]);
        }
    }
    // Two channels' cascades (of the same level) over n values each, in lock step as in
    // compressPair: two independent chains from one sample to the next.
    static void decompressPair(NNCascade &a, int32_t *va, NNCascade &b, int32_t *vb, size_t n) {
        static_assert(std::is_same<F, NNFilter16>::value, "8/16/24-bit filters only");
        for (size_t k = a.m_filters.size(); k-- > 0;)
            F::decompressBlockPair(*a.m_filters[k], va, *b.m_filters[k], vb, n);
    }

private:
    std::vector<std::unique_ptr<F>> m_filters;
};

}  // namespace APE

#endif
