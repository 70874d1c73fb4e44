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
    // nMaxAudioBytes: total PCM bytes, or MAX_AUDIO_BYTES_UNKNOWN. pHeaderData/nHeaderBytes: the
    // original file's header to store, or null/CREATE_WAV_HEADER_ON_DECOMPRESSION. On failure no
    // file is left behind.
    virtual int Start(const wchar_t *pOutputFilename, const WAVEFORMATEX *pwfeInput, bool bFloat,
                      int64_t nMaxAudioBytes = MAX_AUDIO_BYTES_UNKNOWN,
                      int nCompressionLevel = APE_COMPRESSION_LEVEL_NORMAL, const void *pHeaderData = nullptr,
                      int64_t nHeaderBytes = CREATE_WAV_HEADER_ON_DECOMPRESSION, int nFlags = 0) = 0;
    // Consumes nBytes of interleaved little-endian PCM, in any split (a sample may be cut).
    virtual int AddData(const unsigned char *pData, int64_t nBytes) = 0;
    // Encodes what remains, writes the terminating data and completes header, seek table and MD5.
    virtual int Finish(const unsigned char *pTerminatingData, int64_t nTerminatingBytes,
                       int64_t nWAVTerminatingBytes) = 0;
};

// A new encoder, or null (with *pErrorCode set when given).
IAPECompress *CreateIAPECompress(int *pErrorCode = nullptr);

}  // namespace APE

#endif  // APE_MACLIB_H
