// The encoder behind IAPECompress: hands the input to the frame encoder as it comes (which
// keeps at most one frame, converted), encodes and writes frames as they complete, and at Finish completes (and for an unknown length compacts) the seek
// table, the header and the MD5. Frame content is format/frame_codec; this file owns the file.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "APEIO.h"
#include "MACLib.h"
#include "common/status.h"
#include "core/byte_buffer.h"
#include "core/md5.h"
#include "format/ape_header.h"
#include "format/frame_codec.h"

namespace APE {
namespace {

constexpr uint32_t kMaxSampleRate = 1536000;

class CAPECompress final : public IAPECompress {
public:
    CAPECompress() = default;
    ~CAPECompress() override { m_io.Close(); }

    int Start(const wchar_t *pOutputFilename, const WAVEFORMATEX *pwfeInput, bool bFloat, int64_t nMaxAudioBytes,
              int nCompressionLevel, const void *pHeaderData, int64_t nHeaderBytes, int nFlags) override;
    int AddData(const unsigned char *pData, int64_t nBytes) override;
    int Finish(const unsigned char *pTerminatingData, int64_t nTerminatingBytes,
               int64_t nWAVTerminatingBytes) override;

private:
    enum class State { idle, started, finished, failed };

    int fail(Status s) {
        m_error = s;
        m_state = State::failed;
        return toApiResult(s);
    }
    Status validate(const wchar_t *name, const WAVEFORMATEX *wfe, bool isFloat, int64_t maxBytes, int level,
                    const void *headerData, int64_t headerBytes) const;
    Status write(const void *p, size_t n);
    Status addBlocks(const uint8_t *pcm, uint32_t blocks);
    Status encodeFrame();
    Status drainStream(bool final);
    Status compactSeekTable();

    CStdLibFileIO m_io;
    State m_state = State::idle;
    Status m_error = Status::ok;
    bool m_createdFile = false;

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

    uint8_t m_part[8] = {};          // a block split between calls (blockAlign <= 8)
    size_t m_partBytes = 0;
    ByteBuffer m_stream;             // the not yet written tail of S
    uint64_t m_streamWritten = 0;    // bytes of S already written
    std::vector<uint32_t> m_seek;    // entries of the frames written
    uint32_t m_lastFrameBlocks = 0;
    MD5 m_md5;
};

Status CAPECompress::validate(const wchar_t *name, const WAVEFORMATEX *wfe, bool isFloat, int64_t maxBytes,
                              int level, const void *headerData, int64_t headerBytes) const {
    if (name == nullptr || name[0] == 0 || wfe == nullptr) return Status::badParameter;
    if (wfe->wFormatTag != 1 && wfe->wFormatTag != 3) return Status::badFormatTag;
    if (wfe->nChannels < 1 || wfe->nChannels > 2) return Status::badChannels;
    const int bits = wfe->wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Status::badBitsPerSample;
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
    } else {
        const uint64_t blocks = uint64_t(nMaxAudioBytes) / m_blockAlign;
        m_maxFrames = static_cast<uint32_t>((blocks + m_blocksPerFrame - 1) / m_blocksPerFrame);
    }
    const bool createHeader = nHeaderBytes < 0;

