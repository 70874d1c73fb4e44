// One frame between raw PCM bytes and its bytes in the logical frame stream S: sample
// conversion, CRC word, special codes, channel transform, predictors and range coding.
// Frames are independent; the file layout around them (seek table, byte order) is elsewhere.
#ifndef APE_FORMAT_FRAME_CODEC_H
#define APE_FORMAT_FRAME_CODEC_H

#include <cstdint>
#include <vector>

#include "core/byte_buffer.h"
#include "core/predictor.h"
#include "format/channel_buffer.h"
#include "simd/kernel_set.h"

namespace APE {

constexpr int kMaxChannels = 32;

struct FrameFormat {
    int channels = 2;       // 1 to kMaxChannels
    int bitsPerSample = 16; // 8, 16, 24 or 32
    bool isFloat = false;   // 32-bit IEEE float samples (transformed to integers)
    int level = 2000;
    bool wideSums = false;  // 8/16/24 bits: int64 stage-2 sums instead of the reference int32
    int blockAlign() const { return channels * (bitsPerSample / 8); }
};

// The head of every frame: the frame word, the CRC-32 of the frame's input bytes (as the
// encoder read them; the decoder's output) shifted right once, its top bit set when a special
// code word follows. Both are written most significant byte first.
constexpr uint32_t kCrcStart = 0xFFFFFFFFu;  // the CRC-32 state before the first byte, and its final xor
constexpr uint32_t kFrameWordCodeFollows = 0x80000000u;
constexpr uint32_t kFrameWordCrcBits = 0x7FFFFFFFu;

// The special code: bits saying what the frame leaves out. Only 16-bit audio of one or two
// channels has them (other frames are coded in full, silent or not); a decoder of any other
// format reads a code word that follows and ignores it.
// One silent stereo channel alone changes nothing in what is coded; it is written all the same.
constexpr uint32_t kCodeChannel1Silent = 0x1;  // stereo: channel 1 is 0 in every block
constexpr uint32_t kCodeMonoSilent = 0x1;      // mono: every sample is 0; nothing is coded
constexpr uint32_t kCodeChannel0Silent = 0x2;  // stereo: channel 0 is 0 in every block
constexpr uint32_t kCodePseudoStereo = 0x4;    // stereo: Y is 0 in every block; X alone is coded
// Stereo with both channels silent (Y is then 0 too, code 7): nothing is coded.
constexpr uint32_t kCodeStereoSilent = kCodeChannel0Silent | kCodeChannel1Silent;

// Three or more channels: whether slot k is the lower slot (X) of a pair (k, k+1) whose upper
// slot holds Y. Pairs exist at 16 and 24 bits only: (0,1), (2,3) for 4 channels; (0,1), (4,5)
// for 6 and 7; (0,1), (4,5), (6,7) for 8 to 32; none for 3 and 5.
bool slotStartsPair(int channels, int bits, int k);

// The float transform of a 32-bit word (its own inverse).
inline uint32_t floatTransform(uint32_t v) {
    v ^= 0x3C000000u;
    if (v & 0x80000000u) v ^= 0x7FFFFFFFu;
    return v;
}

// One channel's coder (a slot's, with three or more channels): its buffer and its NN filters,
// set up once for the format, reset at the start of every frame.
template <class T, class F>
struct ChannelCoder {
    ChannelBuffer<T> buf;
    NNCascade<F> nn;
};

using NarrowCoder = ChannelCoder<int32_t, NNFilter16>;  // 8/16/24-bit audio
using WideCoder = ChannelCoder<int64_t, NNFilter32>;    // 32-bit audio

// The channel coders of a format in coding order: X (mono); X, then Y (stereo); one a slot
// (three or more channels). 8/16/24-bit audio has narrow ones, 32-bit audio wide ones.
struct ChannelCoders {
    std::vector<NarrowCoder> narrow;
    std::vector<WideCoder> wide;

