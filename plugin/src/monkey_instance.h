// monkey_instance.h: the encoder instance of the Monkey's Audio output plug-in and the helpers that
// its operations share. Private to the plug-in; nothing here is exported.
#ifndef ZU_MONKEY_INSTANCE_H
#define ZU_MONKEY_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "zuWave.h"

namespace APE {
class IAPECompress;
struct WAVEFORMATEX;
}
namespace zu_detail {
class StagedOutput;
}

// One output file's encoder state. Allocated with xzuMalloc by init_instance, which sets every
// field; pAPECompress is non-null exactly while a file is open ("encoding").
struct zuMonkeyPluginInstance {
    APE::IAPECompress *pAPECompress;
    int compression_level;  // 1..4; the encoder receives it times 1000
    int num_channel;
    long samp_rate;         // whole Hz
    long samp_bit;          // 16, 24, 32, or 33 for floating point
    char filename[256];     // UTF-8, copied at open
    long current_pos;       // samples (over all channels) handed to the encoder since open
    long total_length;      // current_pos at the last close
    zuSongInfo song_info;
    unsigned char *buffer;  // staging buffer for converted samples
    long buffer_size;       // bytes in buffer; fixed after creation
    long buffer_length;     // buffer_size / buffer_samp_byte: samples per staged chunk
    int buffer_samp_byte;   // samp_bit / 8
    zu_detail::StagedOutput *output;  // the new file while encoding (written aside), else null
};

namespace zu_detail {

// Capacity of the wide file-name buffer, terminator included.
constexpr size_t kMonkeyWideNameSize = 256;

// Decodes the UTF-8 text into code points in out[0, outCount), terminated. Returns false (out
// holds an empty string) when the text is not well-formed UTF-8 or does not fit with its
// terminator. Independent of the C locale.
bool utf8ToWide(const char *utf8, wchar_t *out, size_t outCount);

// Converts n doubles (any alignment) to 32-bit floats stored in out (4n bytes, machine order).
void packSamplesFloat(const char *in, size_t n, unsigned char *out);

// The WAV header of floating-point audio of the format wfe: a "fmt " chunk of 18 bytes, a
// "fact" chunk and the "data" chunk's header, every size and the sample count 0.
constexpr size_t kFloatWavHeaderBytes = 58;
void floatWavHeader(const APE::WAVEFORMATEX &wfe, uint8_t out[kFloatWavHeaderBytes]);

// Reopens the finished file at `path` and writes the APE tag from song_info (nothing when its
// mask is 0); debug lines call it `filename`. Returns false when a tag was due and could not be
// written.
bool writeMonkeyTag(const char *path, const char *filename, const zuSongInfo &song_info);

}  // namespace zu_detail

#endif  // ZU_MONKEY_INSTANCE_H
