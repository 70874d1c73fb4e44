// Frame decoding: S bytes -> residuals -> X/Y -> samples -> raw PCM, with the frame CRC checked.
// All state is reset per frame; the caller finds the frame's bytes in the file.
#include <algorithm>
#include <cstring>

#include "core/range_coder.h"
#include "format/frame_codec.h"
#include "format/frame_parts.h"
#if defined(__SSE2__)
#include "simd/stage2_decode_sse2.h"
#endif
#if defined(__ARM_NEON)
#include "simd/stage2_decode_neon.h"
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define APE_DECODE_LOOPS_AVX2 1
#include "simd/stage2_decode_avx2.h"
#endif

namespace APE {
namespace {
using namespace frame;
}  // namespace
}  // namespace APE

#define APE_LOOPS_NS baseLoops
#define APE_LOOPS_TARGET
#include "format/frame_decode_loops.h"
#undef APE_LOOPS_NS
#undef APE_LOOPS_TARGET
#if defined(APE_DECODE_LOOPS_AVX2)
#define APE_LOOPS_NS avx2Loops
#define APE_LOOPS_TARGET APE_TARGET_AVX2
#include "format/frame_decode_loops.h"
#undef APE_LOOPS_NS
#undef APE_LOOPS_TARGET
#endif

namespace APE {
namespace {

using namespace frame;

inline uint32_t getBE32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void writeSample(uint8_t *p, int bits, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    switch (bits) {
    case 8:
        p[0] = uint8_t(u + 128);
        break;
    case 16:
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        break;
    default:
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u >> 16);
        break;
    }
}

// The loops as the build compiles them and, on x86-64, once more for AVX2 and BMI2 with stages 2
// and 1 in AVX2 (the compiler's three-operand forms and shifts shorten the rest). The AVX2 copy
// is called only when the kernel set has kKernelDecodeAvx2, which the CPU check grants.
template <class Stage, int Bps>
struct NarrowLoops {
    static void stereo(RangeDecoder &rd, NarrowCoder &cX, NarrowCoder &cY, uint32_t n, uint8_t *pcm) {
        baseLoops::stereoLoop<Stage, Bps>(rd, cX, cY, n, pcm);
    }
    static void alone(RangeDecoder &rd, NarrowCoder &cX, bool twice, uint32_t n, uint8_t *pcm) {
        baseLoops::aloneLoop<Stage, Bps>(rd, cX, twice, n, pcm);
    }
};
template <class Stage>
struct MultiLoops {
    static void run(RangeDecoder &rd, NarrowCoder *coders, int32_t *const *v, size_t nc, uint32_t n) {
        baseLoops::multiLoop<Stage>(rd, coders, v, nc, n);
    }
};
#if defined(APE_DECODE_LOOPS_AVX2)
template <int Bps>
struct NarrowLoops<Stage12DecoderAvx2, Bps> {
    APE_TARGET_AVX2 static void stereo(RangeDecoder &rd, NarrowCoder &cX, NarrowCoder &cY, uint32_t n, uint8_t *pcm) {
        avx2Loops::stereoLoop<Stage12DecoderAvx2, Bps>(rd, cX, cY, n, pcm);
    }
    APE_TARGET_AVX2 static void alone(RangeDecoder &rd, NarrowCoder &cX, bool twice, uint32_t n, uint8_t *pcm) {
        avx2Loops::aloneLoop<Stage12DecoderAvx2, Bps>(rd, cX, twice, n, pcm);
    }
};
template <>
struct MultiLoops<Stage12DecoderAvx2> {
    APE_TARGET_AVX2 static void run(RangeDecoder &rd, NarrowCoder *coders, int32_t *const *v, size_t nc, uint32_t n) {
        avx2Loops::multiLoop<Stage12DecoderAvx2>(rd, coders, v, nc, n);
    }
};
#endif

template <class T>
struct StageOf {
    using type = T;
};
// run(StageOf<S>{}) with S the class of stages 2 and 1 the kernel bits pick for sums of width W
// (the SIMD ones for int32 sums, else the reference).
template <SumWidth W, class Run>
auto withStage(uint32_t bits, const Run &run) {
    if constexpr (W == SumWidth::wrap32) {
#if defined(APE_DECODE_LOOPS_AVX2)
        if (bits & kKernelDecodeAvx2) return run(StageOf<Stage12DecoderAvx2>{});
#endif
#if defined(__SSE2__)
        if (bits & kKernelStage2DecodeSse2) return run(StageOf<Stage12DecoderSse2>{});
#endif
#if defined(__ARM_NEON)
        if (bits & kKernelStage2DecodeNeon) return run(StageOf<Stage12DecoderNeon>{});
#endif
    }
    (void)bits;
    return run(StageOf<Stage12<W>>{});
}

struct FrameHead {
    uint32_t word = 0;  // the frame word
    uint32_t code = 0;  // the special code, 0 when none follows
    // Whether the CRC-32 state after the decoded frame's last byte is the one the word holds.
    bool crcMatches(uint32_t crc) const { return ((crc ^ kCrcStart) >> 1) == (word & kFrameWordCrcBits); }
};

// Reads the frame word and the special code if one follows into h and moves p past them; false
// when [p, end) is too short for them.
bool readFrameHead(const uint8_t *&p, const uint8_t *end, FrameHead &h) {
    if (end - p < 4) return false;
    h.word = getBE32(p);
    p += 4;
    h.code = 0;
    if (h.word & kFrameWordCodeFollows) {
        if (end - p < 4) return false;
        h.code = getBE32(p);
        p += 4;
    }
    return true;
}

}  // namespace