    void setUp(const FrameFormat &f, const NNKernels &k);
    void reserve(uint32_t nBlocks);  // room in every buffer
    void startFrame();               // the histories zero, every NN filter at its start
};

// A second thread for a channel pair's NN cascades, where one is idle (the frame pool's
// workers): one channel's cascade runs there while the frame's own thread runs the other's.
// The bytes are the same either way; the channels are independent until the range coder.
class CascadeHelp {
public:
    // The rest of one cascade: from value at of filter filter on, over n values at v.
    struct Task {
        NNCascade<NNFilter16> *nn = nullptr;
        int32_t *v = nullptr;
        size_t filter = 0, at = 0, n = 0;
        bool taken = false, done = false;  // under the helper's lock
    };
    // Whether a thread waits idle now (a hint, read without a lock).
    virtual bool idle() const = 0;
    // Offers t to an idle thread; t stays alive until join(t) returns.
    virtual void post(Task &t) = 0;
    // Returns once t has run: on the thread that took it, else here.
    virtual void join(Task &t) = 0;

protected:
    ~CascadeHelp() = default;
};

class FrameEncoder {
public:
    // k: the kernels (any choice gives the same bytes).
    FrameEncoder(const FrameFormat &f, const KernelSet &k);
    // Appends the frame of nBlocks (>= 1) blocks of pcm (nBlocks * blockAlign bytes) to S.
    void encode(const uint8_t *pcm, uint32_t nBlocks, ByteBuffer &S);
    // The same frame in pieces: add() reads nBlocks whole blocks (kept converted, not the
    // bytes), finish() appends the frame of every block added since the last finish() (at least
    // one) to S. Both throw std::bad_alloc when memory runs out.
    void add(const uint8_t *pcm, uint32_t nBlocks);
    void finish(ByteBuffer &S);
    uint32_t blocks() const { return m_n; }
    // Allocates the buffers for frames of up to nBlocks blocks now (else add() grows them).
    void reserve(uint32_t nBlocks);
    // Channel pairs' cascades may go half to help's idle threads from now on (null: never).
    void setHelp(CascadeHelp *help) { m_help = help; }

private:
    // Two channels' cascades over n values each: as NNCascade::compressPair, the second
    // channel's handed to m_help as soon as it has an idle thread.
    void compressPair(NNCascade<NNFilter16> &a, int32_t *va, NNCascade<NNFilter16> &b, int32_t *vb, uint32_t n);
    template <SumWidth W>
    void addNarrow(const uint8_t *pcm, uint32_t n);
    void addWide(const uint8_t *pcm, uint32_t n);
    template <SumWidth W>
    void finishNarrow(ByteBuffer &S);
    void finishWide(ByteBuffer &S);
    template <SumWidth W>
    int32_t *predictAlone(Stage12<W> &p, ChannelBuffer<int32_t> &v, uint32_t n);
    // Three or more channels: one predictor per slot, side signals zero, residuals interleaved.
    template <SumWidth W>
    void addMultiNarrow(const uint8_t *pcm, uint32_t n);
    void addMultiWide(const uint8_t *pcm, uint32_t n);
    template <SumWidth W>
    void finishMultiNarrow(ByteBuffer &S);
    void finishMultiWide(ByteBuffer &S);

    // What the read loop carries from one piece of a frame to the next.
    struct Intake {
        uint32_t crc = kCrcStart;               // running CRC-32 of the frame's input
        uint32_t any0 = 0, any1 = 0, anyY = 0;  // OR of the channels' values and of Y
        int32_t lastX = 0, lastY = 0;         // the previous block's X and Y (stage 1)
    };

    FrameFormat m_f;
    KernelSet m_k;
    CascadeHelp *m_help = nullptr;
    uint32_t m_n = 0;  // blocks added to the frame so far
    Intake m_in;
    ChannelCoders m_ch;
    // Three or more channels: each slot's previous value (stage 1 in the read loop), and a side
    // signal of zeros for the pair kernels.
    std::vector<int32_t> m_slotLast;
    ChannelBuffer<int32_t> m_zeros;
};

enum class FrameResult { ok, crcMismatch, corrupt };

class FrameDecoder {
public:
    FrameDecoder(const FrameFormat &f, const KernelSet &k);
    // Decodes a frame of nBlocks blocks from S bytes [p, end) into pcm (nBlocks * blockAlign
    // bytes). 24-bit frames whose CRC fails with int32 sums are decoded again with int64 sums.
    // Never reads outside [p, end) or writes outside pcm.
    FrameResult decode(const uint8_t *p, const uint8_t *end, uint32_t nBlocks, uint8_t *pcm);
    // The most blocks a frame of S bytes [p, end) can hold, from its head and its size: every
    // coded value narrows the range coder's range by at least 65536 / 19578 (the overflow model's
    // widest symbol, 1.74 bits) and each byte read widens it by 256, so B bytes carry fewer than
    // 4.6 * B + 5 values. Frames the special code leaves silent hold any count (UINT64_MAX); a
    // head too short for its words holds none. decode() refuses a larger nBlocks as corrupt
    // before it sizes any buffer, so that a small damaged file never costs much memory.
    uint64_t maxBlocks(const uint8_t *p, const uint8_t *end) const;
    // How many frames needed the int64 retry (for diagnostics and tests).
    uint32_t wideRetries() const { return m_wideRetries; }

private:
    template <SumWidth W>
    FrameResult decodeNarrow(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm);
    template <class Stage>
    FrameResult decodeNarrowWith(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm);
    template <class Stage, int Bps>
    FrameResult decodeNarrowAs(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm);
    FrameResult decodeWide(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm);
    template <SumWidth W>
    FrameResult decodeMulti(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm);

    FrameFormat m_f;
    KernelSet m_k;
    ChannelCoders m_ch;
    uint32_t m_wideRetries = 0;
};

}  // namespace APE

#endif
