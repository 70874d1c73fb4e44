// A failure part-way through a file keeps every complete frame: a write that fails (a disk
// that holds only so many bytes) or the seek table's frame limit leaves a finished file whose
// header, seek table and MD5 describe exactly the frames before it (a file without any is
// removed); with worker threads the same call reports it and the file is the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ape_test_util.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;
using zutest::ScopedEnv;

namespace {

constexpr size_t kFrame = 73728;

struct Outcome {
    std::vector<int> results;  // of every AddData, then Finish
    int64_t fileBlocks = 0;
    Bytes file;
};

// Encodes pcm in pieces of `piece` bytes, going on after failures as a host would.
Outcome encode(const std::string &path, const Bytes &pcm, int channels, int bits, int level, int threads,
               size_t piece, int flags = 0) {
    Outcome r;
    std::unique_ptr<APE::IAPECompress> e(APE::CreateIAPECompress(nullptr));
    EXPECT_EQ(e->SetNumberOfThreads(threads), 0);
    APE::WAVEFORMATEX w;
    APE::FillWaveFormatEx(&w, 1, 44100, bits, channels);
    const int started = e->Start(apetest::widen(path).c_str(), &w, false, -1, level, nullptr, -1, flags);
    EXPECT_EQ(started, 0);
    if (started != 0) return r;
    for (size_t at = 0; at < pcm.size(); at += piece)
        r.results.push_back(e->AddData(pcm.data() + at, int64_t(std::min(piece, pcm.size() - at))));
    r.results.push_back(e->Finish(nullptr, 0, 0));
    r.fileBlocks = e->GetFileBlocks();
    e.reset();
    r.file = apetest::readBytes(path);
    return r;
}

// The file decodes, by our decoder (CRCs, MD5) and by ffmpeg, to the first fileBlocks blocks.
void expectPrefixOfInput(const std::string &path, const Bytes &pcm, size_t blockAlign, int64_t fileBlocks, int bits) {
    const Bytes want(pcm.begin(), pcm.begin() + long(size_t(fileBlocks) * blockAlign));
    EXPECT_EQ(zutest::firstDifference(apetest::decodeWithCodec(path), want), -1) << "our decoder";
    if (bits == 16) {
        EXPECT_EQ(zutest::firstDifference(apetest::ffmpegDecode(path, 16), want), -1) << "ffmpeg";
    }
}

size_t firstFailure(const std::vector<int> &results) {
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i] != 0) return i;
    return results.size();
}

// Encodes 16-bit stereo at level 1000 in 4096-byte pieces into path, onto the disk the test's
// write limit makes: some call reports the failed write, and so does every call after it (the
// index of the first is stored in *failed); the file holds exactly the given number of frames
// (none: it is removed), within the limit, and decodes to the input's start.
Outcome encodeOntoFullDisk(const std::string &path, const Bytes &pcm, int threads, int64_t frames, size_t limit,
                           size_t *failed) {
    const Outcome r = encode(path, pcm, 2, 16, 1000, threads, 4096);
    *failed = firstFailure(r.results);
    EXPECT_LT(*failed, r.results.size()) << "no call reported the failure";
    for (size_t i = *failed; i < r.results.size(); ++i) EXPECT_EQ(r.results[i], APE::ERROR_IO_WRITE) << i;
    EXPECT_EQ(r.fileBlocks, frames * int64_t(kFrame));
    if (frames == 0) {
        EXPECT_TRUE(r.file.empty()) << "a file without a frame is removed";
    } else if (r.file.size() >= 76u) {
        EXPECT_LE(r.file.size(), limit);
        EXPECT_EQ(apetest::le32(r.file, 64), uint32_t(frames));
        expectPrefixOfInput(path, pcm, 4, r.fileBlocks, 16);
    } else {
        ADD_FAILURE() << "the file holds " << r.file.size() << " bytes";
    }
    return r;
}

}  // namespace

