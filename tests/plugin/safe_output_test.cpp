// Through the record: what the plug-in leaves on disk when things go wrong. A host killed at any
// point leaves the file that was there byte for byte and nothing else; outputs that are no
// regular file, a disk without room and channel counts the format cannot hold are refused at
// open, never blocking; floating-point and empty files are read back by the official decoder
// (and ffmpeg where it reads them); Latin-1 song text keeps its last character.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "plugin_harness.h"
#include "zu_test_support.h"

namespace {

using zuplug::newInstance;
using zuplug::Pcm;
using zuplug::ScopedDebugLevel;
using zutest::ScopedEnv;

bool isStagingName(const std::string &name) {
    return name.rfind(".zu-", 0) == 0 && name.size() > 9 && name.compare(name.size() - 5, 5, ".part") == 0;
}

size_t hostStep(const Pcm &pcm) { return pcm.bits == 16 ? 2 : pcm.bits == 33 ? 8 : 4; }

// Where a child encoding through the record stops to be killed.
enum class Stop { afterWrites, inClose };

// Forks a child that encodes pcm into target through the record in writes of 4096 samples. Once
// it has handed over `percent` of the samples (stop afterWrites) it tells the parent and waits to
// be killed; with inClose it tells the parent and closes at once. The parent kills it with
// SIGKILL as soon as it hears, calls look() before that (the child still alive), and reaps it.
template <typename Look>
void encodeAndKill(const std::string &target, const Pcm &pcm, int percent, Stop stop, Look look) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string bytes = zuplug::hostBytes(pcm);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        const zuOutputPluginRec *rec = zuplug::module().rec;
        void *inst = newInstance(pcm, 2);
        if (rec->open(inst, target.c_str(), "w") != 1) _exit(3);
        const long total = static_cast<long>(pcm.samples());
        const long stop_at = stop == Stop::inClose ? total : total * percent / 100;
        long done = 0;
        while (done < stop_at) {
            const long n = std::min(4096L, total - done);
            if (rec->write(inst, const_cast<char *>(&bytes[size_t(done) * hostStep(pcm)]), n) != n) _exit(4);
            done += n;
        }
        if (write(fds[1], "k", 1) != 1) _exit(5);
        if (stop == Stop::inClose) rec->close(inst);
        for (;;) pause();
    }
    close(fds[1]);
    struct pollfd p = {fds[0], POLLIN, 0};
    char c = 0;
    const bool heard = poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1;
    if (heard) look();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(heard) << "the child did not reach the point (status " << status << ")";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A finished file at target that the kill tests must find again byte for byte.
std::string makeOldFile(const std::string &target) {
    const Pcm old = zuplug::makeSignal(16, 2, 30000, 99);
    EXPECT_EQ(zuplug::encodeThroughPlugin(target, old, 3, 4096).close_result, ZU_TRUE);
    return zutest::readFile(target);
}

// Runs f in a child process, which must exit within the time limit; returns its exit status
// (-1: it was still running and was killed, -2: it died otherwise).
template <typename F>
int inChildWithin(int seconds, F f) {
    const pid_t pid = fork();
    if (pid < 0) return -3;
    if (pid == 0) _exit(f());
    int status = 0;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

uint32_t le32(const std::string &b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// A WAV file's "fmt " fields and "data" payload, as the official decoder wrote them.
struct Wav {
    int format_tag = -1, channels = -1, bits = -1;
    long rate = -1;
    uint32_t riff_size = 0, data_size = 0;
    std::string data;
    size_t file_size = 0;
};

bool parseWav(const std::string &f, Wav *w) {
    if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) return false;
    w->file_size = f.size();
    w->riff_size = le32(f, 4);
    for (size_t at = 12; at + 8 <= f.size();) {
        const std::string id = f.substr(at, 4);
        const uint32_t n = le32(f, at + 4);
        if (id == "fmt " && at + 24 <= f.size()) {
            w->format_tag = le16(f, at + 8);
            w->channels = le16(f, at + 10);
            w->rate = long(le32(f, at + 12));
            w->bits = le16(f, at + 22);
        } else if (id == "data") {
            w->data_size = n;
            w->data = f.substr(at + 8, n);
            return true;
        }
        at += 8 + size_t(n) + (n & 1);
    }
    return false;
}

// The official decoder's WAV of an .ape file; fails the test when it refuses the file.
Wav decodeWithOfficial(const std::string &mac, const std::string &ape, const std::string &wav) {
    std::string out;
    const int status = zuplug::runCommand(zuplug::shellQuote(mac) + " " + zuplug::shellQuote(ape) + " " +
                                              zuplug::shellQuote(wav) + " -d 2>&1",
                                          &out);
    EXPECT_EQ(status, 0) << out;
    Wav w;
    EXPECT_TRUE(parseWav(zutest::readFile(wav), &w)) << "no WAV from the official decoder: " << out;
    std::string verify;
    EXPECT_EQ(zuplug::runCommand(zuplug::shellQuote(mac) + " " + zuplug::shellQuote(ape) + " -v 2>&1", &verify), 0)
        << verify;
    EXPECT_NE(verify.find("Success"), std::string::npos) << verify;
    return w;
}

}  // namespace

