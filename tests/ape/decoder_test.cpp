// Our decoder: bit-exact round trips at every depth (32-bit integer and float included, where
// no independent decoder exists), the 24-bit int64 retry, block ranges, the same output with
// every choice of decoder loops, and damaged or truncated files rejected with an error.
#include <gtest/gtest.h>

#include <cstring>

#include "APEDecompress.h"
#include "APEMemoryIO.h"
#include "ape_test_util.h"
#include "core/range_coder.h"
#include "format/frame_codec.h"
#include "simd/kernel_set.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;
using zutest::Signal;

namespace {

// Returns the first non-zero code of Open, DecodeAll and VerifyMD5, so 0 means that the samples
// decoded and the file's MD5 matched as well. When Open fails, info and wide stay untouched. After
// a successful Open, info is filled before decoding and wide after it, even if decoding fails.
int decodeFile(const std::string &path, Bytes &out, APE::APEFileInfo *info = nullptr, uint32_t *wide = nullptr) {
    APE::CAPEDecompress dec;
    int rc = dec.Open(apetest::widen(path).c_str());
    if (rc != 0) return rc;
    if (info) *info = dec.GetInfo();
    rc = dec.DecodeAll(out);
    if (rc == 0) rc = dec.VerifyMD5();
    if (wide) *wide = dec.GetWideSumFrames();
    return rc;
}

// Lays each word out low byte first by shifting, so the bytes don't depend on the host's byte
// order: 0x3F800000 becomes 00 00 80 3F.
Bytes words(std::initializer_list<uint32_t> w) {
    Bytes b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

}  // namespace

// Each layout is encoded to a file at each level and decoded again. Besides the samples, the
// header fields reported by Open must match what was encoded, and the first four bytes of the file
// must tell float from integer.
TEST(ApeDecoder, RoundTripsEveryLayoutAndLevel) {
    struct Row {
        int channels, bits;
        bool isFloat;
    } rows[] = {{1, 8, false}, {2, 8, false}, {1, 16, false}, {2, 16, false}, {1, 24, false},
                {2, 24, false}, {1, 32, false}, {2, 32, false}, {1, 32, true}, {2, 32, true}};
    zutest::TempDir dir;
    for (const Row &r : rows) {
        for (int level = 1000; level <= 5000; level += 1000) {
            // At levels 1000 to 3000 the input is one full frame of 73728 blocks plus a final
            // frame of 99, so both the frame change and the short last frame are covered. The two
            // highest levels get a single short frame of 6001 blocks.
            const size_t blocks = level >= 4000 ? 6001 : 73728 + 99;
            const Bytes pcm = zutest::makeSignal(Signal::mix, r.channels, r.bits, blocks, uint32_t(level), r.isFloat);
            SCOPED_TRACE(std::to_string(r.channels) + "ch " + std::to_string(r.bits) + (r.isFloat ? " float" : "") +
                         " level " + std::to_string(level));
            apetest::EncodeOptions o;
            o.channels = r.channels;
            o.bits = r.bits;
            o.isFloat = r.isFloat;
            o.level = level;
            ASSERT_EQ(apetest::encodeFile(dir.file("r.ape"), pcm, o), 0);
            Bytes back;
            APE::APEFileInfo info;
            ASSERT_EQ(decodeFile(dir.file("r.ape"), back, &info), 0);
            EXPECT_EQ(zutest::firstDifference(back, pcm), -1);
            EXPECT_EQ(info.channels, r.channels);
            EXPECT_EQ(info.bitsPerSample, r.bits);
            EXPECT_EQ(info.isFloat, r.isFloat);
            EXPECT_EQ(info.totalBlocks, int64_t(blocks));
            EXPECT_EQ(info.compressionLevel, level);
            EXPECT_EQ(info.formatFlags, 0x20 | (r.isFloat ? 0x1000 : 0));
            const Bytes f = apetest::readBytes(dir.file("r.ape"));
            // The identifier is four bytes long in both cases; the integer one ends in a blank,
            // which is part of the comparison.
            EXPECT_EQ(std::string(f.begin(), f.begin() + 4), r.isFloat ? "MACF" : "MAC ");
        }
    }
}

// Samples at the edges of 32 bits must come back bit for bit. The float list starts with
// hand-picked patterns: both zeros, both infinities, quiet and signalling NaNs, the smallest and
// largest denormals, the largest finite values and plus and minus 1.0.
TEST(ApeDecoder, FloatBitPatternsAndIntegerExtremesSurvive) {
    Bytes floats = words({0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001,
                          0xFFBFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x00000001, 0x807FFFFF, 0x007FFFFF, 0x80000001,
                          0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0xBF800000, 0x3C000000, 0xBC000000});
    // every pattern also as random words: all exponents, NaN payloads and denormals included
    uint32_t s = 12345;
    // The unsigned arithmetic wraps modulo 2^32, so the same 40000 words come out on every
    // platform. With the 20 above that makes 40020 words, an even number, so the stereo reading
    // uses up the data without a partial block.
    for (int i = 0; i < 40000; ++i) {
        s = s * 1664525u + 1013904223u;
        const Bytes w = words({s});
        floats.insert(floats.end(), w.begin(), w.end());
    }
    Bytes ints;
    // In stereo the first word is the left sample and the second the right one; in mono the same
    // words are read as one sequence. Where 0x7FFFFFFF meets 0x80000000 the difference is
    // 2147483647 + 2147483648 = 4294967295, which doesn't fit a signed 32-bit value.
    for (int i = 0; i < 3000; ++i) {  // constant stretches, then full-range jumps (64-bit escape)
        const uint32_t v = i < 2000 ? 0x7FFFFFFFu : (i % 2 ? 0x80000000u : 0x7FFFFFFFu);
        const Bytes w = words({v, i % 3 ? 0x80000000u : 0x7FFFFFFFu});
        ints.insert(ints.end(), w.begin(), w.end());
    }
    zutest::TempDir dir;
    for (int level = 1000; level <= 5000; level += 1000) {
        for (int channels = 1; channels <= 2; ++channels) {
            for (bool isFloat : {true, false}) {
                SCOPED_TRACE(std::to_string(channels) + "ch " + (isFloat ? "float" : "int32") + " level " +
                             std::to_string(level));
                const Bytes &pcm = isFloat ? floats : ints;
                apetest::EncodeOptions o;
                o.channels = channels;
                o.bits = 32;
                o.isFloat = isFloat;
                o.level = level;
                ASSERT_EQ(apetest::encodeFile(dir.file("f.ape"), pcm, o), 0);
                Bytes back;
                ASSERT_EQ(decodeFile(dir.file("f.ape"), back), 0);
                // This has to be an ASSERT: the memcmp below takes its length from back, and a
                // longer result would make it read past the end of pcm.
                ASSERT_EQ(back.size(), pcm.size() / size_t(4 * channels) * size_t(4 * channels));
                // Compares bytes and not floats, because a NaN is unequal to itself and -0.0
                // equals +0.0, so a float comparison would both fail on correct output and miss a
                // lost sign.
                EXPECT_EQ(0, std::memcmp(back.data(), pcm.data(), back.size()));
            }
        }
    }
}

// The values grow from 0 past both ends of the int32 range up to 2^40, then drop to 5 and -3,
// which shows that the coder still decodes small values after the largest escapes.
TEST(ApeRangeCoder, EscapesRoundTripIncludingThe64BitOne) {
    const int64_t values[] = {0, 1, -1, 300, -70000, 1 << 20, -(1 << 26), (int64_t(1) << 31) - 1, -(int64_t(1) << 31),
                              int64_t(1) << 33, -(int64_t(1) << 34), int64_t(1) << 40, 5, -3};
    APE::ByteBuffer S;
    APE::RangeEncoder enc(S);
    enc.reset();
    uint32_t ksum = 16384;
    for (int64_t v : values) enc.encodeValue(ksum, v);
    // The buffer's address and size are taken only after the flush, since the last values are not
    // complete in S before it.
    enc.flush();
    APE::RangeDecoder dec;
    dec.start(S.data(), S.data() + S.size());
    // ksum goes into every call, so decoding has to begin from the same 16384 as encoding and take
    // the values in the same order.
    ksum = 16384;
    for (int64_t v : values) EXPECT_EQ(dec.decodeValue(ksum), v);
    EXPECT_FALSE(dec.error());
}

// Files of encoders that used int64 stage-2 sums: the int32 decoding fails the CRC as soon as
// a sum overflows, and the frame is decoded again with int64 sums.
TEST(ApeDecoder, Retries24BitFramesWithWideSums) {
    const Bytes pcm = zutest::makeSignal(Signal::noise, 2, 24, 20000, 5);
    zutest::TempDir dir;
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "int64 sums" : "int32 sums");
        apetest::EncodeOptions o;
        o.bits = 24;
        o.level = 5000;
        o.flags = wide ? APE::APE_OPTION_WIDE_SUMS : 0;
        ASSERT_EQ(apetest::encodeFile(dir.file("w.ape"), pcm, o), 0);
        Bytes back;
        uint32_t retried = 0;
        // A result of 0 is required for both widths: the failed first attempt on a wide-sum frame
        // must not surface as an error to the caller.
        ASSERT_EQ(decodeFile(dir.file("w.ape"), back, nullptr, &retried), 0);
        EXPECT_EQ(zutest::firstDifference(back, pcm), -1);
        // The 20000 blocks fit in one frame, so the count is exactly 1 when that frame needed
        // int64 sums and 0 when the int32 pass was enough.
        EXPECT_EQ(retried, wide ? 1u : 0u);
    }
    // the two widths really differ on this input (else the retry is not exercised)
    apetest::EncodeOptions o;
    o.bits = 24;
    o.level = 5000;
    ASSERT_EQ(apetest::encodeFile(dir.file("a.ape"), pcm, o), 0);
    o.flags = APE::APE_OPTION_WIDE_SUMS;
    ASSERT_EQ(apetest::encodeFile(dir.file("b.ape"), pcm, o), 0);
    EXPECT_NE(apetest::readBytes(dir.file("a.ape")), apetest::readBytes(dir.file("b.ape")));
}

