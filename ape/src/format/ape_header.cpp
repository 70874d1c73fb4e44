// Descriptor and header records to and from their byte layout (all fields little-endian).
// Validation of parsed values is the reader's business.
#include "format/ape_header.h"

#include <cstring>

namespace APE {

// Converts the descriptor and header records to and from bytes at fixed offsets, and derives frame
// sizes from the level. Each writer and its reader repeat the same offsets, so a layout change
// must be made in both. The functions share no state, and the array sizes in their parameters are
// not enforced, so callers must supply full-size buffers.
uint32_t blocksPerFrameForLevel(int level) {
    switch (level) {
    case 1000:
    case 2000:
    case 3000:
        return kBaseBlocksPerFrame;
    case 4000:
        return 4 * kBaseBlocksPerFrame;
    case 5000:
        return 16 * kBaseBlocksPerFrame;
    default:
        // Must not reach maxFramesUnknownLength, which divides by it.
        return 0;
    }
}

uint32_t maxFramesUnknownLength(uint32_t blocksPerFrame) {
    // The sum needs 64 bits, as adding to 0xFFFFFFFF would wrap in 32. With 73728 blocks per frame
    // the result is 58255.
    return static_cast<uint32_t>((uint64_t(0xFFFFFFFFu) + blocksPerFrame - 1) / blocksPerFrame);
}

void writeDescriptor(const Descriptor &d, uint8_t out[kDescriptorBytes]) {
    std::memcpy(out, d.id, 4);
    put16(out + 4, d.version);
    put16(out + 6, d.padding);
    put32(out + 8, d.descriptorBytes);
    put32(out + 12, d.headerBytes);
    put32(out + 16, d.seekTableBytes);
    put32(out + 20, d.headerDataBytes);
    // Low half first, so both halves together read as one little-endian 64-bit value.
    put32(out + 24, static_cast<uint32_t>(d.frameDataBytes));
    put32(out + 28, static_cast<uint32_t>(d.frameDataBytes >> 32));
    put32(out + 32, d.terminatingBytes);
    // Ends at 36 + 16 = 52, exactly kDescriptorBytes.
    std::memcpy(out + 36, d.md5, 16);
}

void writeHeader(const Header &h, uint8_t out[kHeaderBytes]) {
    put16(out + 0, h.level);
    put16(out + 2, h.flags);
    put32(out + 4, h.blocksPerFrame);
    put32(out + 8, h.finalFrameBlocks);
    put32(out + 12, h.totalFrames);
    put16(out + 16, h.bitsPerSample);
    put16(out + 18, h.channels);
    put32(out + 20, h.sampleRate);
}

Descriptor readDescriptor(const uint8_t in[kDescriptorBytes]) {
    Descriptor d;
    std::memcpy(d.id, in, 4);
    d.version = static_cast<uint16_t>(get16(in + 4));
    d.padding = static_cast<uint16_t>(get16(in + 6));
    d.descriptorBytes = get32(in + 8);
    d.headerBytes = get32(in + 12);
    d.seekTableBytes = get32(in + 16);
    d.headerDataBytes = get32(in + 20);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    d.frameDataBytes = uint64_t(get32(in + 24)) | uint64_t(get32(in + 28)) << 32;
    d.terminatingBytes = get32(in + 32);
    std::memcpy(d.md5, in + 36, 16);
    return d;
}

Header readHeader(const uint8_t in[kHeaderBytes]) {
    Header h;
    h.level = static_cast<uint16_t>(get16(in + 0));
    h.flags = static_cast<uint16_t>(get16(in + 2));
    h.blocksPerFrame = get32(in + 4);
    h.finalFrameBlocks = get32(in + 8);
    h.totalFrames = get32(in + 12);
    h.bitsPerSample = static_cast<uint16_t>(get16(in + 16));
    h.channels = static_cast<uint16_t>(get16(in + 18));
    h.sampleRate = get32(in + 20);
    return h;
}

}  // namespace APE