FrameDecoder::FrameDecoder(const FrameFormat &f, const KernelSet &k) : m_f(f), m_k(k) { m_ch.setUp(f, k.nn); }

uint64_t FrameDecoder::maxBlocks(const uint8_t *p, const uint8_t *end) const {
    FrameHead head;
    if (!readFrameHead(p, end, head)) return 0;
    // The values a block takes, as decode() reads them.
    uint64_t perBlock = uint64_t(m_f.channels);
    if (m_f.bitsPerSample != 32 && m_f.channels <= 2) {
        if (m_f.channels == 2 && (head.code & kCodeStereoSilent) == kCodeStereoSilent) return UINT64_MAX;
        if (m_f.channels == 1 && (head.code & kCodeMonoSilent)) return UINT64_MAX;
        if (m_f.channels == 2 && (head.code & kCodePseudoStereo)) perBlock = 1;
    }
    const uint64_t bytes = uint64_t(end - p);
    return (5 * bytes + 16) / perBlock;
}

FrameResult FrameDecoder::decode(const uint8_t *p, const uint8_t *end, uint32_t nBlocks, uint8_t *pcm) {
    if (nBlocks > maxBlocks(p, end)) return FrameResult::corrupt;
    const bool multi = m_f.channels >= 3;
    if (m_f.bitsPerSample == 32)
        return multi ? decodeMulti<SumWidth::full64>(p, end, nBlocks, pcm) : decodeWide(p, end, nBlocks, pcm);
    if (m_f.wideSums)
        return multi ? decodeMulti<SumWidth::sum64>(p, end, nBlocks, pcm)
                     : decodeNarrow<SumWidth::sum64>(p, end, nBlocks, pcm);
    FrameResult r = multi ? decodeMulti<SumWidth::wrap32>(p, end, nBlocks, pcm)
                          : decodeNarrow<SumWidth::wrap32>(p, end, nBlocks, pcm);
    if (r == FrameResult::crcMismatch && m_f.bitsPerSample == 24) {
        const FrameResult again = multi ? decodeMulti<SumWidth::sum64>(p, end, nBlocks, pcm)
                                        : decodeNarrow<SumWidth::sum64>(p, end, nBlocks, pcm);
        if (again == FrameResult::ok) {
            ++m_wideRetries;
            return again;
        }
    }
    return r;
}

template <SumWidth W>
FrameResult FrameDecoder::decodeNarrow(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm) {
    return withStage<W>(m_k.bits, [&](auto stage) {
        return decodeNarrowWith<typename decltype(stage)::type>(p, end, n, pcm);
    });
}

