// MACLib.h: the Monkey's Audio encoder interface the plug-in calls: the wave-format record,
// FillWaveFormatEx, CreateIAPECompress and IAPECompress (Start, AddData, Finish).
// Results are 0 for success and one of the distinct ERROR_* codes below for a failure.
#ifndef APE_MACLIB_H
#define APE_MACLIB_H

#include <cstdint>

namespace APE {

// Result codes of the encoder calls.
enum {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_OUTPUT_FILE = 1002,       // the output file cannot be created or written
    ERROR_UNSUPPORTED_FORMAT = 1003,        // channels, bits, rate, level or format tag the codec cannot hold
    ERROR_IO_WRITE = 1004,                  // a write to the output file failed (disk full, ...)
    ERROR_NOT_STARTED = 1005,               // AddData or Finish before a successful Start
    ERROR_TOO_MUCH_DATA = 1006,             // more audio than the announced size
    ERROR_INVALID_PARAMETER = 1007,         // a null pointer or negative size where data is required
    ERROR_ALREADY_FINISHED = 1008,          // AddData or Finish after Finish
    ERROR_INSUFFICIENT_MEMORY = 1009,
    // Decoder results (APEDecompress.h).
    ERROR_INVALID_INPUT_FILE = 1010,        // not a Monkey's Audio file, or its header is inconsistent
    ERROR_UNSUPPORTED_FILE_VERSION = 1011,  // a file version or layout this decoder does not read
    ERROR_INVALID_CHECKSUM = 1012,          // a frame CRC or the file MD5 does not match
    ERROR_DECOMPRESSING_FRAME = 1013,       // frame data damaged or truncated
    ERROR_IO_READ = 1014,                   // reading the input file failed
    ERROR_FRAME_LIMIT = 1015,               // the file has as many frames as its seek table holds
    ERROR_UNSUPPORTED_CHANNELS = 1016,      // 0 or more than 32 channels, or 7 at 16/24 bits
};

// Encoder options in the upper bits of Start's nFlags (the lower 16 bits are format flags that
// are OR-ed into the header).
enum {
    // Keep the full-size seek table of an unknown length instead of compacting it at Finish.
    APE_OPTION_KEEP_FULL_SEEK_TABLE = 0x10000,
    // 8/16/24-bit audio: stage-2 sums in int64 (as some encoder generations did) instead of the
    // reference int32; decoders that retry on a CRC mismatch read both.
    APE_OPTION_WIDE_SUMS = 0x20000,
    // The header data is a WAV header whose RIFF size (bytes 4-7), data chunk size (its last
    // four bytes: the "data" chunk comes last) and "fact" sample count (when it has such a chunk)
    // are not known at Start: they are filled in at Finish from the audio written (and any WAV
    // terminating bytes), the MD5 taken over the header as finished. Header data of another shape
    // is refused with ERROR_INVALID_PARAMETER.
    APE_OPTION_FILL_WAV_HEADER_SIZES = 0x40000,
};

// Compression levels.
enum {
    APE_COMPRESSION_LEVEL_FAST = 1000,
    APE_COMPRESSION_LEVEL_NORMAL = 2000,
    APE_COMPRESSION_LEVEL_HIGH = 3000,
    APE_COMPRESSION_LEVEL_EXTRA_HIGH = 4000,
    APE_COMPRESSION_LEVEL_INSANE = 5000,
};

// Start's nMaxAudioBytes for a total size not known in advance.
constexpr int64_t MAX_AUDIO_BYTES_UNKNOWN = -1;
// Start's nHeaderBytes for "no header data: the decoder creates the WAV header".
constexpr int64_t CREATE_WAV_HEADER_ON_DECOMPRESSION = -1;

// The WAV format record (the fields of a WAVEFORMATEX).
struct WAVEFORMATEX {
    uint16_t wFormatTag;      // 1 PCM, 3 IEEE floating point
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// Fills *pWaveFormatEx from the format tag, rate, bits and channels; block align and byte rate
// follow from them. Returns ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a null record.
int FillWaveFormatEx(WAVEFORMATEX *pWaveFormatEx, int nFormatTag, int nSampleRate, int nBitsPerSample,
                     int nChannels);

class IAPECompress {
public:
    virtual ~IAPECompress() = default;  // releases the encoder and closes its file

