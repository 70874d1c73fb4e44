// The range coder of version-3990 streams and the adaptive residual coder built on it (encoder
// and decoder). Values in, bytes of the logical frame stream out (and back); no file access.
#ifndef APE_CORE_RANGE_CODER_H
#define APE_CORE_RANGE_CODER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/byte_buffer.h"
#include "core/inline.h"

namespace APE {

// The coder's tables belong to the codec's own module: declared hidden, position-independent code
// reaches them relative to the program counter instead of loading each address from the GOT first
// (on 32-bit ARM three or four dependent loads before the multiply of every value).
#if defined(__GNUC__) || defined(__clang__)
#define APE_CODER_TABLE __attribute__((visibility("hidden")))
#else
#define APE_CODER_TABLE
#endif

// Cumulative symbol totals (out of 65536) of the overflow model; kSymbolTotal[64] = 65536.
APE_CODER_TABLE inline constexpr uint32_t kSymbolTotal[65] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351, 65416, 65447,
    65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493, 65494, 65495, 65496, 65497,
    65498, 65499, 65500, 65501, 65502, 65503, 65504, 65505, 65506, 65507, 65508, 65509, 65510,
    65511, 65512, 65513, 65514, 65515, 65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523,
    65524, 65525, 65526, 65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};

// Division of a range (at most 2^31) by d in [1, 65536) as a multiplication: with c the bit
// length of d - 1, s = 31 + c and m = ceil(2^s / d) < 2^32, floor(n * m / 2^s) = floor(n / d) for
// every n <= 2^31, because the error e = m * d - 2^s < d keeps n * e / (d * 2^s) below 1 / d.
// m and s for each d are filled in when first needed (0: not yet) and shared by all encoders and
// threads. Each entry only ever goes from 0 to its one value, so a reader that sees both entries
// nonzero has the right pair, in whatever order another thread stored them.
extern APE_CODER_TABLE std::atomic<uint32_t> g_reciprocalM[65536];
extern APE_CODER_TABLE std::atomic<uint8_t> g_reciprocalS[65536];

struct Reciprocal {
    uint32_t m, s;
    // The product is below 2^63, so its top 32 bits after a shift by 31 hold the quotient's bits:
    // one fixed 64-bit shift and a 32-bit one (cheaper on 32-bit targets than a variable 64-bit
    // shift), the same value.
    APE_ALWAYS_INLINE uint32_t divide(uint32_t n) const {
        return static_cast<uint32_t>((uint64_t(n) * m) >> 31) >> (s - 31);
    }
};
Reciprocal fillReciprocal(uint32_t d);

// a / b for 32-bit values (b > 0). 32-bit ARM without a divide instruction divides in double
// precision, one instruction in place of the library's loop, and exactly: a/b lies at least 1/b
// below the next integer, and the division's rounding error, at most (a/b) * 2^-53, is smaller
// than that because a < 2^53.
inline uint32_t quotient(uint32_t a, uint32_t b) {
#if defined(__arm__) && !defined(__ARM_FEATURE_IDIV) && defined(__ARM_FP) && (__ARM_FP & 8)
    return static_cast<uint32_t>(double(a) / double(b));
#else
    return a / b;
#endif
}

// A condition that is almost never true (the compiler keeps its code out of the way).
APE_ALWAYS_INLINE bool rarely(bool c) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_expect(c, 0);
#else
    return c;
#endif
}

APE_ALWAYS_INLINE Reciprocal reciprocalOf(uint32_t d) {
    const Reciprocal r{g_reciprocalM[d].load(std::memory_order_relaxed), g_reciprocalS[d].load(std::memory_order_relaxed)};
    if (rarely((r.m == 0) | (r.s == 0))) return fillReciprocal(d);
    return r;
}

// reciprocalOf(d).divide(n) with s from d itself (s - 31 is the bit length of d - 1: one count of
// leading zeros) and only m from the table: one load and one test fewer on the way to the
// quotient, for the 32-bit decoder. A nonzero m is d's one value, whichever thread stored it.
APE_ALWAYS_INLINE uint32_t divideByReciprocal(uint32_t n, uint32_t d) {
    uint32_t m = g_reciprocalM[d].load(std::memory_order_relaxed);
    const uint32_t bits = d > 1 ? 32 - static_cast<uint32_t>(__builtin_clz(d - 1)) : 0;
    if (rarely(m == 0)) m = fillReciprocal(d).m;
    return static_cast<uint32_t>((uint64_t(n) * m) >> 31) >> bits;
}

