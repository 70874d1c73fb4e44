// The format document's test vectors byte for byte, the compacted and known-length layouts,
// and the checksum primitives against their standards' own vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "ape_test_util.h"
#include "core/crc32.h"
#include "core/md5.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;

namespace {

// Encodes small PCM inputs through apetest::encodeFile, reads the written files back and compares
// their bytes, sizes and digests with fixed expectations. Expected bytes are written as hex text
// and parsed here; digests go the other way, from raw bytes to text. The byte offsets used
// throughout follow one layout: a 52-byte descriptor, a 24-byte header, the seek table, stored
// header data, frames, then terminating data. The later tests rely on the checksum primitives that
// the first test checks on their own.
Bytes hex(const char *s) {
    Bytes b;
    for (const char *p = s; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        b.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

// Writes the high nibble of each byte first, the usual order of a printed digest, so byte 0x0A
// becomes "0a". The caller must supply 16 readable bytes.
std::string md5Hex(const uint8_t *d) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// Cuts out the frame bytes alone, using the sizes the file states about itself: seek table bytes
// at offset 16, stored header bytes at 20, frame bytes at 24. For the uncompacted mono file below
// that gives 76 + 233020 + 0 = 233096 as the start and 12 as the length.
Bytes frameData(const Bytes &file) {
    const size_t first = 52 + 24 + apetest::le32(file, 16) + apetest::le32(file, 20);
    const size_t n = apetest::le32(file, 24);
    return Bytes(file.begin() + long(first), file.begin() + long(first + n));
}

}  // namespace

TEST(ApeChecksums, MatchTheirStandardVectors) {
    APE::MD5 md5;
    uint8_t d[16];
    // No update came before this call, so it yields the digest of empty input.
    md5.final(d);
    EXPECT_EQ(md5Hex(d), "d41d8cd98f00b204e9800998ecf8427e");
    const std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    // The object has been finalised, so it must be reset before it hashes a second message.
    md5.reset();
    for (char c : text) md5.update(&c, 1);  // byte by byte across block boundaries
    md5.final(d);
    EXPECT_EQ(md5Hex(d), "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(APE::crc32(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
    // The two bytes are the 16-bit sample -7. Their CRC shifted right by one is 0x54D2D3C3, which
    // in little-endian order is c3 d3 d2 54, the start of the mono frames in the next test.
    const uint8_t minus7[2] = {0xF9, 0xFF};
    EXPECT_EQ(APE::crc32(minus7, 2), 0xA9A5A786u);
}

// Samples are little-endian and interleaved: 7B 00 is 123 and 38 FE is -456. With a single block,
// levels 1000 and 2000 are expected to give the same frame bytes, so the level shows only outside
// the part compared here.
TEST(ApeVectors, SingleBlockFramesMatchTheDocument) {
    struct Row {
        const char *name;
        int channels, level;
        Bytes pcm;
        const char *frames;
    } rows[] = {
        {"mono -7, level 1000", 1, 1000, {0xF9, 0xFF}, "c3 d3 d2 54 00 18 02 00 00 00 00 00"},
        {"mono -7, level 2000", 1, 2000, {0xF9, 0xFF}, "c3 d3 d2 54 00 18 02 00 00 00 00 00"},
        {"stereo 123/-456, level 1000", 2, 1000, {0x7B, 0x00, 0x38, 0xFE}, "b0 4d 70 68 87 cc 99 00 00 00 00 00"},
        {"stereo 123/-456, level 2000", 2, 2000, {0x7B, 0x00, 0x38, 0xFE}, "b0 4d 70 68 87 cc 99 00 00 00 00 00"},
    };
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        apetest::EncodeOptions o;
        o.channels = r.channels;
        o.level = r.level;
        const std::string path = dir.file("v.ape");
        ASSERT_EQ(apetest::encodeFile(path, r.pcm, o), 0);
        EXPECT_EQ(frameData(apetest::readBytes(path)), hex(r.frames));
    }
}

// Three to eight channels, one block of 16 bits at 48 kHz, level 2000: at t = 0 every predictor
// passes its input, so the residuals are the slot values (pairs X, Y; the rest plain).
TEST(ApeVectors, MultichannelSingleBlockFramesMatchTheDocument) {
    struct Row {
        std::vector<int16_t> block;
        const char *frames;
    } rows[] = {
        {{123, -456, 7}, "79 a2 d1 0a 5b ab 24 00 00 00 7c e2 00 00 00 00"},
        {{123, -456, 1000, -1000}, "59 64 54 56 13 ae 31 00 1d 21 5b b6 00 00 00 00"},
        {{123, -456, 7, -8}, "e9 c2 c2 73 13 ae 31 00 00 64 d6 b5 00 00 00 00"},
        {{123, -456, 7, -8, 300}, "38 bf 99 10 5b ab 24 00 5d a5 7d e2 00 00 00 00"},
        {{123, -456, 7, -8, 300, 301}, "3c 3e 3b 47 13 ae 31 00 39 01 c4 bc 00 00 59 b5 00 00 00 00"},
        {{123, -456, 7, -8, 300, 301, -5, 9}, "07 54 be 4f 13 ae 31 00 39 01 c4 bc ac c1 58 b5 00 00 00 00"},
    };
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.block.size()) + " channels");
        Bytes pcm;
        for (int16_t v : r.block) {
            pcm.push_back(uint8_t(v));
            // The sample goes through uint16_t so that the shift works on its bit pattern: -456 is
            // 0xFE38, stored as 38 then FE.
            pcm.push_back(uint8_t(uint16_t(v) >> 8));
        }
        // The level is not set, so these vectors depend on the default in EncodeOptions.
        apetest::EncodeOptions o;
        o.channels = int(r.block.size());
        o.rate = 48000;
        const std::string path = dir.file("m.ape");
        ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
        const Bytes f = apetest::readBytes(path);
        EXPECT_EQ(frameData(f), hex(r.frames));
        EXPECT_EQ(apetest::le32(f, 68) >> 16, r.block.size());  // the header's channel count
    }
}

