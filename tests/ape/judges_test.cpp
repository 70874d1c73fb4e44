// Our files judged by a program we did not write (ffmpeg must decode them bit-exactly), and the
// whole files held to digests of a verified encoder, so that no optimisation changes a frame.
#include <gtest/gtest.h>

#include <map>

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
    bool isFloat = false;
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
// Every case, and 32-bit integer and float audio, which only our decoder reads.
std::vector<Case> goldenCases() {
    std::vector<Case> v = allCases();
    for (int level = 1000; level <= 5000; level += 1000)
        for (int channels = 1; channels <= 2; ++channels)
            for (bool isFloat : {false, true}) v.push_back({channels, 32, level, 9001, Signal::mix, isFloat});
    return v;
}

std::string caseName(const ::testing::TestParamInfo<Case> &i) {
    const Case &c = i.param;
    return std::string(c.channels == 1 ? "Mono" : "Stereo") + (c.isFloat ? "Float" : "") + std::to_string(c.bits) + "Bit_L" +
           std::to_string(c.level) + "_" + std::to_string(c.blocks) + "_" + zutest::signalName(c.signal);
}

const std::map<std::string, uint64_t> kGolden = {
    {"Mono8Bit_L1000_148690_mix", 0x800f3fb75aea765dull},
    {"Stereo8Bit_L1000_148690_mix", 0xd85660eb9ba04e2eull},
    {"Stereo16Bit_L1000_148690_mix", 0x19ef3cff8a3e9a64ull},
    {"Mono16Bit_L1000_148690_mix", 0x2baef285ef69dcaeull},
    {"Mono24Bit_L1000_148690_mix", 0x126739562180fdb1ull},
    {"Stereo24Bit_L1000_148690_mix", 0xeac54784313257c2ull},
    {"Mono8Bit_L2000_73729_mix", 0xee20cdeafe31457eull},
    {"Stereo8Bit_L2000_73729_mix", 0x72d63e16cecfaab6ull},
    {"Stereo16Bit_L2000_73729_mix", 0xb396d2c1c904c4a8ull},
    {"Mono16Bit_L2000_73729_mix", 0x1a435a7771ed974dull},
    {"Mono24Bit_L2000_73729_mix", 0xc9b8a603e7aefe5ull},
    {"Stereo24Bit_L2000_73729_mix", 0xad41957b039aeadcull},
    {"Mono8Bit_L3000_74505_mix", 0xea3503aaa2403d5full},
    {"Stereo8Bit_L3000_74505_mix", 0xace4ae7230fcc7ull},
    {"Stereo16Bit_L3000_74505_mix", 0x1ffe8424fd99322bull},
    {"Mono16Bit_L3000_74505_mix", 0xa7045b8da5a8d048ull},
    {"Mono24Bit_L3000_74505_mix", 0x98ac1d4d6c3de66bull},
    {"Stereo24Bit_L3000_74505_mix", 0x6f83d5569bf2d1fbull},
    {"Mono8Bit_L4000_30011_mix", 0x99bb44d4058e19eaull},
    {"Stereo8Bit_L4000_30011_mix", 0x9a7494463c0e9fa8ull},
    {"Stereo16Bit_L4000_30011_mix", 0x942fc28b12518864ull},
    {"Mono16Bit_L4000_30011_mix", 0x2e738b87c4df4541ull},
    {"Mono24Bit_L4000_30011_mix", 0x93243955b289b3dcull},
    {"Stereo24Bit_L4000_30011_mix", 0x3584bca6f125a7f5ull},
    {"Mono8Bit_L5000_12007_mix", 0x4eb2f3a4a9b0673bull},
    {"Stereo8Bit_L5000_12007_mix", 0x6627368ce925bce6ull},
    {"Stereo16Bit_L5000_12007_mix", 0x2bdc95ae6dd6ec12ull},
    {"Mono16Bit_L5000_12007_mix", 0xb4968075263360e7ull},
    {"Mono24Bit_L5000_12007_mix", 0x3d977920060252a7ull},
    {"Stereo24Bit_L5000_12007_mix", 0x1841c43c5e70f653ull},
    {"Stereo24Bit_L5000_9001_noise", 0x5353ab32966dbe93ull},
    {"Mono24Bit_L4000_9001_noise", 0x3ed5f320aa88db03ull},
    {"Stereo16Bit_L2000_73738_silence", 0x1780e4e4db982aabull},
    {"Stereo16Bit_L3000_5000_dcMax", 0xb5aeee1edffbdc96ull},
    {"Mono32Bit_L1000_9001_mix", 0x8f79d36ef4ae99a5ull},
    {"MonoFloat32Bit_L1000_9001_mix", 0x2ef0d5bd012c17d6ull},
    {"Stereo32Bit_L1000_9001_mix", 0x4aa2f90c45eaa057ull},
    {"StereoFloat32Bit_L1000_9001_mix", 0x6c77637984a1d303ull},
    {"Mono32Bit_L2000_9001_mix", 0x3253677dc6543ab0ull},
    {"MonoFloat32Bit_L2000_9001_mix", 0xd100a2c75394801cull},
    {"Stereo32Bit_L2000_9001_mix", 0xf9e9e8a740d72ee7ull},
    {"StereoFloat32Bit_L2000_9001_mix", 0xea2ce9a2704c89bfull},
    {"Mono32Bit_L3000_9001_mix", 0xb67b6a841cc480e2ull},
    {"MonoFloat32Bit_L3000_9001_mix", 0xa8c522e0982dc39full},
    {"Stereo32Bit_L3000_9001_mix", 0x56805fd7f1647780ull},
    {"StereoFloat32Bit_L3000_9001_mix", 0x360483ea948eb4a5ull},
    {"Mono32Bit_L4000_9001_mix", 0x3cf4f21b521f24e4ull},
    {"MonoFloat32Bit_L4000_9001_mix", 0xf93ec5c1bd08c455ull},
    {"Stereo32Bit_L4000_9001_mix", 0xe745b5c23743a20dull},
    {"StereoFloat32Bit_L4000_9001_mix", 0x8a6a4beebf2c11d3ull},
    {"Mono32Bit_L5000_9001_mix", 0x247a23cc24ce1365ull},
    {"MonoFloat32Bit_L5000_9001_mix", 0x2abbc44664c38ddeull},
    {"Stereo32Bit_L5000_9001_mix", 0x8cffc5a963f77376ull},
    {"StereoFloat32Bit_L5000_9001_mix", 0x158643b0c142d913ull},
};

