// CAPEDecompress: reads and validates descriptor, header and seek table, then decodes frames on
// demand (the frame content is format/frame_codec). Every length and offset taken from the file
// is checked against the file's size before use, so damaged files end in an error.
#include "APEDecompress.h"

#include <cstring>
#include <new>

#include "core/md5.h"
#include "format/ape_header.h"
#include "format/frame_codec.h"

namespace APE {

// Opens a Monkey's Audio file, decodes any range of blocks and checks the stored MD5. Opening
// validates the descriptor, header and seek table, and leaves the sizes in m_info and the stream
// positions, raw header bytes and decoder in Impl. Block requests are then split by frame, and
// each frame is read, put back into stream byte order and decoded, either into the caller's buffer
// or into the one-frame cache pcm. File reads after opening go through readAt, which needs io and
// fileSize set first. A null io marks the object as not open.
struct CAPEDecompress::Impl {
    CStdLibFileIO file;
    CIO *io = nullptr;
    int64_t fileSize = 0;
    std::vector<uint64_t> framePos;  // position of each frame in the frame stream S
    std::vector<uint8_t> seekTableBytes;
    uint8_t headerBytes[kHeaderBytes] = {};
    uint8_t md5[16] = {};
    std::unique_ptr<FrameDecoder> decoder;
    std::vector<uint8_t> raw;        // a frame's stored bytes, then its S bytes
    std::vector<uint8_t> pcm;        // the last decoded frame
    int64_t pcmFrame = -1;

    // Reads exactly n bytes or reports failure; a short read counts as failure. The range test
    // subtracts from fileSize instead of adding to pos, so a huge offset from a damaged file
    // cannot overflow it.
    bool readAt(int64_t pos, void *p, size_t n) {
        if (pos < 0 || pos > fileSize || int64_t(n) > fileSize - pos) return false;
        if (io->Seek(pos, SeekFileBegin) != kIOSuccess) return false;
        uint8_t *b = static_cast<uint8_t *>(p);
        while (n > 0) {
            // Read takes its count as unsigned int, so larger requests go in parts of at most 1
            // GiB.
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
    return m_impl->decoder ? m_impl->decoder->wideRetries() : 0;
}

int CAPEDecompress::Open(const wchar_t *pName) {
    if (pName == nullptr) return fail(ERROR_INVALID_PARAMETER, "no file name");
    if (m_impl->file.Open(pName, true) != kIOSuccess)
        return fail(ERROR_INVALID_INPUT_FILE, "cannot open " + WideToUTF8(pName) + ": " +
                                                  std::strerror(m_impl->file.GetLastErrno()));
    return Open(&m_impl->file);
}

// The pointer is kept but not deleted here, so the input must outlive the calls that read from it.
// Old decoder and cache state is dropped first. If reading the header fails, io goes back to null
// and later calls answer ERROR_NOT_STARTED.
int CAPEDecompress::Open(CIO *pIO) {
    if (pIO == nullptr) return fail(ERROR_INVALID_PARAMETER, "no input");
    m_impl->io = pIO;
    m_impl->fileSize = pIO->GetSize();
    m_impl->decoder.reset();
    m_impl->pcmFrame = -1;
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
    const Descriptor desc = readDescriptor(descBytes);
    const bool macF = std::memcmp(desc.id, "MACF", 4) == 0;
    if (std::memcmp(desc.id, "MAC ", 4) != 0 && !macF)
        return fail(ERROR_INVALID_INPUT_FILE, "not a Monkey's Audio file (no MAC identifier)");
    if (desc.version != kFileVersion)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, "file version " + std::to_string(desc.version) +
                                                        " (only 3990 is read)");
    // Both sizes may exceed the structures known here, up to 4096 bytes. The extra bytes are
    // skipped because later positions are computed from the stored sizes, not from the constants.
    if (desc.descriptorBytes < kDescriptorBytes || desc.descriptorBytes > 4096 || desc.headerBytes < kHeaderBytes ||
        desc.headerBytes > 4096)
        return fail(ERROR_INVALID_INPUT_FILE, "descriptor or header size out of range");
    if (!d.readAt(desc.descriptorBytes, d.headerBytes, kHeaderBytes))
        return fail(ERROR_INVALID_INPUT_FILE, "file too short for its header");
    const Header h = readHeader(d.headerBytes);
    std::memcpy(d.md5, desc.md5, 16);

    // Filled before the field checks below, so after a refusal such as an unsupported level m_info
    // still shows what the file declares.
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

    if (blocksPerFrameForLevel(h.level) == 0)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, "compression level " + std::to_string(h.level));
    if (h.channels < 1 || h.channels > 32)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, std::to_string(h.channels) + " channels");
    if (h.bitsPerSample != 8 && h.bitsPerSample != 16 && h.bitsPerSample != 24 && h.bitsPerSample != 32)
        return fail(ERROR_UNSUPPORTED_FILE_VERSION, std::to_string(h.bitsPerSample) + " bits per sample");
    if (i.isFloat && h.bitsPerSample != 32) return fail(ERROR_INVALID_INPUT_FILE, "float audio must be 32-bit");
    if (h.blocksPerFrame == 0 || h.blocksPerFrame > 16 * kBaseBlocksPerFrame)
        return fail(ERROR_INVALID_INPUT_FILE, "blocks per frame out of range");
    if (h.totalFrames == 0) return fail(ERROR_INVALID_INPUT_FILE, "the file holds no audio frames");
    if (h.finalFrameBlocks == 0 || h.finalFrameBlocks > h.blocksPerFrame)
        return fail(ERROR_INVALID_INPUT_FILE, "final frame block count out of range");
    // More entries than frames are accepted, since a file may keep unused ones at the end; only
    // the first totalFrames are interpreted.
    if (i.seekTableEntries < h.totalFrames) return fail(ERROR_INVALID_INPUT_FILE, "seek table shorter than the frames");
    i.blockAlign = h.channels * (h.bitsPerSample / 8);
    // Every frame but the last is full: 3 frames of 1000 blocks with a final count of 250 give 2 *
    // 1000 + 250 = 2250.
    i.totalBlocks = int64_t(h.totalFrames - 1) * h.blocksPerFrame + h.finalFrameBlocks;

