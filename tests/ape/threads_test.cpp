// Frame-parallel encoding: whatever the thread count and the split of AddData, the file is the
// one a single thread writes, for every level, bit depth and channel layout; the calling
// contract (which call reports what) does not change with threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ape_test_util.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;

namespace {

constexpr size_t kFrame = 73728;

struct Layout {
    int channels, bits;
    bool isFloat;
};

std::string describe(const Layout &l, int level, size_t blocks) {
    return std::to_string(l.channels) + "ch " + std::to_string(l.bits) + (l.isFloat ? "-bit float" : "-bit") +
           " level " + std::to_string(level) + ", " + std::to_string(blocks) + " blocks";
}

// Thread counts and piece sizes (bytes) tried against one thread with the input in one piece:
// pieces that cut samples and blocks, and pieces just over a frame.
struct Variant {
    int threads;
    size_t piece;  // 0: one frame's bytes + 3
};
const Variant kVariants[] = {{2, 4093}, {3, 1}, {8, 0}};

void expectSameFileAtEveryThreadCount(const Layout &l, int level, size_t blocks) {
    SCOPED_TRACE(describe(l, level, blocks));
    zutest::TempDir dir;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, l.channels, l.bits, blocks, uint32_t(blocks), l.isFloat);
    apetest::EncodeOptions o;
    o.channels = l.channels;
    o.bits = l.bits;
    o.isFloat = l.isFloat;
    o.level = level;
    ASSERT_EQ(apetest::encodeFile(dir.file("one.ape"), pcm, o), 0);
    const Bytes one = apetest::readBytes(dir.file("one.ape"));
    const size_t frameBytes = (level == 5000 ? 16 : level == 4000 ? 4 : 1) * kFrame * pcm.size() / blocks;
    for (const Variant &v : kVariants) {
        o.threads = v.threads;
        // One-byte pieces only where they stay cheap.
        o.chunk = v.piece == 0 ? frameBytes + 3 : (v.piece == 1 && pcm.size() > 1000000 ? 65537 : v.piece);
        SCOPED_TRACE(std::to_string(v.threads) + " threads, pieces of " + std::to_string(o.chunk));
        ASSERT_EQ(apetest::encodeFile(dir.file("many.ape"), pcm, o), 0);
        EXPECT_EQ(zutest::firstDifference(apetest::readBytes(dir.file("many.ape")), one), -1);
    }
}

const Layout kLayouts[] = {{1, 8, false},  {2, 8, false},  {1, 16, false}, {2, 16, false},
                           {1, 24, false}, {2, 24, false}, {1, 32, false}, {2, 32, false},
                           {2, 32, true},  {6, 16, false}, {3, 24, false}, {4, 32, true}};

}  // namespace

// Levels 1000-3000: every layout over a frame and a partial one; and frames enough that every
// job is used again (a worker count + 2 jobs).
TEST(ApeThreads, SameFileAsOneThreadAtLevels1000To3000) {
    for (int level = 1000; level <= 3000; level += 1000)
        for (const Layout &l : kLayouts) expectSameFileAtEveryThreadCount(l, level, kFrame + 777);
    expectSameFileAtEveryThreadCount({2, 16, false}, 1000, 9 * kFrame + 5);
}

// Levels 4000 and 5000 (frames of 4 and 16 times as many blocks): 16-bit stereo over more than
// one frame at 4000 (level 5000 cuts frames the same way, at a cost the suites need not pay),
// every layout in one partial frame (the last frame goes to a worker too).
TEST(ApeThreads, SameFileAsOneThreadAtLevels4000And5000) {
    expectSameFileAtEveryThreadCount({2, 16, false}, 4000, 4 * kFrame + 3001);
    for (int level : {4000, 5000})
        for (const Layout &l : kLayouts) expectSameFileAtEveryThreadCount(l, level, 6007);
}

