// Test signals as PCM bytes, made from a seed with the suites' fixed generator (zu_random.h), so
// a failing case is reproduced from its printed arguments. No file I/O, no codec.
#include "test_signal.h"

#include <cmath>
#include <cstring>

#include "zu_random.h"

namespace zutest {
namespace {

// Sample values as fractions of full scale in [-1, 1], turned into the format at the end.
void putSample(std::vector<uint8_t> &out, size_t at, int bits, bool isFloat, double v, bool raw, uint32_t rawBits) {
    // Writes one sample at byte offset at; out must already be large enough. With raw set, v is
    // ignored and rawBits supplies the sample.
    if (v > 1) v = 1;
    if (v < -1) v = -1;
    if (isFloat) {
        float f = static_cast<float>(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        if (raw) u = rawBits;
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(u >> (8 * i));
        return;
    }
    const int64_t maxv = (int64_t(1) << (bits - 1)) - 1;
    const int64_t minv = -(int64_t(1) << (bits - 1));
    // Each sign is scaled by its own limit, so both ends are reached exactly: at 16 bits 1 gives
    // 32767 and -1 gives -32768.
    int64_t s = v >= 0 ? int64_t(std::llround(v * double(maxv))) : int64_t(std::llround(-v * double(minv)));
    // Keeps the top bits of the random word with their sign: at 16 bits 0x80010000 becomes -32767.
    if (raw) s = int64_t(int32_t(rawBits)) >> (32 - bits);
    if (s > maxv) s = maxv;
    if (s < minv) s = minv;
    if (bits == 8) {
        // 8-bit samples are stored unsigned with silence at 128, so -128 becomes 0 and 127 becomes
        // 255.
        out[at] = uint8_t(s + 128);
        return;
    }
    const uint64_t u = static_cast<uint64_t>(s);
    for (int i = 0; i < bits / 8; ++i) out[at + i] = uint8_t(u >> (8 * i));
}

}  // namespace

const char *signalName(Signal s) {
    switch (s) {
    case Signal::silence: return "silence";
    case Signal::dcMax: return "dcMax";
    case Signal::dcMin: return "dcMin";
    case Signal::square: return "square";
    case Signal::sweep: return "sweep";
    case Signal::noise: return "noise";
    case Signal::impulses: return "impulses";
    case Signal::oppositeExtremes: return "oppositeExtremes";
    case Signal::mix: return "mix";
    }
    return "?";
}

std::vector<uint8_t> makeSignal(Signal s, int channels, int bits, size_t blocks, uint32_t seed, bool isFloat) {
    const int bps = bits / 8;
    std::vector<uint8_t> out(blocks * size_t(channels) * size_t(bps));
    // Only noise samples draw from the generator, so the other shapes are the same for every seed,
    // apart from mix.
    Random rng(seed);
    double phase = 0;
    const double kPi = 3.14159265358979323846;
    for (size_t z = 0; z < blocks; ++z) {
        Signal kind = s;
        if (s == Signal::mix) {
            // The + 1 keeps z / seg below 8 and the divisor above 0: 80 blocks give segments of
            // 11, the last one only 3 long. The seed rotates which shape comes first.
            const size_t seg = blocks / 8 + 1;
            kind = static_cast<Signal>((z / seg + seed) % 8);
        }
        // sweep: instantaneous frequency from 20 Hz to 20 kHz over the whole length
        const double f = 20.0 * std::pow(1000.0, blocks > 1 ? double(z) / double(blocks - 1) : 0.0);
        // The phase is summed block by block, because the frequency changes all the time and sin(2
        // * pi * f * t) would not follow it. It also advances during the other shapes of a mix, so
        // a sweep segment there has the frequency of its position.
        phase += 2 * kPi * f / 44100.0;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            bool raw = false;
            uint32_t rawBits = 0;
            switch (kind) {
            case Signal::silence: v = 0; break;
            case Signal::dcMax: v = 1; break;
            case Signal::dcMin: v = -1; break;
            case Signal::square: v = ((z / 50) & 1) ? -1 : 1; break;
            case Signal::sweep: v = 0.9 * std::sin(phase + c * 0.5); break;
            case Signal::noise:
                raw = true;
                rawBits = rng.next32();
                // Keeps the sign and mantissa but forces the exponent field into 1 to 253. The
                // field value 255 would mean infinity or NaN, and 0 a zero or subnormal number.
                if (isFloat) rawBits = (rawBits & 0x807FFFFFu) | (uint32_t(1 + rawBits % 253) << 23);
                break;
            // Channels fire 3 blocks apart, channel 0 at block 17 and channel 1 at block 20, so
            // swapped channels show up. The sign flips every 1000 blocks.
            case Signal::impulses: v = (z % 1000 == 17 + size_t(c) * 3) ? ((z / 1000) & 1 ? -1 : 1) : 0; break;
            // Blocks 0 to 49 have channel 0 at 1 and every other channel at -1; blocks 50 to 99
            // have the reverse.
            case Signal::oppositeExtremes: v = ((c == 0) == (((z / 50) & 1) == 0)) ? 1 : -1; break;
            case Signal::mix: break;
            }
            putSample(out, (z * size_t(channels) + size_t(c)) * size_t(bps), bits, isFloat, v, raw, rawBits);
        }
    }
    return out;
}

std::vector<uint8_t> wavHeader(int channels, int bits, int rate, uint32_t dataBytes, bool isFloat) {
    std::vector<uint8_t> h(44);
    auto p16 = [&](size_t at, uint32_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    auto p32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
    };
    // Bytes per block of all channels: 16-bit stereo gives 4, and at 44100 Hz a byte rate of
    // 176400.
    const uint32_t align = uint32_t(channels * (bits / 8));
    std::memcpy(&h[0], "RIFF", 4);
    p32(4, 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    p32(16, 16);
    p16(20, isFloat ? 3 : 1);
    p16(22, uint32_t(channels));
    p32(24, uint32_t(rate));
    p32(28, uint32_t(rate) * align);
    p16(32, align);
    p16(34, uint32_t(bits));
    std::memcpy(&h[36], "data", 4);
    p32(40, dataBytes);
    return h;
}

long firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    // When one vector is a prefix of the other, the shorter length is the answer: 3 equal bytes
    // against 5 give 3.
    return a.size() == b.size() ? -1 : long(n);
}

}  // namespace zutest
