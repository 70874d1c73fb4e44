// Helpers of the codec tests: encoding PCM through IAPECompress with a chosen call pattern,
// running the independent judge (ffmpeg) and reading files.
#ifndef APE_TEST_UTIL_H
#define APE_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "MACLib.h"
#include "zu_test_support.h"

namespace apetest {

using Bytes = std::vector<uint8_t>;

struct EncodeOptions {
    int channels = 2, bits = 16, rate = 44100, level = 2000;
    bool isFloat = false;
    bool knownLength = false;      // pass the PCM size instead of "unknown"
    const Bytes *headerData = nullptr;  // stored WAV header (else: create on decode)
    const Bytes *terminating = nullptr;
    int flags = 0;                 // Start's nFlags
    size_t chunk = 0;              // AddData call size in bytes (0: all at once)
    int threads = 1;               // SetNumberOfThreads before Start
};

// Encodes pcm into path; returns the first non-zero result of Start/AddData/Finish (0: ok).
int encodeFile(const std::string &path, const Bytes &pcm, const EncodeOptions &o);

std::wstring widen(const std::string &s);
Bytes readBytes(const std::string &path);
void writeBytes(const std::string &path, const Bytes &b);

// Runs a shell command, returns its standard output; *status gets the exit status (127: not found).
Bytes runCapture(const std::string &command, int *status);
using zutest::shellQuote;

// ffmpeg's decoding of path as raw PCM of the given bits (8: u8, 16: s16le, 24: s24le).
// Fails the current test (and returns empty) when ffmpeg is missing or reports an error.
Bytes ffmpegDecode(const std::string &path, int bits);

uint32_t le32(const Bytes &b, size_t at);

// Our decoder over the whole file, frame CRCs and the MD5 checked; fails the current test (and
// returns empty) when it refuses the file.
Bytes decodeWithCodec(const std::string &path);

}  // namespace apetest

#endif
