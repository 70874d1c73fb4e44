// The carry-less-multiply CRC-32 kernel and the constants it multiplies by; the table code in
// core/crc32.cpp is the reference.
#ifndef APE_SIMD_CRC32_SIMD_H
#define APE_SIMD_CRC32_SIMD_H

#include <cstddef>
#include <cstdint>

#include "core/crc32.h"

namespace APE {

// PCLMULQDQ + SSE4.1 (x86-64 only; called only where the CPU has both): a Crc32Kernel. Inputs
// shorter than one block of four lanes (64 bytes) and the tails go to the tables.
uint32_t crc32UpdateClmul(uint32_t crc, const uint8_t *p, size_t n);

// The ARMv8 CRC32 instructions (AArch64, and AArch32 on ARMv8 cores; called only where the CPU
// has them): a Crc32Kernel.
uint32_t crc32UpdateArm(uint32_t crc, const uint8_t *p, size_t n);

// The kernel's constants, with P the CRC polynomial x^32 + x^26 + ... + 1 (0x104C11DB7; reflected
// 0xEDB88320). "fold(e)" is R = x^e mod P (degree < 32) bit-reflected in 33 bits, i.e.
// rev32(R) << 1: bit j holds the coefficient of x^(32-j). crc32_clmul.cpp derives their use.
struct Crc32ClmulConstants {
    static constexpr uint64_t x544 = 0x154442BD4;  // fold(4*128 + 32): four lanes, high-degree half
    static constexpr uint64_t x480 = 0x1C6E41596;  // fold(4*128 - 32): four lanes, low-degree half
    static constexpr uint64_t x160 = 0x1751997D0;  // fold(128 + 32): one lane, high-degree half
    static constexpr uint64_t x96 = 0x0CCAA009E;   // fold(128 - 32): one lane, low half; 128 -> 96 bits
    static constexpr uint64_t x64 = 0x163CD6124;   // fold(64): 96 -> 64 bits
    static constexpr uint64_t mu = 0x1F7011641;    // floor(x^64 / P) (degree 32), reflected in 33 bits
    static constexpr uint64_t poly = 0x1DB710641;  // P itself, reflected in 33 bits
};

}  // namespace APE

#endif
