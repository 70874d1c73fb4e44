// CRC-32 by carry-less multiplication (PCLMULQDQ, SSE4.1): four 16-byte lanes folded 64 bytes at
// a time, then one lane, then a Barrett reduction to 32 bits. Tails below 16 bytes use the tables.
//
// Polynomials are over GF(2); P = x^32 + x^26 + x^23 + ... + 1. The byte stream is the polynomial
// whose highest coefficient is bit 0 of the first byte (the reflected order of this CRC), and the
// state after a message M is M * x^32 mod P once the old state is XORed into the first four bytes.
// A value "at offset t" holds the coefficient of x^(t-j) in bit j: a lane loaded from 16 bytes is
// that block's polynomial at offset 127, the CRC state is at offset 31, and a constant fold(e) of
// crc32_simd.h (x^e mod P, reversed, shifted left once) is at offset 32. PCLMULQDQ of a value at
// offset s and one at offset t is their product at offset s + t.
//
// Folding a lane A = Ah x^64 + Al over D bits (A x^D, reduced to 128 bits again): the low
// quadword is Ah at offset 63, the high one Al at offset 63. clmul(Ah, fold(D + 32)) is
// Ah (x^(D+32) mod P) at offset 95; read at offset 127 it is that times x^32, which is congruent
// to Ah x^64 x^D. Likewise clmul(Al, fold(D - 32)) read at offset 127 is congruent to Al x^D. The
// sum has degree <= 63 + 31 + 32 < 128. D = 512 carries each of four lanes over the next 64 bytes,
// D = 128 carries one lane over the next 16; the folded lane is XORed with the data it met.
//
// Reduction of the last lane A (at offset 127) to A x^32 mod P:
//  1. A x^32 = Ah x^96 + Al x^32. V = clmul(Ah, fold(96)) (Ah (x^96 mod P), degree <= 94) XOR Al
//     moved to the low quadword (Al x^32): V at offset 95, 96 bits, congruent to A x^32.
//  2. V = Vh x^64 + Vl with Vh in bits 0..31 (offset 31). W = clmul(Vh, fold(64)) (at offset 63,
//     degree <= 62) XOR V >> 32 (Vl at offset 63): W at offset 63, 64 bits, congruent to A x^32.
//  3. Barrett: with mu = floor(x^64 / P), x^64 = mu P + r (degree r < 32), W = Wh x^32 + Wl and
//     Wh mu = q x^32 + B (degree B < 32): q P = Wh x^32 + (Wh r + B P) / x^32, so W + q P =
//     Wl + (Wh r + B P) / x^32 has degree < 32: it is W mod P, with no correction step.
//     clmul(Wh, mu) is at offset 63 and its bits 0..31 are q (offset 31); clmul(q, P) is at
//     offset 63 and its bits 32..63 are q P mod x^32; XORed with W, those bits are the state.
// Compiled with only -msse4.1 -mpclmul; called only after the CPU check in kernel_set.cpp.
#include <smmintrin.h>
#include <wmmintrin.h>

#include "core/crc32.h"
#include "simd/crc32_simd.h"

namespace APE {
namespace {

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// a x^D + d for the constants k of D: low quadword fold(D + 32), high quadword fold(D - 32).
inline __m128i fold(__m128i a, __m128i k, __m128i d) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), d);
}

inline __m128i pair(uint64_t hi, uint64_t lo) { return _mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo)); }

}  // namespace

uint32_t crc32UpdateClmul(uint32_t crc, const uint8_t *p, size_t n) {
    if (n < 64) return crc32UpdateTable(crc, p, n);
    using C = Crc32ClmulConstants;
    const __m128i k4 = pair(C::x480, C::x544);
    const __m128i k1 = pair(C::x96, C::x160);

    __m128i a0 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = load16(p + 16), a2 = load16(p + 32), a3 = load16(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        a0 = fold(a0, k4, load16(p));
        a1 = fold(a1, k4, load16(p + 16));
        a2 = fold(a2, k4, load16(p + 32));
        a3 = fold(a3, k4, load16(p + 48));
    }
    __m128i a = fold(fold(fold(a0, k1, a1), k1, a2), k1, a3);
    for (; n >= 16; p += 16, n -= 16) a = fold(a, k1, load16(p));

    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i kb = pair(C::mu, C::x64);
    const __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(a, k1, 0x10), _mm_srli_si128(a, 8));
    const __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(v, low32), kb, 0x00), _mm_srli_si128(v, 4));
    const __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(w, low32), kb, 0x10), low32);
    const __m128i r = _mm_xor_si128(_mm_clmulepi64_si128(q, pair(0, C::poly), 0x00), w);
    crc = static_cast<uint32_t>(_mm_extract_epi32(r, 1));
    return crc32UpdateTable(crc, p, n);
}

}  // namespace APE
