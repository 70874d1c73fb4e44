// The host tests' inputs: sound files of the test signal written with libsndfile.
#ifndef ZU_TEST_SOUND_FILES_H
#define ZU_TEST_SOUND_FILES_H

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_harness.h"

// Writes frames of the signal (from seed) into a sound file of the given format; returns the
// samples as a decoder of the .ape gives them back (little-endian, bits/8 bytes each).
inline std::string writeSoundFile(const std::string &path, int format, int channels, int bits, long frames,
                                  const char *title = nullptr, uint32_t seed = 11) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return std::string();
    if (title != nullptr) sf_set_string(f, SF_STR_TITLE, title);
    const zuplug::Pcm pcm = zuplug::makeSignal(bits == 8 ? 16 : bits, channels, frames, seed);
    std::string want;
    if (bits == 8) {
        // 8-bit input arrives as 16-bit: the 8-bit value in the high byte.
        std::vector<short> s;
        for (int32_t v : pcm.ints) s.push_back(static_cast<short>((v >> 8) * 256));
        sf_writef_short(f, s.data(), frames);
        for (short v : s) want.append(reinterpret_cast<const char *>(&v), 2);
    } else if (bits == 16) {
        std::vector<short> s(pcm.ints.begin(), pcm.ints.end());
        sf_writef_short(f, s.data(), frames);
        want = zuplug::decodedBytes(pcm);
    } else {
        std::vector<int> s;
        for (int32_t v : pcm.ints) s.push_back(bits == 24 ? v * 256 : v);
        sf_writef_int(f, s.data(), frames);
        want = zuplug::decodedBytes(pcm);
    }
    sf_close(f);
    return want;
}

#endif
