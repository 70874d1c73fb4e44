// The encoder behind IAPECompress: hands the input to the frame encoder as it comes (which
// keeps at most one frame, converted), encodes and writes frames as they complete, and at Finish
// completes (and for an unknown length compacts) the seek table, the header and the MD5. With
// worker threads each frame's raw input is copied into a job that a worker compresses; the jobs
// are hashed and written in order (by the pool's committing thread), so the file is the one a
// single thread writes. After each frame the file is flushed and a recovery point kept: a later
// failure finishes the file with the frames up to it. Frame content is format/frame_codec; this
// file owns the file.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "APEIO.h"
#include "MACLib.h"
#include "common/status.h"
#include "core/byte_buffer.h"
#include "core/md5.h"
#include "encode/frame_pool.h"
#include "format/ape_header.h"
#include "format/frame_codec.h"

namespace APE {
namespace {

constexpr uint32_t kMaxSampleRate = 1536000;
// Jobs beyond one per worker: one is filled while the workers run, one waits queued, so that a
// worker finding its frame done takes the next at once; two more let frames done out of turn
// wait for an older, slower one while the workers go on. A job is a frame's PCM and output
// only (the encoders belong to the workers).
constexpr size_t kSpareJobs = 4;
// The buffer that moves the frames over unused seek entries where the kernel cannot.
constexpr unsigned int kMoveBufferBytes = 1u << 20;

class CAPECompress final : public IAPECompress {
public:
    CAPECompress() = default;
    ~CAPECompress() override {
        m_pool.stop();
        m_io.Close();
    }

    int Start(const wchar_t *pOutputFilename, const WAVEFORMATEX *pwfeInput, bool bFloat, int64_t nMaxAudioBytes,
              int nCompressionLevel, const void *pHeaderData, int64_t nHeaderBytes, int nFlags) override;
    int AddData(const unsigned char *pData, int64_t nBytes) override;
    int AddData24(const void *pSamples, int64_t nSamples) override;
    int Finish(const unsigned char *pTerminatingData, int64_t nTerminatingBytes,
               int64_t nWAVTerminatingBytes) override;
    int SetNumberOfThreads(int nThreads) override;
    int64_t GetFileBlocks() const override { return m_fileBlocks; }

private:
    enum class State { idle, started, finished, failed };

    // What the file holds after a committed frame: enough to finish it there later.
    struct RecoveryPoint {
        uint32_t frames = 0;
        uint32_t lastFrameBlocks = 0;
        int64_t blocks = 0;
        uint64_t streamWritten = 0;  // stored frame-data bytes in the file (whole groups)
        uint8_t tail[4] = {};        // the bytes of S after them (0-3)
        size_t tailBytes = 0;
        MD5 md5;                     // over everything up to streamWritten
    };

    // A failure after Start: the file is finished with the frames committed so far.
    int fail(Status s);
    Status validate(const wchar_t *name, const WAVEFORMATEX *wfe, bool isFloat, int64_t maxBytes, int level,
                    const void *headerData, int64_t headerBytes) const;
    uint64_t firstFrame() const {
        return uint64_t(kDescriptorBytes) + kHeaderBytes + m_desc.seekTableBytes + m_desc.headerDataBytes;
    }
    Status write(const void *p, size_t n);
    Status addBlocks(const uint8_t *pcm, uint32_t blocks);
    Status encodeFrame();
    Status commitFrame(uint64_t start, uint32_t blocks, const FrameJob *job);
    Status drainStream(bool final);
    Status writePrepared(const FrameJob &job);
    Status compactSeekTable(uint8_t *buf, uint32_t frames, int64_t end, bool cut);
    Status compactWhileEncoding();
    Status finishAt(const RecoveryPoint &rp);
    Status writeHead(const Header &h, Descriptor &d, std::vector<uint8_t> &table, uint32_t frames, MD5 &md5);
    Status fillWavHeaderSizes(int64_t blocks, uint64_t frameBytes, uint32_t wavTerminatingBytes, MD5 &md5);
    // Worker threads: the job to fill next, handing a full one over, writing the done ones.
    Status addParallel(const uint8_t *pcm, size_t n);
    Status addParallel24(const uint8_t *words, size_t samples);
    // What AddData and AddData24 share: the checks and the count of nBytes (stored layout).
    int admit(const void *p, int64_t nBytes);
    Status addSerial(const uint8_t *pcm, size_t n);
    Status nextJob(FrameJob **job);
    Status queueFrame(FrameJob *job);
    void prepareJob(FrameJob &job);
    Status commitJob(FrameJob &job);

    CStdLibFileIO m_io;
    std::wstring m_name;
    State m_state = State::idle;
    Status m_error = Status::ok;
    bool m_createdFile = false;
    bool m_limitReached = false;     // data refused at the seek table's frame limit
    bool m_recoverable = false;      // the file is laid out as the recovery points describe
    bool m_compacted = false;        // compacted before the last frames: bytes of the old layout follow
    int64_t m_fileBlocks = 0;
    int64_t m_blocksWritten = 0;
    uint64_t m_capacityBlocks = 0;   // blocks the seek table can hold
    RecoveryPoint m_rp, m_rpPrev;    // the last two committed frames (or the empty file)

    FrameFormat m_format;
    std::unique_ptr<FrameEncoder> m_encoder;
    Descriptor m_desc;
    Header m_header;
    uint32_t m_blockAlign = 0;
    uint32_t m_blocksPerFrame = 0;
    uint32_t m_maxFrames = 0;
    bool m_unknownLength = true;
    bool m_keepFullSeekTable = false;
    int64_t m_maxAudioBytes = 0;
    int64_t m_audioBytes = 0;
    std::vector<uint8_t> m_wavHeader;  // the header data whose sizes Finish fills in, or empty

