// CAPEDecompress::DecodeFrames: every frame in order on worker threads, the same bytes at every
// thread count as GetData, the MD5 taken beside the decoding, failures in frame order, a sink that
// stops; and FrameDecoder::maxBlocks, the bound that keeps hostile block counts cheap. The thread
// cases also run under ThreadSanitizer (scripts/test-all.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "APEDecompress.h"
#include "ape_test_util.h"
#include "format/frame_codec.h"

namespace {

using apetest::Bytes;

// A signal that compresses like music: a few partials and a little noise.
Bytes signal(int channels, int bytesPerSample, size_t blocks, uint32_t seed) {
    Bytes b;
    b.reserve(blocks * size_t(channels) * size_t(bytesPerSample));
    uint32_t r = seed;
    const double scale = bytesPerSample == 2 ? 20000.0 : bytesPerSample == 3 ? 5.0e6 : 1.0e9;
    for (size_t i = 0; i < blocks; ++i) {
        for (int c = 0; c < channels; ++c) {
            r = r * 1664525u + 1013904223u;
            const double v = scale * (0.6 * std::sin(0.013 * double(i) * (c + 1)) + 0.2 * std::sin(0.31 * double(i))) +
                             double(int32_t(r >> 20) - 2048);
            const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
            for (int k = 0; k < bytesPerSample; ++k) b.push_back(static_cast<uint8_t>(u >> (8 * k)));
        }
    }
    return b;
}

struct Collected {
    Bytes pcm;
    std::vector<uint32_t> frames;
};

int decodeFrames(APE::CAPEDecompress &dec, int threads, bool md5, Collected *out, uint32_t stopAt = UINT32_MAX) {
    const int align = dec.GetInfo().blockAlign;
    return dec.DecodeFrames(threads, md5, [&](uint32_t frame, const unsigned char *p, int64_t blocks) {
        if (frame == stopAt) return false;
        out->frames.push_back(frame);
        out->pcm.insert(out->pcm.end(), p, p + blocks * align);
        return true;
    });
}

TEST(ApeDecodeFrames, EveryThreadCountGivesTheBytesOfGetData) {
    zutest::TempDir dir;
    const struct {
        const char *name;
        int channels, bits, level;
        size_t blocks;
    } cases[] = {
        {"16-bit stereo", 2, 16, 2000, 5 * 73728 + 999},
        {"24-bit mono", 1, 24, 1000, 3 * 73728 + 1},
        {"32-bit stereo", 2, 32, 3000, 2 * 73728 + 70},
        {"16-bit 6 channels", 6, 16, 1000, 2 * 73728 + 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("x.ape");
        const Bytes pcm = signal(c.channels, c.bits / 8, c.blocks, 7);
        apetest::EncodeOptions o;
        o.channels = c.channels;
        o.bits = c.bits;
        o.level = c.level;
        ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
        for (int threads : {1, 2, 3, 4, 8, 0, 100}) {
            SCOPED_TRACE(threads);
            APE::CAPEDecompress dec;
            ASSERT_EQ(dec.Open(apetest::widen(path).c_str()), 0);
            Collected got;
            EXPECT_EQ(decodeFrames(dec, threads, true, &got), 0) << dec.GetErrorText();
            EXPECT_TRUE(got.pcm == pcm);
            ASSERT_EQ(got.frames.size(), dec.GetInfo().totalFrames);
            for (size_t f = 0; f < got.frames.size(); ++f) EXPECT_EQ(got.frames[f], f);
            // Once more on the same object, without the MD5.
            Collected again;
            EXPECT_EQ(decodeFrames(dec, threads, false, &again), 0);
            EXPECT_TRUE(again.pcm == pcm);
        }
    }
}

TEST(ApeDecodeFrames, FailuresComeInFrameOrder) {
    zutest::TempDir dir;
    const std::string path = dir.file("x.ape");
    const Bytes pcm = signal(2, 2, 6 * 73728, 3);
    apetest::EncodeOptions o;
    ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
    const Bytes good = apetest::readBytes(path);

    // Frames 2 and 4 damaged: frame 2 is the one named, at every count, after frames 0 and 1.
    Bytes bad = good;
    {
        APE::CAPEDecompress dec;
        ASSERT_EQ(dec.Open(apetest::widen(path).c_str()), 0);
        const APE::APEFileInfo &i = dec.GetInfo();
        const uint32_t seek = apetest::le32(good, 76 + 4 * 2), seek4 = apetest::le32(good, 76 + 4 * 4);
        ASSERT_LT(size_t(seek4) + 200, size_t(i.firstFrameOffset + int64_t(i.frameDataBytes)));
        bad[seek + 100] ^= 0x40;
        bad[seek4 + 100] ^= 0x40;
    }
    apetest::writeBytes(dir.file("bad.ape"), bad);
    // The stored MD5 changed: every frame decodes, then the MD5 fails.
    Bytes badMd5 = good;
    badMd5[40] ^= 1;
    apetest::writeBytes(dir.file("md5.ape"), badMd5);
    std::string firstText;
    for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        APE::CAPEDecompress dec;
        ASSERT_EQ(dec.Open(apetest::widen(dir.file("bad.ape")).c_str()), 0);
        Collected got;
        const int rc = decodeFrames(dec, threads, true, &got);
        EXPECT_TRUE(rc == APE::ERROR_INVALID_CHECKSUM || rc == APE::ERROR_DECOMPRESSING_FRAME) << rc;
        EXPECT_EQ(dec.GetErrorText().rfind("frame 2 of 6: ", 0), 0u) << dec.GetErrorText();
        if (firstText.empty()) firstText = dec.GetErrorText();
        EXPECT_EQ(dec.GetErrorText(), firstText);
        EXPECT_EQ(got.frames, (std::vector<uint32_t>{0, 1}));

        APE::CAPEDecompress md5;
        ASSERT_EQ(md5.Open(apetest::widen(dir.file("md5.ape")).c_str()), 0);
        Collected all;
        EXPECT_EQ(decodeFrames(md5, threads, true, &all), APE::ERROR_INVALID_CHECKSUM);
        EXPECT_EQ(md5.GetErrorText(), "file MD5 mismatch");
        EXPECT_EQ(all.frames.size(), 6u);
        Collected unchecked;
        EXPECT_EQ(decodeFrames(md5, threads, false, &unchecked), 0);

        // A sink that stops at frame 3: nothing after it, the caller's failure reported.
        APE::CAPEDecompress stop;
        ASSERT_EQ(stop.Open(apetest::widen(path).c_str()), 0);
        Collected part;
        EXPECT_EQ(decodeFrames(stop, threads, true, &part, 3), APE::ERROR_IO_WRITE);
        EXPECT_EQ(part.frames, (std::vector<uint32_t>{0, 1, 2}));
        // A sink that throws: the exception comes back once the threads are gone.
        EXPECT_THROW(stop.DecodeFrames(threads, true,
                                       [](uint32_t frame, const unsigned char *, int64_t) -> bool {
                                           if (frame == 1) throw std::runtime_error("sink");
                                           return true;
                                       }),
                     std::runtime_error);
        Collected after;
        EXPECT_EQ(decodeFrames(stop, threads, true, &after), 0);
        EXPECT_EQ(after.frames.size(), 6u);
    }
}

// The bound is never below a real frame's blocks, for every kind of frame our encoder writes
// (silence, pseudo-stereo and full), and a frame that claims more is refused.
TEST(ApeDecodeFrames, BlockBoundHoldsForRealFramesAndRefusesMore) {
    zutest::TempDir dir;
    const size_t n = 73728;
    Bytes silence(n * 4, 0), mono(n * 4), full = signal(2, 2, n, 5);
    for (size_t i = 0; i < n; ++i) {  // both channels alike: Y is 0 throughout
        mono[4 * i] = mono[4 * i + 2] = full[4 * i];
        mono[4 * i + 1] = mono[4 * i + 3] = full[4 * i + 1];
    }
    for (const Bytes *pcm : {&silence, &mono, &full}) {
        const std::string path = dir.file("x.ape");
        apetest::EncodeOptions o;
        ASSERT_EQ(apetest::encodeFile(path, *pcm, o), 0);
        Bytes f = apetest::readBytes(path);
        const uint32_t seek = apetest::le32(f, 16);
        const size_t first = 76 + seek;
        const size_t bytes = apetest::le32(f, 24);
        Bytes s(f.begin() + long(first), f.begin() + long(first + bytes));
        s.resize((s.size() + 3) & ~size_t(3));
        for (size_t k = 0; k < s.size(); k += 4) std::swap(s[k], s[k + 3]), std::swap(s[k + 1], s[k + 2]);
        APE::FrameFormat ff;
        APE::FrameDecoder dec(ff, APE::defaultKernels());
        const uint64_t bound = dec.maxBlocks(s.data(), s.data() + bytes);
        EXPECT_GE(bound, n);
        if (pcm != &silence) {
            EXPECT_LE(bound, 5 * bytes + 16);
            // The same frame claiming more than the bound: refused before anything is sized.
            std::vector<uint8_t> out(16);
            EXPECT_EQ(dec.decode(s.data(), s.data() + bytes, uint32_t(std::min<uint64_t>(bound + 1, 0xFFFFFFFFu)),
                                 out.data()),
                      APE::FrameResult::corrupt);
        }
    }
}

}  // namespace
