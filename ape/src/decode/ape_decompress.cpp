// CAPEDecompress: reads and validates descriptor, header and seek table, then decodes frames on
// demand (the frame content is format/frame_codec), or every frame in order on worker threads.
// Every length and offset taken from the file is checked against the file's size before use,
// and every frame's block count against what its bytes can hold, so damaged files end in an
// error and a small file never makes the decoder allocate much.
#include "APEDecompress.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/md5.h"
#include "format/ape_header.h"
#include "format/frame_codec.h"

namespace APE {

namespace {

// The size of an ID3v2 tag at the start of a file (header, its syncsafe size, and the footer
// when the flags say there is one), or 0 when the bytes are not an ID3v2 header.
int64_t id3v2Bytes(const uint8_t h[10]) {
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
    const int64_t size = int64_t(h[6]) << 21 | int64_t(h[7]) << 14 | int64_t(h[8]) << 7 | int64_t(h[9]);
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

// A frame's stored bytes, from the group of 4 holding its first byte to the group holding its
// last (at most the end of the frame data), and where in them its S bytes lie once swapped.
struct FrameBytes {
    std::vector<uint8_t> raw;
    size_t begin = 0, end = 0;
    uint64_t streamAt = 0;  // position of raw[0] in the frame stream
};

// MD5::update for bytes that may be none (an empty vector's data() may be null).
void hashPart(MD5 &md5, const void *p, size_t n) {
    if (n > 0) md5.update(p, n);
}

std::string frameName(uint32_t frame, uint32_t total) {
    return "frame " + std::to_string(frame) + " of " + std::to_string(total);
}

}  // namespace

struct CAPEDecompress::Impl {
    CStdLibFileIO file;
    CIO *io = nullptr;
    int64_t junk = 0;       // bytes before the descriptor; every other position is after them
    int64_t fileSize = 0;   // from the descriptor on
    std::vector<uint64_t> framePos;  // position of each frame in the frame stream S
    std::vector<uint8_t> seekTableBytes;
    uint8_t headerBytes[kHeaderBytes] = {};
    uint8_t md5[16] = {};
    FrameFormat format;
    std::unique_ptr<FrameDecoder> decoder;
    FrameBytes bytes;                // a frame's stored bytes
    std::vector<uint8_t> sBytes;     // its S bytes (groups of 4 swapped back)
    std::vector<uint8_t> pcm;        // the last decoded frame
    int64_t pcmFrame = -1;
    uint32_t workerWideRetries = 0;  // int64 retries of frames decoded on worker threads

