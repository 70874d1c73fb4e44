// The range coder of version-3990 streams and the adaptive residual coder built on it (encoder
// and decoder). Values in, bytes of the logical frame stream out (and back); no file access.
#ifndef APE_CORE_RANGE_CODER_H
#define APE_CORE_RANGE_CODER_H

#include <cstdint>

#include "core/byte_buffer.h"
#include "core/inline.h"

namespace APE {

// Cumulative symbol totals (out of 65536) of the overflow model; kSymbolTotal[64] = 65536.
extern const uint32_t kSymbolTotal[65];

// Bytes go straight into the buffer through a local cursor (m_p): the coder lives in registers
// while it runs, and detach() must be called (flush does it) before the buffer is used again.
class RangeEncoder {
public:
    explicit RangeEncoder(ByteBuffer &out) : m_out(out) { attach(); }

    // Frame start: low 0, range 2^31, no pending bytes.
    void reset() {
        m_low = 0;
        m_range = 0x80000000u;
        m_buffer = 0;
        m_help = 0;
    }

    APE_ALWAYS_INLINE void encodeSymbol(unsigned s) {
        normalize();
        const uint32_t q = m_range >> 16;
        m_range = q * (kSymbolTotal[s + 1] - kSymbolTotal[s]);
        m_low += q * kSymbolTotal[s];
    }
    APE_ALWAYS_INLINE void encodeDirect16(uint32_t v) {
        normalize();
        m_range >>= 16;
        m_low += m_range * v;
    }
    APE_ALWAYS_INLINE void encodeUniform(uint32_t v, uint32_t n) {
        normalize();
        const uint32_t q = m_range / n;
        m_range = q;
        m_low += q * v;
    }
    // Ends the frame on a byte boundary: pending bytes, the final byte and three zeros; detaches.
    APE_ALWAYS_INLINE void flush();

    // Codes one residual with the channel's adaptive split state ksum (16384 at frame start).
    // 8/16/24-bit residuals fit in 28 bits; 32-bit ones use the 64-bit escape.
    APE_ALWAYS_INLINE void encodeValue(uint32_t &ksum, int64_t r);

    APE_ALWAYS_INLINE void detach() { m_out.setSize(static_cast<size_t>(m_p - m_out.data())); }

private:
    APE_ALWAYS_INLINE void attach() {
        m_p = m_out.data() + m_out.size();
        m_end = m_out.data() + m_out.capacity();
    }
    // Room for n more bytes.
    APE_ALWAYS_INLINE void ensure(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n) {
            detach();
            m_out.reserveMore(n < 65536 ? 65536 : n);
            attach();
        }
    }
    APE_ALWAYS_INLINE void emit(uint8_t b) { *m_p++ = b; }
    // Pending 0xFF/0x00 bytes: their count is not bounded, so room is made for them here.
    APE_ALWAYS_INLINE void emitRun(uint8_t b) {
        ensure(size_t(m_help) + 8);
        for (; m_help > 0; --m_help) emit(b);
    }
    APE_ALWAYS_INLINE void normalize() {
        while (m_range <= 0x800000u) {
            if (m_low < 0x7F800000u && m_help == 0) {  // the common case: no carry, nothing pending
                emit(static_cast<uint8_t>(m_buffer));
                m_buffer = m_low >> 23;
                m_low = (m_low << 8) & 0x7FFFFFFFu;
                m_range <<= 8;
            } else {
                shiftByte();
            }
        }
    }
    APE_ALWAYS_INLINE void shiftByte() {
        if (m_low < 0x7F800000u) {
            emit(static_cast<uint8_t>(m_buffer));
            emitRun(0xFF);
            m_buffer = m_low >> 23;
        } else if (m_low & 0x80000000u) {
            emit(static_cast<uint8_t>(m_buffer + 1));
            emitRun(0x00);
            m_buffer = (m_low >> 23) & 0xFF;
        } else {
            ++m_help;
        }
        m_low = (m_low << 8) & 0x7FFFFFFFu;
        m_range <<= 8;
    }
    APE_ALWAYS_INLINE void encodeOverflowAndBase(uint32_t overflow, uint32_t base, uint32_t pivot);

    ByteBuffer &m_out;
    uint8_t *m_p = nullptr, *m_end = nullptr;
    uint32_t m_low = 0, m_range = 0x80000000u, m_buffer = 0, m_help = 0;
};

