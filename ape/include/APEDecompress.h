// APEDecompress.h: the decoder of the codec library. Opens a version-3990 Monkey's Audio file,
// reports its format, and decodes all of it or block ranges into interleaved little-endian PCM
// (8-bit unsigned, 16/24/32-bit signed, or 32-bit IEEE float, as stored), checking every frame
// CRC and, on request, the file MD5. Damaged or truncated files give an error, never a read
// outside the file's data. Results are the ERROR_* codes of MACLib.h. Not thread-safe per object.
#ifndef APE_DECOMPRESS_H
#define APE_DECOMPRESS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "APEIO.h"
#include "MACLib.h"

namespace APE {

struct APEFileInfo {
    int version = 0;             // 3990
    int compressionLevel = 0;    // 1000 ... 5000
    int formatFlags = 0;         // 0x20: WAV header created on decode; 0x1000: float
    int channels = 0;            // 1 to 32
    int bitsPerSample = 0;       // 8, 16, 24 or 32
    bool isFloat = false;
    uint32_t sampleRate = 0;
    int blockAlign = 0;          // bytes per block
    uint32_t blocksPerFrame = 0;
    uint32_t finalFrameBlocks = 0;
    uint32_t totalFrames = 0;
    int64_t totalBlocks = 0;
    uint32_t seekTableEntries = 0;
    uint32_t headerDataBytes = 0;   // stored WAV header bytes (0 when created on decode)
    uint32_t terminatingBytes = 0;
    int64_t firstFrameOffset = 0;   // from the descriptor
    int64_t junkHeaderBytes = 0;    // bytes before the descriptor (an ID3v2 tag), skipped
    uint64_t frameDataBytes = 0;
};

class CAPEDecompress {
public:
    CAPEDecompress();
    ~CAPEDecompress();
    CAPEDecompress(const CAPEDecompress &) = delete;
    CAPEDecompress &operator=(const CAPEDecompress &) = delete;

    // Opens the named file read-only and reads its descriptor, header and seek table.
    int Open(const wchar_t *pName);
    // The same on an I/O object the caller keeps open for the decoder's lifetime.
    int Open(CIO *pIO);

    const APEFileInfo &GetInfo() const { return m_info; }

    // Decodes nBlocks blocks from nStartBlock into pBuffer (nBlocks * blockAlign bytes).
    // The range must lie within [0, totalBlocks). A frame whose CRC fails gives
    // ERROR_INVALID_CHECKSUM, damaged data ERROR_DECOMPRESSING_FRAME.
    int GetData(int64_t nStartBlock, int64_t nBlocks, unsigned char *pBuffer);
    // Decodes the whole file into out (totalBlocks * blockAlign bytes).
    int DecodeAll(std::vector<unsigned char> &out);

    // Receives one frame's PCM (blocks * blockAlign bytes) on the caller's thread, in frame
    // order; returns false to stop (DecodeFrames then returns ERROR_IO_WRITE: the caller's output
    // failed). The bytes are valid during the call only. An exception the sink throws reaches
    // DecodeFrames' caller once every worker thread has stopped.
    using FrameSink = std::function<bool(uint32_t frame, const unsigned char *pcm, int64_t blocks)>;
    // Decodes every frame in order, nThreads frames at once on worker threads (1: on the
    // caller's thread; the count is capped at kMaxThreads and at the frames there are). The
    // output does not depend on the count. At most nThreads + 2 frames are in memory at a
    // time, each sized from its own blocks. With bCheckMD5 the file MD5 is computed from the
    // bytes read for decoding, beside it, and compared at the end (as VerifyMD5 does); a
    // mismatch gives ERROR_INVALID_CHECKSUM after every frame went to the sink. The first
    // failure in frame order is the result; frames after it are not handed on.
    static constexpr int kMaxThreads = 64;
    int DecodeFrames(int nThreads, bool bCheckMD5, const FrameSink &sink);
    // The stored bytes that follow the audio in the original file (trailing WAV chunks), or
    // empty.
    int GetTerminatingData(std::vector<unsigned char> &out);
    // Recomputes the MD5 over the stored parts and compares it with the descriptor's.
    int VerifyMD5();
    // The stored WAV header, or empty.
    int GetHeaderData(std::vector<unsigned char> &out);

    // A sentence on the last failure (which frame, what), "" after success.
    const std::string &GetErrorText() const { return m_errorText; }
    // Frames that decoded only with int64 stage-2 sums (24-bit files of such encoders).
    uint32_t GetWideSumFrames() const;

private:
    struct Impl;
    int fail(int code, const std::string &text);
    int readHeaderFields();
    // Decodes frame into out (its whole PCM), or into the frame buffer when out is null.
    int decodeFrame(uint32_t frame, uint8_t *out = nullptr);
    int decodeFramesOnWorkers(int threads, const FrameSink &sink, void *md5);
    uint32_t frameBlocks(uint32_t frame) const;

    APEFileInfo m_info;
    std::string m_errorText;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace APE

#endif  // APE_DECOMPRESS_H
