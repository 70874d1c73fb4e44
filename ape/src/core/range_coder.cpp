// Out-of-line parts of the range coder: byte shifting with carry resolution, the flush, and the
// rare escape paths of the residual coder. Inline fast paths are in range_coder.h.
#include "core/range_coder.h"

namespace APE {

const uint32_t kSymbolTotal[65] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351, 65416, 65447,
    65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493, 65494, 65495, 65496, 65497,
    65498, 65499, 65500, 65501, 65502, 65503, 65504, 65505, 65506, 65507, 65508, 65509, 65510,
    65511, 65512, 65513, 65514, 65515, 65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523,
    65524, 65525, 65526, 65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};

void RangeEncoder::shiftByte() {
    if (m_low < 0x7F800000u) {
        emit(static_cast<uint8_t>(m_buffer));
        for (; m_help > 0; --m_help) emit(0xFF);
        m_buffer = m_low >> 23;
    } else if (m_low & 0x80000000u) {
        emit(static_cast<uint8_t>(m_buffer + 1));
        for (; m_help > 0; --m_help) emit(0x00);
        m_buffer = (m_low >> 23) & 0xFF;
    } else {
        ++m_help;
    }
    m_low = (m_low << 8) & 0x7FFFFFFFu;
    m_range <<= 8;
}

void RangeEncoder::flush() {
    normalize();
    const uint32_t t = (m_low >> 23) + 1;
    if (t > 0xFF) {
        emit(static_cast<uint8_t>(m_buffer + 1));
        for (; m_help > 0; --m_help) emit(0x00);
    } else {
        emit(static_cast<uint8_t>(m_buffer));
        for (; m_help > 0; --m_help) emit(0xFF);
    }
    emit(static_cast<uint8_t>(t));
    emit(0);
    emit(0);
    emit(0);
}

void RangeEncoder::encodeOverflowAndBase(uint32_t overflow, uint32_t base, uint32_t pivot) {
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

uint64_t RangeDecoder::decodeBase(uint32_t pivot) {
    int bits = 0;
    while ((pivot >> bits) != 0) ++bits;
    const uint32_t split = 1u << (bits - 16);
    const uint32_t hi = decodeUniform(pivot / split + 1);
    const uint32_t lo = decodeUniform(split);
    return uint64_t(hi) * split + lo;
}

}  // namespace APE
