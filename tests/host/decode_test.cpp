// zu_demo -d and -t run as a user runs them, on files of our encoder, of the official tool and
// made by hand: the same output at every thread count, the original WAV given back byte for byte,
// RF64 past 4 GiB, ID3v2 tags in front, files of no samples, hostile files that must stay cheap,
// and the failures a user meets. Outputs are judged by libsndfile, ffmpeg, ffprobe and sox.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/md5.h"
#include "plugin_harness.h"
#include "zu_test_support.h"
#include "host_run.h"

namespace {

using zuplug::shellQuote;


const std::string kOfficial = zutest::officialTool("mac");
bool haveOfficial() { return !kOfficial.empty(); }

void put16(std::string &s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string &s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
    return v;
}
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    put32(s, 0, v);
    return s;
}
std::string chunk(const char *id, const std::string &body) {
    std::string c = std::string(id, 4) + le32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() % 2) c += '\0';
    return c;
}

// A WAV file of PCM (format tag 1) or float (3) bytes, with chunks before and after the data.
std::string wavFile(int channels, int bits, int tag, const std::string &data, const std::string &before = "",
                    const std::string &after = "") {
    std::string fmt(16, '\0');
    put16(fmt, 0, static_cast<uint32_t>(tag));
    put16(fmt, 2, static_cast<uint32_t>(channels));
    put32(fmt, 4, 44100);
    put32(fmt, 8, 44100u * static_cast<uint32_t>(channels * bits / 8));
    put16(fmt, 12, static_cast<uint32_t>(channels * bits / 8));
    put16(fmt, 14, static_cast<uint32_t>(bits));
    const std::string body = "WAVE" + chunk("fmt ", fmt) + before + chunk("data", data) + after;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// The samples of a sound file as libsndfile reads them (ints, or floats for float files).
std::vector<int> samplesOf(const std::string &path, SF_INFO *info) {
    std::memset(info, 0, sizeof *info);
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (f == nullptr) return {};
    std::vector<int> s(static_cast<size_t>(info->frames * info->channels));
    if ((info->format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<float> fl(s.size());
        EXPECT_EQ(sf_readf_float(f, fl.data(), info->frames), info->frames);
        std::memcpy(s.data(), fl.data(), fl.size() * sizeof(float));
    } else {
        EXPECT_EQ(sf_readf_int(f, s.data(), info->frames), info->frames);
    }
    sf_close(f);
    return s;
}

// The stored parts of an .ape file of our encoder (no stored header, no ID3v2 tag).
struct ApeParts {
    std::string desc, header, seek, frames, rest;  // rest: after the frame data (the tag)
};
ApeParts splitApe(const std::string &f) {
    ApeParts p;
    const uint32_t seek = get32(f, 16), head_data = get32(f, 20), frame_bytes = get32(f, 24);
    EXPECT_EQ(head_data, 0u);
    p.desc = f.substr(0, 52);
    p.header = f.substr(52, 24);
    p.seek = f.substr(76, seek);
    p.frames = f.substr(76 + seek, frame_bytes);
    p.rest = f.substr(76 + seek + frame_bytes);
    return p;
}
// Puts the parts together again with the descriptor's sizes and MD5 made to fit.
std::string joinApe(ApeParts p, bool with_rest = false) {
    put32(p.desc, 16, static_cast<uint32_t>(p.seek.size()));
    put32(p.desc, 24, static_cast<uint32_t>(p.frames.size()));
    put32(p.desc, 28, static_cast<uint32_t>(static_cast<uint64_t>(p.frames.size()) >> 32));
    put32(p.desc, 32, 0);
    APE::MD5 md5;
    md5.update(reinterpret_cast<const uint8_t *>(p.frames.data()), p.frames.size());
    md5.update(reinterpret_cast<const uint8_t *>(p.header.data()), p.header.size());
    md5.update(reinterpret_cast<const uint8_t *>(p.seek.data()), p.seek.size());
    uint8_t digest[16];
    md5.final(digest);
    p.desc.replace(36, 16, reinterpret_cast<const char *>(digest), 16);
    return p.desc + p.header + p.seek + p.frames + (with_rest ? p.rest : "");
}

// Stored groups of 4 bytes are reversed: the frame stream from the stored bytes and back.
std::string swapGroups(std::string s) {
    s.resize((s.size() + 3) & ~size_t(3), '\0');
    for (size_t k = 0; k < s.size(); k += 4) std::reverse(s.begin() + static_cast<long>(k), s.begin() + static_cast<long>(k) + 4);
    return s;
}

// A file of `frames` silent frames of 73728 16-bit stereo blocks: the frame our encoder writes for
// silence, repeated (a few bytes each, so that gigabytes of audio cost kilobytes).
std::string silentFile(const zutest::TempDir &dir, uint32_t frames) {
    zutest::writeFile(dir.file("silence.wav"), wavFile(2, 16, 1, std::string(73728u * 2 * 4, '\0')));
    EXPECT_EQ(runHost(dir, "-q -f -level 2 silence.wav").status, 0);
    ApeParts p = splitApe(zutest::readFile(dir.file("silence.ape")));
    EXPECT_EQ(get32(p.header, 12), 2u);  // two frames
    const uint32_t first = static_cast<uint32_t>(76 + p.seek.size());
    const uint32_t one = get32(p.seek, 4) - get32(p.seek, 0);
    const std::string frame = swapGroups(p.frames).substr(0, one);
    std::string stream;
    stream.reserve(size_t(frames) * one);
    for (uint32_t f = 0; f < frames; ++f) stream += frame;
    p.seek.clear();
    const uint32_t start = first - 8 + 4 * frames;  // the seek table grows from 2 entries
    for (uint32_t f = 0; f < frames; ++f) p.seek += le32(start + f * one);
    put32(p.header, 8, 73728);
    put32(p.header, 12, frames);
    p.frames = swapGroups(stream).substr(0, stream.size());
    return joinApe(p);
}

// Peak resident memory (KiB) of the command and its children, from wait4. The shell is started
// with posix_spawn, so that it never holds a copy of the test's own memory (a fork would, and its
// peak would count).
long peakKiB(const std::string &command) {
    const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) return -1;
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) return -1;
    return ru.ru_maxrss;
}