// With workers the seek table is compacted while the last frames are encoded, and those are
// written straight to their final place: the same file as one thread's with a stored WAV header
// and terminating data (which move with the frames), whether no frame, one or many were written
// before Finish; and where the table stays as it is (known length, full table kept).
TEST(ApeThreads, SameFileAsOneThreadWithStoredHeaderAndTerminatingData) {
    zutest::TempDir dir;
    const Bytes tail = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'z', 'u', 'z', 'u'};
    const struct {
        const char *name;
        size_t blocks;
        bool knownLength;
        int flags;
    } rows[] = {
        {"one partial frame", 5000, false, 0},
        {"just over a frame", kFrame + 1, false, 0},
        {"more frames than jobs", 11 * kFrame + 4321, false, 0},
        {"known length", 3 * kFrame + 17, true, 0},
        {"full seek table kept", 3 * kFrame + 17, false, APE::APE_OPTION_KEEP_FULL_SEEK_TABLE},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, 2, 16, r.blocks, uint32_t(r.blocks));
        const Bytes header = zutest::wavHeader(2, 16, 44100, uint32_t(pcm.size()));
        apetest::EncodeOptions o;
        o.level = 1000;
        o.headerData = &header;
        o.terminating = &tail;
        o.knownLength = r.knownLength;
        o.flags = r.flags;
        o.chunk = 4096;
        ASSERT_EQ(apetest::encodeFile(dir.file("one.ape"), pcm, o), 0);
        const Bytes one = apetest::readBytes(dir.file("one.ape"));
        for (int threads : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            o.threads = threads;
            ASSERT_EQ(apetest::encodeFile(dir.file("many.ape"), pcm, o), 0);
            EXPECT_EQ(zutest::firstDifference(apetest::readBytes(dir.file("many.ape")), one), -1);
        }
    }
}

TEST(ApeThreads, ThreadCountIsSetBeforeStartOnly) {
    zutest::TempDir dir;
    std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
    EXPECT_EQ(e->SetNumberOfThreads(0), APE::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e->SetNumberOfThreads(APE::IAPECompress::kMaxThreads + 1), APE::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e->SetNumberOfThreads(APE::IAPECompress::kMaxThreads), 0);
    EXPECT_EQ(e->SetNumberOfThreads(4), 0);
    APE::WAVEFORMATEX w;
    APE::FillWaveFormatEx(&w, 1, 44100, 16, 2);
    ASSERT_EQ(e->Start(apetest::widen(dir.file("t.ape")).c_str(), &w, false), 0);
    EXPECT_EQ(e->SetNumberOfThreads(1), APE::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e->GetFileBlocks(), 0);
    const Bytes pcm = zutest::makeSignal(zutest::Signal::noise, 2, 16, kFrame + 5, 3);
    ASSERT_EQ(e->AddData(pcm.data(), int64_t(pcm.size())), 0);
    ASSERT_EQ(e->Finish(nullptr, 0, 0), 0);
    EXPECT_EQ(e->GetFileBlocks(), int64_t(kFrame + 5));
}

// Refusals that do not depend on timing come from the same call, with the same code, at any
// thread count; so does the end of a file that was simply dropped (destructor without Finish).
TEST(ApeThreads, RefusalsComeFromTheSameCallsAsWithOneThread) {
    zutest::TempDir dir;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::sweep, 2, 16, 3 * kFrame, 5);
    std::vector<int> want;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
        ASSERT_EQ(e->SetNumberOfThreads(threads), 0);
        APE::WAVEFORMATEX w;
        APE::FillWaveFormatEx(&w, 1, 44100, 16, 2);
        const int64_t known = int64_t(2 * kFrame * 4 + 10);
        ASSERT_EQ(e->Start(apetest::widen(dir.file("k.ape")).c_str(), &w, false, known, 1000), 0);
        std::vector<int> got;
        got.push_back(e->AddData(pcm.data(), int64_t(kFrame * 4 + 2)));
        got.push_back(e->AddData(nullptr, 8));
        got.push_back(e->AddData(pcm.data() + kFrame * 4 + 2, -1));
        got.push_back(e->AddData(pcm.data() + kFrame * 4 + 2, int64_t(kFrame * 4 + 20)));  // past the size
        got.push_back(e->AddData(pcm.data() + kFrame * 4 + 2, int64_t(kFrame * 4 + 8)));
        got.push_back(e->Finish(nullptr, 0, 0));
        got.push_back(e->AddData(pcm.data(), 4));
        got.push_back(e->Finish(nullptr, 0, 0));
        if (want.empty())
            want = got;
        else
            EXPECT_EQ(got, want);
        EXPECT_EQ(e->GetFileBlocks(), int64_t(2 * kFrame + 2));
    }
    EXPECT_EQ(want, (std::vector<int>{0, APE::ERROR_INVALID_PARAMETER, APE::ERROR_INVALID_PARAMETER,
                                      APE::ERROR_TOO_MUCH_DATA, 0, 0, APE::ERROR_ALREADY_FINISHED,
                                      APE::ERROR_ALREADY_FINISHED}));
    // Dropped while frames are in flight: the workers are stopped, nothing is left running.
    std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
    ASSERT_EQ(e->SetNumberOfThreads(4), 0);
    APE::WAVEFORMATEX w;
    APE::FillWaveFormatEx(&w, 1, 44100, 16, 2);
    ASSERT_EQ(e->Start(apetest::widen(dir.file("d.ape")).c_str(), &w, false), 0);
    ASSERT_EQ(e->AddData(pcm.data(), int64_t(pcm.size())), 0);
    e.reset();
}