    uint8_t m_part[32 * 4] = {};     // a block split between calls (blockAlign <= 128)
    size_t m_partBytes = 0;
    ByteBuffer m_stream;             // the not yet written tail of S
    uint64_t m_streamWritten = 0;    // bytes of S already written
    std::vector<uint32_t> m_seek;    // entries of the frames written
    uint32_t m_lastFrameBlocks = 0;
    MD5 m_md5;
    // Jobs are prepared ahead of their commits: S's tail and the MD5 as of the last prepared one.
    uint8_t m_preparedTail[4] = {};
    size_t m_preparedTailBytes = 0;
    MD5 m_preparedMd5;

    int m_threads = 1;
    size_t m_frameBytes = 0;                    // blocksPerFrame * blockAlign
    std::vector<std::unique_ptr<FrameJob>> m_jobs;  // at most workers + kSpareJobs
    FrameJob *m_filling = nullptr;
    uint32_t m_framesQueued = 0;
    // Room on disk for the frames in flight, so that a full disk meets the same call as with one
    // thread: the committed end and frame count (set by the committing thread), the space
    // allocated so far, and whether the frames are now written on the caller's thread.
    std::atomic<uint64_t> m_committedEnd{0};
    std::atomic<uint32_t> m_framesCommitted{0};
    int64_t m_reservedEnd = 0;
    bool m_canReserve = true;
    bool m_serialOnly = false;
    FramePool m_pool;                           // last: its threads stop before the jobs go
};

// The frame limit of a file of unknown length can be lowered for tests (reaching the real one
// takes about 17 GB of input) through ZU_APE_TEST_FRAME_LIMIT, in builds with the test hooks.
uint32_t testFrameLimit() {
#ifndef ZU_APE_TEST_HOOKS
    return 0;
#else
    const char *v = std::getenv("ZU_APE_TEST_FRAME_LIMIT");
    if (v == nullptr || *v == 0) return 0;
    char *end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return (*end == 0 && n > 0 && n <= 0xFFFFFFFFul) ? static_cast<uint32_t>(n) : 0;
#endif
}

int CAPECompress::SetNumberOfThreads(int nThreads) {
    if (m_state != State::idle || nThreads < 1 || nThreads > kMaxThreads) return toApiResult(Status::badParameter);
    m_threads = nThreads;
    return ERROR_SUCCESS;
}

int CAPECompress::fail(Status s) {
    const int why = errno;  // the cause, for the caller, whatever finishing the file does
    m_error = s;
    if (m_state == State::started) {
        m_state = State::failed;
        m_pool.stop();  // nothing runs after this call
        m_filling = nullptr;
        if (m_recoverable) {
            m_recoverable = false;
            // The newest point whose closing word lies in bytes the file already has (the
            // older one always does: a frame's bytes are longer than a word).
            m_io.Close();  // drops whatever the stream still buffers
            bool kept = false;
            try {
                if (m_io.Open(m_name.c_str(), false) == kIOSuccess) {
                    const int64_t size = m_io.GetSize();
                    const RecoveryPoint &rp =
                        size >= int64_t(firstFrame() + m_rp.streamWritten + 4) ? m_rp : m_rpPrev;
                    kept = rp.frames > 0 && finishAt(rp) == Status::ok;
                    if (kept) m_fileBlocks = rp.blocks;
                }
                // A file that holds no frame (or could not be finished) is no audio file:
                // nothing half-written is left.
                if (!kept) {
                    if (m_io.GetName().empty())
                        std::remove(WideToUTF8(m_name.c_str()).c_str());
                    else
                        m_io.Delete();
                }
            } catch (const std::bad_alloc &) {
                // no memory even for that: the file stays as the failure left it
            }
            m_io.Close();
        }
    }
    m_state = State::failed;
    errno = why;
    return toApiResult(s);
}

// Finishes the reopened file with the frames of rp: their closing word, cut after it, header,
// seek table and MD5. Every byte written lies in space the file already has, when rp says so.
Status CAPECompress::finishAt(const RecoveryPoint &rp) {
    uint8_t word[4] = {};
    for (size_t i = 0; i < rp.tailBytes; ++i) word[3 - i] = rp.tail[i];
    if (m_io.Seek(int64_t(firstFrame() + rp.streamWritten), SeekFileBegin) != kIOSuccess) return Status::writeFailed;
    Status s = write(word, 4);
    if (s == Status::ok && m_io.SetEOF() != kIOSuccess) s = Status::writeFailed;
    if (s != Status::ok) return s;
    MD5 md5 = rp.md5;
    md5.update(word, 4);
    if (!m_wavHeader.empty()) {
        s = fillWavHeaderSizes(rp.blocks, rp.streamWritten + 4, 0, md5);
        if (s != Status::ok) return s;
    }
    Header h = m_header;
    h.totalFrames = rp.frames;
    h.finalFrameBlocks = rp.frames > 0 ? rp.lastFrameBlocks : m_blocksPerFrame;
    Descriptor d = m_desc;
    d.frameDataBytes = rp.streamWritten + 4;
    d.terminatingBytes = 0;
    std::vector<uint8_t> table(d.seekTableBytes, 0);
    return writeHead(h, d, table, rp.frames, md5);
}

// The stored WAV header with its sizes for `blocks` of audio and wavTerminatingBytes after it,
// written in place; md5 starts again from it and takes the frame data that follows (frameBytes,
// then the WAV terminating bytes) back from the file.
Status CAPECompress::fillWavHeaderSizes(int64_t blocks, uint64_t frameBytes, uint32_t wavTerminatingBytes, MD5 &md5) {
    std::vector<uint8_t> header;
    std::unique_ptr<uint8_t[]> buf;
    try {
        header = m_wavHeader;
        buf.reset(new uint8_t[kMoveBufferBytes]);
    } catch (const std::bad_alloc &) {
        return Status::noMemory;
    }
    const uint64_t data = uint64_t(blocks) * m_blockAlign;
    const uint64_t riff = header.size() - 8 + data + (data & 1) + wavTerminatingBytes;
    // Past what RIFF counts: the sizes of a stream whose length is not told.
    put32(&header[4], riff > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(riff));
    put32(&header[header.size() - 4], data > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(data));
    // The chunks between "WAVE" and "data": a "fact" chunk counts the sample frames.
    for (size_t at = 12; at + 8 <= header.size() - 8;) {
        const uint32_t bytes = uint32_t(header[at + 4]) | uint32_t(header[at + 5]) << 8 |
                               uint32_t(header[at + 6]) << 16 | uint32_t(header[at + 7]) << 24;
        if (std::memcmp(&header[at], "fact", 4) == 0 && bytes >= 4 && at + 12 <= header.size() - 8)
            put32(&header[at + 8], uint64_t(blocks) > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks));
        if (bytes > header.size() - at - 8) break;
        at += 8 + size_t(bytes) + (bytes & 1);
    }
    const uint64_t first = firstFrame();
    if (m_io.Seek(int64_t(first - header.size()), SeekFileBegin) != kIOSuccess) return Status::writeFailed;
    Status s = write(header.data(), header.size());
    if (s != Status::ok) return s;
    md5.reset();
    md5.update(header.data(), header.size());
    if (m_io.Seek(int64_t(first), SeekFileBegin) != kIOSuccess) return Status::readFailed;
    for (uint64_t left = frameBytes + wavTerminatingBytes; left > 0;) {
        const unsigned int part = left < kMoveBufferBytes ? static_cast<unsigned int>(left) : kMoveBufferBytes;
        unsigned int got = 0;
        if (m_io.Read(buf.get(), part, &got) != kIOSuccess || got != part) return Status::readFailed;
        md5.update(buf.get(), part);
        left -= part;
    }
    return Status::ok;
}

// Writes descriptor, header and seek table (the first frames entries of m_seek, the rest of table
// as it is) at the start of the file and flushes; md5 has taken everything before them.
Status CAPECompress::writeHead(const Header &h, Descriptor &d, std::vector<uint8_t> &table, uint32_t frames,
                               MD5 &md5) {
    for (uint32_t i = 0; i < frames; ++i) put32(&table[4 * size_t(i)], m_seek[i]);
    uint8_t head[kDescriptorBytes + kHeaderBytes];
    writeHeader(h, head + kDescriptorBytes);
    md5.update(head + kDescriptorBytes, kHeaderBytes);
    md5.update(table.data(), table.size());
    md5.final(d.md5);
    writeDescriptor(d, head);
    if (m_io.Seek(0, SeekFileBegin) != kIOSuccess) return Status::writeFailed;
    Status s = write(head, sizeof(head));
    if (s == Status::ok) s = write(table.data(), table.size());
    if (s == Status::ok && m_io.Flush() != kIOSuccess) s = Status::writeFailed;
    return s;
}

Status CAPECompress::validate(const wchar_t *name, const WAVEFORMATEX *wfe, bool isFloat, int64_t maxBytes,
                              int level, const void *headerData, int64_t headerBytes) const {
    if (name == nullptr || name[0] == 0 || wfe == nullptr) return Status::badParameter;
    if (wfe->wFormatTag != 1 && wfe->wFormatTag != 3) return Status::badFormatTag;
    if (wfe->nChannels < 1 || wfe->nChannels > 32) return Status::badChannels;
    const int bits = wfe->wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Status::badBitsPerSample;
    // Seven channels at 16 and 24 bits: the reference layout codes six samples per block, and
    // no decoder restores such a file.
    if (wfe->nChannels == 7 && (bits == 16 || bits == 24)) return Status::badChannelsSeven;
    if (isFloat && bits != 32) return Status::badBitsPerSample;
    if (wfe->nBlockAlign != wfe->nChannels * (bits / 8)) return Status::badParameter;
    if (wfe->nSamplesPerSec == 0 || wfe->nSamplesPerSec > kMaxSampleRate) return Status::badSampleRate;
    if (blocksPerFrameForLevel(level) == 0) return Status::badLevel;
    if (maxBytes < -1) return Status::badParameter;
    if (maxBytes >= 0) {
        // A known length must hold at least one block and no more than an unknown length.
        const uint64_t blocks = uint64_t(maxBytes) / wfe->nBlockAlign;
        if (blocks == 0 || blocks > 0xFFFFFFFFu) return Status::badParameter;
    }
    if (headerBytes < -1 || headerBytes > 0x7FFFFFFF) return Status::badParameter;
    if (headerBytes > 0 && headerData == nullptr) return Status::badParameter;
    return Status::ok;
}

Status CAPECompress::write(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        const unsigned int part = n > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(n);
        unsigned int done = 0;
        if (m_io.Write(b, part, &done) != kIOSuccess || done != part) return Status::writeFailed;
        b += part;
        n -= part;
    }
    return Status::ok;
}