// Disks that fill up inside the first frame, around the end of a frame, in a later frame and
// while Finish writes the last one. Noise keeps the frames near their PCM size.
TEST(ApeFailure, FailedWriteFinishesTheFileWithTheFramesBeforeIt) {
    zutest::TempDir dir;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::noise, 2, 16, 4 * kFrame + 999, 21);
    // Where the frames end without a limit: the limits are placed around them.
    const Outcome full = encode(dir.file("full.ape"), pcm, 2, 16, 1000, 1, 4096, APE::APE_OPTION_KEEP_FULL_SEEK_TABLE);
    ASSERT_EQ(full.results.back(), 0);
    const size_t firstFrame = 76 + apetest::le32(full.file, 16);
    std::vector<uint32_t> ends;  // file offset after each frame
    for (uint32_t i = 1; i < apetest::le32(full.file, 64); ++i) ends.push_back(apetest::le32(full.file, 76 + 4 * i));
    ends.push_back(uint32_t(firstFrame + apetest::le32(full.file, 24)));
    ASSERT_EQ(ends.size(), 5u);
    const struct {
        const char *name;
        size_t limit;
        int64_t frames;
    } rows[] = {
        {"inside the first frame", firstFrame + 1000, 0},
        {"just before the end of frame 2", ends[1] - 8, 1},
        {"just after the end of frame 2 (its closing word fits)", ends[1] + 8, 2},
        {"inside frame 4", ends[2] + 100000, 3},
        {"inside the last, partial frame (written by Finish)", ends[3] + 100, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", limit " + std::to_string(row.limit));
        ScopedEnv limit("ZU_APE_TEST_WRITE_LIMIT", std::to_string(row.limit));
        Bytes first;
        size_t firstFailed = 0;
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const std::string path = dir.file("cut" + std::to_string(threads) + ".ape");
            size_t failed = 0;
            const Outcome r = encodeOntoFullDisk(path, pcm, threads, row.frames, row.limit, &failed);
            if (threads == 1) {
                first = r.file;
                firstFailed = failed;
            } else {
                // The same file, and the failure reported by the same call.
                EXPECT_EQ(zutest::firstDifference(r.file, first), -1);
                EXPECT_EQ(failed, firstFailed);
            }
        }
    }
}

// Writes that fail although the room for the frames in flight was allocated (an I/O error, not
// a full disk), so that the workers go on: in a frame written while the caller still adds data,
// and in the last ones, which Finish writes after moving the frames before them over the unused
// seek entries (a seek table of 12 entries here, so that the frames move by 8 bytes and the
// limits fall in the same frames in either place). The failure is reported (by the call after
// it at the latest, and by every later one); the file is finished with exactly the frames before
// it and decodes to the input's start.
TEST(ApeFailure, WriteErrorWithRoomReservedFinishesTheFileWithTheFramesBeforeIt) {
    ScopedEnv frameLimit("ZU_APE_TEST_FRAME_LIMIT", "12");
    zutest::TempDir dir;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::noise, 2, 16, 9 * kFrame + 999, 22);
    const Outcome whole = encode(dir.file("whole.ape"), pcm, 2, 16, 1000, 1, 4096);
    ASSERT_EQ(whole.results.back(), 0);
    ASSERT_EQ(apetest::le32(whole.file, 64), 10u);
    const auto frameStart = [&](uint32_t i) { return size_t(apetest::le32(whole.file, 76 + 4 * i)); };
    const struct {
        const char *name;
        size_t limit;  // where writes start to fail
        int64_t frames;
    } rows[] = {
        {"in frame 3", frameStart(2) + 50000, 2},
        {"in the last full frame", frameStart(8) + 50000, 8},
        {"in the last, partial frame", frameStart(9) + 100, 9},
    };
    ScopedEnv reserve("ZU_APE_TEST_RESERVE_PAST_LIMIT", "1");
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", limit " + std::to_string(row.limit));
        ScopedEnv limit("ZU_APE_TEST_WRITE_LIMIT", std::to_string(row.limit));
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            size_t failed = 0;
            encodeOntoFullDisk(dir.file("cut" + std::to_string(threads) + ".ape"), pcm, threads, row.frames, row.limit,
                               &failed);
        }
    }
}

// The seek table of an unknown length holds a fixed number of frames (about 27 hours at
// 44.1 kHz; lowered here): the call that would pass it is refused whole, the file is complete.
TEST(ApeFailure, FrameLimitRefusesTheCallThatWouldPassIt) {
    ScopedEnv frames("ZU_APE_TEST_FRAME_LIMIT", "2");
    zutest::TempDir dir;
    const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, 2, 16, 2 * kFrame + 5000, 4);
    const size_t piece = 10000 * 4;  // 2 * kFrame blocks end inside the 15th piece
    std::vector<int> want;
    Bytes first;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::string path = dir.file("limit" + std::to_string(threads) + ".ape");
        const Outcome r = encode(path, pcm, 2, 16, 2000, threads, piece);
        const size_t refused = 2 * kFrame * 4 / piece;  // the piece that crosses the limit
        ASSERT_EQ(firstFailure(r.results), refused);
        for (size_t i = refused; i < r.results.size(); ++i) EXPECT_EQ(r.results[i], APE::ERROR_FRAME_LIMIT) << i;
        // Every piece before the refused one is in the file, nothing of it.
        EXPECT_EQ(r.fileBlocks, int64_t(refused * piece / 4));
        EXPECT_EQ(apetest::le32(r.file, 64), 2u);
        EXPECT_EQ(apetest::le32(r.file, 16), 8u);  // the table of two entries, compacted
        expectPrefixOfInput(path, pcm, 4, r.fileBlocks, 16);
        if (threads == 1) {
            want = r.results;
            first = r.file;
        } else {
            EXPECT_EQ(r.results, want);
            EXPECT_EQ(zutest::firstDifference(r.file, first), -1);
        }
    }
}
