// MD5 message digest (RFC 1321), streamed: the file checksum of the descriptor.
// Pure computation; the caller decides what goes in and in which order.
#ifndef APE_CORE_MD5_H
#define APE_CORE_MD5_H

#include <cstddef>
#include <cstdint>

namespace APE {

class MD5 {
public:
    MD5() { reset(); }
    void reset();
    void update(const void *data, size_t n);
    // Writes the 16-byte digest; the object must be reset before further use.
    void final(uint8_t digest[16]);

private:
    void block(const uint8_t *p);
    uint32_t m_state[4];
    uint64_t m_bytes;
    uint8_t m_buf[64];
};

}  // namespace APE

#endif