int CAPECompress::Start(const wchar_t *pOutputFilename, const WAVEFORMATEX *pwfeInput, bool bFloat,
                        int64_t nMaxAudioBytes, int nCompressionLevel, const void *pHeaderData,
                        int64_t nHeaderBytes, int nFlags) {
    if (m_state != State::idle) return toApiResult(Status::alreadyStarted);
    const bool isFloat = bFloat || (pwfeInput != nullptr && pwfeInput->wFormatTag == 3);
    const Status v = validate(pOutputFilename, pwfeInput, isFloat, nMaxAudioBytes, nCompressionLevel,
                              pHeaderData, nHeaderBytes);
    if (v != Status::ok) return toApiResult(v);  // nothing created; the encoder stays idle

    m_format.channels = pwfeInput->nChannels;
    m_format.bitsPerSample = pwfeInput->wBitsPerSample;
    m_format.isFloat = isFloat;
    m_format.level = nCompressionLevel;
    m_format.wideSums = (nFlags & APE_OPTION_WIDE_SUMS) != 0;
    m_blockAlign = pwfeInput->nBlockAlign;
    m_blocksPerFrame = blocksPerFrameForLevel(nCompressionLevel);
    m_keepFullSeekTable = (nFlags & APE_OPTION_KEEP_FULL_SEEK_TABLE) != 0;
    m_unknownLength = nMaxAudioBytes < 0;
    m_maxAudioBytes = nMaxAudioBytes;
    if (m_unknownLength) {
        m_maxFrames = maxFramesUnknownLength(m_blocksPerFrame);
        const uint32_t limit = testFrameLimit();
        if (limit != 0 && limit < m_maxFrames) m_maxFrames = limit;
    } else {
        const uint64_t blocks = uint64_t(nMaxAudioBytes) / m_blockAlign;
        m_maxFrames = static_cast<uint32_t>((blocks + m_blocksPerFrame - 1) / m_blocksPerFrame);
    }
    const bool createHeader = nHeaderBytes < 0;

    m_capacityBlocks = uint64_t(m_maxFrames) * m_blocksPerFrame;
    m_frameBytes = size_t(m_blocksPerFrame) * m_blockAlign;

    try {
        if (m_threads <= 1) {
            m_encoder.reset(new FrameEncoder(m_format, defaultKernels()));
            m_encoder->reserve(m_blocksPerFrame);
        }
        m_seek.reserve(m_unknownLength ? 64 : m_maxFrames);
        m_stream.reserveMore(8);  // the tail of S and the closing word, whatever the frames
        m_name = pOutputFilename;
        if ((nFlags & APE_OPTION_FILL_WAV_HEADER_SIZES) != 0) {
            const uint8_t *h = static_cast<const uint8_t *>(pHeaderData);
            if (nHeaderBytes < 44 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
                std::memcmp(h + nHeaderBytes - 8, "data", 4) != 0)
                return toApiResult(Status::badParameter);
            m_wavHeader.assign(h, h + nHeaderBytes);
        }
    } catch (const std::bad_alloc &) {
        return toApiResult(Status::noMemory);
    }

    const std::string utf8 = WideToUTF8(pOutputFilename);
    struct stat st;
    const bool existed = ::stat(utf8.c_str(), &st) == 0;
    if (m_io.Create(pOutputFilename) != kIOSuccess) return toApiResult(Status::openFailed);
    m_createdFile = !existed;

    std::memcpy(m_desc.id, isFloat ? "MACF" : "MAC ", 4);
    m_desc.seekTableBytes = 4 * m_maxFrames;
    m_desc.headerDataBytes = createHeader ? 0 : static_cast<uint32_t>(nHeaderBytes);
    m_header.level = static_cast<uint16_t>(nCompressionLevel);
    m_header.flags = static_cast<uint16_t>((nFlags & 0xFFFF) | (createHeader ? kFlagCreateWavHeader : 0) |
                                           (isFloat ? kFlagFloat : 0));
    m_header.blocksPerFrame = m_blocksPerFrame;
    m_header.finalFrameBlocks = 0;
    m_header.totalFrames = 0;
    m_header.bitsPerSample = static_cast<uint16_t>(m_format.bitsPerSample);
    m_header.channels = static_cast<uint16_t>(m_format.channels);
    m_header.sampleRate = pwfeInput->nSamplesPerSec;

    uint8_t head[kDescriptorBytes + kHeaderBytes];
    writeDescriptor(m_desc, head);
    writeHeader(m_header, head + kDescriptorBytes);
    Status s = write(head, sizeof(head));
    if (s == Status::ok) {
        static const uint8_t zeros[64 * 1024] = {};  // no allocation once the file exists
        for (size_t left = m_desc.seekTableBytes; left > 0 && s == Status::ok;) {
            const size_t part = left < sizeof zeros ? left : sizeof zeros;
            s = write(zeros, part);
            left -= part;
        }
    }
    if (s == Status::ok && m_desc.headerDataBytes > 0) {
        s = write(pHeaderData, m_desc.headerDataBytes);
        m_md5.update(pHeaderData, m_desc.headerDataBytes);
    }
    if (s == Status::ok && m_io.Flush() != kIOSuccess) s = Status::writeFailed;
    // Worker threads last: nothing to stop when the file could not be started.
    if (s == Status::ok && m_threads > 1) {
        try {
            if (m_pool.start(m_threads, size_t(m_threads) + kSpareJobs, m_format, m_blocksPerFrame,
                             [this](FrameJob &job) { return commitJob(job); },
                             [this](FrameJob &job) { prepareJob(job); }) == 0)
                m_threads = 1;
        } catch (const std::bad_alloc &) {
            s = Status::noMemory;
        }
    }
    if (s == Status::ok && m_threads <= 1 && !m_encoder) {
        try {
            m_encoder.reset(new FrameEncoder(m_format, defaultKernels()));
            m_encoder->reserve(m_blocksPerFrame);
        } catch (const std::bad_alloc &) {
            s = Status::noMemory;
        }
    }
    if (s != Status::ok) {
        m_pool.stop();
        if (m_createdFile)
            m_io.Delete();
        else
            m_io.Close();
        return toApiResult(s);
    }
    m_committedEnd.store(firstFrame());
    m_reservedEnd = int64_t(firstFrame());
    m_rp = RecoveryPoint();
    m_rp.md5 = m_md5;
    m_rpPrev = m_rp;
    m_preparedMd5 = m_md5;
    m_recoverable = true;
    m_state = State::started;
    return ERROR_SUCCESS;
}

