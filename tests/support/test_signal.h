// A small deterministic test-signal generator: interleaved little-endian PCM bytes of the usual
// test shapes at 8 (unsigned), 16, 24, 32 bits or 32-bit float. Knows nothing of any codec.
#ifndef ZU_TEST_SIGNAL_H
#define ZU_TEST_SIGNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zutest {

enum class Signal {
    silence,
    dcMax,             // every sample at the format's maximum
    dcMin,             // every sample at the minimum
    square,            // full-scale square wave (period 100 blocks)
    sweep,             // sine sweep from 20 Hz to 20 kHz at 44.1 kHz, 0.9 of full scale
    noise,             // seeded white noise over the full range
    impulses,          // silence with isolated full-scale impulses every 1000 blocks
    oppositeExtremes,  // channel 0 at the maximum, channel 1 at the minimum (alternating per 50 blocks)
    mix,               // segments of all of the above in turn (each 1/8 of the length)
};

const char *signalName(Signal s);

// blocks blocks of channels samples. bits: 8, 16, 24 or 32; isFloat (bits 32): float samples in
// [-1, 1] (noise: random bit patterns that are finite). The same arguments give the same bytes.
std::vector<uint8_t> makeSignal(Signal s, int channels, int bits, size_t blocks, uint32_t seed,
                                bool isFloat = false);

// A 44-byte canonical PCM WAV header (format 1, or 3 for float) for dataBytes of audio.
std::vector<uint8_t> wavHeader(int channels, int bits, int rate, uint32_t dataBytes, bool isFloat = false);

// Index of the first differing byte, or -1 when a and b are equal (a shorter one differs at its end).
long firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

}  // namespace zutest

#endif