// -d and -t at 1, 2 and 4 threads (and the default) give the same WAV and the same verdict, for
// every kind of frame; the WAV holds the input's samples; a damaged file fails the same way at
// every count. Streams: standard input in, standard output out, same bytes.
TEST(HostDecode, EveryThreadCountGivesTheSameOutput) {
    zutest::TempDir dir;
    const struct {
        const char *name;
        int channels, bits, level;
        long frames;
    } cases[] = {
        {"s16", 2, 16, 2, 300000}, {"m24", 1, 24, 1, 160000}, {"s32", 2, 32, 3, 160000},
        {"f32", 2, 33, 1, 160000}, {"c6", 6, 16, 1, 160000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string(c.name) + ".wav", ape = std::string(c.name) + ".ape";
        const zuplug::Pcm pcm = zuplug::makeSignal(c.bits, c.channels, c.frames, 5);
        zutest::writeFile(dir.file(in), wavFile(c.channels, c.bits == 33 ? 32 : c.bits, c.bits == 33 ? 3 : 1,
                                                zuplug::decodedBytes(pcm)));
        ASSERT_EQ(runHost(dir, "-q -level " + std::to_string(c.level) + " " + in).status, 0);
        SF_INFO want_info;
        const std::vector<int> want = samplesOf(dir.file(in), &want_info);
        std::string first;
        for (const char *threads : {"1", "2", "4", ""}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            const std::string opt = *threads ? std::string("-threads ") + threads + " " : "";
            HostRun r = runHost(dir, opt + "-t " + ape);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(": ok, "), std::string::npos) << r.err;
            r = runHost(dir, opt + "-f -d " + ape + " -o out.wav");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string got = zutest::readFile(dir.file("out.wav"));
            if (first.empty()) {
                first = got;
                SF_INFO info;
                EXPECT_EQ(samplesOf(dir.file("out.wav"), &info), want);
                EXPECT_EQ(info.frames, c.frames);
                EXPECT_EQ(info.channels, c.channels);
            } else {
                EXPECT_EQ(zuplug::firstDifference(got, first), -1);
            }
        }
        // Standard input to standard output; the line goes to standard error then.
        HostRun r = runHost(dir, "-d - -o -", "cat " + ape + " | ", " > piped.wav");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("standard output: " + std::to_string(c.frames) + " frames"), std::string::npos) << r.err;
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(dir.file("piped.wav")), first), -1);
        r = runHost(dir, "-t -", "cat " + ape + " | ");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("standard input: ok, ", 0), 0u) << r.err;

        // One damaged byte in the last frame: the same failure at every count, no WAV left.
        std::string bytes = zutest::readFile(dir.file(ape));
        bytes[bytes.size() - 300] = static_cast<char>(bytes[bytes.size() - 300] ^ 0x21);
        zutest::writeFile(dir.file("bad.ape"), bytes);
        std::string verdict;
        for (const char *threads : {"1", "2", "4"}) {
            SCOPED_TRACE(std::string("damaged, threads ") + threads);
            r = runHost(dir, std::string("-threads ") + threads + " -t bad.ape");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("zu_demo: bad.ape: FAILED: frame ", 0), 0u) << r.err;
            if (verdict.empty()) verdict = r.err;
            EXPECT_EQ(r.err, verdict);
            r = runHost(dir, std::string("-threads ") + threads + " -d bad.ape -o bad.wav");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("zu_demo: bad.ape: frame ", 0), 0u) << r.err;
            EXPECT_NE(access(dir.file("bad.wav").c_str(), F_OK), 0);
        }
    }
    const HostRun r = runHost(dir, "-d -", "cat s16.ape | ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zu_demo: standard input: decoding standard input needs -o to name the output\n");
}