class ApeFfmpeg : public ::testing::TestWithParam<Case> {};
class ApeGolden : public ::testing::TestWithParam<Case> {};

}  // namespace

// ffmpeg 5.1 mis-decodes real 24-bit level-5000 files whatever the encoder does, so it judges
// everything else; 24-bit level 5000 is judged by the digests and our own decoder.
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

// The whole file (stored WAV header, known length) for every case, as FNV-1a 64 digests. The
// table was taken from an encoder whose files matched the reference encoder's byte for byte at
// every case here; a change to the frame code that alters one bit of any frame fails it.
TEST_P(ApeGolden, FilesAreByteIdenticalToTheVerifiedEncoder) {
    const Case c = GetParam();
    const Bytes pcm = zutest::makeSignal(c.signal, c.channels, c.bits, c.blocks, uint32_t(c.blocks), c.isFloat);
    const Bytes header = zutest::wavHeader(c.channels, c.bits, 44100, uint32_t(pcm.size()), c.isFloat);
    zutest::TempDir dir;
    apetest::EncodeOptions o;
    o.channels = c.channels;
    o.bits = c.bits;
    o.isFloat = c.isFloat;
    o.level = c.level;
    o.knownLength = true;
    o.headerData = &header;
    ASSERT_EQ(apetest::encodeFile(dir.file("ours.ape"), pcm, o), 0);
    const Bytes ours = apetest::readBytes(dir.file("ours.ape"));
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : ours) h = (h ^ b) * 0x100000001b3ull;
    const std::string name = caseName(::testing::TestParamInfo<Case>(c, 0));
    const auto it = kGolden.find(name);
    ASSERT_NE(it, kGolden.end()) << "no digest for " << name << " (" << std::hex << h << ")";
    EXPECT_EQ(h, it->second) << describe(c) << ": " << ours.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, ApeFfmpeg, ::testing::ValuesIn(ffmpegCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Cases, ApeGolden, ::testing::ValuesIn(goldenCases()), caseName);
