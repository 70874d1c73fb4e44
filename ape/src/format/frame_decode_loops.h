// The frame decoder's loops for 8/16/24-bit mono and stereo frames. Included twice by
// format/frame_decoder.cpp, with no guard on purpose: once as the build compiles them and once
// for AVX2 (APE_LOOPS_NS names the namespace of each copy, APE_LOOPS_TARGET the target attribute
// every function and lambda of the copy carries, so that a stage whose members need AVX2 can be
// inlined into them). Every copy has internal linkage.
namespace APE {
namespace {
namespace APE_LOOPS_NS {

// One narrow sample of Bps bytes (8-bit samples are stored offset by 128).
template <int Bps>
APE_LOOPS_TARGET APE_ALWAYS_INLINE void putSample(uint8_t *p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    if constexpr (Bps == 1) {
        p[0] = uint8_t(u + 128);
    } else {
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        if constexpr (Bps == 3) p[2] = uint8_t(u >> 16);
    }
}

// Blocks per chunk of the pipelined decoding: the NN filters' block runs stay long, and a chunk's
// residuals and values stay in the first-level cache.
constexpr uint32_t kDecodeChunk = 256;

// The pipeline of a frame of n blocks: value(d, z) range-decodes the residuals of block z,
// filters(at, len) undoes the NN filters of blocks [at, at + len), undo(z) the other stages of
// block z and writes its samples. The state of rd is kept in a local for the whole frame. A
// damaged stream leaves rd.error() set and the values meaningless, but nothing is read or
// written outside the data and the frame.
//
// step(d, zv, zu) does value(d, zv) and undo(zu) (zu < zv); runPipelined's other form takes them in
// that order. A loop over many slots interleaves them slot by slot: a block's undoing then spreads
// over the range decoder's serial chain instead of queueing behind it.
template <class Filters, class Undo, class Value, class Step>
APE_LOOPS_TARGET APE_ALWAYS_INLINE void runPipelined(RangeDecoder &rd, uint32_t n, const Filters &filters, const Undo &undo,
                                    const Value &value, const Step &step) {
    RangeDecoder d = rd;
#if UINTPTR_MAX <= 0xFFFFFFFFu
    // 32-bit targets: too few registers for the range decoder and the predictors in one loop
    // (their state would go to the stack and back): one pass after the other.
    for (uint32_t z = 0; z < n; ++z) value(d, z);
    rd = d;
    filters(0, n);
    for (uint32_t z = 0; z < n; ++z) undo(z);
    return;
#endif
    uint32_t ahead = std::min(n, kDecodeChunk);  // blocks range-decoded and filtered
    for (uint32_t z = 0; z < ahead; ++z) value(d, z);
    filters(0, ahead);
    uint32_t done = 0;  // blocks undone and written
    while (done < n) {
        const uint32_t next = std::min(n - ahead, kDecodeChunk);  // never more than the chunk before
        for (uint32_t i = 0; i < next; ++i) step(d, ahead + i, done + i);
        for (uint32_t z = done + next; z < ahead; ++z) undo(z);
        if (next > 0) filters(ahead, next);
        done = ahead;
        ahead += next;
    }
    rd = d;
}

template <class Filters, class Undo, class Value>
APE_LOOPS_TARGET APE_ALWAYS_INLINE void runPipelined(RangeDecoder &rd, uint32_t n, const Filters &filters, const Undo &undo,
                                    const Value &value) {
    runPipelined(rd, n, filters, undo, value,
                 [&](RangeDecoder &d, uint32_t zv, uint32_t zu) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
                     value(d, zv);
                     undo(zu);
                 });
}

// The pipelined loops of a stereo frame (X and Y coded) and of a channel alone (mono, or stereo
// with Y 0 throughout, written to both channels), from the range decoder rd at the frame's first
// value into pcm.
template <class Stage, int Bps>
APE_LOOPS_TARGET APE_ALWAYS_INLINE void stereoLoop(RangeDecoder &rd, NarrowCoder &cX, NarrowCoder &cY, uint32_t n, uint8_t *pcm) {
    int32_t *const X = cX.buf.blocks(), *const Y = cY.buf.blocks();
    Stage sX, sY;  // stages 2 and 1
    sX.reset();
    sY.reset();
    uint32_t ksumX = kKsumStart, ksumY = kKsumStart;
    int32_t prevX = 0;
    // Block z undone in two halves, Y's stages, then X's and the samples.
    const auto undoY = [&](uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA { return sY.decompress(Y[z], prevX); };
    const auto undoX = [&](uint32_t z, int32_t y) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
        const int32_t x = sX.decompress(X[z], y);
        prevX = x;
        const int32_t c0 = wrapSub(x, y / 2);
        putSample<Bps>(pcm + size_t(z) * 2 * Bps, c0);
        putSample<Bps>(pcm + size_t(z) * 2 * Bps + Bps, wrapAdd(c0, y));
    };
    const auto undo = [&](uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA { undoX(z, undoY(z)); };
    const auto filters = [&](uint32_t at, uint32_t len) APE_LOOPS_TARGET {
        NNCascade<NNFilter16>::decompressPair(cY.nn, Y + at, cX.nn, X + at, len);
    };
    const auto value = [&](RangeDecoder &d, uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
        Y[z] = static_cast<int32_t>(d.decodeValue(ksumY));
        X[z] = static_cast<int32_t>(d.decodeValue(ksumX));
    };
    runPipelined(rd, n, filters, undo, value,
                 [&](RangeDecoder &d, uint32_t zv, uint32_t zu) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
                     Y[zv] = static_cast<int32_t>(d.decodeValue(ksumY));
                     const int32_t y = undoY(zu);
                     X[zv] = static_cast<int32_t>(d.decodeValue(ksumX));
                     undoX(zu, y);
                 });
}

template <class Stage, int Bps>
APE_LOOPS_TARGET APE_ALWAYS_INLINE void aloneLoop(RangeDecoder &rd, NarrowCoder &cX, bool twice, uint32_t n, uint8_t *pcm) {
    int32_t *const X = cX.buf.blocks();
    Stage sX;
    sX.reset();
    uint32_t ksumX = kKsumStart;
    const auto undo = [&](uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
        const int32_t x = sX.decompressAlone(X[z]);
        if (twice) {
            putSample<Bps>(pcm + size_t(z) * 2 * Bps, x);
            putSample<Bps>(pcm + size_t(z) * 2 * Bps + Bps, x);
        } else {
            putSample<Bps>(pcm + size_t(z) * Bps, x);
        }
    };
    const auto filters = [&](uint32_t at, uint32_t len) APE_LOOPS_TARGET { cX.nn.decompress(X + at, len); };
    runPipelined(rd, n, filters, undo, [&](RangeDecoder &d, uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
        X[z] = static_cast<int32_t>(d.decodeValue(ksumX));
    });
}

// The pipelined loops of three or more channels, from the range decoder rd at the frame's first
// value: the slots' residuals block by block (their ksums side by side, as in the encoder), the
// NN filters of two slots in lock step, stages 2 and 1 of every slot with a zero side signal,
// the values left in place in v[k] (the caller undoes the pairs and writes the samples).
template <class Stage>
APE_LOOPS_TARGET APE_ALWAYS_INLINE void multiLoop(RangeDecoder &rd, NarrowCoder *coders, int32_t *const *v, size_t nc,
                                                  uint32_t n) {
    Stage s[kMaxChannels];
    uint32_t ksum[kMaxChannels];
    for (size_t k = 0; k < nc; ++k) {
        s[k].reset();
        ksum[k] = kKsumStart;
    }
    const auto undo = [&](uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
        for (size_t k = 0; k < nc; ++k) v[k][z] = s[k].decompressAlone(v[k][z]);
    };
    const auto filters = [&](uint32_t at, uint32_t len) APE_LOOPS_TARGET {
        size_t k = 0;
        for (; k + 1 < nc; k += 2)
            NNCascade<NNFilter16>::decompressPair(coders[k].nn, v[k] + at, coders[k + 1].nn, v[k + 1] + at, len);
        if (k < nc) coders[k].nn.decompress(v[k] + at, len);
    };
    const auto value = [&](RangeDecoder &d, uint32_t z) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
        for (size_t k = 0; k < nc; ++k) v[k][z] = static_cast<int32_t>(d.decodeValue(ksum[k]));
    };
    runPipelined(rd, n, filters, undo, value,
                 [&](RangeDecoder &d, uint32_t zv, uint32_t zu) APE_LOOPS_TARGET APE_ALWAYS_INLINE_LAMBDA {
                     for (size_t k = 0; k < nc; ++k) {
                         v[k][zv] = static_cast<int32_t>(d.decodeValue(ksum[k]));
                         v[k][zu] = s[k].decompressAlone(v[k][zu]);
                     }
                 });
}

}  // namespace APE_LOOPS_NS
}  // namespace
}  // namespace APE
