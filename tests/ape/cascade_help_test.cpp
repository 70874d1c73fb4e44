// A frame's channel pairs split over two threads (what the frame pool's idle workers do): whatever
// stretch of whichever filter the help comes at, and whether another thread runs the handed
// cascade or nobody takes it and the frame's own thread does, the frame's bytes are those of one
// thread alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "format/frame_codec.h"
#include "simd/kernel_set.h"
#include "test_signal.h"

namespace {

// Says "idle" from its check number idleFrom on; a posted cascade runs on a thread of its own
// (takes) or is left to join.
class ScriptedHelp final : public APE::CascadeHelp {
public:
    ScriptedHelp(int idleFrom, bool takes) : m_idleFrom(idleFrom), m_takes(takes) {}
    bool idle() const override { return m_checks++ >= m_idleFrom; }
    void post(Task &t) override {
        ++posts;
        if (m_takes) m_thread = std::thread([&t] { t.nn->compressFrom(t.filter, t.at, t.v, t.n); });
    }
    void join(Task &t) override {
        if (m_takes)
            m_thread.join();
        else
            t.nn->compressFrom(t.filter, t.at, t.v, t.n);
    }
    int posts = 0;

private:
    int m_idleFrom;
    bool m_takes;
    mutable int m_checks = 0;
    std::thread m_thread;
};

std::vector<uint8_t> encodeFrame(const APE::FrameFormat &f, const std::vector<uint8_t> &pcm, uint32_t blocks,
                                 APE::CascadeHelp *help) {
    APE::FrameEncoder enc(f, APE::selectKernels());
    enc.setHelp(help);
    APE::ByteBuffer S;
    enc.encode(pcm.data(), blocks, S);
    return std::vector<uint8_t>(S.data(), S.data() + S.size());
}

}  // namespace

TEST(ApeCascadeHelp, SplitPairsGiveTheBytesOfOneThread) {
    // Three stretches and a bit per filter: help at the first check, in the middle of the first
    // filter, at the start and in the middle of later ones, and never.
    constexpr uint32_t kBlocks = 3 * 16384 + 101;
    struct Case {
        int channels, bits, level;
    };
    for (const Case c : {Case{2, 16, 4000}, Case{2, 24, 5000}, Case{2, 16, 5000}, Case{6, 16, 4000}}) {
        APE::FrameFormat f;
        f.channels = c.channels;
        f.bitsPerSample = c.bits;
        f.level = c.level;
        const std::vector<uint8_t> pcm =
            zutest::makeSignal(zutest::Signal::mix, c.channels, c.bits, kBlocks, uint32_t(c.level + c.bits));
        const std::vector<uint8_t> alone = encodeFrame(f, pcm, kBlocks, nullptr);
        for (int idleFrom : {0, 2, 4, 6, 9, 1000})
            for (bool takes : {true, false}) {
                SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.bits) + " bits, level " +
                             std::to_string(c.level) + ", idle from check " + std::to_string(idleFrom) +
                             (takes ? ", taken" : ", left"));
                ScriptedHelp help(idleFrom, takes);
                EXPECT_EQ(encodeFrame(f, pcm, kBlocks, &help), alone);
                // Level 4000 has two filters (8 checks for the first pair), 5000 three (12).
                const int checks = c.level == 4000 ? 8 : 12;
                if (idleFrom < checks) {
                    EXPECT_GE(help.posts, 1);
                } else if (idleFrom >= 2 * checks) {
                    EXPECT_EQ(help.posts, 0);
                }
            }
    }
}