// The frame decoder's choices (scalar stages 2 and 1; SSE2 or NEON ones; those in the loops
// compiled for AVX2; the NN filters' AVX-512 kernels alone and forced off) give the same samples
// and the same verdict for every layout the loops tell apart, at every level, on intact frames
// and on damaged ones (whose values are garbage, but the same garbage).
TEST(ApeDecoder, EveryChoiceOfDecoderLoopsGivesTheSameFrames) {
    // Each entry is a mask of the kernels to switch off, not on. The entry with everything off
    // must stay first, because the decoding loop below takes its output as the reference for the
    // later ones.
    std::vector<uint32_t> offs{APE::kAllKernels};  // the reference: everything off
    // A set is added only if this CPU has all of its bits, so the SSE2 and AVX2 pair is skipped on
    // a machine with SSE2 alone. The mask is inverted, which leaves just the kernels of that set
    // running.
    for (uint32_t bits : {uint32_t(APE::kKernelStage2DecodeSse2), APE::kKernelStage2DecodeSse2 | APE::kKernelDecodeAvx2,
                          uint32_t(APE::kKernelStage2DecodeNeon)})
        if ((APE::kernelsAvailable() & bits) == bits) offs.push_back(APE::kAllKernels & ~bits);
    // the NN filters' AVX-512 kernels alone, and the whole set with them forced off
    if (APE::kernelsAvailable() & APE::kKernelNNAvx512) {
        offs.push_back(APE::kAllKernels & ~APE::kKernelNNAvx512);
        offs.push_back(APE::kKernelNNAvx512);
    }
    offs.push_back(0);  // the whole set of this CPU
    struct Case {
        Signal signal;
        int channels, bits;
        bool sameChannels;  // Y 0 throughout: the frame codes X alone
    };
    const Case cases[] = {{Signal::mix, 2, 16, false},  {Signal::noise, 2, 24, false}, {Signal::sweep, 2, 8, false},
                          {Signal::mix, 1, 16, false},  {Signal::noise, 1, 24, false}, {Signal::mix, 1, 8, false},
                          {Signal::sweep, 2, 16, true}, {Signal::noise, 2, 24, true}};
    const uint32_t blocks = 3000;  // several chunks of the pipeline, the last one short
    for (const Case &cs : cases) {
        auto pcm = zutest::makeSignal(cs.signal, cs.channels, cs.bits, blocks, 9);
        const size_t bps = size_t(cs.bits / 8);
        // Copies each left sample over the right one, which relies on the flagged cases being
        // stereo. With 16 bits and z = 1, bytes 4 and 5 go to bytes 6 and 7.
        if (cs.sameChannels)
            for (uint32_t z = 0; z < blocks; ++z) std::memcpy(&pcm[(2 * z + 1) * bps], &pcm[2 * z * bps], bps);
        for (int level : {1000, 2000, 3000, 4000, 5000}) {
            APE::FrameFormat f;
            f.channels = cs.channels;
            f.bitsPerSample = cs.bits;
            f.level = level;
            APE::ByteBuffer S;
            // The frame is encoded once per case and level, outside the loop over the masks, so
            // all decoders read identical bytes and a difference can only come from the decoding
            // side.
            APE::FrameEncoder(f, APE::selectKernels()).encode(pcm.data(), blocks, S);
            const Bytes intact(S.data(), S.data() + S.size());
            Bytes damaged = intact;
            // Changes bytes 40, 137, 234 and so on. XOR with a non-zero value is certain to alter
            // each byte it touches, and the first 40 bytes stay intact.
            for (size_t i = 40; i < damaged.size(); i += 97) damaged[i] ^= uint8_t(0x5A);
            // The cast only adds const: the braced list needs both pointers to have the same type,
            // and damaged is not const.
            for (const Bytes *frame : {&intact, const_cast<const Bytes *>(&damaged)}) {
                SCOPED_TRACE(std::string(zutest::signalName(cs.signal)) + " " + std::to_string(cs.channels) + " ch " +
                             std::to_string(cs.bits) + " bits, level " + std::to_string(level) +
                             (cs.sameChannels ? ", Y 0" : "") + (frame == &damaged ? ", damaged" : ""));
                Bytes want;
                APE::FrameResult wantResult = APE::FrameResult::ok;
                for (uint32_t off : offs) {
                    // The same filler goes into every output buffer, so on a damaged frame the
                    // comparison also shows when one choice of loops writes a different part of
                    // the buffer than the reference did.
                    Bytes got(pcm.size(), 0xEE);
                    // A new decoder for each mask keeps state from an earlier, perhaps failed,
                    // decoding out of the result.
                    APE::FrameDecoder dec(f, APE::selectKernels(off));
                    const APE::FrameResult r = dec.decode(frame->data(), frame->data() + frame->size(), blocks, got.data());
                    if (off == APE::kAllKernels) {
                        want = got;
                        wantResult = r;
                        if (frame == &intact) {
                            EXPECT_EQ(r, APE::FrameResult::ok);
                            EXPECT_EQ(zutest::firstDifference(got, pcm), -1);
                        } else {
                            // Which failure is reported is left open here; the other masks must
                            // then report the same one as the reference.
                            EXPECT_NE(r, APE::FrameResult::ok);
                        }
                        continue;
                    }
                    EXPECT_EQ(r, wantResult) << "kernels off " << off;
                    EXPECT_EQ(zutest::firstDifference(got, want), -1) << "kernels off " << off;
                }
            }
        }
    }
}