// reciprocalOf(d) with s from d itself (as divideByReciprocal): on 32-bit targets, where the
// tables' base addresses compete for few registers, one load and one test fewer per value.
APE_ALWAYS_INLINE Reciprocal reciprocalByClz(uint32_t d) {
#if defined(__aarch64__)
    // AArch64: the same, with the bit length of d - 1 as 31 - clz(2d - 1) (2d - 1 >= 1, so no
    // test for d = 1; 31 - c is c ^ 31 for c <= 31): one load, one test and four instructions.
    uint32_t m = g_reciprocalM[d].load(std::memory_order_relaxed);
    const uint32_t bits = static_cast<uint32_t>(__builtin_clz(2 * d - 1)) ^ 31u;
    if (rarely(m == 0)) m = fillReciprocal(d).m;
    return Reciprocal{m, 31 + bits};
#elif UINTPTR_MAX > 0xFFFFFFFFu
    return reciprocalOf(d);
#else
    uint32_t m = g_reciprocalM[d].load(std::memory_order_relaxed);
    const uint32_t bits = d > 1 ? 32 - static_cast<uint32_t>(__builtin_clz(d - 1)) : 0;
    if (rarely(m == 0)) m = fillReciprocal(d).m;
    return Reciprocal{m, 31 + bits};
#endif
}

// One symbol of the overflow model: cumulative total, frequency and, for q = range >> 16, the
// largest q for which q * freq <= 2^23, 2^15 and 2^7 (the bytes to shift after coding it).
struct SymbolStep {
    uint32_t cum, freq, q1, q2, q3, unused[3];  // 32 bytes: one shift to index
};
struct SymbolStepTable {
    SymbolStep s[64];
};
extern APE_CODER_TABLE const SymbolStepTable kSymbolSteps;

// The decoder's symbol of a cumulative frequency cf < kSymbolTotal[9] from cf / 64 alone: for
// the bucket of cf, the symbol of every cf in it (s) and that symbol's cumulative total (cum) and
// frequency (freq), in arrays of their own so that each product waits for one load only; or, when
// the next symbol starts inside the bucket, freq 0 and the symbol of the bucket's first cf in s
// (no bucket holds two starts: symbols 0..8 are at least 261 wide).
struct SymbolBucketTable {
    static constexpr uint32_t kBuckets = (kSymbolTotal[9] + 63) / 64;
    uint16_t cum[kBuckets];
    uint16_t freq[kBuckets];
    uint8_t s[kBuckets];
};
constexpr SymbolBucketTable makeSymbolBuckets() {
    SymbolBucketTable t{};
    for (uint32_t c = 0; c < SymbolBucketTable::kBuckets; ++c) {
        uint32_t first = 0;
        while (kSymbolTotal[first + 1] <= 64 * c) ++first;
        const bool split = kSymbolTotal[first + 1] < 64 * c + 64 && first < 8;
        t.s[c] = static_cast<uint8_t>(first);
        t.cum[c] = static_cast<uint16_t>(split ? 0 : kSymbolTotal[first]);
        t.freq[c] = static_cast<uint16_t>(split ? 0 : kSymbolTotal[first + 1] - kSymbolTotal[first]);
    }
    return t;
}
APE_CODER_TABLE inline constexpr SymbolBucketTable kSymbolBuckets = makeSymbolBuckets();

// The encoder keeps the last byte written just above the 31-bit window of low (bits 31..38), so
// a carry out of the window lands in it by plain addition; only a carry out of that byte (it was
// 0xFF) walks back through the bytes written before it. Every byte is stored as soon as it leaves
// the window. The frame's first byte stands for the bits above the initial window: every coded
// interval lies inside [0, 2^31) of that window, so the byte stays 0 and no carry runs past it.
// Between two shifts at most one carry arises, since low + range < 2^32 within the window.
//
// Range is kept normalized (> 2^23) between coding steps: each step shifts out the bytes the next
// one needs, counted from comparisons that do not wait for the new range where possible.
//
// The state is a plain value: the loops over many values (encodeValues, encodePairs) copy it into
// locals so that it stays in registers while bytes are stored.
// v << n and v >> n for n < 32. On 32-bit targets the compiler's variable 64-bit shift also
// handles n >= 32 (about a dozen instructions); for n < 32 the two halves take four or five.
APE_ALWAYS_INLINE uint64_t shiftLeftBelow32(uint64_t v, uint32_t n) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return v << n;
#else
    const uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
    return uint64_t((hi << n) | ((lo >> 1) >> (31 - n))) << 32 | uint32_t(lo << n);
#endif
}
APE_ALWAYS_INLINE uint64_t shiftRightBelow32(uint64_t v, uint32_t n) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return v >> n;
#else
    const uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
    return uint64_t(hi >> n) << 32 | ((lo >> n) | ((hi << 1) << (31 - n)));
#endif
}