// The three low bytes of each word, little-endian: a host's 24-bit sample as the file stores it.
void pack24(const uint8_t *words, size_t n, uint8_t *out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, words + 4 * i, sizeof v);  // host order; the caller's buffer need not be aligned
        out[3 * i] = static_cast<uint8_t>(v & 0xFFu);
        out[3 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFFu);
        out[3 * i + 2] = static_cast<uint8_t>((v >> 16) & 0xFFu);
    }
}

// Stores n bytes of S from src as the file holds them: each 4-byte group reversed.
void reverseGroups(uint8_t *dst, const uint8_t *src, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t w;
        std::memcpy(&w, src + i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(dst + i, &w, 4);
    }
}

Status CAPECompress::drainStream(bool final) {
    // Complete 4-byte groups of S are final: reverse each and write; keep the 0-3 byte tail.
    if (final) {
        const size_t pad = 4 - (m_stream.size() & 3);  // 1-4 zero bytes: always one more word
        for (size_t i = 0; i < pad; ++i) m_stream.push(0);
    }
    // The groups are reversed in place: those bytes of S are not needed any more.
    const size_t n = m_stream.size() & ~size_t(3);
    if (n == 0) return Status::ok;
    uint8_t *dst = m_stream.data();
    reverseGroups(dst, dst, n);
    m_md5.update(dst, n);
    const Status s = write(dst, n);
    m_stream.consumeFront(n);
    m_streamWritten += n;
    return s;
}

