// Helpers of the plug-in suites: the module loaded with dlopen as a host loads it, encoding a
// signal through the record's operations, generated signals, and running the independent judges
// (ffmpeg, ffprobe, mutagen) as child processes. Nothing here reaches into the module's internals.
#ifndef ZU_PLUGIN_HARNESS_H
#define ZU_PLUGIN_HARNESS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zuOutputPlugin.h"
#include "zu_test_support.h"

namespace zuplug {

// The module under test, opened once per process through dlopen(ZU_MODULE_PATH).
struct Module {
    void *handle = nullptr;
    zuPluginSystemVersionFunc system_version = nullptr;
    zuPluginSupportedVersionFunc supported_version = nullptr;
    zuGetPluginRecFunc get_rec = nullptr;
    zuOutputPluginRec *rec = nullptr;
};
// Fails the calling test (ASSERT-style) when the module or an entry point is missing.
const Module &module();

// The module's debug level (its zu_debug_level), set for the lifetime of the object so that the
// debug lines of that level and below reach the system log.
class ScopedDebugLevel {
public:
    explicit ScopedDebugLevel(int level);
    ~ScopedDebugLevel();
    ScopedDebugLevel(const ScopedDebugLevel &) = delete;
    ScopedDebugLevel &operator=(const ScopedDebugLevel &) = delete;

private:
    int *level_ = nullptr;
    int saved_ = -1;
};

// Interleaved samples as the host hands them over: `ints` for 16, 24 and 32 bits (the value of
// each sample, in the low bits for 24), `reals` for floating point (samp_bit 33).
struct Pcm {
    int bits = 16;      // 16, 24, 32 or 33
    int channels = 2;
    int rate = 44100;
    std::vector<int32_t> ints;
    std::vector<double> reals;
    size_t samples() const { return bits == 33 ? reals.size() : ints.size(); }
};

// A music-like signal: a few partials with vibrato, a slow envelope and a little seeded noise,
// near full scale for the bit depth. frames blocks of `channels` samples.
Pcm makeSignal(int bits, int channels, long frames, uint32_t seed, int rate = 44100);

// The bytes of the host's buffer for pcm (16: int16; 24 and 32: int32 words; 33: doubles).
std::string hostBytes(const Pcm &pcm);
// The bytes a decoder gives back for pcm, little-endian: 16 -> s16, 24 -> s24 (3 bytes),
// 32 -> s32, 33 -> 32-bit float.
std::string decodedBytes(const Pcm &pcm);

struct EncodeResult {
    int open_result = 0;
    bool writes_ok = true;     // every write returned its length
    long pos_after_writes = -1;
    zuBool close_result = ZU_FALSE;
};

// init_instance, set_sample_bit/channel/rate for pcm and the level through init_options; the
// caller opens, writes, closes and frees the instance.
void *newInstance(const Pcm &pcm, int level);

// newInstance, set_song_info
// (when song is non-null), open, write in pieces of write_size samples, close, free_instance.
EncodeResult encodeThroughPlugin(const std::string &path, const Pcm &pcm, int level, long write_size,
                                 const zuSongInfo *song = nullptr);

// Runs a shell command; returns its exit status and stores its standard output.
int runCommand(const std::string &command, std::string *out);
using zutest::shellQuote;

// ffmpeg's decoding of an .ape file into raw little-endian PCM of the given bits (8/16/24).
// Fails the test when ffmpeg is absent or refuses the file.
std::string decodeWithFfmpeg(const std::string &path, int bits);
// The codec library's own decoding of an .ape file into the bytes decodedBytes describes.
std::string decodeWithCodec(const std::string &path);
// The file's tags as ffprobe reports them (keys lower-cased).
std::map<std::string, std::string> tagsFromFfprobe(const std::string &path);
// The file's APEv2 items as mutagen reads them (keys as stored).
std::map<std::string, std::string> tagsFromMutagen(const std::string &path);

// The fixed header fields of an .ape file.
struct ApeHeader {
    std::string id;  // "MAC " or "MACF"
    int compression_level = 0;
    int format_flags = 0;
    int bits = 0;
    int channels = 0;
    long rate = 0;
};
bool readApeHeader(const std::string &path, ApeHeader *header);

// Index of the first differing byte, or -1 when equal (a size difference counts at the end).
long firstDifference(const std::string &a, const std::string &b);

}  // namespace zuplug

#endif  // ZU_PLUGIN_HARNESS_H
