// host.h: the pieces of the host program: the plug-in module it loads, the audio it reads, the
// built-in clip, and the verification against the codec's decoder. main.cpp ties them together.
#ifndef ZU_HOST_H
#define ZU_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "zuOutputPlugin.h"

namespace host {

// The host's own plug-in system version, and the oldest record layout it reads.
constexpr int kHostSystemVersion = 1007;
constexpr int kOldestReadableVersion = 1003;

struct LoadedModule {
    void *handle = nullptr;
    zuOutputPluginRec *rec = nullptr;
};
// dlopen(path), the version decision, the record. On failure returns false with *error set.
bool loadModule(const std::string &path, LoadedModule *module, std::string *error);

// A source of interleaved samples in the layout the plug-in takes for `bits`:
// 16 -> int16, 24 -> int32 words holding 24-bit values, 32 -> int32, 33 -> double.
class Source {
public:
    virtual ~Source() = default;
    int bits = 16;
    int channels = 2;
    int rate = 44100;
    long long frames = 0;  // total frames
    // Song information found in the input (empty when none).
    std::string title, artist, album, genre, year, copyright, comment, track;
    // Reads up to `frames` frames into buf (sized by the caller: frames * channels * width()).
    // Returns the frames read, 0 at the end, -1 on a read error (with *error set).
    virtual long read(char *buf, long frames, std::string *error) = 0;
    // Back to the first frame; false when that is impossible.
    virtual bool rewind() = 0;
    size_t width() const { return bits == 16 ? 2 : bits == 33 ? 8 : 4; }
};

// Opens an audio file through libsndfile. On failure returns null with *error set to the cause.
Source *openSoundFile(const std::string &path, std::string *error);
// The built-in clip: a few seconds of a small tune, 16-bit stereo at 44100 Hz.
Source *openDefaultClip();

// Decodes the .ape file with the codec library's decoder and compares it with the source from
// its first frame. Returns true when every sample is equal; *report tells the result.
bool verifyFile(const std::string &ape_path, Source *source, std::string *report);

}  // namespace host

#endif  // ZU_HOST_H