// The file holds 3 full frames and a last one of 11 blocks, 221195 blocks in all. One open decoder
// serves all the ranges, so it also has to go backwards, as from block 73728 to block 100.
TEST(ApeDecoder, BlockRangesEqualSlicesOfTheWhole) {
    const Bytes pcm = zutest::makeSignal(Signal::sweep, 2, 16, 3 * 73728 + 11, 1);
    zutest::TempDir dir;
    apetest::EncodeOptions o;
    o.level = 1000;
    ASSERT_EQ(apetest::encodeFile(dir.file("g.ape"), pcm, o), 0);
    APE::CAPEDecompress d;
    ASSERT_EQ(d.Open(apetest::widen(dir.file("g.ape")).c_str()), 0);
    // In order: the first block; the last block of frame 0 with the first of frame 1; exactly
    // frame 1; from inside frame 0 to the end of frame 2; the last block of the file, 221194; and
    // an empty range, which must succeed and write nothing.
    const int64_t ranges[][2] = {{0, 1}, {73727, 2}, {73728, 73728}, {100, 3 * 73728 - 100}, {3 * 73728 + 10, 1}, {5, 0}};
    for (auto &r : ranges) {
        SCOPED_TRACE(std::to_string(r[0]) + "+" + std::to_string(r[1]));
        // A block is 4 bytes (16-bit stereo). The extra byte at the end is the guard checked
        // below, and it also keeps the buffer from being empty for the range of 0 blocks.
        Bytes out(size_t(r[1]) * 4 + 1, 0xAB);
        ASSERT_EQ(d.GetData(r[0], r[1], out.data()), 0);
        EXPECT_EQ(0, std::memcmp(out.data(), pcm.data() + r[0] * 4, size_t(r[1]) * 4));
        EXPECT_EQ(out.back(), 0xAB);  // nothing written past the range
    }
    Bytes one(4);
    // Block 221195 is the first one past the end. A range reaching outside the file is refused as
    // a bad parameter and not shortened.
    EXPECT_EQ(d.GetData(3 * 73728 + 11, 1, one.data()), APE::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(d.GetData(-1, 1, one.data()), APE::ERROR_INVALID_PARAMETER);
}

TEST(ApeDecoder, RejectsDamagedAndTruncatedFiles) {
    const Bytes pcm = zutest::makeSignal(Signal::mix, 2, 16, 2 * 73728 + 500, 3);
    zutest::TempDir dir;
    apetest::EncodeOptions o;
    o.level = 2000;
    ASSERT_EQ(apetest::encodeFile(dir.file("d.ape"), pcm, o), 0);
    const Bytes good = apetest::readBytes(dir.file("d.ape"));
    // The seek table starts at byte 76 and its size in bytes is stored at 16, so this is the
    // offset of the first frame.
    const size_t first = 76 + apetest::le32(good, 16);
    // Runs the same steps as decodeFile, but from memory and with the error text handed back. The
    // io object is declared before the decoder, so it is destroyed after it.
    auto decodeMem = [](const Bytes &f, std::string *text) {
        APE::CMemoryIO io(f.data(), f.size());
        APE::CAPEDecompress d;
        int rc = d.Open(&io);
        if (rc == 0) {
            Bytes out;
            rc = d.DecodeAll(out);
        }
        if (rc == 0) rc = d.VerifyMD5();
        *text = d.GetErrorText();
        return rc;
    };
    std::string text;
    // The undamaged file has to pass first, otherwise the failures below would prove nothing about
    // the damage.
    ASSERT_EQ(decodeMem(good, &text), 0);
    // The changed bytes give values that can't be right: level 2000 (0x07D0) becomes 0x078A =
    // 1930, 2 channels become 88, and 3 frames become 89. Byte 83 is the top byte of seek entry 1,
    // so that offset grows beyond 1.5 billion in a file made from under 600 KB of samples. An
    // expect of -1 stands for damage in the coded data, which may show up as a decoding error or
    // only as a checksum mismatch.
    struct Row {
        const char *name;
        size_t at;   // byte to change, or the new size when truncating
        bool truncate;
        int expect;
    } rows[] = {
        {"empty", 0, true, APE::ERROR_INVALID_INPUT_FILE},
        {"descriptor only", 52, true, APE::ERROR_INVALID_INPUT_FILE},
        {"no frames", first, true, APE::ERROR_INVALID_INPUT_FILE},
        {"half the frames", first + (good.size() - first) / 2, true, APE::ERROR_INVALID_INPUT_FILE},
        {"last byte missing", good.size() - 1, true, APE::ERROR_INVALID_INPUT_FILE},
        {"identifier", 1, false, APE::ERROR_INVALID_INPUT_FILE},
        {"version", 4, false, APE::ERROR_UNSUPPORTED_FILE_VERSION},
        {"level", 52, false, APE::ERROR_UNSUPPORTED_FILE_VERSION},
        {"channels", 70, false, APE::ERROR_UNSUPPORTED_FILE_VERSION},
        {"seek entry 1", 83, false, APE::ERROR_INVALID_INPUT_FILE},
        {"frame word", first + 1, false, APE::ERROR_INVALID_CHECKSUM},
        {"first frame data", first + 100, false, -1},
        {"last frame data", good.size() - 40, false, -1},
        {"total frames", 64, false, APE::ERROR_INVALID_INPUT_FILE},
        {"MD5", 40, false, APE::ERROR_INVALID_CHECKSUM},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a new copy of the good file, so the damage doesn't add up from row
        // to row.
        Bytes f = good;
        if (r.truncate)
            f.resize(r.at);
        else
            f[r.at] ^= 0x5A;
        const int rc = decodeMem(f, &text);
        if (r.expect >= 0)
            EXPECT_EQ(rc, r.expect) << text;
        else
            EXPECT_TRUE(rc == APE::ERROR_INVALID_CHECKSUM || rc == APE::ERROR_DECOMPRESSING_FRAME) << rc << " " << text;
        // All rows fail, and a failure must leave a text as well as a code, whether it came from
        // Open, the decoding or the MD5.
        EXPECT_FALSE(text.empty());
    }
}