// A job's bytes of S, as prepareJob left them: the groups now complete written, the 0-3 bytes
// after them kept in m_stream, the MD5 taken from the job.
Status CAPECompress::writePrepared(const FrameJob &job) {
    Status s = Status::ok;
    if (job.hasFirst) {
        s = write(job.first, 4);
        m_streamWritten += 4;
    }
    if (s == Status::ok && job.groupsBytes > 0) {
        s = write(job.out.data() + job.groupsAt, job.groupsBytes);
        m_streamWritten += job.groupsBytes;
    }
    m_stream.clear();
    for (size_t i = 0; i < job.tailBytes; ++i) m_stream.push(job.tail[i]);
    m_md5 = job.md5;
    return s;
}

// Encodes the frame of the blocks added so far (at least one) and writes what is final of S.
Status CAPECompress::encodeFrame() {
    if (m_seek.size() >= m_maxFrames) return Status::tooMuchData;
    const uint64_t start = m_streamWritten + m_stream.size();
    const uint32_t blocks = m_encoder->blocks();
    try {
        m_encoder->finish(m_stream);
    } catch (const std::bad_alloc &) {
        return Status::noMemory;
    }
    return commitFrame(start, blocks, nullptr);
}

// The frame's bytes, appended to S at position start (or those of the prepared job when not
// null): its seek entry, the groups now final written and flushed, and a new recovery point.
Status CAPECompress::commitFrame(uint64_t start, uint32_t blocks, const FrameJob *job) {
    try {
        m_seek.push_back(static_cast<uint32_t>(firstFrame() + start));
    } catch (const std::bad_alloc &) {
        return Status::noMemory;
    }
    m_lastFrameBlocks = blocks;
    Status s = job != nullptr ? writePrepared(*job) : drainStream(false);
    if (s == Status::ok && m_io.Flush() != kIOSuccess) s = Status::writeFailed;
    if (s != Status::ok) return s;
    m_blocksWritten += blocks;
    m_committedEnd.store(firstFrame() + m_streamWritten);
    m_framesCommitted.store(static_cast<uint32_t>(m_seek.size()));
    m_rpPrev = m_rp;
    m_rp.frames = static_cast<uint32_t>(m_seek.size());
    m_rp.lastFrameBlocks = blocks;
    m_rp.blocks = m_blocksWritten;
    m_rp.streamWritten = m_streamWritten;
    m_rp.tailBytes = m_stream.size();
    if (m_rp.tailBytes > 0) std::memcpy(m_rp.tail, m_stream.data(), m_rp.tailBytes);
    m_rp.md5 = m_md5;
    return Status::ok;
}

Status CAPECompress::nextJob(FrameJob **job) {
    FrameJob *j = m_pool.takeIdle();
    if (j == nullptr && m_jobs.size() < size_t(m_pool.workers()) + kSpareJobs) {
        try {
            std::unique_ptr<FrameJob> fresh(new FrameJob);
            fresh->pcm.reset(new uint8_t[m_frameBytes]);  // filled before it is read
            m_jobs.push_back(std::move(fresh));
        } catch (const std::bad_alloc &) {
            return Status::noMemory;
        }
        j = m_jobs.back().get();
    }
    while (j == nullptr) {
        // Every job is in flight: the oldest frame is committed first.
        m_pool.waitIdle();
        const Status s = m_pool.error();
        if (s != Status::ok) return s;
        j = m_pool.takeIdle();
    }
    j->bytes = 0;
    *job = j;
    return Status::ok;
}

