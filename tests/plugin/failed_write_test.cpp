// Through the record: a disk that fills up part-way (a small tmpfs when the test may mount one,
// else a write limit injected in the codec's file layer) and the seek table's frame limit keep
// every complete frame. write reports the failure, close returns ZU_FALSE and says how many
// samples the file holds, and ffmpeg and our decoder give back exactly those samples of the
// input, with worker threads as without.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin_harness.h"
#include "zu_test_support.h"

namespace {

using zuplug::Pcm;
using zuplug::ScopedDebugLevel;
using zutest::ScopedEnv;

struct PluginRun {
    long first_failed_write = -1;  // index of the first write that returned -1
    zuBool closed = ZU_TRUE;
    long long samples_in_file = -1;  // from close's debug line
    std::string log;
};

// open, writes of `piece` samples (going on after a failure, as a host may), close.
PluginRun encode(const std::string &path, const Pcm &pcm, int level, long piece) {
    PluginRun r;
    const zuOutputPluginRec *rec = zuplug::module().rec;
    void *inst = zuplug::newInstance(pcm, level);
    EXPECT_EQ(rec->open(inst, path.c_str(), "w"), 1);
    std::string bytes = zuplug::hostBytes(pcm);
    const long total = static_cast<long>(pcm.samples());
    {
        ScopedDebugLevel debug(1);
        zutest::LogCapture log;
        long index = 0;
        for (long done = 0; done < total; done += piece, ++index) {
            const long n = std::min(piece, total - done);
            if (rec->write(inst, &bytes[static_cast<size_t>(done) * 2], n) != n && r.first_failed_write < 0)
                r.first_failed_write = index;
        }
        r.closed = rec->close(inst);
        r.log = log.raw();
    }
    rec->free_instance(inst);
    const size_t at = r.log.rfind("the file holds ");  // close's line comes last
    if (at != std::string::npos) r.samples_in_file = std::atoll(r.log.c_str() + at + 15);
    return r;
}

// The checks every failed file must pass; returns the file's bytes.
std::string expectFailureKeptTheFrames(const std::string &path, const Pcm &pcm, const PluginRun &r, const char *cause) {
    EXPECT_GE(r.first_failed_write, 0) << "no write reported the failure";
    EXPECT_EQ(r.closed, ZU_FALSE);
    EXPECT_NE(r.log.find("Error AddData."), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(cause), std::string::npos) << r.log;
    EXPECT_GT(r.samples_in_file, 0) << r.log;
    const std::string want = zuplug::decodedBytes(pcm).substr(0, static_cast<size_t>(r.samples_in_file) * 2);
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithFfmpeg(path, 16), want), -1) << "ffmpeg";
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(path), want), -1) << "our decoder";
    return zutest::readFile(path);
}

// Encodes with one thread and with the default threads: the same write fails, the same file.
void expectSameFailureAtEveryThreadCount(const std::string &path, const Pcm &pcm, const char *cause,
                                         void (*reset)(const std::string &) = nullptr) {
    std::string first;
    long first_write = -1;
    for (const char *threads : {"1", ""}) {
        SCOPED_TRACE(std::string("ZU_MONKEY_THREADS=") + threads);
        if (reset != nullptr) reset(path);
        ScopedEnv env("ZU_MONKEY_THREADS", threads);
        const PluginRun r = encode(path, pcm, 2, 4096);
        const std::string file = expectFailureKeptTheFrames(path, pcm, r, cause);
        if (first.empty()) {
            first = file;
            first_write = r.first_failed_write;
        } else {
            EXPECT_EQ(zuplug::firstDifference(file, first), -1);
            EXPECT_EQ(r.first_failed_write, first_write);
        }
    }
}

}  // namespace

// A 20-second clip onto tmpfs mounts of several sizes.
TEST(PluginFailedWrite, FullTmpfsKeepsEveryCompleteFrame) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the injected write limit covers this";
    const Pcm pcm = zuplug::makeSignal(16, 2, 20 * 44100, 5);
    for (const char *size : {"600k", "1200k", "2m"}) {
        SCOPED_TRACE(std::string("tmpfs of ") + size);
        zutest::TempDir dir;
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "); the injected write limit covers this";
        expectSameFailureAtEveryThreadCount(dir.file("full.ape"), pcm, "writing the file failed",
                                            [](const std::string &p) { unlink(p.c_str()); });
        umount2(dir.path().c_str(), MNT_DETACH);
    }
}

// The same through a disk that holds only so many bytes per file, wherever the test runs.
TEST(PluginFailedWrite, InjectedWriteErrorKeepsEveryCompleteFrame) {
    const Pcm pcm = zuplug::makeSignal(16, 2, 8 * 44100, 6);
    zutest::TempDir dir;
    // Limits at a third and at four fifths of the frames the whole file has (the unknown length's
    // seek table of 233020 bytes comes first).
    ASSERT_EQ(zuplug::encodeThroughPlugin(dir.file("whole.ape"), pcm, 2, 4096).close_result, ZU_TRUE);
    const size_t frames = zutest::readFile(dir.file("whole.ape")).size() - 76;
    for (double part : {0.33, 0.8}) {
        const std::string limit = std::to_string(76 + 233020 + size_t(part * double(frames)));
        SCOPED_TRACE("write limit " + limit);
        ScopedEnv env("ZU_APE_TEST_WRITE_LIMIT", limit);
        // Each run starts without a file: an incomplete one never replaces a file that is there.
        expectSameFailureAtEveryThreadCount(dir.file("cut.ape"), pcm, "writing the file failed",
                                            [](const std::string &p) { unlink(p.c_str()); });
    }
}

// The frame limit (lowered to three frames of level 2): the write that would pass it is
// refused whole with its reason; the file holds every sample of the writes before it.
TEST(PluginFailedWrite, FrameLimitRefusesTheWriteThatWouldPassIt) {
    ScopedEnv env("ZU_APE_TEST_FRAME_LIMIT", "3");
    const Pcm pcm = zuplug::makeSignal(16, 2, 3 * 73728 + 20000, 7);
    zutest::TempDir dir;
    expectSameFailureAtEveryThreadCount(dir.file("limit.ape"), pcm, "as many frames as its seek table holds",
                                        [](const std::string &p) { unlink(p.c_str()); });
    unlink(dir.file("limit.ape").c_str());
    const PluginRun r = encode(dir.file("limit.ape"), pcm, 2, 4096);
    EXPECT_EQ(r.first_failed_write, 3 * 73728 * 2 / 4096);
    EXPECT_EQ(r.samples_in_file, r.first_failed_write * 4096);
}