    bool readAt(int64_t pos, void *p, size_t n) {
        if (pos < 0 || pos > fileSize || int64_t(n) > fileSize - pos) return false;
        if (io->Seek(junk + pos, SeekFileBegin) != kIOSuccess) return false;
        uint8_t *b = static_cast<uint8_t *>(p);
        while (n > 0) {
            const unsigned int part = n > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(n);
            unsigned int got = 0;
            if (io->Read(b, part, &got) != kIOSuccess || got != part) return false;
            b += part;
            n -= part;
        }
        return true;
    }
};

CAPEDecompress::CAPEDecompress() : m_impl(new Impl) {}
CAPEDecompress::~CAPEDecompress() = default;

int CAPEDecompress::fail(int code, const std::string &text) {
    m_errorText = text;
    return code;
}

uint32_t CAPEDecompress::GetWideSumFrames() const {
    return (m_impl->decoder ? m_impl->decoder->wideRetries() : 0) + m_impl->workerWideRetries;
}

int CAPEDecompress::Open(const wchar_t *pName) {
    if (pName == nullptr) return fail(ERROR_INVALID_PARAMETER, "no file name");
    if (m_impl->file.Open(pName, true) != kIOSuccess)
        return fail(ERROR_INVALID_INPUT_FILE, "cannot open " + WideToUTF8(pName) + ": " +
                                                  std::strerror(m_impl->file.GetLastErrno()));
    return Open(&m_impl->file);
}

int CAPEDecompress::Open(CIO *pIO) {
    if (pIO == nullptr) return fail(ERROR_INVALID_PARAMETER, "no input");
    m_impl->io = pIO;
    m_impl->junk = 0;
    m_impl->fileSize = pIO->GetSize();
    m_impl->decoder.reset();
    m_impl->pcmFrame = -1;
    m_impl->workerWideRetries = 0;
    m_info = APEFileInfo();
    try {
        const int rc = readHeaderFields();
        if (rc != ERROR_SUCCESS) m_impl->io = nullptr;
        return rc;
    } catch (const std::bad_alloc &) {
        m_impl->io = nullptr;
        return fail(ERROR_INSUFFICIENT_MEMORY, "out of memory reading the header");
    }
}

int CAPEDecompress::readHeaderFields() {
    Impl &d = *m_impl;
    uint8_t descBytes[kDescriptorBytes];
    if (d.fileSize < int64_t(kDescriptorBytes + kHeaderBytes) || !d.readAt(0, descBytes, sizeof(descBytes)))
        return fail(ERROR_INVALID_INPUT_FILE, "file too short for a Monkey's Audio header");
    // An ID3v2 tag in front (as some taggers write) is passed over: the file starts after it.
    const int64_t junk = id3v2Bytes(descBytes);
    if (junk > 0) {
        if (d.fileSize - junk < int64_t(kDescriptorBytes + kHeaderBytes))
            return fail(ERROR_INVALID_INPUT_FILE, "file too short for a Monkey's Audio header after its ID3v2 tag");
        d.junk = junk;
        d.fileSize -= junk;
        if (!d.readAt(0, descBytes, sizeof(descBytes)))
            return fail(ERROR_INVALID_INPUT_FILE, "file too short for a Monkey's Audio header");
    }
    const Descriptor desc = readDescriptor(descBytes);
    const bool macF = std::memcmp(desc.id, "MACF", 4) == 0;
    if (std::memcmp(desc.id, "MAC ", 4) != 0 && !macF)
        return fail(ERROR_INVALID_INPUT_FILE, junk > 0 ? "not a Monkey's Audio file (no MAC identifier after the ID3v2 tag)"
                                                       : "not a Monkey's Audio file (no MAC identifier)");
    if (desc.version != kFileVersion)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, "file version " + std::to_string(desc.version) +
                                                        " (only 3990 is read)");
    if (desc.descriptorBytes < kDescriptorBytes || desc.descriptorBytes > 4096 || desc.headerBytes < kHeaderBytes ||
        desc.headerBytes > 4096)
        return fail(ERROR_INVALID_INPUT_FILE, "descriptor or header size out of range");
    if (!d.readAt(desc.descriptorBytes, d.headerBytes, kHeaderBytes))
        return fail(ERROR_INVALID_INPUT_FILE, "file too short for its header");
    const Header h = readHeader(d.headerBytes);
    std::memcpy(d.md5, desc.md5, 16);

    APEFileInfo &i = m_info;
    i.version = desc.version;
    i.compressionLevel = h.level;
    i.formatFlags = h.flags;
    i.channels = h.channels;
    i.bitsPerSample = h.bitsPerSample;
    i.isFloat = (h.flags & kFlagFloat) != 0 || macF;
    i.sampleRate = h.sampleRate;
    i.blocksPerFrame = h.blocksPerFrame;
    i.finalFrameBlocks = h.finalFrameBlocks;
    i.totalFrames = h.totalFrames;
    i.seekTableEntries = desc.seekTableBytes / 4;
    i.headerDataBytes = desc.headerDataBytes;
    i.terminatingBytes = desc.terminatingBytes;
    i.frameDataBytes = desc.frameDataBytes;
    i.junkHeaderBytes = junk;