// Hands a full job to the workers once the file has room for every frame in flight (twice its
// PCM each, more than audio frames take). When it has not, the frames in flight are committed
// and from then on each frame is encoded and written on this thread, as with one thread, so
// that a full disk is reported by the same call. A file system that cannot allocate ahead (or a
// frame larger than its room) keeps the workers going; such a write error is then reported by
// the first call after it, and the file is finished as ever with the frames before it.
Status CAPECompress::queueFrame(FrameJob *job) {
    if (m_framesQueued >= m_maxFrames) return Status::tooMuchData;
    job->blocks = static_cast<uint32_t>(job->bytes / m_blockAlign);
    if (!m_serialOnly && m_canReserve) {
        const uint64_t inFlight = uint64_t(m_framesQueued) + 1 - m_framesCommitted.load();
        const int64_t need = int64_t(m_committedEnd.load() + inFlight * (2 * uint64_t(m_frameBytes) + 4096));
        if (need > m_reservedEnd) {
            const int r = m_io.Reserve(m_reservedEnd, need);
            if (r == kIOSuccess)
                m_reservedEnd = need;
            else if (r == kIONotSupported)
                m_canReserve = false;
            else
                m_serialOnly = true;
        }
    }
    ++m_framesQueued;
    if (!m_serialOnly) {
        m_pool.submit(job);
        return Status::ok;
    }
    m_pool.waitAll();
    Status s = m_pool.error();
    if (s != Status::ok) return s;
    if (!m_encoder) {
        m_pool.stop();  // every frame is committed: the workers and their encoders go
        try {
            m_encoder.reset(new FrameEncoder(m_format, defaultKernels()));
            m_encoder->reserve(m_blocksPerFrame);
        } catch (const std::bad_alloc &) {
            return Status::noMemory;
        }
    }
    job->run(*m_encoder);
    job->prepared = false;  // the pool's threads are gone: this thread prepares and commits
    s = job->status != Status::ok ? job->status : commitJob(*job);
    job->bytes = 0;
    m_filling = job;  // the caller's own job from now on
    return s;
}

// Readies a done job's bytes of S for the file where they lie (on whichever thread prepares, one
// at a time, in frame order): the tail of S before it completed to a group, the following
// groups reversed in place, the new tail, the MD5 over what will be written. Nothing here
// touches the file or what commits use.
void CAPECompress::prepareJob(FrameJob &job) {
    uint8_t *src = job.out.data();
    const size_t n = job.out.size();
    const size_t t = m_preparedTailBytes;
    job.hasFirst = false;
    job.groupsAt = 0;
    job.groupsBytes = 0;
    if (t + n < 4) {
        // Not a group yet: all of it waits in the tail.
        std::memcpy(job.tail, m_preparedTail, t);
        if (n > 0) std::memcpy(job.tail + t, src, n);
        job.tailBytes = t + n;
    } else {
        if (t > 0) {
            std::memcpy(job.first, m_preparedTail, t);
            std::memcpy(job.first + t, src, 4 - t);
            reverseGroups(job.first, job.first, 4);
            job.hasFirst = true;
            m_preparedMd5.update(job.first, 4);
            job.groupsAt = 4 - t;
        }
        job.groupsBytes = (n - job.groupsAt) & ~size_t(3);
        reverseGroups(src + job.groupsAt, src + job.groupsAt, job.groupsBytes);
        m_preparedMd5.update(src + job.groupsAt, job.groupsBytes);
        job.tailBytes = n - job.groupsAt - job.groupsBytes;
        if (job.tailBytes > 0) std::memcpy(job.tail, src + job.groupsAt + job.groupsBytes, job.tailBytes);
    }
    job.md5 = m_preparedMd5;
    m_preparedTailBytes = job.tailBytes;
    if (job.tailBytes > 0) std::memcpy(m_preparedTail, job.tail, job.tailBytes);
}

// The commit of a done frame (by the pool's committing thread, or else the waiting caller's or a
// worker's, one at a time, in frame order); prepared first when the pool has not done it.
Status CAPECompress::commitJob(FrameJob &job) {
    if (!job.prepared) {
        prepareJob(job);
        job.prepared = true;
    }
    return commitFrame(m_streamWritten + m_stream.size(), job.blocks, &job);
}

// Copies whole frames' input into jobs and hands each full one to the workers.
Status CAPECompress::addParallel(const uint8_t *pcm, size_t n) {
    while (n > 0) {
        if (m_filling == nullptr) {
            const Status s = nextJob(&m_filling);
            if (s != Status::ok) return s;
        }
        FrameJob *job = m_filling;
        const size_t take = n < m_frameBytes - job->bytes ? n : m_frameBytes - job->bytes;
        std::memcpy(job->pcm.get() + job->bytes, pcm, take);
        job->bytes += take;
        pcm += take;
        n -= take;
        if (job->bytes == m_frameBytes) {
            m_filling = nullptr;
            const Status s = queueFrame(job);
            if (s != Status::ok) return s;
        }
    }
    return Status::ok;
}

// 24-bit words packed straight into the jobs as they are copied (no pass of their own), each
// full job handed to the workers as by addParallel.
Status CAPECompress::addParallel24(const uint8_t *words, size_t samples) {
    while (samples > 0) {
        if (m_filling == nullptr) {
            const Status s = nextJob(&m_filling);
            if (s != Status::ok) return s;
        }
        FrameJob *job = m_filling;
        const size_t fit = (m_frameBytes - job->bytes) / 3;
        if (fit == 0) {
            // A sample cut by an AddData before: this one ends the frame and starts the next.
            uint8_t one[3];
            pack24(words, 1, one);
            const Status s = addParallel(one, 3);
            if (s != Status::ok) return s;
            words += 4;
            --samples;
            continue;
        }
        const size_t take = samples < fit ? samples : fit;
        pack24(words, take, job->pcm.get() + job->bytes);
        job->bytes += 3 * take;
        words += 4 * take;
        samples -= take;
        if (job->bytes == m_frameBytes) {
            m_filling = nullptr;
            const Status s = queueFrame(job);
            if (s != Status::ok) return s;
        }
    }
    return Status::ok;
}

// Whole blocks, no more than complete the current frame; a complete frame is encoded.
Status CAPECompress::addBlocks(const uint8_t *pcm, uint32_t blocks) {
    try {
        m_encoder->add(pcm, blocks);
    } catch (const std::bad_alloc &) {
        return Status::noMemory;
    }
    return m_encoder->blocks() == m_blocksPerFrame ? encodeFrame() : Status::ok;
}

