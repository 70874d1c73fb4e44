// Our files judged by programs we did not write: ffmpeg must decode them bit-exactly, and the
// reference encoder (jmac) must produce the same audio frames for the same WAV and level.
#include <gtest/gtest.h>

#include "ape_test_util.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;
using zutest::Signal;

namespace {

constexpr size_t kFrame = 73728;

struct Case {
    int channels, bits, level;
    size_t blocks;
    Signal signal;
};

std::string describe(const Case &c) {
    return std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "-bit level " + std::to_string(c.level) +
           ", " + std::to_string(c.blocks) + " blocks of " + zutest::signalName(c.signal) + " (seed = blocks)";
}

// Level 4000/5000 frames are 4x/16x longer; a partial frame there keeps the runs short, the
// frame cutting itself is the same at every level and is covered at 1000-3000.
size_t blocksFor(int level) {
    switch (level) {
    case 1000: return 2 * kFrame + 1234;
    case 2000: return kFrame + 1;
    case 3000: return kFrame + 777;
    case 4000: return 30011;
    default: return 12007;
    }
}

std::vector<Case> allCases() {
    std::vector<Case> v;
    const int layouts[][2] = {{1, 8}, {2, 8}, {2, 16}, {1, 16}, {1, 24}, {2, 24}};
    for (int level = 1000; level <= 5000; level += 1000)
        for (auto &l : layouts) v.push_back({l[0], l[1], level, blocksFor(level), Signal::mix});
    // Loud content where int32 stage-2 sums overflow at 24 bits, and 16-bit special codes.
    v.push_back({2, 24, 5000, 9001, Signal::noise});
    v.push_back({1, 24, 4000, 9001, Signal::noise});
    v.push_back({2, 16, 2000, kFrame + 10, Signal::silence});
    v.push_back({2, 16, 3000, 5000, Signal::dcMax});
    return v;
}

std::vector<Case> ffmpegCases() {
    std::vector<Case> v;
    for (const Case &c : allCases())
        if (!(c.bits == 24 && c.level == 5000)) v.push_back(c);  // ffmpeg is no judge there
    return v;
}
std::vector<Case> jmacCases() {
    std::vector<Case> v;
    for (const Case &c : allCases())
        if (!(c.channels == 1 && c.bits == 16)) v.push_back(c);  // jmac reads these unsigned
    return v;
}

std::string caseName(const ::testing::TestParamInfo<Case> &i) {
    const Case &c = i.param;
    return std::string(c.channels == 1 ? "Mono" : "Stereo") + std::to_string(c.bits) + "Bit_L" +
           std::to_string(c.level) + "_" + std::to_string(c.blocks) + "_" + zutest::signalName(c.signal);
}

class ApeFfmpeg : public ::testing::TestWithParam<Case> {};
class ApeJmac : public ::testing::TestWithParam<Case> {};

}  // namespace

// ffmpeg 5.1 mis-decodes real 24-bit level-5000 files whatever the encoder does, so it judges
// everything else; 24-bit level 5000 is judged by the jmac comparison and our own decoder.
TEST_P(ApeFfmpeg, DecodesOurFilesBitExact) {
    const Case c = GetParam();
    const Bytes pcm = zutest::makeSignal(c.signal, c.channels, c.bits, c.blocks, uint32_t(c.blocks));
    zutest::TempDir dir;
    apetest::EncodeOptions o;
    o.channels = c.channels;
    o.bits = c.bits;
    o.level = c.level;
    o.chunk = 4099;  // odd chunks: samples and blocks split between calls
    ASSERT_EQ(apetest::encodeFile(dir.file("a.ape"), pcm, o), 0) << describe(c);
    const Bytes back = apetest::ffmpegDecode(dir.file("a.ape"), c.bits);
    ASSERT_EQ(back.size(), pcm.size()) << describe(c);
    EXPECT_EQ(zutest::firstDifference(back, pcm), -1) << describe(c);
}

// jmac reads 16-bit mono samples unsigned, so there its frames deviate by design; every other
// layout must give byte-identical files (stored WAV header, known length).
TEST_P(ApeJmac, ReferenceEncoderWritesTheSameFile) {
    const Case c = GetParam();
    const Bytes pcm = zutest::makeSignal(c.signal, c.channels, c.bits, c.blocks, uint32_t(c.blocks));
    const Bytes header = zutest::wavHeader(c.channels, c.bits, 44100, uint32_t(pcm.size()));
    zutest::TempDir dir;
    Bytes wav = header;
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    apetest::writeBytes(dir.file("in.wav"), wav);
    ASSERT_TRUE(apetest::jmacEncode(dir.file("in.wav"), dir.file("ref.ape"), c.level));
    apetest::EncodeOptions o;
    o.channels = c.channels;
    o.bits = c.bits;
    o.level = c.level;
    o.knownLength = true;
    o.headerData = &header;
    ASSERT_EQ(apetest::encodeFile(dir.file("ours.ape"), pcm, o), 0);
    const Bytes ref = apetest::readBytes(dir.file("ref.ape")), ours = apetest::readBytes(dir.file("ours.ape"));
    EXPECT_EQ(zutest::firstDifference(ours, ref), -1) << describe(c) << ": ours " << ours.size() << " bytes, jmac "
                                                      << ref.size();
}

INSTANTIATE_TEST_SUITE_P(Cases, ApeFfmpeg, ::testing::ValuesIn(ffmpegCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Cases, ApeJmac, ::testing::ValuesIn(jmacCases()), caseName);