    if (blocksPerFrameForLevel(h.level) == 0)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, "compression level " + std::to_string(h.level));
    if (h.channels < 1 || h.channels > 32)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, std::to_string(h.channels) + " channels");
    if (h.bitsPerSample != 8 && h.bitsPerSample != 16 && h.bitsPerSample != 24 && h.bitsPerSample != 32)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, std::to_string(h.bitsPerSample) + " bits per sample");
    if (i.isFloat && h.bitsPerSample != 32) return fail(ERROR_INVALID_INPUT_FILE, "float audio must be 32-bit");
    if (h.sampleRate == 0) return fail(ERROR_INVALID_INPUT_FILE, "sample rate of 0 Hz");
    if (h.blocksPerFrame == 0 || h.blocksPerFrame > 16 * kBaseBlocksPerFrame)
        return fail(ERROR_INVALID_INPUT_FILE, "blocks per frame out of range");
    // A file of no samples has no frames (its final frame count and seek table say nothing).
    if (h.totalFrames > 0 && (h.finalFrameBlocks == 0 || h.finalFrameBlocks > h.blocksPerFrame))
        return fail(ERROR_INVALID_INPUT_FILE, "final frame block count out of range");
    if (i.seekTableEntries < h.totalFrames) return fail(ERROR_INVALID_INPUT_FILE, "seek table shorter than the frames");
    i.blockAlign = h.channels * (h.bitsPerSample / 8);
    i.totalBlocks = h.totalFrames == 0 ? 0 : int64_t(h.totalFrames - 1) * h.blocksPerFrame + h.finalFrameBlocks;

    const int64_t seekAt = int64_t(desc.descriptorBytes) + desc.headerBytes;
    i.firstFrameOffset = seekAt + int64_t(desc.seekTableBytes) + desc.headerDataBytes;
    const uint64_t end = uint64_t(i.firstFrameOffset) + desc.frameDataBytes + desc.terminatingBytes;  // no signed overflow
    if (desc.frameDataBytes > uint64_t(d.fileSize) || end > uint64_t(d.fileSize))
        return fail(ERROR_INVALID_INPUT_FILE, "file truncated: it ends at byte " + std::to_string(d.junk + d.fileSize) +
                                                  " but its parts need " + std::to_string(d.junk + int64_t(end)));

    d.seekTableBytes.resize(desc.seekTableBytes);
    if (!d.readAt(seekAt, d.seekTableBytes.data(), d.seekTableBytes.size()))
        return fail(ERROR_IO_READ, "cannot read the seek table");
    // Entries are offsets from the descriptor modulo 2^32; unwrap them into stream positions.
    d.framePos.resize(h.totalFrames);
    uint64_t pos = 0;
    uint32_t prev = static_cast<uint32_t>(i.firstFrameOffset);
    for (uint32_t f = 0; f < h.totalFrames; ++f) {
        const uint32_t e = get32(&d.seekTableBytes[4 * size_t(f)]);
        pos += uint32_t(e - prev);
        prev = e;
        if (pos >= desc.frameDataBytes || (f == 0 && pos != 0))
            return fail(ERROR_INVALID_INPUT_FILE, "seek entry " + std::to_string(f) + " out of range");
        d.framePos[f] = pos;
    }

    d.format.channels = h.channels;
    d.format.bitsPerSample = h.bitsPerSample;
    d.format.isFloat = i.isFloat;
    d.format.level = h.level;
    d.decoder.reset(new FrameDecoder(d.format, defaultKernels()));
    m_errorText.clear();
    return ERROR_SUCCESS;
}

// Expects frame < totalFrames; the last index gets the final frame's own count.
uint32_t CAPEDecompress::frameBlocks(uint32_t frame) const {
    return frame + 1 < m_info.totalFrames ? m_info.blocksPerFrame : m_info.finalFrameBlocks;
}

namespace {

// Reads frame's stored bytes into fb (not yet swapped). An empty frame or one that ends before it
// starts gives ERROR_DECOMPRESSING_FRAME, a failed read ERROR_IO_READ; *error says which.
template <class ReadAt>
int readFrameBytes(ReadAt &&readAt, const APEFileInfo &i, const std::vector<uint64_t> &framePos, uint32_t frame,
                   FrameBytes &fb, std::string *error) {
    const uint64_t start = framePos[frame];
    const uint64_t stop = frame + 1 < i.totalFrames ? framePos[frame + 1] : i.frameDataBytes;
    if (stop <= start) {
        *error = frameName(frame, i.totalFrames) + ": empty or overlapping";
        return ERROR_DECOMPRESSING_FRAME;
    }
    const uint64_t a = start & ~uint64_t(3);
    uint64_t e = (stop + 3) & ~uint64_t(3);
    if (e > i.frameDataBytes) e = i.frameDataBytes;
    fb.raw.assign(static_cast<size_t>(((e - a) + 3) & ~uint64_t(3)), 0);
    fb.begin = size_t(start - a);
    fb.end = size_t(stop - a);
    fb.streamAt = a;
    if (!readAt(i.firstFrameOffset + int64_t(a), fb.raw.data(), size_t(e - a))) {
        *error = frameName(frame, i.totalFrames) + ": cannot read its data";
        return ERROR_IO_READ;
    }
    return ERROR_SUCCESS;
}

// Decodes the frame of `blocks` blocks held in fb with dec into the pcm that `room(blocks)` gives,
// once its block count is known to fit its bytes. Its S bytes go into scratch (fb is not
// changed: it may be hashed meanwhile).
template <class Room>
int decodeFrameBytes(FrameDecoder &dec, const FrameBytes &fb, std::vector<uint8_t> &scratch, uint32_t frame,
                     uint32_t total, uint32_t blocks, Room &&room, std::string *error) {
    scratch.resize(fb.raw.size());
    for (size_t k = 0; k + 4 <= fb.raw.size(); k += 4) {
        uint32_t group;
        std::memcpy(&group, &fb.raw[k], 4);
        group = __builtin_bswap32(group);
        std::memcpy(&scratch[k], &group, 4);
    }
    const uint8_t *p = scratch.data() + fb.begin;
    const uint8_t *pend = scratch.data() + fb.end;
    if (blocks > dec.maxBlocks(p, pend)) {
        *error = frameName(frame, total) + ": " + std::to_string(blocks) + " blocks, more than its " +
                 std::to_string(fb.end - fb.begin) + " bytes can hold (damaged)";
        return ERROR_DECOMPRESSING_FRAME;
    }
    uint8_t *pcm = room(blocks);
    switch (dec.decode(p, pend, blocks, pcm)) {
    case FrameResult::ok:
        return ERROR_SUCCESS;
    case FrameResult::crcMismatch:
        *error = frameName(frame, total) + ": CRC mismatch (damaged data)";
        return ERROR_INVALID_CHECKSUM;
    case FrameResult::corrupt:
        break;
    }
    *error = frameName(frame, total) + ": data damaged or truncated";
    return ERROR_DECOMPRESSING_FRAME;
}

}  // namespace

