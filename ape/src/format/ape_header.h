// The fixed parts of a version-3990 file: descriptor (52 bytes) and header (24 bytes), their
// constants, and conversion between the records and their little-endian bytes. No I/O.
#ifndef APE_FORMAT_APE_HEADER_H
#define APE_FORMAT_APE_HEADER_H

#include <cstdint>

namespace APE {

constexpr uint16_t kFileVersion = 3990;
constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kHeaderBytes = 24;
constexpr uint16_t kFlagCreateWavHeader = 0x0020;
constexpr uint16_t kFlagFloat = 0x1000;
constexpr uint32_t kBaseBlocksPerFrame = 73728;

// 73728 for levels 1000-3000, 4x for 4000, 16x for 5000; 0 for any other level.
uint32_t blocksPerFrameForLevel(int level);
// ceil(maxBlocks / blocksPerFrame) for maxBlocks = 0xFFFFFFFF: the seek entries of an unknown length.
uint32_t maxFramesUnknownLength(uint32_t blocksPerFrame);

struct Descriptor {
    char id[4] = {'M', 'A', 'C', ' '};
    uint16_t version = kFileVersion;
    uint16_t padding = 0;
    uint32_t descriptorBytes = kDescriptorBytes;
    uint32_t headerBytes = kHeaderBytes;
    uint32_t seekTableBytes = 0;
    uint32_t headerDataBytes = 0;
    uint64_t frameDataBytes = 0;  // stored as two 32-bit halves
    uint32_t terminatingBytes = 0;
    uint8_t md5[16] = {};
};

struct Header {
    uint16_t level = 2000;
    uint16_t flags = 0;
    uint32_t blocksPerFrame = 0;
    uint32_t finalFrameBlocks = 0;
    uint32_t totalFrames = 0;
    uint16_t bitsPerSample = 16;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
};

void writeDescriptor(const Descriptor &d, uint8_t out[kDescriptorBytes]);
void writeHeader(const Header &h, uint8_t out[kHeaderBytes]);
// Parse the fields; no validation beyond the layout.
Descriptor readDescriptor(const uint8_t in[kDescriptorBytes]);
Header readHeader(const uint8_t in[kHeaderBytes]);

inline void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t get16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace APE

#endif