APE_ALWAYS_INLINE void RangeEncoder::flush() {
    ensure(16);
    normalize();
    const uint32_t t = (m_low >> 23) + 1;
    if (t > 0xFF) {
        emit(static_cast<uint8_t>(m_buffer + 1));
        emitRun(0x00);
    } else {
        emit(static_cast<uint8_t>(m_buffer));
        emitRun(0xFF);
    }
    emit(static_cast<uint8_t>(t));
    emit(0);
    emit(0);
    emit(0);
    detach();
}

APE_ALWAYS_INLINE void RangeEncoder::encodeOverflowAndBase(uint32_t overflow, uint32_t base, uint32_t pivot) {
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

APE_ALWAYS_INLINE void RangeEncoder::encodeValue(uint32_t &ksum, int64_t r) {
    ensure(32);  // one value shifts out at most 12 bytes besides a pending run (emitRun)
    const uint64_t u = r > 0 ? 2 * static_cast<uint64_t>(r) - 1 : 0 - 2 * static_cast<uint64_t>(r);
    uint32_t pivot = ksum >> 5;
    if (pivot == 0) pivot = 1;
    ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
    if ((u >> 32) == 0) {  // 32-bit division suffices (always for 8/16/24-bit audio)
        const uint32_t u32 = static_cast<uint32_t>(u);
        const uint32_t ov = u32 / pivot;
        const uint32_t base = u32 - ov * pivot;
        if (ov < 63 && pivot < 65536) {
            encodeSymbol(ov);
            encodeUniform(base, pivot);
        } else {
            encodeOverflowAndBase(ov, base, pivot);
        }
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
    if (overflow < 63 && pivot < 65536) {
        encodeSymbol(static_cast<unsigned>(overflow));
        encodeUniform(base, pivot);
        return;
    }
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

    // Decodes one residual; ksum is updated as the encoder did. bits32: allow the 64-bit escape.
    inline int64_t decodeValue(uint32_t &ksum, bool bits32);

private:
    inline uint8_t nextByte() {
        if (m_p < m_end) return *m_p++;
        m_error = true;
        return 0;
    }
    inline void normalize() {
        while (m_range <= 0x800000u) {
            m_buffer = (m_buffer << 8) | nextByte();
            m_low = (m_low << 8) | ((m_buffer >> 1) & 0xFF);
            m_range <<= 8;
        }
    }
    inline uint32_t decodeSymbol();
    inline uint32_t decodeDirect16() {
        normalize();
        m_range >>= 16;
        uint32_t v = m_low / m_range;
        if (v > 0xFFFF) {
            m_error = true;
            v = 0xFFFF;
        }
        m_low -= m_range * v;
        return v;
    }
    inline uint32_t decodeUniform(uint32_t n) {
        normalize();
        const uint32_t q = m_range / n;
        if (q == 0) {
            m_error = true;
            return 0;
        }
        uint32_t v = m_low / q;
        if (v >= n) {
            m_error = true;
            v = n - 1;
        }
        m_low -= q * v;
        m_range = q;
        return v;
    }
    uint64_t decodeBase(uint32_t pivot);

    const uint8_t *m_p = nullptr, *m_end = nullptr;
    uint32_t m_low = 0, m_range = 0, m_buffer = 0;
    bool m_error = false;
};

inline uint32_t RangeDecoder::decodeSymbol() {
    normalize();
    const uint32_t q = m_range >> 16;
    uint32_t cf = m_low / q;
    if (cf > 65535) {
        m_error = true;
        cf = 65535;
    }
    uint32_t s = 0;
    if (cf >= 65493) {
        s = cf - 65472;
    } else {
        while (kSymbolTotal[s + 1] <= cf) ++s;
    }
    m_low -= q * kSymbolTotal[s];
    m_range = q * (kSymbolTotal[s + 1] - kSymbolTotal[s]);
    return s;
}

inline int64_t RangeDecoder::decodeValue(uint32_t &ksum, bool bits32) {
    uint32_t pivot = ksum >> 5;
    if (pivot == 0) pivot = 1;
    uint64_t overflow = decodeSymbol();
    if (overflow == 63) {
        const uint32_t hi = decodeDirect16();
        overflow = (uint64_t(hi) << 16) | decodeDirect16();
        if (overflow == 1 && bits32) {
            pivot = 32768;
            overflow = decodeSymbol();
            if (overflow == 63) {
                const uint32_t hi2 = decodeDirect16();
                overflow = (uint64_t(hi2) << 16) | decodeDirect16();
            }
        }
    }
    const uint64_t base = pivot < 65536 ? decodeUniform(pivot) : decodeBase(pivot);
    const uint64_t u = overflow * pivot + base;
    ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
    return (u & 1) ? static_cast<int64_t>((u >> 1) + 1) : -static_cast<int64_t>(u >> 1);
}

}  // namespace APE

#endif