// SIGKILL at 10, 50 and 99 % of the writes and inside close, with one and four threads: the file
// that was there is left byte for byte (or, killed in close, is the complete new file) and the
// folder holds nothing else, also while the child was still encoding.
TEST(PluginSafeOutput, KilledHostLeavesTheOldFileWholeAndNothingElse) {
    const Pcm pcm = zuplug::makeSignal(16, 2, 8 * 44100, 11);
    zutest::TempDir dir;
    const std::string target = dir.file("song.ape");
    const std::string old = makeOldFile(target);
    ASSERT_FALSE(old.empty());
    const std::string want_new = zuplug::decodedBytes(pcm);
    for (const char *threads : {"1", "4"}) {
        ScopedEnv env("ZU_MONKEY_THREADS", threads);
        for (int percent : {10, 50, 99, 100}) {
            const Stop stop = percent == 100 ? Stop::inClose : Stop::afterWrites;
            SCOPED_TRACE(std::string(threads) + " threads, killed " +
                         (stop == Stop::inClose ? std::string("in close") : "at " + std::to_string(percent) + " %"));
            std::set<std::string> seen;
            encodeAndKill(target, pcm, percent, stop, [&] { seen = zutest::listDir(dir.path()); });
            if (stop == Stop::afterWrites) {
                EXPECT_EQ(seen, std::set<std::string>{"song.ape"}) << "the new file has no name while it is made";
            }
            EXPECT_EQ(zutest::listDir(dir.path()), std::set<std::string>{"song.ape"});
            const std::string now = zutest::readFile(target);
            if (stop == Stop::inClose && now != old) {
                // close got as far as the rename: then the whole new file is there
                EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(target), want_new), -1);
                zutest::writeFile(target, old);
            } else {
                EXPECT_EQ(zuplug::firstDifference(now, old), -1);
            }
        }
    }
}

// Where the file system has no O_TMPFILE the new file has a hidden temporary name in the same
// folder: a kill leaves the old file whole and at most that one hidden file; a normal close
// leaves the new file alone under its name.
TEST(PluginSafeOutput, NamedTemporaryFileWhereUnnamedFilesAreMissing) {
    ScopedEnv no_tmpfile("ZU_MONKEY_TEST_NO_TMPFILE", "1");
    const Pcm pcm = zuplug::makeSignal(16, 2, 4 * 44100, 12);
    zutest::TempDir dir;
    const std::string target = dir.file("song.ape");
    const std::string old = makeOldFile(target);
    std::set<std::string> seen;
    encodeAndKill(target, pcm, 50, Stop::afterWrites, [&] { seen = zutest::listDir(dir.path()); });
    if (seen == std::set<std::string>{"song.ape"}) GTEST_SKIP() << "built without the plug-in's test hooks";
    ASSERT_EQ(seen.size(), 2u);
    for (const std::string &name : seen) EXPECT_TRUE(name == "song.ape" || isStagingName(name)) << name;
    EXPECT_EQ(zutest::listDir(dir.path()), seen) << "the killed child's temporary file is all that is left";
    EXPECT_EQ(zuplug::firstDifference(zutest::readFile(target), old), -1);
    for (const std::string &name : seen)
        if (name != "song.ape") unlink(dir.file(name).c_str());

    const zuplug::EncodeResult r = zuplug::encodeThroughPlugin(target, pcm, 2, 4096);
    EXPECT_EQ(r.close_result, ZU_TRUE);
    EXPECT_EQ(zutest::listDir(dir.path()), std::set<std::string>{"song.ape"});
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(target), zuplug::decodedBytes(pcm)), -1);
}