struct RangeEncoderCore {
    // Bytes a value may take at most: eight steps of up to three bytes, and the last store
    // reaches three bytes past the cursor.
    static constexpr size_t kMaxValueBytes = 32;
    static constexpr uint64_t kCarryOut = uint64_t(1) << 39;

    uint8_t *p;     // next byte; p[-1] is the last byte written (also bits 31..38 of low)
    uint64_t low;   // the last byte written, then the 31-bit window
    uint32_t range; // in (2^23, 2^31] between steps

    APE_ALWAYS_INLINE void encodeSymbol(unsigned s) {
        const uint32_t q = range >> 16;
        const SymbolStep &t = kSymbolSteps.s[s];
        low += uint64_t(q * t.cum);
        shiftBytes(uint32_t(q <= t.q1) + uint32_t(q <= t.q2) + uint32_t(q <= t.q3), q * t.freq);
    }
    APE_ALWAYS_INLINE void encodeDirect16(uint32_t v) {
        const uint32_t q = range >> 16;
        low += uint64_t(q * v);
        shiftBytes(bytesFor(q), q);
    }
    APE_ALWAYS_INLINE void encodeUniform(uint32_t v, uint32_t n) {
        const uint32_t q = range / n;
        low += uint64_t(q * v);
        shiftBytes(bytesFor(q), q);
    }
    // encodeUniform for d < 65536: the bytes come from range itself, off the division's path
    // (q <= t exactly when range < (t + 1) * d).
    APE_ALWAYS_INLINE void encodeUniformSmall(uint32_t v, uint32_t d) {
        const uint64_t R = range, D = d;
        const uint32_t q = range / d;
        const uint32_t bytes = uint32_t(R < D * 0x800001u) + uint32_t(R < D * 0x8001u) + uint32_t(R < D * 0x81u);
        low += uint64_t(q * v);
        shiftBytes(bytes, q);
    }
    // encodeSymbol(s) then encodeUniformSmall(v, d) for s < 63, with one store for the bytes of
    // both: the symbol's byte (if any) waits in low above the window, below the last byte. With
    // at most three bytes waiting, the last byte and a carry out of it still fit in 64 bits.
    APE_ALWAYS_INLINE void encodeSymbolAndBase(uint32_t s, uint32_t v, uint32_t d, Reciprocal rd) {
        const SymbolStep &t = kSymbolSteps.s[s];
        uint32_t q = range >> 16;
        low += uint64_t(q * t.cum);
        const uint32_t r = q * t.freq;
        uint32_t waiting = 0;
        if (rarely(q <= t.q2)) {  // two or three bytes: out at once
            shiftBytes(2 + uint32_t(q <= t.q3), r);
        } else {
            waiting = uint32_t(q <= t.q1);
            const uint32_t shift = waiting * 8;
            range = r << shift;
            low = shiftLeftBelow32(low, shift);
        }
        const uint64_t R = range, D = d;
        if (rarely(R < D * 0x81u)) {  // three bytes after the base
            storeWaiting(waiting);
            encodeUniformSmall(v, d);
            return;
        }
        q = rd.divide(range);
#if UINTPTR_MAX > 0xFFFFFFFFu
        // 64-bit targets: the byte count from range, off the quotient's path
        const uint32_t bytes = uint32_t(R < D * 0x800001u) + uint32_t(R < D * 0x8001u);
#else
        // 32-bit targets: from the quotient (q <= t exactly when range < (t + 1) * d), in 32 bits
        const uint32_t bytes = uint32_t(q <= 0x800000u) + uint32_t(q <= 0x8000u);
#endif
        low += uint64_t(q * v);
        const uint32_t shift = bytes * 8;
        range = q << shift;
        low = shiftLeftBelow32(low, shift);
        storeWaiting(waiting + bytes);
    }
    APE_ALWAYS_INLINE void encodeValue(uint32_t &ksum, int64_t r);
    APE_ALWAYS_INLINE void encodeValue(uint32_t &ksum, int32_t r);

