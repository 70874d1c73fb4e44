// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps.
// No I/O; words are read little-endian whatever the host order.
#include "core/md5.h"

#include <cstring>

namespace APE {
namespace {

// Computes an MD5 digest over data that arrives in pieces of any size. The running state is four
// 32-bit words, a total byte count and a 64-byte buffer; the count modulo 64 also tells how much
// of the buffer is filled. update passes full blocks to block, which mixes them into the state,
// and keeps the rest buffered. final pads through update and writes out the state, so reset must
// come before the next message.
inline uint32_t rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Rotation per step, indexed like K by the step number 0 to 63. The values stay within 4 to 23, so
// neither shift in rol reaches 0 or 32, the latter being undefined for a 32-bit value.
constexpr int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                       14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       4,  11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

// m_buf needs no clearing: a count of 0 marks it as empty.
void MD5::reset() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_bytes = 0;
}

void MD5::block(const uint8_t *p) {
    uint32_t M[16];
    for (int i = 0; i < 16; ++i) M[i] = le32(p + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // The 64 steps written out (constant shifts and message indices). Each step is one chain
    // through b, the value of the step before: the sum of a, the constant and the message word
    // is taken first, off that chain, and so is every part of the round function that does not
    // need b. The second round's function is a sum of two terms with no bit in common
    // ((b & d) + (c & ~d)), the third's is b ^ (c ^ d): b then goes through one operation
    // before the sum in every round but the first and the last (two there).
#define APE_MD5_STEP(F, a, b, c, d, i, g)                       \
    do {                                                        \
        a += K[i] + M[g];                                       \
        a = F(a, b, c, d);                                      \
        a = b + rol(a, R[i]);                                   \
    } while (0)
#define APE_MD5_F(a, b, c, d) (a + (d ^ (b & (c ^ d))))
#define APE_MD5_G(a, b, c, d) ((a + (c & ~d)) + (b & d))
#define APE_MD5_H(a, b, c, d) (a + (b ^ (c ^ d)))
#define APE_MD5_I(a, b, c, d) (a + (c ^ (b | ~d)))
#define APE_MD5_ROUND4(F, i, g0, g1, g2, g3)        \
    APE_MD5_STEP(F, a, b, c, d, i, g0);           \
    APE_MD5_STEP(F, d, a, b, c, i + 1, g1);       \
    APE_MD5_STEP(F, c, d, a, b, i + 2, g2);       \
    APE_MD5_STEP(F, b, c, d, a, i + 3, g3)
    APE_MD5_ROUND4(APE_MD5_F, 0, 0, 1, 2, 3);
    APE_MD5_ROUND4(APE_MD5_F, 4, 4, 5, 6, 7);
    APE_MD5_ROUND4(APE_MD5_F, 8, 8, 9, 10, 11);
    APE_MD5_ROUND4(APE_MD5_F, 12, 12, 13, 14, 15);
    APE_MD5_ROUND4(APE_MD5_G, 16, 1, 6, 11, 0);
    APE_MD5_ROUND4(APE_MD5_G, 20, 5, 10, 15, 4);
    APE_MD5_ROUND4(APE_MD5_G, 24, 9, 14, 3, 8);
    APE_MD5_ROUND4(APE_MD5_G, 28, 13, 2, 7, 12);
    APE_MD5_ROUND4(APE_MD5_H, 32, 5, 8, 11, 14);
    APE_MD5_ROUND4(APE_MD5_H, 36, 1, 4, 7, 10);
    APE_MD5_ROUND4(APE_MD5_H, 40, 13, 0, 3, 6);
    APE_MD5_ROUND4(APE_MD5_H, 44, 9, 12, 15, 2);
    APE_MD5_ROUND4(APE_MD5_I, 48, 0, 7, 14, 5);
    APE_MD5_ROUND4(APE_MD5_I, 52, 12, 3, 10, 1);
    APE_MD5_ROUND4(APE_MD5_I, 56, 8, 15, 6, 13);
    APE_MD5_ROUND4(APE_MD5_I, 60, 4, 11, 2, 9);
#undef APE_MD5_ROUND4
#undef APE_MD5_I
#undef APE_MD5_H
#undef APE_MD5_G
#undef APE_MD5_F
#undef APE_MD5_STEP
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5::update(const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Must be read before m_bytes grows, as it is the fill left by earlier calls.
    size_t have = static_cast<size_t>(m_bytes & 63);
    m_bytes += n;
    if (have > 0) {
        // Tops up a partial block first. With 60 bytes held and 10 arriving, 4 complete the block
        // and the other 6 end up at the front of m_buf.
        const size_t take = n < 64 - have ? n : 64 - have;
        std::memcpy(m_buf + have, p, take);
        p += take;
        n -= take;
        have += take;
        if (have < 64) return;
        block(m_buf);
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy.
    while (n >= 64) {
        block(p);
        p += 64;
        n -= 64;
    }
    if (n > 0) std::memcpy(m_buf, p, n);
}

void MD5::final(uint8_t digest[16]) {
    // Taken before padding, since the update calls below also advance m_bytes.
    const uint64_t bits = m_bytes * 8;
    static const uint8_t pad[64] = {0x80};
    const size_t have = static_cast<size_t>(m_bytes & 63);
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least the 0x80 byte is
    // added: 55 held bytes get 1, while 56 get 64 and spill into another block.
    update(pad, have < 56 ? 56 - have : 120 - have);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
    // Fills the block exactly, so update processes it at once and m_state is complete below.
    update(len, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (8 * k));
}

}  // namespace APE
