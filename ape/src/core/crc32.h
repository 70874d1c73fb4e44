// CRC-32 of zip/PNG (reflected polynomial 0xEDB88320), used for the frame check words.
// Pure computation on bytes; knows nothing of frames or files.
#ifndef APE_CORE_CRC32_H
#define APE_CORE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace APE {

// Continues a CRC over n bytes with the byte tables: the reference of the faster kernels (a
// Crc32Kernel of simd/kernel_set.h). Start with crc = 0xFFFFFFFF; the final value is
// crc ^ 0xFFFFFFFF. Thread-safe.
uint32_t crc32UpdateTable(uint32_t crc, const uint8_t *p, size_t n);

// A CRC kernel: the contract of crc32UpdateTable, the same value.
using Crc32Kernel = uint32_t (*)(uint32_t crc, const uint8_t *p, size_t n);

inline uint32_t crc32(const uint8_t *p, size_t n) { return crc32UpdateTable(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu; }

}  // namespace APE

#endif
