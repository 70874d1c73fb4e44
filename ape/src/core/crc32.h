// CRC-32 of zip/PNG (reflected polynomial 0xEDB88320), used for the frame check words.
// Pure computation on bytes; knows nothing of frames or files.
#ifndef APE_CORE_CRC32_H
#define APE_CORE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace APE {

// Continues a CRC over n bytes. Start with crc = 0xFFFFFFFF; the final value is crc ^ 0xFFFFFFFF.
// Uses the carry-less-multiply kernel where the build has one and the CPU runs it (long inputs
// only), the tables otherwise: the same value either way. Thread-safe.
uint32_t crc32Update(uint32_t crc, const uint8_t *p, size_t n);

// The same with the byte tables alone: the reference for the faster kernels. Thread-safe.
uint32_t crc32UpdateTable(uint32_t crc, const uint8_t *p, size_t n);

inline uint32_t crc32(const uint8_t *p, size_t n) { return crc32Update(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu; }

}  // namespace APE

#endif
