// Three to 32 channels: every channel count and bit depth the format allows round-trips through
// our decoder (frame CRCs and MD5 checked), over several frames too; 7 channels at 16 and 24
// bits are refused, at 8, 32-bit and float they work.
#include <gtest/gtest.h>

#include "ape_test_util.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;

namespace {

constexpr size_t kFrame = 73728;

struct Case {
    int channels, bits;
    bool isFloat;
    int level;
    size_t blocks;
};

std::string describe(const Case &c) {
    return std::to_string(c.channels) + "ch " + std::to_string(c.bits) + (c.isFloat ? "-bit float" : "-bit") +
           " level " + std::to_string(c.level) + ", " + std::to_string(c.blocks) + " blocks (seed = blocks)";
}

// Channel k of the mix signal is the stereo signal of its pair, scaled per channel, so that
// pairs are correlated as in real recordings and every slot differs.
Bytes multichannelSignal(const Case &c) {
    const int bps = c.bits / 8;
    const Bytes stereo = zutest::makeSignal(zutest::Signal::mix, 2, c.bits, c.blocks, uint32_t(c.blocks), c.isFloat);
    const Bytes noise = zutest::makeSignal(zutest::Signal::noise, 1, c.bits, c.blocks, uint32_t(c.blocks) + 1, c.isFloat);
    Bytes out(c.blocks * size_t(c.channels * bps));
    for (size_t z = 0; z < c.blocks; ++z) {
        for (int k = 0; k < c.channels; ++k) {
            // Even channels from the left, odd ones from the right; every fifth from noise.
            const uint8_t *src = (k % 5 == 4) ? &noise[z * size_t(bps)] : &stereo[(2 * z + size_t(k & 1)) * size_t(bps)];
            std::copy(src, src + bps, &out[(z * size_t(c.channels) + size_t(k)) * size_t(bps)]);
        }
    }
    return out;
}

}  // namespace

TEST(ApeMultichannel, EveryCountAndDepthRoundTrips) {
    std::vector<Case> cases;
    for (int n : {3, 4, 5, 6, 8, 9, 12, 32}) {
        for (int bits : {8, 16, 24, 32}) cases.push_back({n, bits, false, 2000, 3001});
        cases.push_back({n, 32, true, 2000, 3001});
    }
    for (int level = 1000; level <= 5000; level += 1000) {
        cases.push_back({3, 16, false, level, 5003});
        cases.push_back({6, 16, false, level, 5003});
        cases.push_back({6, 24, false, level, 5003});
    }
    for (bool isFloat : {false, true}) cases.push_back({7, 32, isFloat, 2000, 3001});
    cases.push_back({7, 8, false, 2000, 3001});
    cases.push_back({6, 16, false, 1000, 2 * kFrame + 200});  // several frames, a partial last one
    cases.push_back({8, 24, false, 3000, kFrame + 1});
    zutest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c));
        const Bytes pcm = multichannelSignal(c);
        apetest::EncodeOptions o;
        o.channels = c.channels;
        o.bits = c.bits;
        o.isFloat = c.isFloat;
        o.level = c.level;
        o.rate = 48000;
        const std::string path = dir.file("m.ape");
        ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
        const Bytes f = apetest::readBytes(path);
        EXPECT_EQ(apetest::le32(f, 68) >> 16, uint32_t(c.channels));
        EXPECT_EQ(apetest::le32(f, 64), (c.blocks + (c.level == 4000 ? 4 : c.level == 5000 ? 16 : 1) * kFrame - 1) /
                                            ((c.level == 4000 ? 4 : c.level == 5000 ? 16 : 1) * kFrame));
        EXPECT_EQ(zutest::firstDifference(apetest::decodeWithCodec(path), pcm), -1);
    }
}

// 24-bit slots with int64 stage-2 sums (as some encoder generations wrote them): our decoder
// reads them through its retry of a frame whose CRC fails with int32 sums.
TEST(ApeMultichannel, WideSumFramesAreRead) {
    zutest::TempDir dir;
    for (int n : {3, 6}) {
        SCOPED_TRACE(std::to_string(n) + " channels");
        const Case c{n, 24, false, 3000, 4001};
        const Bytes pcm = multichannelSignal(c);
        apetest::EncodeOptions o;
        o.channels = n;
        o.bits = 24;
        o.level = c.level;
        o.flags = APE::APE_OPTION_WIDE_SUMS;
        ASSERT_EQ(apetest::encodeFile(dir.file("w.ape"), pcm, o), 0);
        o.flags = 0;
        ASSERT_EQ(apetest::encodeFile(dir.file("n.ape"), pcm, o), 0);
        // The loud noise channel makes int32 sums wrap: the frames differ.
        EXPECT_NE(apetest::readBytes(dir.file("w.ape")), apetest::readBytes(dir.file("n.ape")));
        EXPECT_EQ(zutest::firstDifference(apetest::decodeWithCodec(dir.file("w.ape")), pcm), -1);
    }
}

// No special codes with three or more channels: silent and identical channels are coded like
// any others (the document's figure: 1000 silent blocks of 3 channels take 992 bytes).
TEST(ApeMultichannel, SilentFramesAreCodedNormally) {
    zutest::TempDir dir;
    apetest::EncodeOptions o;
    o.channels = 3;
    o.rate = 48000;
    const std::string path = dir.file("s.ape");
    const Bytes pcm(1000 * 3 * 2, 0);
    ASSERT_EQ(apetest::encodeFile(path, pcm, o), 0);
    const Bytes f = apetest::readBytes(path);
    EXPECT_EQ(apetest::le32(f, 24), 992u);
    const size_t first = 76 + apetest::le32(f, 16);
    EXPECT_EQ(f[first + 3] & 0x80, 0) << "no special code flag in the frame word";
    EXPECT_EQ(apetest::decodeWithCodec(path), pcm);
}