// The order of the committed frames: 24-bit stereo at level 1000 in more frames than there are
// jobs (so every job is used again, with frames of different sizes done out of turn), handed
// over in small pieces that cut samples and blocks, on four workers with the frames committed
// beside them. The file is the single thread's byte for byte, and its frame CRCs and MD5 hold
// for our decoder and for the official tool's full verify (when it is there).
namespace {

class ApeThreadOrder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new zutest::TempDir;
        const size_t blocks = 13 * kFrame + 4321;
        // Noise in some frames, a sweep in others: frames of different sizes and encode times.
        pcm_ = new Bytes(zutest::makeSignal(zutest::Signal::mix, 2, 24, blocks, 17));
        const Bytes noise = zutest::makeSignal(zutest::Signal::noise, 2, 24, kFrame, 5);
        for (size_t f = 1; f < 13; f += 3) std::copy(noise.begin(), noise.end(), pcm_->begin() + f * kFrame * 6);
        apetest::EncodeOptions o;
        o.bits = 24;
        o.rate = 48000;
        o.level = 1000;
        one_ = apetest::encodeFile(dir_->file("one.ape"), *pcm_, o);
        o.threads = 4;
        o.chunk = 997;
        four_ = apetest::encodeFile(dir_->file("four.ape"), *pcm_, o);
    }
    static void TearDownTestSuite() {
        delete pcm_;
        delete dir_;
    }
    static zutest::TempDir *dir_;
    static Bytes *pcm_;
    static int one_, four_;
};
zutest::TempDir *ApeThreadOrder::dir_ = nullptr;
Bytes *ApeThreadOrder::pcm_ = nullptr;
int ApeThreadOrder::one_ = -1;
int ApeThreadOrder::four_ = -1;

}  // namespace

TEST_F(ApeThreadOrder, FourThreadsInSmallPiecesWriteTheSingleThreadsFile) {
    ASSERT_EQ(one_, 0);
    ASSERT_EQ(four_, 0);
    EXPECT_EQ(zutest::firstDifference(apetest::readBytes(dir_->file("four.ape")), apetest::readBytes(dir_->file("one.ape"))),
              -1);
    EXPECT_TRUE(apetest::decodeWithCodec(dir_->file("four.ape")) == *pcm_);
}

TEST_F(ApeThreadOrder, OfficialFullVerifyAcceptsTheFourThreadFile) {
    ASSERT_EQ(four_, 0);
    const std::string mac = zutest::officialTool("mac");
    if (mac.empty()) GTEST_SKIP() << "the official tool (mac) is not there; set ZU_APE_SDK";
    int status = -1;
    apetest::runCapture(apetest::shellQuote(mac) + " " + apetest::shellQuote(dir_->file("four.ape")) + " -V 2>&1", &status);
    EXPECT_EQ(status, 0) << "the official full verify refused the file";
}