    try {
        m_encoder.reset(new FrameEncoder(m_format, defaultKernels()));
        m_encoder->reserve(m_blocksPerFrame);
        m_seek.reserve(m_unknownLength ? 64 : m_maxFrames);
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
        const std::vector<uint8_t> zeros(64 * 1024, 0);
        for (size_t left = m_desc.seekTableBytes; left > 0 && s == Status::ok;) {
            const size_t part = left < zeros.size() ? left : zeros.size();
            s = write(zeros.data(), part);
            left -= part;
        }
    }
    if (s == Status::ok && m_desc.headerDataBytes > 0) {
        s = write(pHeaderData, m_desc.headerDataBytes);
        m_md5.update(pHeaderData, m_desc.headerDataBytes);
    }
    if (s != Status::ok) {
        if (m_createdFile)
            m_io.Delete();
        else
            m_io.Close();
        return toApiResult(s);
    }
    m_state = State::started;
    return ERROR_SUCCESS;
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
    for (size_t i = 0; i < n; i += 4) {
        const uint8_t b0 = dst[i], b1 = dst[i + 1];
        dst[i] = dst[i + 3];
        dst[i + 1] = dst[i + 2];
        dst[i + 2] = b1;
        dst[i + 3] = b0;
    }
    m_md5.update(dst, n);
    const Status s = write(dst, n);
    m_stream.consumeFront(n);
    m_streamWritten += n;
    return s;
}

// Encodes the frame of the blocks added so far (at least one) and writes what is final of S.
Status CAPECompress::encodeFrame() {
    if (m_seek.size() >= m_maxFrames) return Status::tooMuchData;
    const uint64_t firstFrame = uint64_t(kDescriptorBytes) + kHeaderBytes + m_desc.seekTableBytes + m_desc.headerDataBytes;
    m_seek.push_back(static_cast<uint32_t>(firstFrame + m_streamWritten + m_stream.size()));
    const uint32_t blocks = m_encoder->blocks();
    try {
        m_encoder->finish(m_stream);
    } catch (const std::bad_alloc &) {
        return Status::noMemory;
    }
    m_lastFrameBlocks = blocks;
    return drainStream(false);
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

int CAPECompress::AddData(const unsigned char *pData, int64_t nBytes) {
    switch (m_state) {
    case State::idle: return toApiResult(Status::notStarted);
    case State::finished: return toApiResult(Status::alreadyFinished);
    case State::failed: return toApiResult(m_error);
    case State::started: break;
    }
    if (nBytes < 0 || (nBytes > 0 && pData == nullptr)) return toApiResult(Status::badParameter);
    if (!m_unknownLength && nBytes > m_maxAudioBytes - m_audioBytes) return toApiResult(Status::tooMuchData);
    m_audioBytes += nBytes;
    size_t left = static_cast<size_t>(nBytes);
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
        if (s != Status::ok) return fail(s);
    }
    return ERROR_SUCCESS;
}

Status CAPECompress::compactSeekTable() {
    // Move header data, frames and terminating data back over the unused seek entries.
    const uint32_t frames = static_cast<uint32_t>(m_seek.size());
    const uint64_t shift = 4 * uint64_t(m_maxFrames - frames);
    if (shift == 0) return Status::ok;
    const int64_t from = int64_t(kDescriptorBytes) + kHeaderBytes + m_desc.seekTableBytes;
    const int64_t end = m_io.GetPosition();
    if (end < from) return Status::writeFailed;
    std::vector<uint8_t> buf(1 << 20);
    for (int64_t pos = from; pos < end;) {
        const unsigned int part = static_cast<unsigned int>(end - pos < int64_t(buf.size()) ? end - pos : buf.size());
        unsigned int got = 0;
        if (m_io.Seek(pos, SeekFileBegin) != kIOSuccess || m_io.Read(buf.data(), part, &got) != kIOSuccess ||
            got != part)
            return Status::readFailed;
        if (m_io.Seek(pos - int64_t(shift), SeekFileBegin) != kIOSuccess) return Status::writeFailed;
        const Status s = write(buf.data(), part);
        if (s != Status::ok) return s;
        pos += part;
    }
    if (m_io.SetEOF() != kIOSuccess) return Status::writeFailed;
    for (uint32_t &e : m_seek) e = static_cast<uint32_t>(e - shift);
    m_maxFrames = frames;
    m_desc.seekTableBytes = 4 * frames;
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
    if (m_encoder->blocks() > 0) s = encodeFrame();
    m_partBytes = 0;  // a partial block at the end is not audio
    if (s == Status::ok) s = drainStream(true);
    if (s == Status::ok && nTerminatingBytes > 0) {
        s = write(pTerminatingData, static_cast<size_t>(nTerminatingBytes));
        m_md5.update(pTerminatingData, static_cast<size_t>(nWAVTerminatingBytes));
    }
    if (s == Status::ok && m_unknownLength && !m_keepFullSeekTable && !m_seek.empty()) s = compactSeekTable();
    if (s != Status::ok) return fail(s);

    const uint32_t frames = static_cast<uint32_t>(m_seek.size());
    m_header.totalFrames = frames;
    m_header.finalFrameBlocks = frames > 0 ? m_lastFrameBlocks : m_blocksPerFrame;
    m_desc.frameDataBytes = m_streamWritten;
    m_desc.terminatingBytes = static_cast<uint32_t>(nWAVTerminatingBytes);

    std::vector<uint8_t> table(4 * size_t(m_maxFrames), 0);
    for (uint32_t i = 0; i < frames; ++i) put32(&table[4 * size_t(i)], m_seek[i]);
    uint8_t head[kDescriptorBytes + kHeaderBytes];
    writeHeader(m_header, head + kDescriptorBytes);
    m_md5.update(head + kDescriptorBytes, kHeaderBytes);
    m_md5.update(table.data(), table.size());
    m_md5.final(m_desc.md5);
    writeDescriptor(m_desc, head);

    if (m_io.Seek(0, SeekFileBegin) != kIOSuccess) return fail(Status::writeFailed);
    s = write(head, sizeof(head));
    if (s == Status::ok) s = write(table.data(), table.size());
    if (s == Status::ok && m_io.Flush() != kIOSuccess) s = Status::writeFailed;
    if (s == Status::ok && m_io.Close() != kIOSuccess) s = Status::writeFailed;
    if (s != Status::ok) return fail(s);
    m_state = State::finished;
    m_encoder.reset();  // its frame buffers
    return ERROR_SUCCESS;
}

}  // namespace

IAPECompress *CreateIAPECompress(int *pErrorCode) {
    IAPECompress *p = new (std::nothrow) CAPECompress();
    if (pErrorCode != nullptr) *pErrorCode = p != nullptr ? ERROR_SUCCESS : ERROR_INSUFFICIENT_MEMORY;
    return p;
}

}  // namespace APE