    const int64_t seekAt = int64_t(desc.descriptorBytes) + desc.headerBytes;
    i.firstFrameOffset = seekAt + int64_t(desc.seekTableBytes) + desc.headerDataBytes;
    const uint64_t end = uint64_t(i.firstFrameOffset) + desc.frameDataBytes + desc.terminatingBytes;  // no signed overflow
    // frameDataBytes is tested alone first because a huge value could wrap the 64-bit sum in end
    // and make it look small.
    if (desc.frameDataBytes > uint64_t(d.fileSize) || end > uint64_t(d.fileSize))
        return fail(ERROR_INVALID_INPUT_FILE, "file truncated: it ends at byte " + std::to_string(d.fileSize) +
                                                  " but its parts need " + std::to_string(end));

    // Allocated only after the size check above, so a damaged length cannot request more memory
    // than the file has bytes.
    d.seekTableBytes.resize(desc.seekTableBytes);
    if (!d.readAt(seekAt, d.seekTableBytes.data(), d.seekTableBytes.size()))
        return fail(ERROR_IO_READ, "cannot read the seek table");
    // Entries are absolute offsets modulo 2^32; unwrap them into stream positions.
    d.framePos.resize(h.totalFrames);
    uint64_t pos = 0;
    // Starting from the first frame's own offset makes the first step 0, which the loop requires
    // of entry 0.
    uint32_t prev = static_cast<uint32_t>(i.firstFrameOffset);
    for (uint32_t f = 0; f < h.totalFrames; ++f) {
        const uint32_t e = get32(&d.seekTableBytes[4 * size_t(f)]);
        // The 32-bit subtraction gives the right step across a wrap: from 0xFFFFFF00 to 0x00000100
        // it is 0x200, or 512 bytes. This needs neighbouring frames to start less than 4 GiB
        // apart. Equal entries give a step of 0 and pass here; decodeFrame refuses the empty
        // frame.
        pos += uint32_t(e - prev);
        prev = e;
        if (pos >= desc.frameDataBytes || (f == 0 && pos != 0))
            return fail(ERROR_INVALID_INPUT_FILE, "seek entry " + std::to_string(f) + " out of range");
        d.framePos[f] = pos;
    }

    FrameFormat ff;
    ff.channels = h.channels;
    ff.bitsPerSample = h.bitsPerSample;
    ff.isFloat = i.isFloat;
    ff.level = h.level;
    d.decoder.reset(new FrameDecoder(ff, defaultKernels()));
    m_errorText.clear();
    return ERROR_SUCCESS;
}

// Expects frame < totalFrames; the last index gets the final frame's own count.
uint32_t CAPEDecompress::frameBlocks(uint32_t frame) const {
    return frame + 1 < m_info.totalFrames ? m_info.blocksPerFrame : m_info.finalFrameBlocks;
}