// The 1000-block 3- and 6-channel files of the format document, byte for byte (full seek table,
// create-on-decode, unknown length, level 2000, 16 bits, 48 kHz).
TEST(ApeVectors, MultichannelWholeFilesAreTheDocumentsFiles) {
    struct Row {
        int channels;
        // The two sizes are tied together: 76 + 233020 bytes of seek table + 4156 bytes of frames
        // = 237252.
        size_t size, frameBytes;
        const char *fileMd5, *descriptorMd5;
    } rows[] = {
        {3, 237252, 4156, "28036d54b9dac299efc5412902a2d09c", "c42a0cc7e9fe5dc03ed6a643608b59e4"},
        {6, 240936, 7840, "ae0a9b280e1580e6d397a8ac28ffa3d8", "33c7ddafade7906e3c04cee0f1e4acb0"},
    };
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.channels) + " channels");
        Bytes pcm;
        for (int t = 0; t < 1000; ++t) {
            // The formulas are part of the vectors, since changing any constant changes the
            // digests. All six values fit 16 bits: c0 stays within ±2000 and c1 within ±1500, so
            // c0 - c1 stays within ±3500. The 3-channel file uses the first three.
            const int c0 = (7 * t * t + 13 * t) % 4001 - 2000, c1 = (3 * t * t + 5 * t) % 3001 - 1500;
            const int c2 = (11 * t) % 257 - 128, c3 = t % 64 - 32;
            const int c[6] = {c0, c1, c2, c3, c0 - c1, 100 - c2};
            for (int k = 0; k < r.channels; ++k) {
                pcm.push_back(uint8_t(c[k]));
                pcm.push_back(uint8_t(uint16_t(c[k]) >> 8));
            }
        }
        apetest::EncodeOptions o;
        o.channels = r.channels;
        o.rate = 48000;
        o.flags = APE::APE_OPTION_KEEP_FULL_SEEK_TABLE;
        const std::string path = dir.file("w.ape");
        ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
        const Bytes f = apetest::readBytes(path);
        // Stops the test on a wrong size, before the fixed offsets below are read.
        ASSERT_EQ(f.size(), r.size);
        EXPECT_EQ(apetest::le32(f, 24), r.frameBytes);
        // The descriptor holds its own MD5 at bytes 36 to 51; the digest computed below covers the
        // whole file, including those bytes.
        EXPECT_EQ(md5Hex(&f[36]), r.descriptorMd5);
        APE::MD5 md5;
        md5.update(f.data(), f.size());
        uint8_t d[16];
        md5.final(d);
        EXPECT_EQ(md5Hex(d), r.fileMd5);
    }
}

TEST(ApeVectors, UncompactedMonoFileIsTheDocumentsFile) {
    zutest::TempDir dir;
    const std::string path = dir.file("mono.ape");
    apetest::EncodeOptions o;
    o.channels = 1;
    o.level = 2000;
    o.flags = APE::APE_OPTION_KEEP_FULL_SEEK_TABLE;
    ASSERT_EQ(apetest::encodeFile(path, Bytes{0xF9, 0xFF}, o), 0);
    const Bytes f = apetest::readBytes(path);
    ASSERT_EQ(f.size(), 233108u);
    // These 80 bytes are the descriptor, the header and the first seek entry, 0x38E88 = 233096,
    // where the only frame starts.
    const Bytes start = hex(
        "4d 41 43 20 96 0f 00 00 34 00 00 00 18 00 00 00"
        "3c 8e 03 00 00 00 00 00 0c 00 00 00 00 00 00 00"
        "00 00 00 00 10 8d b9 12 e1 1a 1f b7 9c b0 f1 ff"
        "26 b2 41 37 d0 07 20 00 00 20 01 00 01 00 00 00"
        "01 00 00 00 10 00 01 00 44 ac 00 00 88 8e 03 00");
    EXPECT_EQ(Bytes(f.begin(), f.begin() + long(start.size())), start);
    // An assertion that stops at the first nonzero byte, since a shifted table could otherwise
    // report over 200,000 failures.
    for (size_t i = start.size(); i < 0x38e88; ++i) ASSERT_EQ(f[i], 0) << "seek table byte " << i;
    EXPECT_EQ(Bytes(f.begin() + 0x38e88, f.end()), hex("c3 d3 d2 54 00 18 02 00 00 00 00 00"));
    EXPECT_EQ(md5Hex(&f[36]), "108db912e11a1fb79cb0f1ff26b24137");
}

