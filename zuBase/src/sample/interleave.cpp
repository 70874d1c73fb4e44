// Conversion of multichannel buffers between the interleaved layout of sample files and the
// channel-blocked layout used for processing. Elements are copied byte for byte, never looked at.
#include <cstring>

#include "zuFile.h"

namespace {

// Frames both buffers hold, or 0 when the arguments are outside the functions' range.
long framesOf(const char *a, const char *b, long dlength, long ilength, int num_channel, int samp_byte) {
    if (a == nullptr || b == nullptr || num_channel <= 0 || samp_byte <= 0) return 0;
    const long shorter = dlength < ilength ? dlength : ilength;
    return shorter < num_channel ? 0 : shorter / num_channel;
}

// Copies frames F of a channel-blocked buffer (block size B) to or from an interleaved one.
// W is the element size when it is a small fixed one, so the copy compiles to plain moves.
template <size_t W, bool kToInterleaved>
void copyFrames(char *ddata, char *idata, long frames, long block, int num_channel, size_t width) {
    const size_t w = W != 0 ? W : width;
    char *ip = idata;
    for (long k = 0; k < frames; ++k) {
        for (int c = 0; c < num_channel; ++c, ip += w) {
            char *dp = ddata + (static_cast<size_t>(c) * static_cast<size_t>(block) + static_cast<size_t>(k)) * w;
            if (kToInterleaved)
                std::memcpy(ip, dp, w);
            else
                std::memcpy(dp, ip, w);
        }
    }
}

template <bool kToInterleaved>
long convert(char *ddata, long dlength, char *idata, long ilength, int num_channel, int samp_byte) {
    const long frames = framesOf(ddata, idata, dlength, ilength, num_channel, samp_byte);
    if (frames < 1) return 0;
    const long block = dlength / num_channel;
    const size_t width = static_cast<size_t>(samp_byte);
    switch (samp_byte) {
        case 1: copyFrames<1, kToInterleaved>(ddata, idata, frames, block, num_channel, width); break;
        case 2: copyFrames<2, kToInterleaved>(ddata, idata, frames, block, num_channel, width); break;
        case 3: copyFrames<3, kToInterleaved>(ddata, idata, frames, block, num_channel, width); break;
        case 4: copyFrames<4, kToInterleaved>(ddata, idata, frames, block, num_channel, width); break;
        case 8: copyFrames<8, kToInterleaved>(ddata, idata, frames, block, num_channel, width); break;
        default: copyFrames<0, kToInterleaved>(ddata, idata, frames, block, num_channel, width); break;
    }
    return frames * num_channel;
}

}  // namespace

extern "C" {

long _zuInterleaveData(char *ddata, long dlength, char *idata, long ilength, int num_channel, int samp_byte) {
    return convert<true>(ddata, dlength, idata, ilength, num_channel, samp_byte);
}

long _zuDeinterleaveData(char *idata, long ilength, char *ddata, long dlength, int num_channel, int samp_byte) {
    return convert<false>(ddata, dlength, idata, ilength, num_channel, samp_byte);
}

}  // extern "C"