    // Creates the output file and readies the encoder. bFloat: 32-bit IEEE float samples.
    // nMaxAudioBytes: total PCM bytes (more is refused with ERROR_TOO_MUCH_DATA), or
    // MAX_AUDIO_BYTES_UNKNOWN: the full seek table is written, and compacted at Finish to the
    // frames written unless nFlags has APE_OPTION_KEEP_FULL_SEEK_TABLE. pHeaderData/nHeaderBytes:
    // the original file's header to store, or null/CREATE_WAV_HEADER_ON_DECOMPRESSION (header flag
    // 0x20). Channels 1-32, bits 8/16/24/32 (float: 32), levels 1000-5000 in steps of 1000;
    // anything else, and 7 channels at 16 or 24 bits (a layout no decoder restores), gives
    // ERROR_UNSUPPORTED_FORMAT and creates no file. An output that cannot be
    // created gives ERROR_INVALID_OUTPUT_FILE. On failure no file is left behind. Once only.
    virtual int Start(const wchar_t *pOutputFilename, const WAVEFORMATEX *pwfeInput, bool bFloat,
                      int64_t nMaxAudioBytes = MAX_AUDIO_BYTES_UNKNOWN,
                      int nCompressionLevel = APE_COMPRESSION_LEVEL_NORMAL, const void *pHeaderData = nullptr,
                      int64_t nHeaderBytes = CREATE_WAV_HEADER_ON_DECOMPRESSION, int nFlags = 0) = 0;
    // Consumes nBytes of interleaved little-endian PCM, in any split (a sample may be cut).
    // Frames are encoded and written as soon as they are complete; at most one frame is kept
    // (one per thread and one more with worker threads). Data that would take the file past the
    // frames its seek table holds is refused whole, before any of it is taken
    // (ERROR_TOO_MUCH_DATA). Errors are sticky: after a failure every later call returns the same
    // code. A failed write (disk full, any I/O error) finishes the file at once with the frames
    // complete before it, so that nothing written is lost.
    virtual int AddData(const unsigned char *pData, int64_t nBytes) = 0;
    // 24-bit integer audio as a host keeps it: nSamples 32-bit words in host order, each sample
    // in the low 24 bits (the top byte is not read). The same as AddData of the three low bytes
    // of each word, little-endian (same checks, counts and results, the bytes counted as three
    // per sample), without a packing pass before the call: with worker threads the words are
    // packed as they are copied for the workers. ERROR_INVALID_PARAMETER for another format.
    virtual int AddData24(const void *pSamples, int64_t nSamples) = 0;
    // Encodes what remains (a trailing partial block is dropped), writes nTerminatingBytes of
    // pTerminatingData after the frames, counts nWAVTerminatingBytes of them in the descriptor,
    // and completes header, seek table and MD5. Closes the file. After a failure (an earlier
    // AddData's or its own) it returns that failure; the file then holds what GetFileBlocks says.
    virtual int Finish(const unsigned char *pTerminatingData, int64_t nTerminatingBytes,
                       int64_t nWAVTerminatingBytes) = 0;
    // Before Start: frames are compressed on nThreads worker threads while AddData goes on (the
    // caller's thread only copies the input; one more thread hashes and writes the frames in
    // order); 1, the default:
    // everything on the caller's thread, no copy. The file is the same whatever the count.
    // Results and errors come from the same calls; no thread is left running after Finish or the
    // destructor. ERROR_INVALID_PARAMETER for a count below 1 or above kMaxThreads, or after Start.
    virtual int SetNumberOfThreads(int nThreads) = 0;
    // Blocks held by the complete frames of the file: after a successful Finish all of them; after
    // a failed write or at the frame limit, those of the frames that the finished file keeps
    // (header, seek table and MD5 describe exactly them). 0 before Start.
    virtual int64_t GetFileBlocks() const = 0;
    static constexpr int kMaxThreads = 64;
};

// A text for an ERROR_* code ("unknown error" for others); never null.
const char *GetErrorText(int nErrorCode);

// A new encoder, or null (with *pErrorCode set when given).
IAPECompress *CreateIAPECompress(int *pErrorCode = nullptr);

}  // namespace APE

#endif  // APE_MACLIB_H