// Files of the official tool store the original WAV header and what follows the samples: -d
// gives the original back byte for byte (to a file and to standard output).
TEST(HostDecode, OfficialFilesGiveTheOriginalWavBack) {
    if (!haveOfficial()) GTEST_SKIP() << "the official tool (mac) is not there; set ZU_APE_SDK";
    zutest::TempDir dir;
    const zuplug::Pcm s16 = zuplug::makeSignal(16, 2, 120000, 3);
    const zuplug::Pcm m24 = zuplug::makeSignal(24, 1, 50001, 4);
    const std::string list = chunk("LIST", "INFO" + chunk("INAM", std::string("a name\0", 7)));
    const struct {
        const char *name;
        std::string wav;
    } cases[] = {
        {"plain", wavFile(2, 16, 1, zuplug::decodedBytes(s16))},
        {"chunks around the data", wavFile(2, 16, 1, zuplug::decodedBytes(s16), list, chunk("id3 ", "xyz"))},
        {"24-bit mono, odd length", wavFile(1, 24, 1, zuplug::decodedBytes(m24), "", list)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zutest::writeFile(dir.file("x.wav"), c.wav);
        std::string out;
        ASSERT_EQ(zuplug::runCommand("cd " + shellQuote(dir.path()) + " && " + shellQuote(kOfficial) +
                                         " x.wav x.ape -c2000 >/dev/null 2>&1",
                                     &out),
                  0);
        HostRun r = runHost(dir, "-f -d x.ape -o back.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(dir.file("back.wav")), c.wav), -1);
        r = runHost(dir, "-threads 3 -d x.ape -o -", "", " > piped.wav");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(dir.file("piped.wav")), c.wav), -1);
        EXPECT_EQ(runHost(dir, "-t x.ape").status, 0);
        unlink(dir.file("x.ape").c_str());
    }
}