// A file that is replaced keeps its permissions; a symbolic link stays a link and the file it
// leads to is the one replaced.
TEST(PluginSafeOutput, ReplacedFileKeepsItsModeAndLinksAreFollowed) {
    const Pcm pcm = zuplug::makeSignal(16, 1, 20000, 13);
    zutest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    const std::string real = dir.file("real/song.ape");
    makeOldFile(real);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/song.ape", dir.file("link.ape").c_str()), 0);
    ASSERT_EQ(zuplug::encodeThroughPlugin(dir.file("link.ape"), pcm, 2, 1000).close_result, ZU_TRUE);
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.ape").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(real), zuplug::decodedBytes(pcm)), -1);
    EXPECT_EQ(zutest::listDir(dir.file("real")), std::set<std::string>{"song.ape"});
    EXPECT_EQ(zutest::listDir(dir.path()), (std::set<std::string>{"link.ape", "real"}));
}

// A caller that stages the file itself may hand over its unnamed file as /proc/self/fd/N (or
// /dev/fd/N): that file is written in place, as it has no name to replace, and no other file is
// made beside it.
TEST(PluginSafeOutput, AnOpenFileHandedOverByDescriptorIsWrittenInPlace) {
    const Pcm pcm = zuplug::makeSignal(16, 2, 50000, 19);
    for (const char *prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        SCOPED_TRACE(prefix);
        zutest::TempDir dir;
        const int fd = open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (fd < 0) GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
        const std::string via = prefix + std::to_string(fd);
        EXPECT_EQ(zuplug::encodeThroughPlugin(via, pcm, 2, 4096).close_result, ZU_TRUE);
        EXPECT_TRUE(zutest::listDir(dir.path()).empty());
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        ASSERT_EQ(linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, dir.file("named.ape").c_str(), AT_SYMLINK_FOLLOW), 0)
            << std::strerror(errno);
        close(fd);
        EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(dir.file("named.ape")), zuplug::decodedBytes(pcm)),
                  -1);
    }
}

// Outputs that are no regular file are refused at open within a time limit, with the reason in
// the debug line; nothing is written into them and they stay what they were.
TEST(PluginSafeOutput, NonRegularOutputsAreRefusedWithoutBlocking) {
    zutest::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.ape").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder.ape").c_str(), 0755), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = dir.file("socket.ape");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(symlink("fifo.ape", dir.file("to-fifo.ape").c_str()), 0);
    const std::set<std::string> before = zutest::listDir(dir.path());
    const struct {
        const char *name, *reason;
        mode_t type;
    } cases[] = {
        {"fifo.ape", "a FIFO", S_IFIFO},
        {"to-fifo.ape", "a FIFO", S_IFIFO},
        {"folder.ape", "a folder", S_IFDIR},
        {"socket.ape", "a socket", S_IFSOCK},
    };
    const Pcm pcm = zuplug::makeSignal(16, 2, 1000, 14);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const int status = inChildWithin(20, [&] {
            ScopedDebugLevel debug(1);
            zutest::LogCapture log;
            const zuOutputPluginRec *rec = zuplug::module().rec;
            void *inst = newInstance(pcm, 2);
            const int opened = rec->open(inst, path.c_str(), "w");
            const long wrote = rec->write(inst, const_cast<char *>(zuplug::hostBytes(pcm).data()), 2000);
            rec->close(inst);
            rec->free_instance(inst);
            if (opened != -2 || wrote != -1) return 1;
            return log.raw().find(c.reason) != std::string::npos ? 0 : 2;
        });
        EXPECT_NE(status, -1) << "open blocked";
        EXPECT_EQ(status, 0) << (status == 1 ? "open did not fail" : "no reason in the debug line");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    // Nothing went into the FIFO.
    const int fifo = open(dir.file("fifo.ape").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    char b[16];
    EXPECT_LE(read(fifo, b, sizeof b), 0);
    close(fifo);
    close(sock);
    EXPECT_EQ(zutest::listDir(dir.path()), before);
}