template <class Stage>
FrameResult FrameDecoder::decodeNarrowWith(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm) {
    switch (m_f.bitsPerSample) {
    case 8:
        return decodeNarrowAs<Stage, 1>(p, end, n, pcm);
    case 16:
        return decodeNarrowAs<Stage, 2>(p, end, n, pcm);
    default:
        return decodeNarrowAs<Stage, 3>(p, end, n, pcm);
    }
}

// The residuals are range-decoded chunk by chunk, and each chunk's NN filters undone as a block.
// Stages 2 and 1 and the output of a chunk then run in the loop that range-decodes the next one:
// the range decoder's chain from value to value and the predictors' chains from block to block
// are independent, so the core works on both at once instead of one pass after the other.
template <class Stage, int Bps>
FrameResult FrameDecoder::decodeNarrowAs(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm) {
    const bool stereo = m_f.channels == 2;
    FrameHead head;
    if (!readFrameHead(p, end, head)) return FrameResult::corrupt;
    const uint32_t code = head.code;
    // Every entry is written before it is read.
    m_ch.reserve(n);
    m_ch.startFrame();
    RangeDecoder rd;
    rd.start(p, end);
    if (stereo && (code & kCodeStereoSilent) == kCodeStereoSilent) {
        std::fill(pcm, pcm + size_t(n) * 2 * Bps, Bps == 1 ? uint8_t(0x80) : uint8_t(0));
    } else if (stereo && !(code & kCodePseudoStereo)) {
        NarrowLoops<Stage, Bps>::stereo(rd, m_ch.narrow[0], m_ch.narrow[1], n, pcm);
    } else if (!stereo && (code & kCodeMonoSilent)) {
        std::fill(pcm, pcm + size_t(n) * Bps, Bps == 1 ? uint8_t(0x80) : uint8_t(0));
    } else {
        // mono, or stereo with Y 0 throughout (both channels are X)
        NarrowLoops<Stage, Bps>::alone(rd, m_ch.narrow[0], stereo, n, pcm);
    }
    if (rd.error()) return FrameResult::corrupt;
    return head.crcMatches(m_k.crc32(kCrcStart, pcm, size_t(n) * m_f.blockAlign())) ? FrameResult::ok
                                                                                      : FrameResult::crcMismatch;
}

FrameResult FrameDecoder::decodeWide(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm) {
    const bool stereo = m_f.channels == 2;
    FrameHead head;  // no special codes for 32-bit audio; one that is there is ignored
    if (!readFrameHead(p, end, head)) return FrameResult::corrupt;
    m_ch.reserve(n);
    m_ch.startFrame();
    WideCoder &cX = m_ch.wide[0];
    WideCoder *cY = stereo ? &m_ch.wide[1] : nullptr;
    int64_t *X = cX.buf.blocks();
    int64_t *Y = stereo ? cY->buf.blocks() : nullptr;
    FrameState<SumWidth::full64> sX, sY;
    RangeDecoder rd;
    rd.start(p, end);
    if (stereo) {
        for (uint32_t z = 0; z < n && !rd.error(); ++z) {
            Y[z] = rd.decodeValue(sY.ksum);
            X[z] = rd.decodeValue(sX.ksum);
        }
        if (rd.error()) return FrameResult::corrupt;
        cY->nn.decompress(Y, n);
        cX.nn.decompress(X, n);
        int32_t prevX = 0;
        for (uint32_t z = 0; z < n; ++z) {
            const int32_t y = sY.stage.decompress(Y[z], prevX);
            const int32_t x = sX.stage.decompress(X[z], y);
            prevX = x;
            const int32_t c0 = wrapSub(x, y / 2);
            const int32_t c1 = wrapAdd(c0, y);
            X[z] = c0;
            Y[z] = c1;
        }
    } else {
        for (uint32_t z = 0; z < n && !rd.error(); ++z) X[z] = rd.decodeValue(sX.ksum);
        if (rd.error()) return FrameResult::corrupt;
        cX.nn.decompress(X, n);
        for (uint32_t z = 0; z < n; ++z) X[z] = sX.stage.decompress(X[z], 0);
    }
    const size_t words = size_t(n) * m_f.channels;
    for (size_t i = 0; i < words; ++i) {
        const int64_t s = stereo ? ((i & 1) ? Y[i >> 1] : X[i >> 1]) : X[i];
        putLE32(pcm + 4 * i, static_cast<uint32_t>(s));
    }
    // The CRC covers the integer words; float output is transformed back afterwards.
    const uint32_t crc = m_k.crc32(kCrcStart, pcm, words * 4);
    if (m_f.isFloat) floatTransformWords(pcm, words);
    return head.crcMatches(crc) ? FrameResult::ok : FrameResult::crcMismatch;
}

