// The range coder of version-3990 streams and the adaptive residual coder built on it (encoder
// and decoder). Values in, bytes of the logical frame stream out (and back); no file access.
#ifndef APE_CORE_RANGE_CODER_H
#define APE_CORE_RANGE_CODER_H

#include <cstdint>

#include "core/byte_buffer.h"

namespace APE {

// Cumulative symbol totals (out of 65536) of the overflow model; kSymbolTotal[64] = 65536.
extern const uint32_t kSymbolTotal[65];

class RangeEncoder {
public:
    explicit RangeEncoder(ByteBuffer &out) : m_out(out) {}

    // Frame start: low 0, range 2^31, no pending bytes.
    void reset() {
        m_low = 0;
        m_range = 0x80000000u;
        m_buffer = 0;
        m_help = 0;
    }

    inline void encodeSymbol(unsigned s) {
        normalize();
        const uint32_t q = m_range >> 16;
        m_range = q * (kSymbolTotal[s + 1] - kSymbolTotal[s]);
        m_low += q * kSymbolTotal[s];
    }
    inline void encodeDirect16(uint32_t v) {
        normalize();
        m_range >>= 16;
        m_low += m_range * v;
    }
    inline void encodeUniform(uint32_t v, uint32_t n) {
        normalize();
        const uint32_t q = m_range / n;
        m_range = q;
        m_low += q * v;
    }
    // Ends the frame on a byte boundary: pending bytes, the final byte and three zeros.
    void flush();

    // Codes one residual with the channel's adaptive split state ksum (16384 at frame start).
    // 8/16/24-bit residuals fit in 28 bits; 32-bit ones use the 64-bit escape.
    inline void encodeValue(uint32_t &ksum, int64_t r);

private:
    inline void emit(uint8_t b) { m_out.push(b); }
    inline void normalize() {
        while (m_range <= 0x800000u) shiftByte();
    }
    void shiftByte();
    void encodeOverflowAndBase(uint32_t overflow, uint32_t base, uint32_t pivot);

    ByteBuffer &m_out;
    uint32_t m_low = 0, m_range = 0x80000000u, m_buffer = 0, m_help = 0;
};

inline void RangeEncoder::encodeValue(uint32_t &ksum, int64_t r) {
    const uint64_t u = r > 0 ? 2 * static_cast<uint64_t>(r) - 1 : 0 - 2 * static_cast<uint64_t>(r);
    uint32_t pivot = ksum >> 5;
    if (pivot == 0) pivot = 1;
    ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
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