    // Bytes to shift so that range > 2^23 again (range >= 128: every step leaves at least
    // (2^23 >> 16) * 1).
    static APE_ALWAYS_INLINE uint32_t bytesFor(uint32_t r) {
        return uint32_t(r <= 0x800000u) + uint32_t(r <= 0x8000u) + uint32_t(r <= 0x80u);
    }
    // Takes the new range r and shifts the given number of bytes out of low (and into r).
    APE_ALWAYS_INLINE void shiftBytes(uint32_t bytes, uint32_t r) {
        if (rarely(low >= kCarryOut)) {
            low -= kCarryOut;
            carryBefore(p - 1);
        }
        store32be(p - 1, static_cast<uint32_t>(low >> 7));
        p += bytes;
        const uint32_t shift = bytes * 8;
        low = shiftLeftBelow32(low, shift) & (kCarryOut - 1);
        range = r << shift;
    }
    // Stores the last byte and the given number (at most three) of bytes waiting above the
    // window; the last of them becomes the last byte.
    APE_ALWAYS_INLINE void storeWaiting(uint32_t bytes) {
        uint64_t w = shiftRightBelow32(low, 7 + 8 * bytes);
        if (rarely((w >> 32) != 0)) {
            w -= uint64_t(1) << 32;
            carryBefore(p - 1);
        }
        store32be(p - 1, static_cast<uint32_t>(w));
        p += bytes;
        low &= kCarryOut - 1;
    }
    // The byte at b went from 0xFF to 0x00: carries into the bytes before it.
    static APE_ALWAYS_INLINE void carryBefore(uint8_t *b) {
        while (*--b == 0xFF) *b = 0;
        ++*b;
    }

    static APE_ALWAYS_INLINE void store32be(uint8_t *d, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap32(v);
        std::memcpy(d, &v, 4);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        std::memcpy(d, &v, 4);
#else
        d[0] = static_cast<uint8_t>(v >> 24);
        d[1] = static_cast<uint8_t>(v >> 16);
        d[2] = static_cast<uint8_t>(v >> 8);
        d[3] = static_cast<uint8_t>(v);
#endif
    }

private:
    // u: the residual folded to unsigned (r > 0: 2r - 1, else -2r).
    APE_ALWAYS_INLINE void encodeFolded(uint32_t &ksum, uint64_t u);
    APE_ALWAYS_INLINE void encodeFoldedNarrow(uint32_t &ksum, uint32_t u);
    APE_ALWAYS_INLINE void encodeSmall(uint32_t u, uint32_t pivot);
    APE_ALWAYS_INLINE void encodeOverflowAndBase(uint32_t overflow, uint32_t base, uint32_t pivot);
};

// Appends a frame's range-coded bytes to a ByteBuffer through a cursor of its own: the buffer's
// size is set when the frame ends (flush, or detach), and it must not be used in between.
class RangeEncoder {
public:
    explicit RangeEncoder(ByteBuffer &out) : m_out(out) { attach(); }

    // Frame start: low 0, range 2^31 and the frame's first byte (0). Once per frame, before the
    // first value.
    void reset() {
        ensure(16);
        m_c.low = 0;
        m_c.range = 0x80000000u;
        *m_c.p++ = 0;
    }

    APE_ALWAYS_INLINE void encodeSymbol(unsigned s) {
        ensure(8);
        m_c.encodeSymbol(s);
    }
    APE_ALWAYS_INLINE void encodeDirect16(uint32_t v) {
        ensure(8);
        m_c.encodeDirect16(v);
    }
    APE_ALWAYS_INLINE void encodeUniform(uint32_t v, uint32_t n) {
        ensure(8);
        m_c.encodeUniform(v, n);
    }
    // Ends the frame on a byte boundary: the final byte and three zeros; detaches.
    APE_ALWAYS_INLINE void flush();

    // Codes one residual with the channel's adaptive split state ksum (16384 at frame start).
    // 8/16/24-bit residuals fit in 28 bits; 32-bit ones use the 64-bit escape.
    APE_ALWAYS_INLINE void encodeValue(uint32_t &ksum, int64_t r) {
        ensure(RangeEncoderCore::kMaxValueBytes);
        m_c.encodeValue(ksum, r);
    }
    // encodeValue(ksum, v[i]) for i in [0, n).
    template <class T>
    APE_ALWAYS_INLINE void encodeValues(uint32_t &ksum, const T *v, size_t n);
    // encodeValue(ksumA, a[i]) then encodeValue(ksumB, b[i]) for i in [0, n).
    template <class T>
    APE_ALWAYS_INLINE void encodePairs(uint32_t &ksumA, const T *a, uint32_t &ksumB, const T *b, size_t n);

    APE_ALWAYS_INLINE void detach() { m_out.setSize(static_cast<size_t>(m_c.p - m_out.data())); }

private:
    APE_ALWAYS_INLINE void attach() {
        m_c.p = m_out.data() + m_out.size();
        m_end = m_out.data() + m_out.capacity();
    }
    // Room for n more bytes.
    APE_ALWAYS_INLINE void ensure(size_t n) {
        if (static_cast<size_t>(m_end - m_c.p) < n) grow(n);
    }
    void grow(size_t n) {
        detach();
        m_out.reserveMore(n < 65536 ? 65536 : n);
        attach();
    }
    // The room contract of the loops over many values: an item is `values` values (one, or a
    // pair), at most values * kMaxValueBytes bytes. Returns how many of n items fit in the room
    // left, between 1 and n: the buffer grows first if not even one item fits.
    APE_ALWAYS_INLINE size_t roomFor(size_t n, size_t values) {
        const size_t itemBytes = values * RangeEncoderCore::kMaxValueBytes;
        ensure(itemBytes);
        const size_t room = static_cast<size_t>(m_end - m_c.p) / itemBytes;
        return room < n ? room : n;
    }