// Three or more channels: the residuals of every slot, block by block; each slot undone with a
// zero side signal; then the pairs undone and the samples written in WAV order.
template <SumWidth W>
FrameResult FrameDecoder::decodeMulti(const uint8_t *p, const uint8_t *end, uint32_t n, uint8_t *pcm) {
    constexpr bool kWide = W == SumWidth::full64;
    const size_t nc = size_t(m_f.channels);
    const int bits = m_f.bitsPerSample;
    const int bps = bits / 8;
    const size_t align = size_t(m_f.blockAlign());
    FrameHead head;  // a special code has no meaning here: ignored
    if (!readFrameHead(p, end, head)) return FrameResult::corrupt;
    m_ch.reserve(n);
    m_ch.startFrame();
    using V = typename Stage12<W>::V;
    V *v[kMaxChannels];  // each slot's residuals, then its values in place
    for (size_t k = 0; k < nc; ++k) {
        if constexpr (kWide)
            v[k] = m_ch.wide[k].buf.blocks();
        else
            v[k] = m_ch.narrow[k].buf.blocks();
    }
    RangeDecoder rd;
    rd.start(p, end);
    if constexpr (kWide) {
        // The slots' residuals interleave: their ksums side by side, as in the encoder.
        uint32_t ksum[kMaxChannels];
        std::fill_n(ksum, nc, kKsumStart);
        for (uint32_t z = 0; z < n && !rd.error(); ++z)
            for (size_t k = 0; k < nc; ++k) v[k][z] = static_cast<V>(rd.decodeValue(ksum[k]));
        if (rd.error()) return FrameResult::corrupt;
        for (size_t k = 0; k < nc; ++k) {
            m_ch.wide[k].nn.decompress(v[k], n);
            FrameState<W> s;
            for (uint32_t z = 0; z < n; ++z) v[k][z] = s.stage.decompress(v[k][z], 0);
        }
    } else {
        NarrowCoder *const coders = m_ch.narrow.data();
        withStage<W>(m_k.bits, [&](auto stage) {
            MultiLoops<typename decltype(stage)::type>::run(rd, coders, v, nc, n);
        });
        if (rd.error()) return FrameResult::corrupt;
    }
    if constexpr (kWide) {
        for (uint32_t z = 0; z < n; ++z) {
            for (size_t k = 0; k < nc; ++k) {
                putLE32(pcm + size_t(z) * align + 4 * k, static_cast<uint32_t>(v[k][z]));
            }
        }
        const uint32_t crc = m_k.crc32(kCrcStart, pcm, size_t(n) * align);
        if (m_f.isFloat) floatTransformWords(pcm, size_t(n) * nc);
        return head.crcMatches(crc) ? FrameResult::ok : FrameResult::crcMismatch;
    } else {
        for (size_t k = 0; k < nc; ++k) {
            const int32_t *vx = v[k];
            uint8_t *o = pcm + k * size_t(bps);
            if (slotStartsPair(int(nc), bits, int(k))) {
                const int32_t *vy = v[k + 1];
                for (uint32_t z = 0; z < n; ++z) {
                    const int32_t c0 = wrapSub(vx[z], vy[z] / 2);
                    writeSample(o + size_t(z) * align, bits, c0);
                    writeSample(o + size_t(z) * align + bps, bits, wrapAdd(c0, vy[z]));
                }
                ++k;
            } else {
                for (uint32_t z = 0; z < n; ++z) writeSample(o + size_t(z) * align, bits, vx[z]);
            }
        }
        const uint32_t crc = m_k.crc32(kCrcStart, pcm, size_t(n) * align);
        return head.crcMatches(crc) ? FrameResult::ok : FrameResult::crcMismatch;
    }
}

}  // namespace APE
