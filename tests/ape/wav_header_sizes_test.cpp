// APE_OPTION_FILL_WAV_HEADER_SIZES: a WAV header stored before the length is known gets its RIFF
// size, "fact" count and "data" size at Finish, with one thread and with workers, the MD5 taken
// over the finished header; header data of another shape is refused before any file exists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ape_test_util.h"
#include "core/md5.h"
#include "test_signal.h"

namespace {

using apetest::Bytes;

void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// RIFF/WAVE with an 18-byte "fmt ", a "fact" chunk, an odd-sized "LIST" chunk (padded) and the
// "data" header; every size and the count 0.
Bytes headerWithChunks(int channels, int bits, uint32_t rate, int tag) {
    Bytes h;
    auto text = [&h](const char *s) { h.insert(h.end(), s, s + 4); };
    auto u32 = [&h](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&h](uint32_t v) { h.push_back(uint8_t(v)); h.push_back(uint8_t(v >> 8)); };
    const uint32_t align = uint32_t(channels * bits / 8);
    text("RIFF"), u32(0), text("WAVE");
    text("fmt "), u32(18), u16(uint32_t(tag)), u16(uint32_t(channels)), u32(rate), u32(rate * align), u16(align),
        u16(uint32_t(bits)), u16(0);
    text("fact"), u32(4), u32(0);
    text("LIST"), u32(5), text("INFO"), h.push_back('x'), h.push_back(0);
    text("data"), u32(0);
    return h;
}

}  // namespace

TEST(ApeWavHeaderSizes, FilledInAtFinishAndCoveredByTheMD5) {
    zutest::TempDir dir;
    const Bytes header = headerWithChunks(2, 16, 44100, 1);
    const uint32_t blocks = 200000;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, 2, 16, blocks, 7);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        apetest::EncodeOptions o;
        o.headerData = &header;
        o.flags = APE::APE_OPTION_FILL_WAV_HEADER_SIZES;
        o.threads = threads;
        o.chunk = 4096;
        const std::string path = dir.file("h.ape");
        ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
        const Bytes f = apetest::readBytes(path);
        const size_t seekBytes = apetest::le32(f, 16), headerBytes = apetest::le32(f, 20);
        const size_t frameBytes = apetest::le32(f, 24);
        ASSERT_EQ(headerBytes, header.size());
        Bytes want = header;
        put32(want, 4, uint32_t(header.size() - 8 + pcm.size()));
        put32(want, 46, blocks);  // the "fact" count
        put32(want, header.size() - 4, uint32_t(pcm.size()));
        const Bytes stored(f.begin() + long(76 + seekBytes), f.begin() + long(76 + seekBytes + headerBytes));
        EXPECT_EQ(stored, want);
        EXPECT_EQ(f[54] & 0x20, 0) << "no create-on-decode flag";
        APE::MD5 md5;
        md5.update(&f[76 + seekBytes], headerBytes + frameBytes);
        md5.update(&f[52], 24);
        md5.update(&f[76], seekBytes);
        uint8_t d[16];
        md5.final(d);
        EXPECT_EQ(0, std::memcmp(d, &f[36], 16)) << "the MD5 is the finished header's";
        EXPECT_EQ(apetest::decodeWithCodec(path), pcm);
    }
}

TEST(ApeWavHeaderSizes, HeaderDataOfAnotherShapeIsRefused) {
    zutest::TempDir dir;
    const Bytes good = headerWithChunks(2, 16, 44100, 1);
    Bytes notRiff = good, noData = good, shortOne(good.begin(), good.begin() + 40);
    notRiff[0] = 'X';
    std::memcpy(&noData[noData.size() - 8], "junk", 4);
    for (const Bytes *h : {&notRiff, &noData, &shortOne}) {
        apetest::EncodeOptions o;
        o.headerData = h;
        o.flags = APE::APE_OPTION_FILL_WAV_HEADER_SIZES;
        EXPECT_EQ(apetest::encodeFile(dir.file("r.ape"), Bytes(4000, 0), o), APE::ERROR_INVALID_PARAMETER);
        EXPECT_NE(access(dir.file("r.ape").c_str(), F_OK), 0) << "no file is made";
    }
}