// Decodes one frame, which must be below totalFrames. With out null the result goes to the cache
// pcm, and a frame already there is not decoded again. Otherwise out must have room for
// frameBlocks(frame) * blockAlign bytes.
int CAPEDecompress::decodeFrame(uint32_t frame, uint8_t *out) {
    Impl &d = *m_impl;
    if (out == nullptr && d.pcmFrame == int64_t(frame)) return ERROR_SUCCESS;
    // Cleared before any work, so a failure partway cannot leave pcm marked as holding a valid
    // frame.
    d.pcmFrame = -1;
    const APEFileInfo &i = m_info;
    const uint64_t start = d.framePos[frame];
    const uint64_t stop = frame + 1 < i.totalFrames ? d.framePos[frame + 1] : i.frameDataBytes;
    const std::string which = "frame " + std::to_string(frame) + " of " + std::to_string(i.totalFrames);
    if (stop <= start) return fail(ERROR_DECOMPRESSING_FRAME, which + ": empty or overlapping");
    // Stored groups of 4 bytes (reversed) from the group holding the frame's first byte.
    const uint64_t a = start & ~uint64_t(3);
    // Frames may start and end inside a group, so both ends are widened. With start 10 and stop
    // 21, a is 8 and e is 24: 16 bytes are read, and the frame is raw[2] up to, but not including,
    // raw[13].
    uint64_t e = (stop + 3) & ~uint64_t(3);
    if (e > i.frameDataBytes) e = i.frameDataBytes;
    // Sized to whole groups and zero-filled, so the loop below has a full last group even when e
    // was cut at the end of the frame data.
    d.raw.assign(static_cast<size_t>(((e - a) + 3) & ~uint64_t(3)), 0);
    if (!d.readAt(i.firstFrameOffset + int64_t(a), d.raw.data(), size_t(e - a)))
        return fail(ERROR_IO_READ, which + ": cannot read its data");
    for (size_t k = 0; k + 4 <= d.raw.size(); k += 4) {
        uint32_t group;
        // Copied through a local because the byte buffer should not be accessed as uint32_t
        // directly. Stored bytes 4 3 2 1 become 1 2 3 4.
        std::memcpy(&group, &d.raw[k], 4);
        group = __builtin_bswap32(group);
        std::memcpy(&d.raw[k], &group, 4);
    }
    const uint32_t blocks = frameBlocks(frame);
    uint8_t *pcm = out;
    if (pcm == nullptr) {
        // The size must be exactly this frame's blocks, since GetData works out from pcm.size()
        // how many it can copy.
        d.pcm.resize(size_t(blocks) * size_t(i.blockAlign));
        pcm = d.pcm.data();
    }
    const uint8_t *p = d.raw.data() + (start - a);
    const uint8_t *pend = d.raw.data() + (stop - a);
    switch (d.decoder->decode(p, pend, blocks, pcm)) {
    case FrameResult::ok:
        // Only a successful decode into the cache marks it as valid.
        if (out == nullptr) d.pcmFrame = frame;
        return ERROR_SUCCESS;
    case FrameResult::crcMismatch:
        return fail(ERROR_INVALID_CHECKSUM, which + ": CRC mismatch (damaged data)");
    case FrameResult::corrupt:
        return fail(ERROR_DECOMPRESSING_FRAME, which + ": data damaged or truncated");
    }
    return ERROR_DECOMPRESSING_FRAME;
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

// Sizes out for the whole file up front, so frames not already cached decode straight into it.
// When decoding fails, out keeps its full size.
int CAPEDecompress::DecodeAll(std::vector<unsigned char> &out) {
    if (m_impl->io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    try {
        out.resize(size_t(m_info.totalBlocks) * size_t(m_info.blockAlign));
    } catch (const std::bad_alloc &) {
        return fail(ERROR_INSUFFICIENT_MEMORY, "out of memory for the decoded audio");
    }
    return GetData(0, m_info.totalBlocks, out.data());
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

// Checks the stored bytes without decoding any audio. The digest covers header data, frame data
// and terminating data in file order, then the header and the seek table, the order in which the
// encoder hashes them. The descriptor is left out because it holds the digest itself.
int CAPEDecompress::VerifyMD5() {
    Impl &d = *m_impl;
    if (d.io == nullptr) return fail(ERROR_NOT_STARTED, "no file open");
    MD5 md5;
    // A 1 MiB buffer keeps memory use constant whatever the file's length.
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
    // These come from the copies kept at opening, including any unused seek entries, which are
    // part of the digest too.
    md5.update(d.headerBytes, kHeaderBytes);
    md5.update(d.seekTableBytes.data(), d.seekTableBytes.size());
    uint8_t digest[16];
    md5.final(digest);
    if (std::memcmp(digest, d.md5, 16) != 0) return fail(ERROR_INVALID_CHECKSUM, "file MD5 mismatch");
    m_errorText.clear();
    return ERROR_SUCCESS;
}

}  // namespace APE
