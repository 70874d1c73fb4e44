// CRC-32 with the ARMv8 CRC32 instructions (the zip polynomial, reflected, without the inversions:
// the contract of crc32UpdateTable). AArch64: eight bytes an instruction; AArch32 on ARMv8 cores:
// four. Compiled with the CRC extension enabled for this file alone and called only where the CPU
// reports it (simd/kernel_set.cpp).
#include <arm_acle.h>

#include <cstring>

#include "simd/crc32_simd.h"

namespace APE {
namespace {

inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

uint32_t crc32UpdateArm(uint32_t crc, const uint8_t *p, size_t n) {
    // The loads are little-endian: the first byte is the lowest, which the reflected CRC takes first.
#if defined(__aarch64__)
    while (n >= 32) {
        uint64_t v[4];
        std::memcpy(v, p, 32);
        crc = __crc32d(crc, v[0]);
        crc = __crc32d(crc, v[1]);
        crc = __crc32d(crc, v[2]);
        crc = __crc32d(crc, v[3]);
        p += 32;
        n -= 32;
    }
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        crc = __crc32d(crc, v);
        p += 8;
        n -= 8;
    }
#else
    while (n >= 16) {
        crc = __crc32w(crc, load32(p));
        crc = __crc32w(crc, load32(p + 4));
        crc = __crc32w(crc, load32(p + 8));
        crc = __crc32w(crc, load32(p + 12));
        p += 16;
        n -= 16;
    }
#endif
    while (n >= 4) {
        crc = __crc32w(crc, load32(p));
        p += 4;
        n -= 4;
    }
    while (n-- > 0) crc = __crc32b(crc, *p++);
    return crc;
}

}  // namespace APE