    ByteBuffer &m_out;
    uint8_t *m_end = nullptr;
    RangeEncoderCore m_c{nullptr, 0, 0x80000000u};
};

APE_ALWAYS_INLINE void RangeEncoder::flush() {
    ensure(16);
    // Rounds the window up to the next multiple of 2^23 (range > 2^23 keeps it inside the
    // interval): the final byte, then three zeros.
    m_c.low = ((m_c.low >> 23) + 1) << 23;
    m_c.shiftBytes(1, 0);
    uint8_t *p = m_c.p;
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    m_c.p = p + 3;
    detach();
}

template <class T>
APE_ALWAYS_INLINE void RangeEncoder::encodeValues(uint32_t &ksum, const T *v, size_t n) {
    uint32_t k = ksum;
    while (n > 0) {
        const size_t m = roomFor(n, 1);
        RangeEncoderCore c = m_c;
        for (size_t i = 0; i < m; ++i) c.encodeValue(k, v[i]);
        m_c = c;
        v += m;
        n -= m;
    }
    ksum = k;
}

template <class T>
APE_ALWAYS_INLINE void RangeEncoder::encodePairs(uint32_t &ksumA, const T *a, uint32_t &ksumB, const T *b, size_t n) {
    uint32_t kA = ksumA, kB = ksumB;
    while (n > 0) {
        const size_t pairs = roomFor(n, 2);
        RangeEncoderCore c = m_c;
        for (size_t i = 0; i < pairs; ++i) {
            c.encodeValue(kA, a[i]);
            c.encodeValue(kB, b[i]);
        }
        m_c = c;
        a += pairs;
        b += pairs;
        n -= pairs;
    }
    ksumA = kA;
    ksumB = kB;
}

APE_ALWAYS_INLINE void RangeEncoderCore::encodeOverflowAndBase(uint32_t overflow, uint32_t base, uint32_t pivot) {
    if (overflow < 63) {
        encodeSymbol(overflow);
    } else {
        encodeSymbol(63);
        encodeDirect16(overflow >> 16);
        encodeDirect16(overflow & 0xFFFF);
    }
    if (pivot < 65536) {
        encodeUniform(base, pivot);
        return;
    }
    int bits = 0;
    while ((pivot >> bits) != 0) ++bits;
    const uint32_t split = 1u << (bits - 16);
    encodeUniform(base / split, pivot / split + 1);
    encodeUniform(base % split, split);
}

APE_ALWAYS_INLINE void RangeEncoderCore::encodeValue(uint32_t &ksum, int64_t r) {
    // u = r > 0 ? 2r - 1 : -2r without a branch on the sign (2r - 1 = ~(-2r)).
    encodeFolded(ksum, (0 - 2 * static_cast<uint64_t>(r)) ^ (0 - static_cast<uint64_t>(r > 0)));
}