// AddData24: 24-bit words in host order (their top byte not read) give the file that AddData of
// their three low bytes gives, at every thread count and split of the calls; also when an
// AddData of bytes cut a sample before (a word then ends one frame's job and starts the next).
// The checks and results are AddData's, three bytes counted per sample.
namespace {

// The words of the stored bytes pcm[from, from + 3 * n), a different top byte in each.
std::vector<uint32_t> words24(const Bytes &pcm, size_t from, size_t n) {
    std::vector<uint32_t> w(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *b = &pcm[from + 3 * i];
        w[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(i * 37 + 0x5A) << 24;
    }
    return w;
}

}  // namespace

TEST(ApeWords24, SameFileAsTheirPackedBytesAtEveryThreadCountAndSplit) {
    const struct Row {
        int channels, threads;
        size_t piece;      // samples per AddData24
        size_t cutBytes;   // bytes handed to AddData first (not whole samples when not a multiple of 3)
    } rows[] = {{2, 1, 1000, 0}, {2, 1, 5, 4}, {2, 4, 7, 4}, {2, 4, 4093, 0}, {1, 2, 1, 0},
                {3, 8, 3 * kFrame + 1, 5}, {2, 4, 2 * kFrame + 17, 2}};
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.channels) + " channels, " + std::to_string(r.threads) + " threads, pieces of " +
                     std::to_string(r.piece) + " samples after " + std::to_string(r.cutBytes) + " bytes");
        const size_t blocks = 2 * kFrame + 1234;
        const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, r.channels, 24, blocks, 23);
        apetest::EncodeOptions o;
        o.channels = r.channels;
        o.bits = 24;
        o.level = 1000;
        ASSERT_EQ(apetest::encodeFile(dir.file("bytes.ape"), pcm, o), 0);
        const size_t samples = (pcm.size() - r.cutBytes) / 3;
        const std::vector<uint32_t> w = words24(pcm, r.cutBytes, samples);
        const size_t tail = r.cutBytes + 3 * samples;

        std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
        ASSERT_EQ(e->SetNumberOfThreads(r.threads), 0);
        APE::WAVEFORMATEX wfe;
        APE::FillWaveFormatEx(&wfe, 1, 44100, 24, r.channels);
        ASSERT_EQ(e->Start(apetest::widen(dir.file("words.ape")).c_str(), &wfe, false, -1, 1000), 0);
        ASSERT_EQ(e->AddData(pcm.data(), int64_t(r.cutBytes)), 0);
        for (size_t at = 0; at < samples; at += r.piece)
            ASSERT_EQ(e->AddData24(w.data() + at, int64_t(std::min(r.piece, samples - at))), 0);
        ASSERT_EQ(e->AddData(pcm.data() + tail, int64_t(pcm.size() - tail)), 0);
        ASSERT_EQ(e->Finish(nullptr, 0, 0), 0);
        EXPECT_EQ(e->GetFileBlocks(), int64_t(blocks));
        EXPECT_EQ(zutest::firstDifference(apetest::readBytes(dir.file("words.ape")),
                                          apetest::readBytes(dir.file("bytes.ape"))),
                  -1);
    }
}

TEST(ApeWords24, RefusalsAreThoseOfAddData) {
    zutest::TempDir dir;
    const uint32_t w[16] = {};
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
        ASSERT_EQ(e->SetNumberOfThreads(threads), 0);
        EXPECT_EQ(e->AddData24(w, 1), APE::ERROR_NOT_STARTED);
        EXPECT_EQ(e->AddData24(w, -1), APE::ERROR_NOT_STARTED);
        APE::WAVEFORMATEX wfe;
        APE::FillWaveFormatEx(&wfe, 1, 44100, 24, 1);
        // A known length of ten samples: the eleventh is too much, counted as three bytes each.
        ASSERT_EQ(e->Start(apetest::widen(dir.file("k.ape")).c_str(), &wfe, false, 30, 1000), 0);
        EXPECT_EQ(e->AddData24(w, -1), APE::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(e->AddData24(w, INT64_MAX / 3), APE::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(e->AddData24(nullptr, 2), APE::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(e->AddData24(nullptr, 0), 0);
        EXPECT_EQ(e->AddData24(w, 11), APE::ERROR_TOO_MUCH_DATA);
        EXPECT_EQ(e->AddData24(w, 4), 0);
        EXPECT_EQ(e->AddData(reinterpret_cast<const unsigned char *>(w), 7), 0);
        EXPECT_EQ(e->AddData24(w, 4), APE::ERROR_TOO_MUCH_DATA);  // 30 - 19 bytes left: not twelve
        EXPECT_EQ(e->AddData24(w, 2), 0);
        EXPECT_EQ(e->AddData(reinterpret_cast<const unsigned char *>(w), 5), 0);
        EXPECT_EQ(e->Finish(nullptr, 0, 0), 0);
        EXPECT_EQ(e->GetFileBlocks(), 10);
        EXPECT_EQ(e->AddData24(w, 1), APE::ERROR_ALREADY_FINISHED);
    }
    // Another format than 24-bit integer.
    for (const auto &f : {std::make_pair(16, false), std::make_pair(32, false), std::make_pair(32, true)}) {
        SCOPED_TRACE(std::to_string(f.first) + (f.second ? "-bit float" : "-bit"));
        std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
        APE::WAVEFORMATEX wfe;
        APE::FillWaveFormatEx(&wfe, f.second ? 3 : 1, 44100, f.first, 2);
        ASSERT_EQ(e->Start(apetest::widen(dir.file("o.ape")).c_str(), &wfe, f.second), 0);
        EXPECT_EQ(e->AddData24(w, 2), APE::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(e->AddData(reinterpret_cast<const unsigned char *>(w), 8), 0);  // nothing sticky
        EXPECT_EQ(e->Finish(nullptr, 0, 0), 0);
    }
}
