// The host program run as a user runs it: a child process on real files written with libsndfile,
// its outputs judged by ffmpeg and mutagen, and the failures a user meets.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "zu_test_support.h"

namespace {

using zuplug::shellQuote;

struct HostRun {
    int status;
    std::string out, err;
};

// Runs the host with `args` (already quoted) in a shell prefix `env`; HOME is the test's own so
// that its setup file stays private.
HostRun runHost(const zutest::TempDir &dir, const std::string &args, const std::string &prefix = "") {
    const std::string err_path = dir.file(".stderr");
    mkdir(dir.file("home").c_str(), 0700);
    HostRun r;
    r.status = zuplug::runCommand("cd " + shellQuote(dir.path()) + " && HOME=" + shellQuote(dir.file("home")) + " " +
                                      prefix + shellQuote(ZU_HOST_PATH) + " " + args + " 2>" + shellQuote(err_path),
                                  &r.out);
    r.err = zutest::readFile(err_path);
    unlink(err_path.c_str());
    return r;
}

std::set<std::string> listDir(const std::string &path) {
    std::set<std::string> names;
    DIR *d = opendir(path.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Writes frames of the signal into a sound file of the given format; returns the samples as a
// decoder of the .ape gives them back (little-endian, bits/8 bytes each).
std::string writeSoundFile(const std::string &path, int format, int channels, int bits, long frames,
                           const char *title = nullptr) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return std::string();
    if (title != nullptr) sf_set_string(f, SF_STR_TITLE, title);
    const zuplug::Pcm pcm = zuplug::makeSignal(bits == 8 ? 16 : bits, channels, frames, 11);
    std::string want;
    if (bits == 8) {
        // 8-bit input arrives as 16-bit: the 8-bit value in the high byte.
        std::vector<short> s;
        for (int32_t v : pcm.ints) s.push_back(static_cast<short>((v >> 8) * 256));
        sf_writef_short(f, s.data(), frames);
        for (short v : s) want.append(reinterpret_cast<const char *>(&v), 2);
    } else if (bits == 16) {
        std::vector<short> s(pcm.ints.begin(), pcm.ints.end());
        sf_writef_short(f, s.data(), frames);
        want = zuplug::decodedBytes(pcm);
    } else {
        std::vector<int> s;
        for (int32_t v : pcm.ints) s.push_back(bits == 24 ? v * 256 : v);
        sf_writef_int(f, s.data(), frames);
        want = zuplug::decodedBytes(pcm);
    }
    sf_close(f);
    return want;
}

TEST(HostProgram, EncodesFormatsBitExact) {
    const struct {
        const char *name;
        int format, channels, bits;
    } cases[] = {
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8},
        {"s24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 24},
        {"s24x.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 24},
        {"f16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16},
        {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 32},
    };
    zutest::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name);
        const std::string want = writeSoundFile(in, c.format, c.channels, c.bits, 5000);
        const HostRun r = runHost(dir, "-q " + shellQuote(in));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string out = in.substr(0, in.rfind('.')) + ".ape";
        ASSERT_TRUE(exists(out));
        EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
        const int bits = c.bits == 8 ? 16 : c.bits;
        const std::string back = bits == 32 ? zuplug::decodeWithCodec(out) : zuplug::decodeWithFfmpeg(out, bits);
        EXPECT_EQ(zuplug::firstDifference(back, want), -1);
    }
}

TEST(HostProgram, FloatInputIsEncodedAsFloat) {
    zutest::TempDir dir;
    const std::string in = dir.file("f.wav");
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const zuplug::Pcm pcm = zuplug::makeSignal(33, 2, 3000, 4, 48000);
    std::vector<float> s(pcm.reals.begin(), pcm.reals.end());
    sf_writef_float(f, s.data(), 3000);
    sf_close(f);
    const HostRun r = runHost(dir, "-q -verify " + shellQuote(in));
    EXPECT_EQ(r.status, 0) << r.err;
    zuplug::ApeHeader h;
    ASSERT_TRUE(zuplug::readApeHeader(dir.file("f.ape"), &h));
    EXPECT_EQ(h.id, "MACF");
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(dir.file("f.ape")), zuplug::decodedBytes(pcm)), -1);
}

