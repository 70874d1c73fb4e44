// Frame encoding: raw PCM -> converted samples -> X/Y -> residuals -> S bytes, and the channel
// coders both directions share. All state is reset per frame; the caller places the bytes in the
// file.
#include "format/frame_codec.h"

#include <algorithm>
#include <cstring>

#include "core/range_coder.h"
#include "core/stage2.h"
#include "format/frame_parts.h"

namespace APE {
namespace {

using namespace frame;

inline void putBE32(ByteBuffer &S, uint32_t v) {
    S.push(uint8_t(v >> 24));
    S.push(uint8_t(v >> 16));
    S.push(uint8_t(v >> 8));
    S.push(uint8_t(v));
}

// Narrow samples (8/16/24 bits) of one block position.
inline int32_t readSample(const uint8_t *p, int bits) {
    switch (bits) {
    case 8:
        return int32_t(p[0]) - 128;
    case 16:
        return int16_t(uint16_t(p[0] | (p[1] << 8)));
    default: {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return int32_t(v << 8) >> 8;
    }
    }
}

// The running CRC-32 of 32-bit words as little-endian bytes (32-bit audio: the words after the
// float transform, not the input bytes), gathered in chunks for the CRC kernel.
class WordCrc {
public:
    WordCrc(Crc32Kernel kernel, uint32_t crc) : m_kernel(kernel), m_crc(crc) {}
    void add(uint32_t w) {
        putLE32(m_chunk + m_used, w);
        m_used += 4;
        if (m_used == sizeof(m_chunk)) {
            m_crc = m_kernel(m_crc, m_chunk, m_used);
            m_used = 0;
        }
    }
    uint32_t finish() { return m_kernel(m_crc, m_chunk, m_used); }

private:
    Crc32Kernel m_kernel;
    uint32_t m_crc;
    size_t m_used = 0;
    uint8_t m_chunk[4096];
};

// The frame word and the special code (none when code is 0). crc: the CRC-32 state after the
// frame's last input byte.
void putFrameHead(ByteBuffer &S, uint32_t crc, uint32_t code) {
    putBE32(S, ((crc ^ kCrcStart) >> 1) | (code ? kFrameWordCodeFollows : 0));
    if (code) putBE32(S, code);
}

// The special code of a 16-bit frame from the OR of each channel's samples and of Y over it.
uint32_t specialCode16(bool stereo, uint32_t any0, uint32_t any1, uint32_t anyY) {
    if (!stereo) return any0 ? 0 : kCodeMonoSilent;
    return (any1 ? 0 : kCodeChannel1Silent) | (any0 ? 0 : kCodeChannel0Silent) | (anyY ? 0 : kCodePseudoStereo);
}

}  // namespace

bool slotStartsPair(int channels, int bits, int k) {
    if (bits != 16 && bits != 24) return false;
    if (channels == 4) return k == 0 || k == 2;
    if (channels >= 6) return k == 0 || k == 4 || (k == 6 && channels >= 8);
    return false;
}

// ---------------------------------------------------------------------------------------------
// The channel coders

void ChannelCoders::setUp(const FrameFormat &f, const NNKernels &k) {
    const size_t n = size_t(f.channels);
    if (f.bitsPerSample == 32) {
        wide.resize(n);
        for (auto &c : wide) c.nn.init(f.level, k);
    } else {
        narrow.resize(n);
        for (auto &c : narrow) c.nn.init(f.level, k);
    }
}

void ChannelCoders::reserve(uint32_t nBlocks) {
    for (auto &c : narrow) c.buf.reserve(nBlocks);
    for (auto &c : wide) c.buf.reserve(nBlocks);
}

void ChannelCoders::startFrame() {
    for (auto &c : narrow) {
        c.buf.clearHistory();
        c.nn.reset();
    }
    for (auto &c : wide) {
        c.buf.clearHistory();
        c.nn.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Encoder

FrameEncoder::FrameEncoder(const FrameFormat &f, const KernelSet &k) : m_f(f), m_k(k) {
    m_ch.setUp(f, k.nn);
    if (f.channels >= 3) m_slotLast.assign(size_t(f.channels), 0);
}

void FrameEncoder::reserve(uint32_t nBlocks) { m_ch.reserve(nBlocks); }

void FrameEncoder::encode(const uint8_t *pcm, uint32_t nBlocks, ByteBuffer &S) {
    add(pcm, nBlocks);
    finish(S);
}

void FrameEncoder::add(const uint8_t *pcm, uint32_t nBlocks) {
    if (nBlocks == 0) return;
    reserve(m_n + nBlocks);
    if (m_f.channels >= 3) {
        if (m_f.bitsPerSample == 32)
            addMultiWide(pcm, nBlocks);
        else if (m_f.wideSums)
            addMultiNarrow<SumWidth::sum64>(pcm, nBlocks);
        else
            addMultiNarrow<SumWidth::wrap32>(pcm, nBlocks);
    } else if (m_f.bitsPerSample == 32)
        addWide(pcm, nBlocks);
    else if (m_f.wideSums)
        addNarrow<SumWidth::sum64>(pcm, nBlocks);
    else
        addNarrow<SumWidth::wrap32>(pcm, nBlocks);
    m_n += nBlocks;
}

void FrameEncoder::finish(ByteBuffer &S) {
    if (m_f.channels >= 3) {
        if (m_f.bitsPerSample == 32)
            finishMultiWide(S);
        else if (m_f.wideSums)
            finishMultiNarrow<SumWidth::sum64>(S);
        else
            finishMultiNarrow<SumWidth::wrap32>(S);
        std::fill(m_slotLast.begin(), m_slotLast.end(), 0);
    } else if (m_f.bitsPerSample == 32)
        finishWide(S);
    else if (m_f.wideSums)
        finishNarrow<SumWidth::sum64>(S);
    else
        finishNarrow<SumWidth::wrap32>(S);
    m_n = 0;
    m_in = Intake();
}

void FrameEncoder::compressPair(NNCascade<NNFilter16> &a, int32_t *va, NNCascade<NNFilter16> &b, int32_t *vb,
                                uint32_t n) {
    if (m_help == nullptr) {
        NNCascade<NNFilter16>::compressPair(a, va, b, vb, n);
        return;
    }
    // In stretches, so that a thread that falls idle part-way still takes the rest of a.
    constexpr uint32_t kStretch = 16384;
    for (size_t k = 0; k < a.filters(); ++k) {
        for (uint32_t at = 0; at < n;) {
            if (m_help->idle()) {
                CascadeHelp::Task t;
                t.nn = &a;
                t.v = va;
                t.filter = k;
                t.at = at;
                t.n = n;
                m_help->post(t);
                b.compressFrom(k, at, vb, n);
                m_help->join(t);
                return;
            }
            const uint32_t len = std::min(kStretch, n - at);
            NNCascade<NNFilter16>::compressPairWith(k, a, va + at, b, vb + at, len);
            at += len;
        }
    }
}

// Stage 2 (for wrap32; stage 1 and 2 for sum64) of a channel whose side signal is zero, over
// its n blocks as the read loop left them. Returns where the n residuals start.
template <SumWidth W>
int32_t *FrameEncoder::predictAlone(Stage12<W> &p, ChannelBuffer<int32_t> &c, uint32_t n) {
    int32_t *v = c.blocks();
    if constexpr (W == SumWidth::wrap32) {
        m_k.stage2.encode(v, nullptr, c.residualsAhead(), n);
        return c.residualsAhead();
    } else {
        for (uint32_t z = 0; z < n; ++z) v[z] = p.compress(v[z], 0);
        return v;
    }
}

// The read loop: CRC, the X/Y transform and, for wrap32, stage 1, into the channel buffers
// after the blocks already there.
template <SumWidth W>
void FrameEncoder::addNarrow(const uint8_t *pcm, uint32_t n) {
    const int bits = m_f.bitsPerSample;
    const int bps = bits / 8;
    // For wrap32 the buffers hold stage-1 values; sum64 runs both stages later.
    constexpr bool kStage1 = W == SumWidth::wrap32;
    int32_t *X = m_ch.narrow[0].buf.blocks() + m_n;
    m_in.crc = m_k.crc32(m_in.crc, pcm, size_t(n) * m_f.blockAlign());
    if (m_f.channels == 2 && kStage1 && bps >= 2) {
        StereoIntake in{m_in.any0, m_in.any1, m_in.anyY, m_in.lastX, m_in.lastY};
        (bps == 2 ? m_k.intake16 : m_k.intake24)(pcm, n, X, m_ch.narrow[1].buf.blocks() + m_n, &in);
        m_in.any0 = in.any0;
        m_in.any1 = in.any1;
        m_in.anyY = in.anyY;
        m_in.lastX = in.lastX;
        m_in.lastY = in.lastY;
    } else if (m_f.channels == 2) {
        int32_t *Y = m_ch.narrow[1].buf.blocks() + m_n;
        uint32_t any0 = m_in.any0, any1 = m_in.any1, anyY = m_in.anyY;
        int32_t lastX = m_in.lastX, lastY = m_in.lastY;
        for (uint32_t z = 0; z < n; ++z) {
            const int32_t c0 = readSample(pcm + size_t(z) * 2 * bps, bits);
            const int32_t c1 = readSample(pcm + size_t(z) * 2 * bps + bps, bits);
            const int32_t y = c1 - c0;
            const int32_t x = c0 + y / 2;
            any0 |= uint32_t(c0);
            any1 |= uint32_t(c1);
            anyY |= uint32_t(y);
            Y[z] = kStage1 ? stage1Value(y, lastY) : y;
            X[z] = kStage1 ? stage1Value(x, lastX) : x;
            lastX = x;
            lastY = y;
        }
        m_in.any0 = any0;
        m_in.any1 = any1;
        m_in.anyY = anyY;
        m_in.lastX = lastX;
        m_in.lastY = lastY;
    } else {
        uint32_t any = m_in.any0;
        int32_t last = m_in.lastX;
        for (uint32_t z = 0; z < n; ++z) {
            const int32_t x = readSample(pcm + size_t(z) * bps, bits);
            any |= uint32_t(x);
            X[z] = kStage1 ? stage1Value(x, last) : x;
            last = x;
        }
        m_in.any0 = any;
        m_in.lastX = last;
    }
}

template <SumWidth W>
void FrameEncoder::finishNarrow(ByteBuffer &S) {
    const uint32_t n = m_n;
    const bool stereo = m_f.channels == 2;
    NarrowCoder &cX = m_ch.narrow[0];
    NarrowCoder *cY = stereo ? &m_ch.narrow[1] : nullptr;
    int32_t *X = cX.buf.blocks();
    int32_t *Y = stereo ? cY->buf.blocks() : nullptr;
    const uint32_t code = m_f.bitsPerSample == 16 ? specialCode16(stereo, m_in.any0, m_in.any1, m_in.anyY) : 0;
    putFrameHead(S, m_in.crc, code);
    S.reserveMore(size_t(n) * m_f.blockAlign() + 64);  // typical need (the PCM's size); the coder grows it if not
    RangeEncoder rc(S);
    rc.reset();
    FrameState<W> sX, sY;
    m_ch.startFrame();
    if (stereo) {
        if ((code & kCodeStereoSilent) == kCodeStereoSilent) {
            // both channels silent: no residuals
        } else if (code & kCodePseudoStereo) {
            int32_t *eX = predictAlone(sX.stage, cX.buf, n);
            cX.nn.compress(eX, n);
            rc.encodeValues(sX.ksum, eX, n);
        } else {
            int32_t *eX = X, *eY = Y;
            if constexpr (W == SumWidth::wrap32) {
                // The side signal of X is Y's stage-1 output and that of Y is X's, one position
                // late (0 at the start); the residuals overwrite what stage 2 no longer reads.
                eX = cX.buf.residualsAhead();
                eY = cY->buf.residualsAhead();
                m_k.stage2.encodePair(Y, X - 1, eY, X, Y, eX, n);
            } else {
                int32_t prevX = 0;
                for (uint32_t z = 0; z < n; ++z) {
                    const int32_t x = X[z], y = Y[z];
                    Y[z] = sY.stage.compress(y, prevX);
                    X[z] = sX.stage.compress(x, y);
                    prevX = x;
                }
            }
            compressPair(cY->nn, eY, cX.nn, eX, n);
            rc.encodePairs(sY.ksum, eY, sX.ksum, eX, n);
        }
    } else if (!(code & kCodeMonoSilent)) {
        int32_t *eX = predictAlone(sX.stage, cX.buf, n);
        cX.nn.compress(eX, n);
        rc.encodeValues(sX.ksum, eX, n);
    }
    rc.flush();
}

// The read loop of 32-bit audio: words (transformed for float) and the CRC over their
// little-endian bytes, in chunks.
void FrameEncoder::addWide(const uint8_t *pcm, uint32_t n) {
    const bool stereo = m_f.channels == 2;
    const size_t words = size_t(n) * m_f.channels;
    int64_t *X = m_ch.wide[0].buf.blocks() + m_n;
    int64_t *Y = stereo ? m_ch.wide[1].buf.blocks() + m_n : nullptr;
    WordCrc crc(m_k.crc32, m_in.crc);
    for (size_t i = 0; i < words; ++i) {
        uint32_t w = le32(pcm + 4 * i);
        if (m_f.isFloat) w = floatTransform(w);
        crc.add(w);
        const int32_t s = static_cast<int32_t>(w);
        if (stereo) {
            if (i & 1)
                Y[i >> 1] = s;
            else
                X[i >> 1] = s;
        } else {
            X[i] = s;
        }
    }
    m_in.crc = crc.finish();
}

void FrameEncoder::finishWide(ByteBuffer &S) {
    const uint32_t n = m_n;
    const bool stereo = m_f.channels == 2;
    WideCoder &cX = m_ch.wide[0];
    WideCoder *cY = stereo ? &m_ch.wide[1] : nullptr;
    int64_t *X = cX.buf.blocks();
    int64_t *Y = stereo ? cY->buf.blocks() : nullptr;
    putFrameHead(S, m_in.crc, 0);  // no special codes

    S.reserveMore(size_t(n) * m_f.channels * 5 + 64);
    RangeEncoder rc(S);
    rc.reset();
    FrameState<SumWidth::full64> sX, sY;
    m_ch.startFrame();
    if (stereo) {
        int32_t prevX = 0;
        for (uint32_t z = 0; z < n; ++z) {
            const int32_t c0 = static_cast<int32_t>(X[z]), c1 = static_cast<int32_t>(Y[z]);
            const int32_t y = wrapSub(c1, c0);
            const int32_t x = wrapAdd(c0, y / 2);
            Y[z] = sY.stage.compress(y, prevX);
            X[z] = sX.stage.compress(x, y);
            prevX = x;
        }
        cY->nn.compress(Y, n);
        cX.nn.compress(X, n);
        rc.encodePairs(sY.ksum, Y, sX.ksum, X, n);
    } else {
        for (uint32_t z = 0; z < n; ++z) X[z] = sX.stage.compress(static_cast<int32_t>(X[z]), 0);
        cX.nn.compress(X, n);
        rc.encodeValues(sX.ksum, X, n);
    }
    rc.flush();
}

// The read loop of three or more narrow channels: CRC, the slot transform (pairs as in stereo,
// X in the lower slot) and, for wrap32, stage 1 of every slot.
template <SumWidth W>
void FrameEncoder::addMultiNarrow(const uint8_t *pcm, uint32_t n) {
    constexpr bool kStage1 = W == SumWidth::wrap32;
    const int bits = m_f.bitsPerSample;
    const int bps = bits / 8;
    const int nc = m_f.channels;
    const size_t align = size_t(m_f.blockAlign());
    m_in.crc = m_k.crc32(m_in.crc, pcm, size_t(n) * align);
    for (int k = 0; k < nc; ++k) {
        int32_t *v = m_ch.narrow[size_t(k)].buf.blocks() + m_n;
        const uint8_t *p = pcm + size_t(k) * bps;
        if (slotStartsPair(nc, bits, k)) {
            int32_t *vy = m_ch.narrow[size_t(k) + 1].buf.blocks() + m_n;
            int32_t lastX = m_slotLast[size_t(k)], lastY = m_slotLast[size_t(k) + 1];
            for (uint32_t z = 0; z < n; ++z) {
                const int32_t c0 = readSample(p + size_t(z) * align, bits);
                const int32_t c1 = readSample(p + size_t(z) * align + bps, bits);
                const int32_t y = c1 - c0;
                const int32_t x = c0 + y / 2;
                v[z] = kStage1 ? stage1Value(x, lastX) : x;
                vy[z] = kStage1 ? stage1Value(y, lastY) : y;
                lastX = x;
                lastY = y;
            }
            m_slotLast[size_t(k)] = lastX;
            m_slotLast[size_t(k) + 1] = lastY;
            ++k;
        } else {
            int32_t last = m_slotLast[size_t(k)];
            for (uint32_t z = 0; z < n; ++z) {
                const int32_t x = readSample(p + size_t(z) * align, bits);
                v[z] = kStage1 ? stage1Value(x, last) : x;
                last = x;
            }
            m_slotLast[size_t(k)] = last;
        }
    }
}

template <SumWidth W>
void FrameEncoder::finishMultiNarrow(ByteBuffer &S) {
    const uint32_t n = m_n;
    const size_t nc = size_t(m_f.channels);
    putFrameHead(S, m_in.crc, 0);  // no special codes
    S.reserveMore(size_t(n) * m_f.blockAlign() + 64);
    int32_t *e[kMaxChannels];  // where each slot's residuals are
    m_ch.startFrame();
    // Slots two by two: the kernels of two independent channels run faster than one channel
    // twice. With wrap32 a zero side signal stands for "none"; it changes nothing (its terms
    // and their weights stay zero).
    size_t k = 0;
    if constexpr (W == SumWidth::wrap32) {
        if (nc >= 2) {
            m_zeros.reserve(n);
            const int32_t *zero = m_zeros.blocks();
            for (; k + 1 < nc; k += 2) {
                int32_t *a0 = m_ch.narrow[k].buf.blocks(), *a1 = m_ch.narrow[k + 1].buf.blocks();
                e[k] = m_ch.narrow[k].buf.residualsAhead();
                e[k + 1] = m_ch.narrow[k + 1].buf.residualsAhead();
                m_k.stage2.encodePair(a0, zero, e[k], a1, zero, e[k + 1], n);
            }
        }
    }
    for (; k < nc; ++k) {
        FrameState<W> s;
        e[k] = predictAlone(s.stage, m_ch.narrow[k].buf, n);
    }
    for (k = 0; k + 1 < nc; k += 2)
        compressPair(m_ch.narrow[k].nn, e[k], m_ch.narrow[k + 1].nn, e[k + 1], n);
    if (k < nc) m_ch.narrow[k].nn.compress(e[k], n);
    // The slots' residuals interleave: their ksums side by side (the predictors ran one slot
    // after the other).
    uint32_t ksum[kMaxChannels];
    std::fill_n(ksum, nc, kKsumStart);
    RangeEncoder rc(S);
    rc.reset();
    for (uint32_t z = 0; z < n; ++z)
        for (size_t j = 0; j < nc; ++j) rc.encodeValue(ksum[j], int64_t(e[j][z]));
    rc.flush();
}

// Three or more 32-bit channels: every slot plain.
void FrameEncoder::addMultiWide(const uint8_t *pcm, uint32_t n) {
    const size_t nc = size_t(m_f.channels);
    WordCrc crc(m_k.crc32, m_in.crc);
    for (uint32_t z = 0; z < n; ++z) {
        for (size_t k = 0; k < nc; ++k) {
            uint32_t w = le32(pcm + 4 * (size_t(z) * nc + k));
            if (m_f.isFloat) w = floatTransform(w);
            crc.add(w);
            m_ch.wide[k].buf.blocks()[m_n + z] = static_cast<int32_t>(w);
        }
    }
    m_in.crc = crc.finish();
}

void FrameEncoder::finishMultiWide(ByteBuffer &S) {
    const uint32_t n = m_n;
    const size_t nc = size_t(m_f.channels);
    putFrameHead(S, m_in.crc, 0);
    S.reserveMore(size_t(n) * nc * 5 + 64);
    int64_t *e[kMaxChannels];  // each slot's values, then its residuals in place
    m_ch.startFrame();
    for (size_t k = 0; k < nc; ++k) {
        e[k] = m_ch.wide[k].buf.blocks();
        FrameState<SumWidth::full64> s;
        for (uint32_t z = 0; z < n; ++z) e[k][z] = s.stage.compress(static_cast<int32_t>(e[k][z]), 0);
        m_ch.wide[k].nn.compress(e[k], n);
    }
    uint32_t ksum[kMaxChannels];  // side by side, as in finishMultiNarrow
    std::fill_n(ksum, nc, kKsumStart);
    RangeEncoder rc(S);
    rc.reset();
    for (uint32_t z = 0; z < n; ++z)
        for (size_t k = 0; k < nc; ++k) rc.encodeValue(ksum[k], e[k][z]);
    rc.flush();
}

}  // namespace APE