// No room: an open whose header does not fit (a per-file write limit, and the process's file
// size limit), or a disk that fills up part-way, leaves the file that was there byte for byte and
// nothing else; close says the old file was kept.
TEST(PluginSafeOutput, NoRoomLeavesTheOldFileAndNoStub) {
    const Pcm pcm = zuplug::makeSignal(16, 2, 6 * 44100, 15);
    zutest::TempDir dir;
    const std::string target = dir.file("song.ape");
    const std::string old = makeOldFile(target);
    const zuOutputPluginRec *rec = zuplug::module().rec;
    {
        SCOPED_TRACE("write limit at open");
        ScopedEnv limit("ZU_APE_TEST_WRITE_LIMIT", "1000");
        void *inst = newInstance(pcm, 2);
        EXPECT_EQ(rec->open(inst, target.c_str(), "w"), -2);
        rec->free_instance(inst);
        EXPECT_EQ(zutest::listDir(dir.path()), std::set<std::string>{"song.ape"});
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(target), old), -1);
    }
    {
        SCOPED_TRACE("file size limit at open");
        const int status = inChildWithin(60, [&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {100000, 100000};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 9;
            void *inst = newInstance(pcm, 2);
            const int opened = rec->open(inst, target.c_str(), "w");
            rec->free_instance(inst);
            return opened == -2 ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(zutest::listDir(dir.path()), std::set<std::string>{"song.ape"});
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(target), old), -1);
    }
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("full part-way, ") + threads + " threads");
        ScopedEnv env("ZU_MONKEY_THREADS", threads);
        ScopedEnv limit("ZU_APE_TEST_WRITE_LIMIT", std::to_string(76 + 233020 + 300000));
        ScopedDebugLevel debug(1);
        zutest::LogCapture log;
        void *inst = newInstance(pcm, 2);
        ASSERT_EQ(rec->open(inst, target.c_str(), "w"), 1);
        const std::string bytes = zuplug::hostBytes(pcm);
        bool failed = false;
        for (size_t done = 0; done < pcm.samples(); done += 4096) {
            const long n = long(std::min<size_t>(4096, pcm.samples() - done));
            if (rec->write(inst, const_cast<char *>(&bytes[done * 2]), n) != n) failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(rec->close(inst), ZU_FALSE);
        rec->free_instance(inst);
        EXPECT_NE(log.raw().find("kept as it was"), std::string::npos) << log.raw();
        EXPECT_EQ(zutest::listDir(dir.path()), std::set<std::string>{"song.ape"});
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(target), old), -1);
    }
}

// set_channel takes any count; open refuses what the format cannot hold (1 to 32 channels) with
// the reason, creates nothing and leaves an existing file alone.
TEST(PluginSafeOutput, ChannelCountsOutsideOneToThirtyTwoAreRefusedAtOpen) {
    zutest::TempDir dir;
    const std::string target = dir.file("song.ape");
    const std::string old = makeOldFile(target);
    const zuOutputPluginRec *rec = zuplug::module().rec;
    const struct {
        int channels;
        const char *reason;
    } cases[] = {{0, "0 channels"}, {-3, "-3 channels"}, {INT_MIN, "channels"}, {33, "33 channels"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels);
        for (const char *name : {"song.ape", "new.ape"}) {
            ScopedDebugLevel debug(1);
            zutest::LogCapture log;
            void *inst = rec->init_instance(nullptr);
            EXPECT_EQ(rec->set_channel(inst, c.channels), ZU_TRUE);
            EXPECT_EQ(rec->open(inst, dir.file(name).c_str(), "w"), -2);
            EXPECT_EQ(rec->close(inst), ZU_TRUE);
            rec->free_instance(inst);
            EXPECT_NE(log.raw().find(c.reason), std::string::npos) << log.raw();
        }
        EXPECT_EQ(zutest::listDir(dir.path()), std::set<std::string>{"song.ape"});
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(target), old), -1);
    }
    // One and 32 channels are files.
    for (int channels : {1, 32}) {
        const Pcm pcm = zuplug::makeSignal(16, channels, 2000, 16);
        const std::string path = dir.file(std::to_string(channels) + ".ape");
        EXPECT_EQ(zuplug::encodeThroughPlugin(path, pcm, 2, 4096).close_result, ZU_TRUE);
        EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(path), zuplug::decodedBytes(pcm)), -1);
    }
}

