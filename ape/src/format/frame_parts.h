// What the frame encoder and decoder share inside the codec: byte order helpers, the float
// transform over words and the per-channel frame state.
#ifndef APE_FORMAT_FRAME_PARTS_H
#define APE_FORMAT_FRAME_PARTS_H

#include <cstddef>
#include <cstdint>

#include "core/predictor.h"
#include "format/frame_codec.h"

namespace APE {
namespace frame {

constexpr uint32_t kKsumStart = 16384;

inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putLE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The float transform over n little-endian words in place.
inline void floatTransformWords(uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) putLE32(p + 4 * i, floatTransform(le32(p + 4 * i)));
}

// What a channel starts every frame with besides its NN filters: stages 1 and 2 at their start
// and the range coder's ksum. Meant as a local, which the compiler keeps in registers (an array
// of them measured slower); three or more channels, whose residuals interleave, keep the ksums
// side by side instead.
template <SumWidth W>
struct FrameState {
    Stage12<W> stage;
    uint32_t ksum = kKsumStart;
    FrameState() { stage.reset(); }
};

inline int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace frame
}  // namespace APE

#endif