APE_ALWAYS_INLINE void RangeEncoderCore::encodeValue(uint32_t &ksum, int32_t r) {
#if UINTPTR_MAX <= 0xFFFFFFFFu
    // 32-bit targets: for |r| < 2^30 (every 8/16/24-bit residual but a freak one) u < 2^31 folds
    // in one register, without the 64-bit sums and tests of the general case.
    if (!rarely(static_cast<uint32_t>(r) + 0x3FFFFFFFu >= 0x7FFFFFFFu)) {
        const uint32_t n = 0u - static_cast<uint32_t>(r);
        encodeFoldedNarrow(ksum, (n << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(n) >> 31));
        return;
    }
#endif
    // The same u from the sign-folded -r, which cannot overflow in 64 bits.
    const int64_t n = -static_cast<int64_t>(r);
    encodeFolded(ksum, (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
}

// u < 2^31 and pivot < 65536: nearly always for 8/16/24-bit audio. The reciprocal divides u as
// exactly as range (both at most 2^31), without a division instruction (32-bit ARM has none:
// the library's loop).
APE_ALWAYS_INLINE void RangeEncoderCore::encodeSmall(uint32_t u, uint32_t pivot) {
    const Reciprocal rp = reciprocalByClz(pivot);
    const uint32_t ov = rp.divide(u);
    const uint32_t base = u - ov * pivot;
    if (ov < 63)
        encodeSymbolAndBase(ov, base, pivot, rp);
    else
        encodeOverflowAndBase(ov, base, pivot);
}

// encodeFolded for u < 2^31, in 32-bit arithmetic.
APE_ALWAYS_INLINE void RangeEncoderCore::encodeFoldedNarrow(uint32_t &ksum, uint32_t u) {
    const uint32_t k = ksum;
    uint32_t pivot = k >> 5;
    pivot += uint32_t(pivot == 0);
    ksum = k + ((u + 1) >> 1) - ((k + 16) >> 5);
    if (rarely(pivot >= 65536)) {
        encodeOverflowAndBase(u / pivot, u % pivot, pivot);
        return;
    }
    encodeSmall(u, pivot);
}

APE_ALWAYS_INLINE void RangeEncoderCore::encodeFolded(uint32_t &ksum, uint64_t u) {
    const uint32_t k = ksum;
    uint32_t pivot = k >> 5;
    pivot += uint32_t(pivot == 0);
    ksum = k + static_cast<uint32_t>((u + 1) >> 1) - ((k + 16) >> 5);
    if (((u | uint64_t(pivot) << 15) >> 31) == 0) {  // u < 2^31 and pivot < 65536
        encodeSmall(static_cast<uint32_t>(u), pivot);
        return;
    }
    if ((u >> 32) == 0) {  // 32-bit division suffices
        const uint32_t u32 = static_cast<uint32_t>(u);
        encodeOverflowAndBase(u32 / pivot, u32 % pivot, pivot);
        return;
    }
    uint64_t overflow = u / pivot;
    if (overflow > 0xFFFFFFFFu) {
        // Escape with an overflow of 1 (never a genuine escape), then code with pivot 32768.
        encodeSymbol(63);
        encodeDirect16(0);
        encodeDirect16(1);
        pivot = 32768;
        overflow = u / pivot;
    }
    const uint32_t base = static_cast<uint32_t>(u - overflow * pivot);
    encodeOverflowAndBase(static_cast<uint32_t>(overflow), base, pivot);
}

// Reads a frame's range-coded part. Reading past the end yields zero bytes and sets error(); a
// valid frame never does: the encoder emits one byte per shift plus five at the flush, and the
// decoder reads one byte per shift plus five at the start.
class RangeDecoder {
public:
    void start(const uint8_t *p, const uint8_t *end) {
        m_p = p;
        m_end = end;
        m_error = false;
        // The encoder's first byte holds the carry out of a 31-bit low that starts below 2^31
        // with a range of 2^31: it is always 0 and carries no information.
        (void)nextByte();
        m_buffer = nextByte();
        m_low = m_buffer >> 1;
        m_range = 1u << 7;
    }
    bool error() const { return m_error; }
    const uint8_t *position() const { return m_p; }

    // Decodes one residual; ksum is updated as the encoder did. The 64-bit escape (symbol 63 with
    // an overflow of 1, which no genuine escape has) is read at every bit depth: 32-bit audio
    // needs it, and the encoder also takes it for a narrow residual of exactly INT32_MIN at
    // pivot 1 (u = 2^32), which no other code can carry.
    APE_ALWAYS_INLINE int64_t decodeValue(uint32_t &ksum);
    // decodeValue(ksum) into out[i] for i in [0, n), and the same for two channels in turn
    // (a[i] then b[i]), with the state in locals for the whole loop. After an error the values
    // are meaningless, but nothing is read outside the data.
    template <class T>
    APE_ALWAYS_INLINE void decodeValues(uint32_t &ksum, T *out, size_t n) {
        RangeDecoder d = *this;
        uint32_t k = ksum;
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<T>(d.decodeValue(k));
        *this = d;
        ksum = k;
    }
    template <class T>
    APE_ALWAYS_INLINE void decodePairs(uint32_t &ksumA, T *a, uint32_t &ksumB, T *b, size_t n) {
        RangeDecoder d = *this;
        uint32_t kA = ksumA, kB = ksumB;
        for (size_t i = 0; i < n; ++i) {
            a[i] = static_cast<T>(d.decodeValue(kA));
            b[i] = static_cast<T>(d.decodeValue(kB));
        }
        *this = d;
        ksumA = kA;
        ksumB = kB;
    }

private:
    APE_ALWAYS_INLINE uint8_t nextByte() {
        if (m_p < m_end) return *m_p++;
        m_error = true;
        return 0;
    }
    // Returns the bits range was shifted by.
    APE_ALWAYS_INLINE uint32_t normalize() {
        uint32_t shift = 0;
        while (m_range <= 0x800000u) {
            m_buffer = (m_buffer << 8) | nextByte();
            m_low = (m_low << 8) | ((m_buffer >> 1) & 0xFF);
            m_range <<= 8;
            shift += 8;
        }
        return shift;
    }
    APE_ALWAYS_INLINE uint32_t decodeSymbol();
#if UINTPTR_MAX > 0xFFFFFFFFu
    // Symbol s < 9 of cf = floor(low / q) < kSymbolTotal[9] (exact: low < 2^31), with its
    // cumulative total and frequency, from cf's bucket of 64 and the one compare that the few
    // buckets holding a symbol's start need. (One 64-bit shift each for cf and its bucket: the
    // product is below 2^63.)
    struct SmallSymbol {
        uint32_t s, cum, freq;
    };
    static APE_ALWAYS_INLINE SmallSymbol smallSymbol(uint32_t low, uint32_t q) {
        const Reciprocal rq = reciprocalOf(q);
        const uint64_t scaled = uint64_t(low) * rq.m;
        const uint32_t bucket = static_cast<uint32_t>(scaled >> (rq.s + 6));
        SmallSymbol t{kSymbolBuckets.s[bucket], kSymbolBuckets.cum[bucket], kSymbolBuckets.freq[bucket]};
        if (rarely(t.freq == 0)) {
            t.s += uint32_t(static_cast<uint32_t>(scaled >> rq.s) >= kSymbolTotal[t.s + 1]);
            t.cum = kSymbolTotal[t.s];
            t.freq = kSymbolTotal[t.s + 1] - kSymbolTotal[t.s];
        }
        return t;
    }
#endif
    // Symbol s < 9 of low < q * kSymbolTotal[9] (q = range >> 16), coded: low and range move on.
    APE_ALWAYS_INLINE uint32_t takeSmallSymbol(uint32_t low, uint32_t q) {
#if UINTPTR_MAX > 0xFFFFFFFFu
        const SmallSymbol t = smallSymbol(low, q);
        m_low = low - q * t.cum;
        m_range = q * t.freq;
        return t.s;
#else
        // 32-bit targets (fewer instructions there than the reciprocal's 64-bit product): cf >= T
        // exactly when low >= q * T (all products below 2^31), by comparisons that do not wait
        // for a quotient.
        uint32_t s = 0;
        for (int k = 1; k <= 8; ++k) s += uint32_t(low >= q * kSymbolTotal[k]);
        m_low = low - q * kSymbolTotal[s];
        m_range = q * (kSymbolTotal[s + 1] - kSymbolTotal[s]);
        return s;
#endif
    }
    // The residual of folded value u (odd: positive); ksum moves on as the encoder's did. U is
    // uint32_t where u is known to fit (32-bit targets then need no 64-bit sums), else uint64_t.
    template <class U>
    static APE_ALWAYS_INLINE int64_t valueOf(uint32_t &ksum, U u) {
        ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
        using S = std::make_signed_t<U>;
        const S half = static_cast<S>(u >> 1);
        return (u & 1) ? half + 1 : -half;
    }
    inline uint32_t decodeDirect16() {
        normalize();
        m_range >>= 16;
        uint32_t v = quotient(m_low, m_range);
        if (v > 0xFFFF) {
            m_error = true;
            v = 0xFFFF;
        }
        m_low -= m_range * v;
        return v;
    }
    // low / d for d < 65536 by the encoder's reciprocals (exact while low <= 2^31, which a
    // valid stream keeps: low < range), the division otherwise.
    static APE_ALWAYS_INLINE uint32_t divideSmall(uint32_t low, uint32_t d) {
        if (rarely(low > 0x80000000u)) return quotient(low, d);
        return reciprocalOf(d).divide(low);
    }
#if UINTPTR_MAX > 0xFFFFFFFFu
    // low / q, below n (else an error, n - 1), with low its remainder (one instruction gives
    // both: no product and difference after the quotient on the way to the next value).
    APE_ALWAYS_INLINE uint32_t takeQuotient(uint32_t q, uint32_t n) {
        const uint32_t low = m_low;
        uint32_t v = low / q;
        uint32_t rest = low % q;
        if (rarely(v >= n)) {
            m_error = true;
            v = n - 1;
            rest = low - q * v;
        }
        m_low = rest;
        return v;
    }
#endif
    APE_ALWAYS_INLINE uint32_t decodeUniform(uint32_t n) {
        normalize();
#if UINTPTR_MAX > 0xFFFFFFFFu
        // 64-bit targets: the reciprocal's product in one shift (it is below 2^63)
        const Reciprocal rn = n < 65536 ? reciprocalOf(n) : Reciprocal{0, 0};
        const uint32_t q = n < 65536 ? static_cast<uint32_t>((uint64_t(m_range) * rn.m) >> rn.s) : quotient(m_range, n);
#else
        const uint32_t q = n < 65536 ? divideByReciprocal(m_range, n) : quotient(m_range, n);
#endif
        if (q == 0) {
            m_error = true;
            return 0;
        }
#if UINTPTR_MAX > 0xFFFFFFFFu
        const uint32_t v = takeQuotient(q, n);
#else
        uint32_t v = quotient(m_low, q);
        if (v >= n) {
            m_error = true;
            v = n - 1;
        }
        m_low -= q * v;
#endif
        m_range = q;
        return v;
    }
    APE_ALWAYS_INLINE uint64_t decodeBase(uint32_t pivot) {
        int bits = 0;
        while ((pivot >> bits) != 0) ++bits;
        const uint32_t split = 1u << (bits - 16);
        const uint32_t hi = decodeUniform(pivot / split + 1);
        const uint32_t lo = decodeUniform(split);
        return uint64_t(hi) * split + lo;
    }

    const uint8_t *m_p = nullptr, *m_end = nullptr;
    uint32_t m_low = 0, m_range = 0, m_buffer = 0;
    bool m_error = false;
};

APE_ALWAYS_INLINE uint32_t RangeDecoder::decodeSymbol() {
    normalize();
    const uint32_t q = m_range >> 16;  // in [128, 32768]
    const uint32_t low = m_low;
    uint32_t s;
    if (!rarely(low >= q * kSymbolTotal[9])) return takeSmallSymbol(low, q);  // all but about 0.5 %
    uint32_t cf = divideSmall(low, q);
    if (cf > 65535) {
        m_error = true;
        cf = 65535;
    }
    if (cf >= 65493) {
        s = cf - 65472;
    } else {
        s = 9;
        while (kSymbolTotal[s + 1] <= cf) ++s;
    }
    m_low -= q * kSymbolTotal[s];
    m_range = q * (kSymbolTotal[s + 1] - kSymbolTotal[s]);
    return s;
}

APE_ALWAYS_INLINE int64_t RangeDecoder::decodeValue(uint32_t &ksum) {
    uint32_t pivot = ksum >> 5;
    if (pivot == 0) pivot = 1;
#if UINTPTR_MAX > 0xFFFFFFFFu
    // 64-bit targets, symbols 0..8 with a pivot below 65536 (nearly every value of 8/16/24-bit
    // audio): decodeSymbol's bucket step, then decodeUniform(pivot) with its q from the symbol's
    // q and frequency without waiting for the new range. With m the pivot's reciprocal and the
    // range shifted by h bits after the symbol, the new range is q * freq * 2^h (below 2^32), so
    // range * m >> s equals (q * m) * freq >> (s - h), one product after freq is known (q * m is
    // below 2^47, q * m * freq below 2^63, and s - h >= 7).
    if (!rarely(pivot >= 65536)) {
        normalize();
        const uint32_t q = m_range >> 16;  // in [128, 32768]
        const uint32_t low = m_low;
        if (!rarely(low >= q * kSymbolTotal[9])) {
            const Reciprocal rn = reciprocalOf(pivot);
            const uint64_t qm = uint64_t(q) * rn.m;
            const SmallSymbol t = smallSymbol(low, q);
            m_low = low - q * t.cum;
            m_range = q * t.freq;
            const uint32_t shift = normalize();
            // At least 2^23 / 65535, never 0.
            const uint32_t qu = static_cast<uint32_t>((qm * t.freq) >> (rn.s - shift));
            const uint32_t v = takeQuotient(qu, pivot);
            m_range = qu;
            return valueOf(ksum, uint64_t(t.s * pivot + v));  // u below 9 * 65535 + 65535
        }
    }
#else
    // 32-bit targets, the same common case: decodeSymbol's comparisons, decodeUniform(pivot),
    // and the value from u < 9 * 65535 + 65535 in 32 bits (no 64-bit product and sum).
    if (!rarely(pivot >= 65536)) {
        normalize();
        const uint32_t q = m_range >> 16;  // in [128, 32768]
        const uint32_t low = m_low;
        if (!rarely(low >= q * kSymbolTotal[9])) {
            const uint32_t s = takeSmallSymbol(low, q);
            return valueOf(ksum, s * pivot + decodeUniform(pivot));
        }
    }
#endif
    uint64_t overflow = decodeSymbol();
    if (overflow == 63) {
        const uint32_t hi = decodeDirect16();
        overflow = (uint64_t(hi) << 16) | decodeDirect16();
        if (overflow == 1) {
            pivot = 32768;
            overflow = decodeSymbol();
            if (overflow == 63) {
                const uint32_t hi2 = decodeDirect16();
                overflow = (uint64_t(hi2) << 16) | decodeDirect16();
            }
        }
    }
    const uint64_t base = pivot < 65536 ? decodeUniform(pivot) : decodeBase(pivot);
    return valueOf<uint64_t>(ksum, overflow * pivot + base);
}

}  // namespace APE

#endif