// An unknown length compacted at Finish must give exactly the file of a known length, for any
// number of frames (one, several with a partial last one), with and without a stored header.
TEST(ApeVectors, CompactedUnknownLengthEqualsKnownLengthFile) {
    struct Row {
        const char *name;
        int channels, bits, level;
        size_t blocks;
        bool header;
    } rows[] = {
        {"1 block mono 16", 1, 16, 2000, 1, false},
        {"3 frames stereo 16", 2, 16, 1000, 2 * 73728 + 5, false},
        {"stored header, 24-bit", 2, 24, 3000, 73728 + 1, true},
        {"exact frame 8-bit", 1, 8, 2000, 73728, true},
    };
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, r.channels, r.bits, r.blocks, 7);
        const Bytes header = zutest::wavHeader(r.channels, r.bits, 44100, uint32_t(pcm.size()));
        apetest::EncodeOptions o;
        o.channels = r.channels;
        o.bits = r.bits;
        o.level = r.level;
        o.headerData = r.header ? &header : nullptr;
        ASSERT_EQ(apetest::encodeFile(dir.file("u.ape"), pcm, o), 0);
        // Only this option differs between the two runs, so any difference in the files comes from
        // how the length was handled.
        o.knownLength = true;
        ASSERT_EQ(apetest::encodeFile(dir.file("k.ape"), pcm, o), 0);
        const Bytes u = apetest::readBytes(dir.file("u.ape")), k = apetest::readBytes(dir.file("k.ape"));
        EXPECT_EQ(zutest::firstDifference(u, k), -1);
        const uint32_t frames = apetest::le32(k, 64);
        // Rounds up: 147461 blocks give 3 frames, while exactly 73728 give 1.
        EXPECT_EQ(frames, (r.blocks + 73727) / 73728);
        EXPECT_EQ(apetest::le32(k, 16), 4 * frames);
        EXPECT_EQ(apetest::le32(k, 76), 76 + 4 * frames + (r.header ? 44u : 0u));  // seek[0] = firstFrame
        // A full last frame counts as 73728 blocks, not 0; 147461 blocks leave 5.
        EXPECT_EQ(apetest::le32(k, 60), r.blocks - (frames - 1) * 73728);
        // Bit 0x20 of the header's flags is set exactly when no WAV header is stored.
        EXPECT_EQ(k[54] & 0x20, r.header ? 0 : 0x20);
    }
}

// The MD5 recomputed from its definition over the finished file's parts.
TEST(ApeVectors, Md5CoversHeaderDataFramesTerminatingHeaderAndSeekTable) {
    zutest::TempDir dir;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::sweep, 2, 16, 80000, 3);
    const Bytes header = zutest::wavHeader(2, 16, 44100, uint32_t(pcm.size()));
    // A 12-byte RIFF chunk whose size field, 4 in little-endian, counts only "abcd".
    const Bytes tail = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    for (bool compact : {true, false}) {
        SCOPED_TRACE(compact ? "compacted" : "full seek table");
        apetest::EncodeOptions o;
        o.headerData = &header;
        o.terminating = &tail;
        o.flags = compact ? 0 : APE::APE_OPTION_KEEP_FULL_SEEK_TABLE;
        ASSERT_EQ(apetest::encodeFile(dir.file("t.ape"), pcm, o), 0);
        const Bytes f = apetest::readBytes(dir.file("t.ape"));
        const size_t seekBytes = apetest::le32(f, 16), headerBytes = apetest::le32(f, 20);
        const size_t frameBytes = apetest::le32(f, 24), termBytes = apetest::le32(f, 32);
        ASSERT_EQ(headerBytes, header.size());
        ASSERT_EQ(termBytes, tail.size());
        ASSERT_EQ(f.size(), 76 + seekBytes + headerBytes + frameBytes + termBytes);
        // 80000 blocks make two frames, hence two 4-byte entries once compacted.
        EXPECT_EQ(seekBytes, compact ? 8u : 233020u);
        const size_t first = 76 + seekBytes + headerBytes;
        EXPECT_EQ(Bytes(f.begin() + long(first) - 44, f.begin() + long(first)), header);
        EXPECT_EQ(Bytes(f.end() - long(tail.size()), f.end()), tail);
        APE::MD5 md5;
        // MD5 depends on order: the data after the seek table comes first, in one contiguous
        // stretch, then the 24-byte header, then the seek table, although both precede that data
        // in the file. The descriptor is not hashed, as it contains the digest itself.
        md5.update(&f[76 + seekBytes], headerBytes + frameBytes + termBytes);
        md5.update(&f[52], 24);
        md5.update(&f[76], seekBytes);
        uint8_t d[16];
        md5.final(d);
        EXPECT_EQ(0, std::memcmp(d, &f[36], 16));
    }
}