// An ID3v2 tag in front of the file (with and without its footer) is passed over: the same WAV
// as from the plain file, and ffmpeg and the official tool read the same file alike.
TEST(HostDecode, Id3v2TagInFrontIsPassedOver) {
    zutest::TempDir dir;
    const zuplug::Pcm pcm = zuplug::makeSignal(16, 2, 100000, 9);
    zutest::writeFile(dir.file("p.wav"), wavFile(2, 16, 1, zuplug::decodedBytes(pcm)));
    ASSERT_EQ(runHost(dir, "-q -level 2 p.wav").status, 0);
    ASSERT_EQ(runHost(dir, "-d p.ape -o plain.wav").status, 0);
    const std::string plain_ape = zutest::readFile(dir.file("p.ape"));
    const std::string plain_wav = zutest::readFile(dir.file("plain.wav"));
    const std::string frame = std::string("TIT2") + std::string("\0\0\0\x06\0\0\x03Song", 10);
    const std::string body = frame + std::string(300, '\0');  // padding
    const auto syncsafe = [](size_t n) {
        return std::string{static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                           static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
    };
    const struct {
        const char *name;
        std::string tag;
    } cases[] = {
        {"ID3v2.4", std::string("ID3\x04\0\0", 6) + syncsafe(body.size()) + body},
        {"ID3v2.4 with a footer", std::string("ID3\x04\0\x10", 6) + syncsafe(body.size()) + body +
                                      std::string("3DI\x04\0\x10", 6) + syncsafe(body.size())},
        {"ID3v2.3", std::string("ID3\x03\0\0", 6) + syncsafe(body.size()) + body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zutest::writeFile(dir.file("t.ape"), c.tag + plain_ape);
        HostRun r = runHost(dir, "-t t.ape");
        EXPECT_EQ(r.status, 0) << r.err;
        r = runHost(dir, "-f -d t.ape -o t.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(dir.file("t.wav")), plain_wav), -1);
        if (zutest::haveProgram("ffmpeg")) {
            EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithFfmpeg(dir.file("t.ape"), 16), zuplug::decodedBytes(pcm)),
                      -1);
        }
        if (haveOfficial()) {
            std::string out;
            EXPECT_EQ(zuplug::runCommand(shellQuote(kOfficial) + " " + shellQuote(dir.file("t.ape")) + " -V 2>&1", &out), 0)
                << out;
        }
    }
}

// Hostile headers: a small file whose frame claims more blocks than its bytes can hold is refused
// before the decoder sizes anything for it (it once took 449 MB); a sample rate of 0 is refused.
// Nothing is written for either.
TEST(HostDecode, HostileFilesAreRefusedCheaply) {
    zutest::TempDir dir;
    const zuplug::Pcm pcm = zuplug::makeSignal(16, 32, 2900, 21);
    zutest::writeFile(dir.file("c32.wav"), wavFile(32, 16, 1, zuplug::decodedBytes(pcm)));
    ASSERT_EQ(runHost(dir, "-q -level 2 c32.wav").status, 0);
    const std::string good = zutest::readFile(dir.file("c32.ape"));
    std::string bomb = good;
    put32(bomb, 52 + 4, 1179648);  // blocks per frame
    put32(bomb, 52 + 8, 1179648);  // final frame blocks
    zutest::writeFile(dir.file("bomb.ape"), bomb);
    std::string rate0 = good;
    put32(rate0, 52 + 20, 0);
    zutest::writeFile(dir.file("rate0.ape"), rate0);
    const struct {
        std::string args, expect;
    } cases[] = {
        {"-t bomb.ape", "zu_demo: bomb.ape: FAILED: frame 0 of 1: 1179648 blocks, more than its "},
        {"-threads 4 -t bomb.ape", "zu_demo: bomb.ape: FAILED: frame 0 of 1: 1179648 blocks, more than its "},
        {"-d bomb.ape -o out.wav", "zu_demo: bomb.ape: frame 0 of 1: 1179648 blocks, more than its "},
        {"-t rate0.ape", "zu_demo: rate0.ape: cannot decode: sample rate of 0 Hz\n"},
        {"-d rate0.ape -o out.wav", "zu_demo: rate0.ape: cannot decode: sample rate of 0 Hz\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.expect, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(access(dir.file("out.wav").c_str(), F_OK), 0);
    }
    // The whole process, sanitizer shadow included where there is one, stays far below what the
    // header claims (1179648 blocks of 32 channels: 75 MB of PCM, 151 MB of residuals).
    const long kib = peakKiB("cd " + shellQuote(dir.path()) + " && HOME=" + shellQuote(dir.file("home")) + " " +
                             shellQuote(ZU_HOST_PATH) + " -t bomb.ape 2>/dev/null");
    ASSERT_GT(kib, 0);
    // Against the same run on the good file (a sanitizer's own memory counts in both).
    const long good_kib = peakKiB("cd " + shellQuote(dir.path()) + " && HOME=" + shellQuote(dir.file("home")) + " " +
                                  shellQuote(ZU_HOST_PATH) + " -t c32.ape >/dev/null 2>&1");
    ASSERT_GT(good_kib, 0);
    EXPECT_LT(kib, good_kib + 16 * 1024) << "peak " << kib << " KiB, " << good_kib << " KiB for the good file";
}

// A file of no samples: no frames, and a seek table that is empty, all zeros or as long as the
// encoder made it: 0 samples out, a WAV of no frames.
TEST(HostDecode, NoSamplesReadAsNoSamples) {
    zutest::TempDir dir;
    zutest::writeFile(dir.file("empty.wav"), wavFile(2, 16, 1, ""));
    ASSERT_EQ(runHost(dir, "-q -level 2 empty.wav").status, 0);
    ApeParts p = splitApe(zutest::readFile(dir.file("empty.ape")));
    ASSERT_EQ(get32(p.header, 12), 0u);  // no frames
    put32(p.header, 8, 0);
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"as our encoder writes it", zutest::readFile(dir.file("empty.ape"))},
        {"empty seek table", [&] {
             ApeParts q = p;
             q.seek.clear();
             q.frames.clear();
             return joinApe(q);
         }()},
        {"seek table of zeros", [&] {
             ApeParts q = p;
             q.seek.assign(64, '\0');
             q.frames.clear();
             return joinApe(q);
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zutest::writeFile(dir.file("z.ape"), c.file);
        HostRun r = runHost(dir, "-t z.ape");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "z.ape: ok, 0 frames (0 samples per channel): every frame CRC and the MD5 match\n");
        r = runHost(dir, "-f -d z.ape -o z.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO info;
        EXPECT_TRUE(samplesOf(dir.file("z.wav"), &info).empty());
        EXPECT_EQ(info.frames, 0);
        EXPECT_EQ(info.channels, 2);
    }
}

// Past 4 GiB of samples the WAV is RF64: ffprobe reads the whole length from the header of the
// stream (cheap: it stops reading after the header). ZU_BIG_TESTS=1 also writes the 4.8 GB file
// and has sox count its frames.
TEST(HostDecode, Rf64PastFourGiB) {
    zutest::TempDir dir;
    const uint32_t frames = 16400;  // 1209139200 blocks: 4836556800 bytes of samples
    zutest::writeFile(dir.file("big.ape"), silentFile(dir, frames));
    const long long blocks = static_cast<long long>(frames) * 73728;
    HostRun r = runHost(dir, "-d big.ape -o -", "", " | head -c 4");
    EXPECT_EQ(r.out, "RF64");
    if (zutest::haveProgram("ffprobe")) {
        r = runHost(dir, "-d big.ape -o -", "",
                    " | ffprobe -v error -show_entries stream=duration_ts,codec_name -of compact=p=0 -i -");
        EXPECT_EQ(r.out, "codec_name=pcm_s16le|duration_ts=" + std::to_string(blocks) + "\n");
    }
    // A small file stays plain RIFF.
    r = runHost(dir, "-d silence.ape -o -", "", " | head -c 4");
    EXPECT_EQ(r.out, "RIFF");
    const char *big = std::getenv("ZU_BIG_TESTS");
    if (big == nullptr || std::strcmp(big, "1") != 0) GTEST_SKIP() << "the 4.8 GB WAV only with ZU_BIG_TESTS=1";
    r = runHost(dir, "-d big.ape -o big.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("big.wav").c_str(), &st), 0);
    EXPECT_EQ(static_cast<long long>(st.st_size), blocks * 4 + 104);
    if (zutest::haveProgram("soxi")) {
        std::string out;
        EXPECT_EQ(zuplug::runCommand("soxi -s " + shellQuote(dir.file("big.wav")), &out), 0);
        EXPECT_EQ(out, std::to_string(blocks) + "\n");
    }
    EXPECT_EQ(runHost(dir, "-t big.ape").status, 0);
}

// A full disk during -d: one line naming the output and the cause, nothing left behind.
TEST(HostDecode, FullDiskNamesTheOutputAndTheCause) {
    if (geteuid() != 0) GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount";
    zutest::TempDir dir;
    const zuplug::Pcm pcm = zuplug::makeSignal(16, 2, 200000, 2);
    zutest::writeFile(dir.file("x.wav"), wavFile(2, 16, 1, zuplug::decodedBytes(pcm)));
    ASSERT_EQ(runHost(dir, "-q -level 1 x.wav").status, 0);
    mkdir(dir.file("full").c_str(), 0700);
    std::string out;
    if (zuplug::runCommand("mount -t tmpfs -o size=64k tmpfs " + shellQuote(dir.file("full")) + " 2>/dev/null", &out) != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const HostRun r = runHost(dir, std::string("-threads ") + threads + " -d x.ape -o full/out.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zu_demo: full/out.wav: cannot write: No space left on device\n");
        EXPECT_EQ(zuplug::runCommand("test -z \"$(ls -A " + shellQuote(dir.file("full")) + ")\"", &out), 0);
    }
    zuplug::runCommand("umount " + shellQuote(dir.file("full")), &out);
}

}  // namespace