// Floating point: the official decoder gives back a float WAV (format tag 3) with the right
// sizes and exactly the samples; ffprobe reads that WAV as 32-bit float; the frames are those
// the official encoder makes of the same samples.
TEST(PluginSafeOutput, FloatFilesDecodeAsFloatInTheOfficialDecoder) {
    const std::string mac = zutest::officialTool("mac"), sdk_encode = zutest::officialTool("ape-sdk-encode");
    if (mac.empty()) GTEST_SKIP() << "the official decoder (mac) is not there; set ZU_APE_SDK";
    zutest::TempDir dir;
    for (int channels : {1, 2, 6}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const Pcm pcm = zuplug::makeSignal(33, channels, 100000, 17, 48000);
        const std::string ape = dir.file("f.ape"), wav = dir.file("f.wav");
        ASSERT_EQ(zuplug::encodeThroughPlugin(ape, pcm, 2, 1000).close_result, ZU_TRUE);
        const Wav w = decodeWithOfficial(mac, ape, wav);
        EXPECT_EQ(w.format_tag, 3);
        EXPECT_EQ(w.channels, channels);
        EXPECT_EQ(w.rate, 48000);
        EXPECT_EQ(w.bits, 32);
        const std::string want = zuplug::decodedBytes(pcm);
        EXPECT_EQ(w.data_size, want.size());
        EXPECT_EQ(w.riff_size, w.file_size - 8);
        EXPECT_EQ(zuplug::firstDifference(w.data, want), -1);
        std::string probe;
        EXPECT_EQ(zuplug::runCommand("ffprobe -v error -show_entries stream=codec_name,channels -of default=nw=1 " +
                                         zuplug::shellQuote(wav),
                                     &probe),
                  0);
        EXPECT_NE(probe.find("codec_name=pcm_f32le"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=" + std::to_string(channels)), std::string::npos) << probe;

        if (sdk_encode.empty()) continue;
        zutest::writeFile(dir.file("f.raw"), want);
        std::string out;
        ASSERT_EQ(zuplug::runCommand(zuplug::shellQuote(sdk_encode) + " " + zuplug::shellQuote(dir.file("f.raw")) + " " +
                                         zuplug::shellQuote(dir.file("sdk.ape")) + " 2000 33 " +
                                         std::to_string(channels) + " 48000 0 4096 2>&1",
                                     &out),
                  0)
            << out;
        const std::string ours = zutest::readFile(ape), theirs = zutest::readFile(dir.file("sdk.ape"));
        auto frames = [](const std::string &f) {
            const size_t first = 76 + size_t(le32(f, 16)) + le32(f, 20);
            return f.substr(first, le32(f, 24));
        };
        EXPECT_EQ(le32(ours, 20), 58u) << "the WAV header is stored";
        EXPECT_EQ(zuplug::firstDifference(frames(ours), frames(theirs)), -1) << "frames as the official encoder's";
    }
}

// A floating-point file cut short by a full disk keeps its complete frames, and its WAV header
// then tells exactly those samples.
TEST(PluginSafeOutput, FloatFileCutShortTellsTheSamplesItHolds) {
    const std::string mac = zutest::officialTool("mac");
    if (mac.empty()) GTEST_SKIP() << "the official decoder (mac) is not there; set ZU_APE_SDK";
    const Pcm pcm = zuplug::makeSignal(33, 2, 6 * 44100, 20);
    const std::string want = zuplug::decodedBytes(pcm);
    const zuOutputPluginRec *rec = zuplug::module().rec;
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        ScopedEnv env("ZU_MONKEY_THREADS", threads);
        ScopedEnv limit("ZU_APE_TEST_WRITE_LIMIT", std::to_string(76 + 233020 + 58 + 1200000));
        zutest::TempDir dir;
        const std::string ape = dir.file("cut.ape");
        void *inst = newInstance(pcm, 2);
        ASSERT_EQ(rec->open(inst, ape.c_str(), "w"), 1);
        const std::string bytes = zuplug::hostBytes(pcm);
        bool failed = false;
        for (size_t done = 0; done < pcm.samples(); done += 4000) {
            const long n = long(std::min<size_t>(4000, pcm.samples() - done));
            if (rec->write(inst, const_cast<char *>(&bytes[done * 8]), n) != n) failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(rec->close(inst), ZU_FALSE);
        rec->free_instance(inst);
        const Wav w = decodeWithOfficial(mac, ape, dir.file("cut.wav"));
        EXPECT_EQ(w.format_tag, 3);
        EXPECT_GT(w.data_size, 0u);
        EXPECT_LT(w.data_size, want.size());
        EXPECT_EQ(w.data.size(), w.data_size);
        EXPECT_EQ(w.riff_size, w.file_size - 8);
        EXPECT_EQ(zuplug::firstDifference(w.data, want.substr(0, w.data.size())), -1);
    }
}

// No samples at all: close succeeds and the small file is read by the official decoder (no
// audio, the format kept); ffmpeg, which takes no file without a frame, names that as its reason.
TEST(PluginSafeOutput, EmptyFileIsReadByTheOfficialDecoder) {
    const std::string mac = zutest::officialTool("mac");
    if (mac.empty()) GTEST_SKIP() << "the official decoder (mac) is not there; set ZU_APE_SDK";
    zutest::TempDir dir;
    for (int bits : {16, 24, 33}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Pcm pcm;
        pcm.bits = bits;
        pcm.channels = 2;
        const std::string ape = dir.file("e.ape");
        ASSERT_EQ(zuplug::encodeThroughPlugin(ape, pcm, 3, 4096).close_result, ZU_TRUE);
        EXPECT_LT(zutest::readFile(ape).size(), 200u);
        const Wav w = decodeWithOfficial(mac, ape, dir.file("e.wav"));
        EXPECT_EQ(w.format_tag, bits == 33 ? 3 : 1);
        EXPECT_EQ(w.bits, bits == 33 ? 32 : bits);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.data_size, 0u);
        EXPECT_EQ(w.data, "");
        if (bits == 33) continue;  // ffmpeg reads no floating-point file
        std::string out;
        EXPECT_NE(zuplug::runCommand("ffmpeg -nostdin -v error -i " + zuplug::shellQuote(ape) + " -f s16le - 2>&1", &out),
                  0);
        EXPECT_NE(out.find("No frames in the file"), std::string::npos) << out;
    }
}

// 8-bit song text whose last byte could start a UTF-8 character keeps it (the tag writer takes
// such text as Latin-1); UTF-8 cut inside its last character loses only that character.
TEST(PluginSafeOutput, Latin1TextKeepsItsLastCharacter) {
    zutest::TempDir dir;
    const Pcm pcm = zuplug::makeSignal(16, 2, 2000, 18);
    const std::string a127 = std::string(124, 'a') + "\xE9t\xE9";  // Latin-1, as long as the record holds
    const struct {
        std::string stored, want;
    } cases[] = {
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xC0", "\xC3\x80"},
        {"x\xF7", "x\xC3\xB7"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {"Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},
        {"na\xEF" "ve \xF0", "na\xC3\xAFve \xC3\xB0"},
        {a127, std::string(124, 'a') + "\xC3\xA9t\xC3\xA9"},
        {"short \xE2\x82\xAC\xE2\x82", "short \xE2\x82\xAC"},
        {std::string(126, 'a') + "\xC3", std::string(126, 'a')},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        ASSERT_LT(c.stored.size(), sizeof(zuSongInfo::title));
        zuSongInfo song;
        zuInitSongInfo(&song);
        std::memcpy(song.title, c.stored.data(), c.stored.size());
        song.title[c.stored.size()] = '\0';
        std::memcpy(song.artist, c.stored.data(), c.stored.size());
        song.artist[c.stored.size()] = '\0';
        song.info_mask = ZU_SONG_TITLE_MASK | ZU_SONG_ARTIST_MASK;
        const std::string path = dir.file("t.ape");
        ASSERT_EQ(zuplug::encodeThroughPlugin(path, pcm, 2, 4096, &song).close_result, ZU_TRUE);
        auto tags = zuplug::tagsFromMutagen(path);
        EXPECT_EQ(tags["Title"], c.want);
        EXPECT_EQ(tags["Artist"], c.want);
    }
}