int CAPECompress::admit(const void *p, int64_t nBytes) {
    switch (m_state) {
    case State::idle: return toApiResult(Status::notStarted);
    case State::finished: return toApiResult(Status::alreadyFinished);
    case State::failed: return toApiResult(m_error);
    case State::started: break;
    }
    if (nBytes < 0 || (nBytes > 0 && p == nullptr)) return toApiResult(Status::badParameter);
    if (m_limitReached) return toApiResult(Status::frameLimit);
    if (!m_unknownLength && nBytes > m_maxAudioBytes - m_audioBytes) return toApiResult(Status::tooMuchData);
    if (m_unknownLength && (uint64_t(m_audioBytes) + uint64_t(nBytes)) / m_blockAlign > m_capacityBlocks) {
        // Refused whole, before anything of it is taken: the file keeps every frame so far.
        m_limitReached = true;
        return toApiResult(Status::frameLimit);
    }
    m_audioBytes += nBytes;
    return ERROR_SUCCESS;
}

int CAPECompress::AddData(const unsigned char *pData, int64_t nBytes) {
    const int admitted = admit(pData, nBytes);
    if (admitted != ERROR_SUCCESS) return admitted;
    Status s = Status::ok;
    if (m_threads > 1) {
        // A failed write of a frame is known at the first call after it.
        s = m_pool.error();
        if (s == Status::ok) s = addParallel(pData, static_cast<size_t>(nBytes));
        if (s == Status::ok) s = m_pool.error();
    } else {
        s = addSerial(pData, static_cast<size_t>(nBytes));
    }
    return s == Status::ok ? ERROR_SUCCESS : fail(s);
}

int CAPECompress::AddData24(const void *pSamples, int64_t nSamples) {
    if (m_state == State::started && (m_format.bitsPerSample != 24 || m_format.isFloat))
        return toApiResult(Status::badParameter);
    // More words than any buffer holds are refused as a negative count is (after the state).
    const bool absurd = nSamples < 0 || nSamples > std::numeric_limits<int64_t>::max() / 4 ||
                        uint64_t(nSamples) > std::numeric_limits<size_t>::max() / 4;
    const int admitted = admit(pSamples, absurd ? -1 : 3 * nSamples);
    if (admitted != ERROR_SUCCESS) return admitted;
    const uint8_t *words = static_cast<const uint8_t *>(pSamples);
    size_t left = static_cast<size_t>(nSamples);
    Status s = Status::ok;
    if (m_threads > 1) {
        s = m_pool.error();
        if (s == Status::ok) s = addParallel24(words, left);
        if (s == Status::ok) s = m_pool.error();
    } else {
        // One thread: packed piece by piece for the frame encoder, which reads the stored layout.
        uint8_t packed[3 * 1024];
        while (left > 0 && s == Status::ok) {
            const size_t n = left < 1024 ? left : 1024;
            pack24(words, n, packed);
            s = addSerial(packed, 3 * n);
            words += 4 * n;
            left -= n;
        }
    }
    return s == Status::ok ? ERROR_SUCCESS : fail(s);
}

// One thread: the input as it comes, whole blocks straight to the frame encoder.
Status CAPECompress::addSerial(const uint8_t *pData, size_t left) {
    while (left > 0) {
        Status s = Status::ok;
        if (m_partBytes > 0 || left < m_blockAlign) {
            // A block split between calls: collect it here.
            const size_t take = left < m_blockAlign - m_partBytes ? left : m_blockAlign - m_partBytes;
            std::memcpy(m_part + m_partBytes, pData, take);
            m_partBytes += take;
            pData += take;
            left -= take;
            if (m_partBytes < m_blockAlign) break;
            m_partBytes = 0;
            s = addBlocks(m_part, 1);
        } else {
            // Whole blocks straight from the caller's buffer, up to the end of the frame.
            const size_t room = m_blocksPerFrame - m_encoder->blocks();
            const size_t whole = left / m_blockAlign;
            const size_t blocks = whole < room ? whole : room;
            s = addBlocks(pData, static_cast<uint32_t>(blocks));
            pData += blocks * m_blockAlign;
            left -= blocks * m_blockAlign;
        }
        if (s != Status::ok) return s;
    }
    return Status::ok;
}

// Moves header data and what follows of [from, end) back over the seek entries beyond frames
// (cutting the file after them when cut is set): the layout of a file of that many frames. The
// position is then the end of what moved.
Status CAPECompress::compactSeekTable(uint8_t *buf, uint32_t frames, int64_t end, bool cut) {
    const uint64_t shift = 4 * uint64_t(m_maxFrames - frames);
    if (shift == 0) return Status::ok;
    const int64_t from = int64_t(kDescriptorBytes) + kHeaderBytes + m_desc.seekTableBytes;
    if (end < from) return Status::writeFailed;
    if (end > from) {
        const int r = m_io.MoveBack(from, end, from - int64_t(shift), buf, kMoveBufferBytes);
        if (r != kIOSuccess) return r == kIOReadFailed ? Status::readFailed : Status::writeFailed;
    }
    if (m_io.Seek(end - int64_t(shift), SeekFileBegin) != kIOSuccess) return Status::writeFailed;
    if (cut && m_io.SetEOF() != kIOSuccess) return Status::writeFailed;
    for (uint32_t &e : m_seek) e = static_cast<uint32_t>(e - shift);
    m_maxFrames = frames;
    m_desc.seekTableBytes = 4 * frames;
    return Status::ok;
}