TEST(HostProgram, SongInformationFromOptionsAndInput) {
    zutest::TempDir dir;
    const std::string in = dir.file("tagged.wav");
    writeSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 2000, "From the file");
    HostRun r = runHost(dir, "-q -artist " + shellQuote("宮城 道雄") + " -track 7 -level 1 " + shellQuote(in));
    ASSERT_EQ(r.status, 0) << r.err;
    auto tags = zuplug::tagsFromMutagen(dir.file("tagged.ape"));
    EXPECT_EQ(tags["Title"], "From the file");
    EXPECT_EQ(tags["Artist"], "宮城 道雄");
    EXPECT_EQ(tags["Track"], "7");
    zuplug::ApeHeader h;
    ASSERT_TRUE(zuplug::readApeHeader(dir.file("tagged.ape"), &h));
    EXPECT_EQ(h.compression_level, 1000);
    // The settings live in the program's own folder, not loose in the home directory.
    EXPECT_TRUE(exists(dir.file("home/.zu_demo_dir/zu_demo.setup")));
    EXPECT_FALSE(exists(dir.file("home/zu_demo.setup")));

    // The level persists; the song information does not.
    const std::string in2 = dir.file("second.wav");
    writeSoundFile(in2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, 2000);
    r = runHost(dir, "-q " + shellQuote(in2));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(zuplug::readApeHeader(dir.file("second.ape"), &h));
    EXPECT_EQ(h.compression_level, 1000);
    tags = zuplug::tagsFromMutagen(dir.file("second.ape"));
    EXPECT_EQ(tags.count("Artist"), 0u);
    EXPECT_EQ(tags.count("Track"), 0u);
}

TEST(HostProgram, FailuresNameTheFileAndLeaveNothing) {
    zutest::TempDir dir;
    const std::string good = dir.file("good.wav");
    writeSoundFile(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 300000);
    zutest::writeFile(dir.file("notes.wav"), "this is not audio\n");
    zutest::writeFile(dir.file("exists.ape"), "keep me");
    ASSERT_EQ(mkfifo(dir.file("pipe.ape").c_str(), 0600), 0);
    const struct {
        const char *name;
        std::string args, prefix, expect;
    } cases[] = {
        {"missing input", shellQuote(dir.file("nope.wav")), "", "nope.wav: No such file"},
        {"unsupported input", shellQuote(dir.file("notes.wav")), "", "notes.wav: unsupported"},
        {"unwritable output", "-o " + shellQuote(dir.file("no/dir/x.ape")) + " " + shellQuote(good), "", "x.ape"},
        {"output exists", "-o " + shellQuote(dir.file("exists.ape")) + " " + shellQuote(good), "", "exists.ape: the output exists"},
        {"output not a regular file", "-f -o " + shellQuote(dir.file("pipe.ape")) + " " + shellQuote(good), "",
         "pipe.ape: not a regular file"},
        {"level not offered", "-level 9 " + shellQuote(good), "", "-level 9: not one of 1, 2, 3, 4"},
        // A file-size limit stands in for a full disk: the same write errors, met at creation
        // (the seek table) or while the frames are written.
        {"disk full at start", "-o " + shellQuote(dir.file("full.ape")) + " " + shellQuote(good),
         "trap '' XFSZ; ulimit -f 100; ", "full.ape: cannot create: File too large"},
        {"disk full while writing", "-o " + shellQuote(dir.file("full.ape")) + " " + shellQuote(good),
         "trap '' XFSZ; ulimit -f 1000; ", "full.ape: cannot write: File too large"},
    };
    const std::set<std::string> before = listDir(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun r = runHost(dir, "-q " + c.args, c.prefix);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::set<std::string> after = listDir(dir.path());
        after.erase("home");
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(zutest::readFile(dir.file("exists.ape")), "keep me");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("pipe.ape").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const HostRun forced = runHost(dir, "-q -f -o " + shellQuote(dir.file("exists.ape")) + " " + shellQuote(good));
    EXPECT_EQ(forced.status, 0) << forced.err;
    zuplug::ApeHeader h;
    EXPECT_TRUE(zuplug::readApeHeader(dir.file("exists.ape"), &h));
}

TEST(HostProgram, DefaultClipHelpAndManual) {
    zutest::TempDir dir;
    HostRun r = runHost(dir, "", "TMPDIR=" + shellQuote(dir.path()) + " ");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("/clip.ape: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verified"), std::string::npos) << r.out;
    const std::string path = r.out.substr(0, at + 9);
    EXPECT_EQ(path.rfind(dir.path(), 0), 0u) << path;
    EXPECT_EQ(zuplug::decodeWithFfmpeg(path, 16).size(), 4u * 44100 * 4);

    r = runHost(dir, "-h");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-level comp_level[3]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1007"), std::string::npos) << r.err;
    r = runHost(dir, "-man");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(".TH ZU_DEMO 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Version rule"), std::string::npos) << r.err;
}

}  // namespace