int CAPEDecompress::decodeFrame(uint32_t frame, uint8_t *out) {
    Impl &d = *m_impl;
    if (out == nullptr && d.pcmFrame == int64_t(frame)) return ERROR_SUCCESS;
    d.pcmFrame = -1;
    std::string error;
    auto readAt = [&d](int64_t pos, void *p, size_t n) { return d.readAt(pos, p, n); };
    int rc = readFrameBytes(readAt, m_info, d.framePos, frame, d.bytes, &error);
    if (rc == ERROR_SUCCESS) {
        const size_t align = size_t(m_info.blockAlign);
        rc = decodeFrameBytes(
            *d.decoder, d.bytes, d.sBytes, frame, m_info.totalFrames, frameBlocks(frame),
            [&](uint32_t blocks) {
                if (out != nullptr) return out;
                d.pcm.resize(size_t(blocks) * align);
                return d.pcm.data();
            },
            &error);
    }
    if (rc != ERROR_SUCCESS) return fail(rc, error);
    if (out == nullptr) d.pcmFrame = frame;
    return ERROR_SUCCESS;
}

// Walks the range frame by frame. With 1000 blocks per frame, a request for 1800 blocks from block
// 500 copies 500 from the cached frame 0, decodes frame 1 directly into pBuffer, and copies 300
// from frame 2. On an error, blocks delivered by earlier rounds stay in the buffer, but their
// number is not reported.
int CAPEDecompress::GetData(int64_t nStartBlock, int64_t nBlocks, unsigned char *pBuffer) {
    if (m_impl->io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    // Comparing nBlocks with what remains avoids overflow in start plus count. A start equal to
    // totalBlocks is valid only with a count of 0.
    if (nStartBlock < 0 || nBlocks < 0 || nStartBlock > m_info.totalBlocks || nBlocks > m_info.totalBlocks - nStartBlock ||
        (nBlocks > 0 && pBuffer == nullptr))
        return fail(ERROR_INVALID_PARAMETER, "block range outside the file");
    try {
        const size_t align = size_t(m_info.blockAlign);
        while (nBlocks > 0) {
            const uint32_t frame = static_cast<uint32_t>(nStartBlock / m_info.blocksPerFrame);
            const int64_t inFrame = nStartBlock - int64_t(frame) * m_info.blocksPerFrame;
            // A whole frame not decoded yet goes straight into the caller's buffer.
            const bool whole = inFrame == 0 && nBlocks >= frameBlocks(frame) && m_impl->pcmFrame != int64_t(frame);
            const int rc = decodeFrame(frame, whole ? pBuffer : nullptr);
            if (rc != ERROR_SUCCESS) return rc;
            int64_t take = frameBlocks(frame);
            if (!whole) {
                // The rest of the cached frame limits the copy; the next round continues at block
                // 0 of the following frame.
                const int64_t avail = int64_t(m_impl->pcm.size() / align) - inFrame;
                take = avail < nBlocks ? avail : nBlocks;
                std::memcpy(pBuffer, m_impl->pcm.data() + size_t(inFrame) * align, size_t(take) * align);
            }
            pBuffer += size_t(take) * align;
            nStartBlock += take;
            nBlocks -= take;
        }
    } catch (const std::bad_alloc &) {
        return fail(ERROR_INSUFFICIENT_MEMORY, "out of memory decoding");
    }
    m_errorText.clear();
    return ERROR_SUCCESS;
}

int CAPEDecompress::DecodeAll(std::vector<unsigned char> &out) {
    if (m_impl->io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    // The output grows frame by frame as the frames decode, from room for at most 64 MB: a header
    // that claims far more audio than the file holds costs only what its frames prove.
    const uint64_t total = uint64_t(m_info.totalBlocks) * uint64_t(m_info.blockAlign);
    out.clear();
    try {
        out.reserve(size_t(std::min<uint64_t>(total, uint64_t(64) << 20)));
        if (total > uint64_t(SIZE_MAX) / 2) return fail(ERROR_INSUFFICIENT_MEMORY, "out of memory for the decoded audio");
        const size_t align = size_t(m_info.blockAlign);
        return DecodeFrames(1, false, [&](uint32_t, const unsigned char *p, int64_t n) {
            out.insert(out.end(), p, p + size_t(n) * align);
            return true;
        });
    } catch (const std::bad_alloc &) {
        out.clear();
        return fail(ERROR_INSUFFICIENT_MEMORY, "out of memory for the decoded audio");
    }
}

// Header data lies directly in front of the first frame, so its start is found by counting back
// from there.
int CAPEDecompress::GetHeaderData(std::vector<unsigned char> &out) {
    if (m_impl->io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    out.resize(m_info.headerDataBytes);
    if (!m_impl->readAt(m_info.firstFrameOffset - m_info.headerDataBytes, out.data(), out.size()))
        return fail(ERROR_IO_READ, "cannot read the header data");
    return ERROR_SUCCESS;
}

int CAPEDecompress::GetTerminatingData(std::vector<unsigned char> &out) {
    if (m_impl->io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    out.resize(m_info.terminatingBytes);
    if (!m_impl->readAt(m_info.firstFrameOffset + int64_t(m_info.frameDataBytes), out.data(), out.size()))
        return fail(ERROR_IO_READ, "cannot read the data after the audio");
    return ERROR_SUCCESS;
}

namespace {

// The file MD5 taken from the bytes as they are read: the header data, then the frame data in
// order (overlapping reads hashed once), then the terminating data, header and seek table.
class StreamMD5 {
public:
    void add(uint64_t at, const uint8_t *p, size_t n) {
        if (at + n <= m_next) return;
        const size_t skip = at < m_next ? size_t(m_next - at) : 0;
        m_md5.update(p + skip, n - skip);
        m_next = at + n;
    }
    uint64_t next() const { return m_next; }
    MD5 &md5() { return m_md5; }

private:
    MD5 m_md5;
    uint64_t m_next = 0;
};

}  // namespace

int CAPEDecompress::DecodeFrames(int nThreads, bool bCheckMD5, const FrameSink &sink) {
    Impl &d = *m_impl;
    if (d.io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    if (!sink) return fail(ERROR_INVALID_PARAMETER, "no sink");
    int threads = nThreads < 1 ? 1 : nThreads > kMaxThreads ? kMaxThreads : nThreads;
    if (uint32_t(threads) > m_info.totalFrames) threads = m_info.totalFrames > 0 ? int(m_info.totalFrames) : 1;
    d.pcmFrame = -1;
    try {
        StreamMD5 md5;
        StreamMD5 *const hash = bCheckMD5 ? &md5 : nullptr;
        if (hash != nullptr) {
            std::vector<unsigned char> part;
            const int rc = GetHeaderData(part);
            if (rc != ERROR_SUCCESS) return rc;
            hashPart(hash->md5(), part.data(), part.size());
        }
        const int rc = decodeFramesOnWorkers(threads, sink, hash);
        if (rc != ERROR_SUCCESS) return rc;
        if (hash != nullptr) {
            // The frame data not read yet (none, unless there are no frames), then the rest.
            std::vector<uint8_t> buf(1 << 20);
            uint64_t at = hash->next();
            while (at < m_info.frameDataBytes) {
                const size_t n = size_t(std::min<uint64_t>(buf.size(), m_info.frameDataBytes - at));
                if (!d.readAt(m_info.firstFrameOffset + int64_t(at), buf.data(), n))
                    return fail(ERROR_IO_READ, "cannot read the file for its MD5");
                hash->add(at, buf.data(), n);
                at += n;
            }
            std::vector<unsigned char> part;
            if (GetTerminatingData(part) != ERROR_SUCCESS) return ERROR_IO_READ;
            MD5 &m = hash->md5();
            hashPart(m, part.data(), part.size());
            m.update(d.headerBytes, kHeaderBytes);
            hashPart(m, d.seekTableBytes.data(), d.seekTableBytes.size());
            uint8_t digest[16];
            m.final(digest);
            if (std::memcmp(digest, d.md5, 16) != 0) return fail(ERROR_INVALID_CHECKSUM, "file MD5 mismatch");
        }
    } catch (const std::bad_alloc &) {
        return fail(ERROR_INSUFFICIENT_MEMORY, "out of memory decoding");
    }
    m_errorText.clear();
    return ERROR_SUCCESS;
}

// The caller's thread reads each frame's stored bytes in order into a ring of slots. With more
// than one thread, worker threads decode the slots, each with a decoder of its own, and the ring
// holds threads + 2 frames; with one, the caller decodes each slot itself. The MD5, when asked
// for, is taken on a thread of its own from the stored bytes, in order. The caller hands the
// oldest slot to the sink once it is decoded and reads the next frame into it once it is hashed.
int CAPEDecompress::decodeFramesOnWorkers(int threads, const FrameSink &sink, void *md5) {
    Impl &d = *m_impl;
    StreamMD5 *const hash = static_cast<StreamMD5 *>(md5);
    const uint32_t total = m_info.totalFrames;
    const size_t align = size_t(m_info.blockAlign);
    const int workers = threads > 1 ? threads : 0;
    struct Slot {
        FrameBytes bytes;
        std::vector<uint8_t> pcm;
        uint32_t frame = 0, blocks = 0;
        bool queued = false, done = false;       // for the workers
        bool toHash = false, hashed = true;      // for the hasher
        int rc = ERROR_SUCCESS;
        std::string error;
    };
    const size_t nslots = size_t(workers) + 2;
    std::vector<Slot> slots(nslots);
    std::mutex mu;
    std::condition_variable work, finished;
    bool stop = false;
    uint32_t nextToDecode = 0, nextToHash = 0;  // frames are taken in order
    uint32_t wide = 0;
    std::vector<std::unique_ptr<FrameDecoder>> decoders;
    for (int t = 0; t < workers; ++t) decoders.emplace_back(new FrameDecoder(d.format, defaultKernels()));

    auto worker = [&](FrameDecoder *dec) {
        std::vector<uint8_t> scratch;
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            work.wait(lock, [&] { return stop || slots[nextToDecode % nslots].queued; });
            if (stop) break;
            Slot &s = slots[nextToDecode % nslots];
            s.queued = false;
            ++nextToDecode;
            lock.unlock();
            std::string error;
            int rc;
            try {
                rc = decodeFrameBytes(
                    *dec, s.bytes, scratch, s.frame, total, s.blocks,
                    [&](uint32_t n) {
                        s.pcm.resize(size_t(n) * align);
                        return s.pcm.data();
                    },
                    &error);
            } catch (const std::bad_alloc &) {
                rc = ERROR_INSUFFICIENT_MEMORY;
                error = frameName(s.frame, total) + ": out of memory";
            }
            lock.lock();
            s.rc = rc;
            s.error.swap(error);
            s.done = true;
            finished.notify_all();
        }
        wide += dec->wideRetries();
    };
    auto hasher = [&] {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            work.wait(lock, [&] { return stop || slots[nextToHash % nslots].toHash; });
            if (stop) break;
            Slot &s = slots[nextToHash % nslots];
            s.toHash = false;
            ++nextToHash;
            lock.unlock();
            const size_t stored = size_t(std::min<uint64_t>(s.bytes.raw.size(), m_info.frameDataBytes - s.bytes.streamAt));
            hash->add(s.bytes.streamAt, s.bytes.raw.data(), stored);
            lock.lock();
            s.hashed = true;
            finished.notify_all();
        }
    };

    std::vector<std::thread> pool;
    int rc = ERROR_SUCCESS;
    std::string error;
    auto readAt = [&d](int64_t pos, void *p, size_t n) { return d.readAt(pos, p, n); };
    uint32_t read = 0;
    std::exception_ptr thrown;
    try {
        for (int t = 0; t < workers; ++t) pool.emplace_back(worker, decoders[size_t(t)].get());
        if (hash != nullptr) pool.emplace_back(hasher);
        for (uint32_t out = 0; out < total;) {
            // Fill the free slots; reading needs no lock (a slot is idle until queued).
            while (read < total && read - out < nslots) {
                Slot &s = slots[read % nslots];
                {
                    std::unique_lock<std::mutex> lock(mu);
                    finished.wait(lock, [&] { return s.hashed; });
                }
                rc = readFrameBytes(readAt, m_info, d.framePos, read, s.bytes, &error);
                if (rc != ERROR_SUCCESS) break;
                s.frame = read;
                s.blocks = frameBlocks(read);
                std::lock_guard<std::mutex> lock(mu);
                s.done = false;
                s.queued = workers > 0;
                s.toHash = hash != nullptr;
                s.hashed = hash == nullptr;
                ++read;
                work.notify_all();
            }
            if (rc != ERROR_SUCCESS && read == out) break;  // every frame before the failed read is out
            rc = ERROR_SUCCESS;  // else the failed read is tried again in frame order
            Slot &s = slots[out % nslots];
            if (workers == 0) {
                s.rc = decodeFrameBytes(
                    *d.decoder, s.bytes, d.sBytes, s.frame, total, s.blocks,
                    [&](uint32_t n) {
                        s.pcm.resize(size_t(n) * align);
                        return s.pcm.data();
                    },
                    &s.error);
            } else {
                std::unique_lock<std::mutex> lock(mu);
                finished.wait(lock, [&] { return s.done; });
            }
            if (s.rc != ERROR_SUCCESS) {
                rc = s.rc;
                error = s.error;
                break;
            }
            if (!sink(out, s.pcm.data(), s.blocks)) {
                rc = ERROR_IO_WRITE;
                error = "stopped by the caller";
                break;
            }
            ++out;
        }
        if (rc == ERROR_SUCCESS && hash != nullptr) {  // the hasher done with every frame
            std::unique_lock<std::mutex> lock(mu);
            finished.wait(lock, [&] { return std::all_of(slots.begin(), slots.end(), [](const Slot &x) { return x.hashed; }); });
        }
    } catch (const std::system_error &) {
        rc = ERROR_INSUFFICIENT_MEMORY;
        error = "cannot start the decoder threads";
    } catch (const std::bad_alloc &) {
        rc = ERROR_INSUFFICIENT_MEMORY;
        error = "out of memory decoding";
    } catch (...) {  // from the sink: passed on once no thread is left
        thrown = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        stop = true;
        work.notify_all();
    }
    for (std::thread &t : pool) t.join();
    d.workerWideRetries += wide;
    if (thrown) std::rethrow_exception(thrown);
    if (rc != ERROR_SUCCESS) return fail(rc, error);
    return ERROR_SUCCESS;
}

int CAPEDecompress::VerifyMD5() {
    Impl &d = *m_impl;
    if (d.io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    MD5 md5;
    std::vector<uint8_t> buf(1 << 20);
    int64_t pos = m_info.firstFrameOffset - m_info.headerDataBytes;
    int64_t left = int64_t(m_info.headerDataBytes) + int64_t(m_info.frameDataBytes) + m_info.terminatingBytes;
    while (left > 0) {
        const size_t part = left < int64_t(buf.size()) ? size_t(left) : buf.size();
        if (!d.readAt(pos, buf.data(), part)) return fail(ERROR_IO_READ, "cannot read the file for its MD5");
        md5.update(buf.data(), part);
        pos += int64_t(part);
        left -= int64_t(part);
    }
    md5.update(d.headerBytes, kHeaderBytes);
    hashPart(md5, d.seekTableBytes.data(), d.seekTableBytes.size());
    uint8_t digest[16];
    md5.final(digest);
    if (std::memcmp(digest, d.md5, 16) != 0) return fail(ERROR_INVALID_CHECKSUM, "file MD5 mismatch");
    m_errorText.clear();
    return ERROR_SUCCESS;
}

}  // namespace APE