// With workers, once Finish has queued the last frame the frame count is known: the frames
// already written move to the layout of that count while the workers encode the last ones, and
// this thread writes those in their final place. When the disk had no room reserved (or frames
// are written on this thread already) the file is compacted at the end, as with one thread, so
// that a failure meets the same layout. The frames moved, the recovery points hold again (they
// count from the first frame).
Status CAPECompress::compactWhileEncoding() {
    if (!m_unknownLength || m_keepFullSeekTable || m_serialOnly || !m_canReserve || m_framesQueued == 0)
        return Status::ok;
    std::unique_ptr<uint8_t[]> buf;
    try {
        buf.reset(new uint8_t[kMoveBufferBytes]);
    } catch (const std::bad_alloc &) {
        return Status::noMemory;
    }
    m_pool.holdCommits();
    // A commit that failed meanwhile: the file is finished with the frames before it.
    const Status failed = m_pool.error();
    if (failed != Status::ok) return failed;
    m_recoverable = false;  // until the frames are in their new place
    const Status s = compactSeekTable(buf.get(), m_framesQueued, int64_t(firstFrame() + m_streamWritten), false);
    if (s != Status::ok) return s;
    m_committedEnd.store(firstFrame() + m_streamWritten);
    m_compacted = true;
    m_recoverable = true;
    return Status::ok;
}

int CAPECompress::Finish(const unsigned char *pTerminatingData, int64_t nTerminatingBytes,
                         int64_t nWAVTerminatingBytes) {
    switch (m_state) {
    case State::idle: return toApiResult(Status::notStarted);
    case State::finished: return toApiResult(Status::alreadyFinished);
    case State::failed: return toApiResult(m_error);
    case State::started: break;
    }
    if (nTerminatingBytes < 0 || nTerminatingBytes > 0x7FFFFFFF || (nTerminatingBytes > 0 && !pTerminatingData) ||
        nWAVTerminatingBytes < 0 || nWAVTerminatingBytes > nTerminatingBytes)
        return toApiResult(Status::badParameter);

    Status s = Status::ok;
    if (m_threads > 1) {
        // A partial block at the end is not audio.
        if (m_filling != nullptr && m_filling->bytes >= m_blockAlign) s = queueFrame(m_filling);
        m_filling = nullptr;
        m_pool.lastQueued();
        if (s == Status::ok) s = compactWhileEncoding();
        if (s != Status::ok) return fail(s);
        m_pool.waitAll();
        m_pool.dismiss();  // they end while the file is finished; joined before this call returns
        s = m_pool.error();
    } else {
        if (m_encoder->blocks() > 0) s = encodeFrame();
        m_partBytes = 0;  // a partial block at the end is not audio
    }
    if (s == Status::ok) s = drainStream(true);
    if (s == Status::ok && nTerminatingBytes > 0) {
        s = write(pTerminatingData, static_cast<size_t>(nTerminatingBytes));
        m_md5.update(pTerminatingData, static_cast<size_t>(nWAVTerminatingBytes));
    }
    // Space allocated ahead and not used is given back (and what follows a compacted file).
    if (s == Status::ok && (m_compacted || m_reservedEnd > m_io.GetPosition()) && m_io.SetEOF() != kIOSuccess)
        s = Status::writeFailed;
    if (s != Status::ok) return fail(s);
    // The memory the rest needs, while a failure can still finish the file with its frames.
    // A file without a frame keeps one (zero) entry: the layout of a known length of one frame
    // that got no audio, which decoders that take an empty file read.
    const uint32_t keptEntries = m_seek.empty() ? 1u : static_cast<uint32_t>(m_seek.size());
    const bool compact = m_unknownLength && !m_keepFullSeekTable && m_maxFrames > keptEntries;
    std::vector<uint8_t> table;
    std::unique_ptr<uint8_t[]> buf;
    try {
        table.assign(4 * size_t(m_maxFrames), 0);
        if (compact) buf.reset(new uint8_t[kMoveBufferBytes]);
    } catch (const std::bad_alloc &) {
        return fail(Status::noMemory);
    }
    // Moving the frames breaks the layout the recovery points describe.
    m_recoverable = false;
    if (compact) s = compactSeekTable(buf.get(), keptEntries, m_io.GetPosition(), true);
    if (s == Status::ok && !m_wavHeader.empty())
        s = fillWavHeaderSizes(m_blocksWritten, m_streamWritten, static_cast<uint32_t>(nWAVTerminatingBytes), m_md5);
    if (s != Status::ok) return fail(s);

    const uint32_t frames = static_cast<uint32_t>(m_seek.size());
    m_header.totalFrames = frames;
    m_header.finalFrameBlocks = frames > 0 ? m_lastFrameBlocks : m_blocksPerFrame;
    m_desc.frameDataBytes = m_streamWritten;
    m_desc.terminatingBytes = static_cast<uint32_t>(nWAVTerminatingBytes);

    table.resize(4 * size_t(m_maxFrames));  // the compacted table is shorter
    s = writeHead(m_header, m_desc, table, frames, m_md5);
    if (s == Status::ok && m_io.Close() != kIOSuccess) s = Status::writeFailed;
    if (s != Status::ok) return fail(s);
    m_pool.stop();
    m_fileBlocks = m_blocksWritten;
    m_encoder.reset();  // its frame buffers
    m_jobs.clear();
    if (m_limitReached) {
        // The file is complete, but it does not hold everything the caller had to give.
        m_state = State::failed;
        m_error = Status::frameLimit;
        return toApiResult(m_error);
    }
    m_state = State::finished;
    return ERROR_SUCCESS;
}

}  // namespace

IAPECompress *CreateIAPECompress(int *pErrorCode) {
    IAPECompress *p = nullptr;
    try {
        p = new CAPECompress();
    } catch (const std::bad_alloc &) {
    }
    if (pErrorCode != nullptr) *pErrorCode = p != nullptr ? ERROR_SUCCESS : ERROR_INSUFFICIENT_MEMORY;
    return p;
}

}  // namespace APE
