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
#include "host_run.h"
#include "sound_files.h"

namespace {

using zuplug::shellQuote;

// A stat that fails for whatever reason counts as absent, and a symbolic link is followed, so a
// dangling link reads as absent too.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Each case writes a sound file, encodes it with no options but the name, decodes the result with
// another tool and compares it with the bytes writeSoundFile returned. A firstDifference of -1
// means that the two byte strings are equal.
TEST(HostProgram, EncodesFormatsBitExact) {
    const struct {
        const char *name;
        // bits is the sample size of the source; the decoding below widens it for the 8-bit case.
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
        const HostRun r = runHost(dir, shellQuote(in));
        EXPECT_EQ(r.status, 0) << r.err;
        // Without -o the output stands beside the input with its last extension replaced: s16.wav
        // gives s16.ape.
        const std::string out = in.substr(0, in.rfind('.')) + ".ape";
        ASSERT_TRUE(exists(out));
        // The line for the file goes to standard error, as other encoders' do.
        EXPECT_EQ(r.out, "");
        // The line begins its report with the full output path, and the level named is the
        // built-in one because this test's fresh home holds no saved settings.
        EXPECT_NE(r.err.find(out + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(", level 3 (default), "), std::string::npos) << r.err;
        // The 8-bit case is decoded as 16-bit samples, so the expected bytes for u8.wav have to be
        // in 16-bit form as well. The other sizes are compared at their own width.
        const int bits = c.bits == 8 ? 16 : c.bits;
        // The 32-bit file goes through decodeWithCodec; ffmpeg judges the 16-bit and 24-bit
        // results.
        const std::string back = bits == 32 ? zuplug::decodeWithCodec(out) : zuplug::decodeWithFfmpeg(out, bits);
        EXPECT_EQ(zuplug::firstDifference(back, want), -1);
    }
}

TEST(HostProgram, FloatInputIsEncodedAsFloat) {
    zutest::TempDir dir;
    const std::string in = dir.file("f.wav");
    SF_INFO info;
    // libsndfile reads the sample rate, channels and format from this structure when it opens a
    // file for writing, so the remaining fields are zeroed instead of being left with stack
    // contents.
    std::memset(&info, 0, sizeof info);
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const zuplug::Pcm pcm = zuplug::makeSignal(33, 2, 3000, 4, 48000);
    // The samples are narrowed to float before they are written, since sf_writef_float takes float
    // data.
    std::vector<float> s(pcm.reals.begin(), pcm.reals.end());
    // The count is in frames, not samples: 3000 frames of 2 channels take 6000 floats from the
    // vector.
    sf_writef_float(f, s.data(), 3000);
    // The file has to be closed before the host runs, or its header and buffered data may be
    // incomplete on disk.
    sf_close(f);
    const HostRun r = runHost(dir, "-q -verify " + shellQuote(in));
    EXPECT_EQ(r.status, 0) << r.err;
    zuplug::ApeHeader h;
    ASSERT_TRUE(zuplug::readApeHeader(dir.file("f.ape"), &h));
    // The identifier in the header shows how the samples were stored; matching sample bytes alone
    // would not show it.
    EXPECT_EQ(h.id, "MACF");
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(dir.file("f.ape")), zuplug::decodedBytes(pcm)), -1);
}

// Two runs share one home: the first saves its settings and the second passes none, so whatever
// the second shows came from the setup file. The order of the runs matters.
TEST(HostProgram, SongInformationFromOptionsAndInput) {
    zutest::TempDir dir;
    const std::string in = dir.file("tagged.wav");
    writeSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 2000, "From the file");
    // The title is left to come from the input file, while the artist and track come from options.
    // The artist is not ASCII, which also checks that UTF-8 survives the command line and the tag.
    HostRun r = runHost(dir, "-q -artist " + shellQuote("宮城 道雄") + " -track 7 -level 1 -save-defaults " + shellQuote(in));
    ASSERT_EQ(r.status, 0) << r.err;
    auto tags = zuplug::tagsFromMutagen(dir.file("tagged.ape"));
    EXPECT_EQ(tags["Title"], "From the file");
    EXPECT_EQ(tags["Artist"], "宮城 道雄");
    EXPECT_EQ(tags["Track"], "7");
    zuplug::ApeHeader h;
    ASSERT_TRUE(zuplug::readApeHeader(dir.file("tagged.ape"), &h));
    // The header stores the level times a thousand: -level 1 reads back as 1000.
    EXPECT_EQ(h.compression_level, 1000);
    // The settings live in the program's own folder, not loose in the home directory.
    EXPECT_TRUE(exists(dir.file("home/.zu_demo_dir/zu_demo.setup")));
    EXPECT_FALSE(exists(dir.file("home/zu_demo.setup")));

    // The level kept as the default persists; the song information does not.
    const std::string in2 = dir.file("second.wav");
    // This file is written without a title, and its run passes neither artist nor track.
    writeSoundFile(in2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, 2000);
    r = runHost(dir, "-q " + shellQuote(in2));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(zuplug::readApeHeader(dir.file("second.ape"), &h));
    // The built-in default is level 3, so 1000 here can only come from the settings saved by the
    // first run.
    EXPECT_EQ(h.compression_level, 1000);
    tags = zuplug::tagsFromMutagen(dir.file("second.ape"));
    // count is used because operator[] would insert an empty entry, and an absent tag could then
    // not be told from an empty one.
    EXPECT_EQ(tags.count("Artist"), 0u);
    EXPECT_EQ(tags.count("Track"), 0u);
}

// The inputs and obstacles are prepared first, then the folder's names are recorded, and each
// failing run must leave exactly those names. That catches both a leftover output and a removed
// input.
TEST(HostProgram, FailuresNameTheFileAndLeaveNothing) {
    zutest::TempDir dir;
    const std::string good = dir.file("good.wav");
    // The size matters for the two file-size-limit cases: 300000 stereo 16-bit frames are 1200000
    // bytes of samples, enough to run into the larger limit while writing.
    writeSoundFile(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 300000);
    zutest::writeFile(dir.file("notes.wav"), "this is not audio\n");
    zutest::writeFile(dir.file("exists.ape"), "keep me");
    ASSERT_EQ(mkdir(dir.file("folder.wav").c_str(), 0700), 0);
    // A WAV whose header declares more frames than the file holds.
    writeSoundFile(dir.file("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 20000);
    // The length is a 44-byte header, 12345 frames of 4 bytes and half a frame, 49426 bytes in
    // total. The header still declares 20000 frames, and the message must count only the 12345
    // whole ones.
    ASSERT_EQ(truncate(dir.file("cut.wav").c_str(), 44 + 4 * 12345 + 2), 0);
    writeSoundFile(dir.file("f64.wav"), SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 16, 2000);
    // A named pipe stands where an output would go. With -f the host may replace an existing file,
    // but it has to refuse this one.
    ASSERT_EQ(mkfifo(dir.file("pipe.ape").c_str(), 0600), 0);
    const struct {
        const char *name;
        // prefix is shell text put before the program. Ignoring XFSZ there is inherited by the
        // program, so a write past the ulimit fails with "File too large" instead of killing it by
        // signal. In the long-name case, 256 letters and ".ape" make the 260 bytes reported.
        std::string args, prefix, expect;
    } cases[] = {
        {"missing input", shellQuote(dir.file("nope.wav")), "", "nope.wav: No such file"},
        {"unsupported input", shellQuote(dir.file("notes.wav")), "", "notes.wav: unsupported"},
        {"folder as input", shellQuote(dir.file("folder.wav")), "", "folder.wav: is a folder"},
        {"missing input, odd name", shellQuote(dir.file("a\nb\xff.wav")), "", "a\\nb\\xFF.wav: No such file"},
        {"truncated input", shellQuote(dir.file("cut.wav")), "",
         "cut.wav: truncated: the header declares 20000 frames, the file holds 12345"},
        {"64-bit float input", shellQuote(dir.file("f64.wav")), "", "f64.wav: 64-bit float samples: the format stores"},
        {"decoding what is not .ape", "-d " + shellQuote(dir.file("notes.wav")), "", "notes.wav: cannot decode: "},
        {"testing a folder", "-t " + shellQuote(dir.file("folder.wav")), "", "folder.wav: is a folder"},
        {"output name too long", "-o " + shellQuote(dir.file(std::string(256, 'n') + ".ape")) + " " + shellQuote(good),
         "", "the name is 260 bytes long, the file system takes at most 255"},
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
    // Taken before the first run, so it does not contain "home", which runInFolder creates. The
    // loop therefore removes that name from the later listing only.
    const std::set<std::string> before = zutest::listDir(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun r = runHost(dir, "-q " + c.args, c.prefix);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        // With -q a failure is exactly one line. This also holds for the name containing a
        // newline, which has to be printed as the two characters \n.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::set<std::string> after = zutest::listDir(dir.path());
        after.erase("home");
        EXPECT_EQ(after, before);
    }
    // The names were compared in the loop, but not the contents; this shows that the refused run
    // did not touch the existing file.
    EXPECT_EQ(zutest::readFile(dir.file("exists.ape")), "keep me");
    struct stat st;
    // lstat looks at the entry itself, so the check fails if the pipe was replaced by a regular
    // file or a link.
    ASSERT_EQ(lstat(dir.file("pipe.ape").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // This comes last because it overwrites exists.ape, whose old content the check above needs.
    // It shows that -f is what lifts the refusal.
    const HostRun forced = runHost(dir, "-q -f -o " + shellQuote(dir.file("exists.ape")) + " " + shellQuote(good));
    EXPECT_EQ(forced.status, 0) << forced.err;
    zuplug::ApeHeader h;
    EXPECT_TRUE(zuplug::readApeHeader(dir.file("exists.ape"), &h));
}


// Files that the file system takes must work, whatever their names: odd characters, a long
// relative name, an output folder whose path is longer than a path buffer.
TEST(HostProgram, NamesAsTheFileSystemHasThem) {
    zutest::TempDir dir;
    // Folders of 60-byte names, nested until the path passes 300 bytes.
    std::string deep;
    // Each turn adds one folder inside the previous one, so the parent exists when mkdir runs. The
    // lengths go 60, 121, 182, 243, 304, and the loop stops with five folders.
    while (deep.size() < 300) {
        deep += (deep.empty() ? "" : "/") + std::string(60, 'd');
        ASSERT_EQ(mkdir(dir.file(deep).c_str(), 0700), 0);
    }
    // input and output are relative to the test folder; args carries an -o where the output is not
    // simply the input with another extension.
    const struct {
        const char *name;
        std::string input, args, output;
    } cases[] = {
        {"spaces", "with  two spaces.wav", "", "with  two spaces.ape"},
        {"quotes", "it's \"quoted\" $HOME.wav", "", "it's \"quoted\" $HOME.ape"},
        {"newline", "new\nline.wav", "", "new\nline.ape"},
        {"bytes that are not UTF-8", "bad\xff\xfe name.wav", "", "bad\xff\xfe name.ape"},
        {"long relative input", deep + "/in.wav", "", deep + "/in.ape"},
        {"300-byte output folder", "plain.wav", "-o " + shellQuote(dir.file(deep + "/out.ape")), deep + "/out.ape"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The sound file is written through its absolute name, while the host is given the
        // relative one below.
        const std::string want = writeSoundFile(dir.file(c.input), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 3000);
        // Relative names, run from the test folder: the absolute names pass 255 bytes.
        const HostRun r = runHost(dir, "-verify " + c.args + " " + shellQuote(c.input));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // a newline in a name is shown escaped
        EXPECT_NE(r.err.find("verified"), std::string::npos) << r.err;
        // ASSERT stops the test here, since decoding a missing file would only add confusing
        // failures.
        ASSERT_TRUE(exists(dir.file(c.output)));
        EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithFfmpeg(dir.file(c.output), 16), want), -1);
        // An output without a slash lies directly in the test folder, marked by an empty string.
        // For the deep cases the folder is everything before the last slash.
        const std::string folder = c.output.find('/') == std::string::npos ? "" : c.output.substr(0, c.output.rfind('/'));
        for (const std::string &name : zutest::listDir(folder.empty() ? dir.path() : dir.file(folder)))
            EXPECT_NE(name.rfind(".zu_demo.", 0), 0u) << "stray temporary file " << name;
        // Both files go, so a later case finds neither an existing output nor a leftover in the
        // folders that two cases share.
        unlink(dir.file(c.output).c_str());
        unlink(dir.file(c.input).c_str());
    }
}

// A folder on a file system of its own (root only: a tmpfs mount), unmounted at the end.
class Mount {
public:
    // The folder is created even when nothing can be mounted, so that the test can still use it as
    // an ordinary folder. ok() tells which of the two it is.
    Mount(const std::string &path, const std::string &options) : path_(path) {
        mkdir(path.c_str(), 0700);
        std::string out;
        // The user check comes first and short-circuits, so mount is not even tried without root.
        // A root user who may not mount, as in some containers, ends with ok_ false as well.
        ok_ = geteuid() == 0 && zuplug::runCommand("mount -t tmpfs -o " + options + " tmpfs " + shellQuote(path) +
                                                       " 2>/dev/null", &out) == 0;
    }
    // The file system has to be unmounted before rmdir, which cannot remove a mount point. Without
    // a successful mount there is nothing to undo but the folder.
    ~Mount() {
        std::string out;
        if (ok_) zuplug::runCommand("umount " + shellQuote(path_), &out);
        rmdir(path_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

TEST(HostProgram, FullDiskAndReadOnlyFolder) {
    zutest::TempDir dir;
    const std::string good = dir.file("good.wav");
    writeSoundFile(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 300000);
    // Both mounts are declared after dir and so are destroyed before it: the test folder is
    // cleaned up only once nothing is mounted inside. 64k is far below the 1200000 bytes of
    // samples in the input.
    Mount full(dir.file("full"), "size=64k");
    Mount ro(dir.file("ro"), "ro,size=64k");
    // Without root a folder without write permission stands for the read-only one.
    if (!ro.ok() && geteuid() != 0) chmod(dir.file("ro").c_str(), 0555);
    const struct {
        const char *name;
        std::string folder, expect;
        // Root is not stopped by missing write permission, so the unwritable case runs with a real
        // read-only mount or as an ordinary user. The full disk case needs its mount.
        bool can_run;
    } cases[] = {
        {"full disk", "full", "out.ape: cannot ", full.ok()},
        {"unwritable folder", "ro",
         std::string("out.ape: cannot write in the folder: ") + (ro.ok() ? "Read-only file system" : "Permission denied"),
         ro.ok() || geteuid() != 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.can_run) continue;
        const HostRun r = runHost(dir, "-q -o " + shellQuote(dir.file(c.folder + "/out.ape")) + " " + shellQuote(good));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        // The expected text ends at "cannot " because a full disk may be met at creation or while
        // writing. The reason from the system is checked separately here.
        if (c.folder == "full") {
            EXPECT_NE(r.err.find(": No space left on device"), std::string::npos) << r.err;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Nothing may remain in the target folder, neither a partial output nor a temporary file.
        EXPECT_TRUE(zutest::listDir(dir.file(c.folder)).empty());
    }
    // The skip stands at the end so that the unwritable-folder case has already been checked where
    // it could run.
    if (!full.ok()) GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount (or it is not allowed here)";
}

// A value made of `pad` ASCII bytes, the character `ch` repeated and ASCII again, `length` bytes in
// all, such that byte 127 (the first that does not fit the record) falls inside a character.
std::string valueCutInside(size_t length, const std::string &ch) {
    // pad moves until the distance to byte 127 is not a multiple of the character's size. For 2
    // and 4 bytes it stays at 100, as 27 is odd; for 3 bytes it becomes 101, as 27 is a multiple
    // of 3 and 26 is not.
    size_t pad = 100;
    while ((127 - pad) % ch.size() == 0) ++pad;
    // The characters follow the padding while they fit whole, until the value has reached 140
    // bytes. With 2-byte characters and length 127 they end at byte 126 and a single 'b' fills the
    // rest.
    std::string v(pad, 'a');
    while (v.size() + ch.size() <= length && v.size() < 140) v += ch;
    // min keeps the unsigned subtraction from wrapping when the padding alone is longer than
    // length; the final substr then cuts the value to size.
    v.append(length - std::min(length, v.size()), 'b');
    return v.substr(0, length);
}

// The longest prefix of at most 127 bytes that ends on a character boundary.
std::string fitting(const std::string &v) {
    // A value of up to 127 bytes is returned unchanged, since the step back applies only when
    // something is cut off.
    size_t n = std::min<size_t>(v.size(), 127);
    // v[n] is the first byte left out. While it is a UTF-8 continuation byte (binary 10xxxxxx) the
    // cut lies inside a character, so n moves back to that character's first byte. For the
    // 128-byte values this gives 126, 125 and 124 bytes with characters of 2, 3 and 4 bytes.
    if (n < v.size())
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    return v.substr(0, n);
}

// The reader program's output is searched for the key, a tab and the value in hexadecimal, which
// keeps newlines and odd bytes in a value from upsetting the line format.
std::string tagFromTaglib(const std::string &path, const std::string &key) {
    std::string out;
    const int status = zuplug::runCommand(shellQuote(ZU_TAGLIB_READER) + " " + shellQuote(path), &out);
    EXPECT_EQ(status, 0) << "TagLib reader failed on " << path;
    const std::string prefix = key + "\t";
    const size_t at = out.find(prefix);
    // A marker instead of an empty string, so that a missing tag is not mistaken for one with an
    // empty value.
    if (at == std::string::npos) return "<none>";
    const size_t end = out.find('\n', at);
    // If the last line has no newline, end is npos and the length becomes huge; substr then stops
    // at the end of the text.
    const std::string hex = out.substr(at + prefix.size(), end - at - prefix.size());
    std::string bytes;
    // Two digits make one byte: "C3A9" gives C3 and A9. A lone digit at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Three independent readers have to agree on the title. ffprobe's map is asked with a lower-case
// key, the other two with the key as "Title".
void expectTitleEverywhere(const std::string &path, const std::string &want) {
    EXPECT_EQ(zuplug::tagsFromFfprobe(path)["title"], want) << "ffprobe";
    EXPECT_EQ(zuplug::tagsFromMutagen(path)["Title"], want) << "mutagen";
    EXPECT_EQ(tagFromTaglib(path, "Title"), want) << "TagLib";
}

TEST(HostProgram, LongSongInformationIsCutBetweenCharacters) {
    zutest::TempDir dir;
    const std::string in = dir.file("in.wav");
    writeSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, 1000);
    // One character each of 2, 3 and 4 bytes in UTF-8, so that the cut can fall at different
    // places within a character.
    for (const char *ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
        // 126 and 127 bytes fit and must be kept without a message; 128 is the first length to be
        // cut, and 1000 is far beyond it.
        for (size_t length : {126, 127, 128, 1000}) {
            const std::string value = valueCutInside(length, ch);
            SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(std::strlen(ch)) + "-byte characters");
            // The runs write the same in.ape one after another, hence -f.
            const HostRun r = runHost(dir, "-f -title " + shellQuote(value) + " " + shellQuote(in));
            ASSERT_EQ(r.status, 0) << r.err;
            // The expected title is worked out here independently of the host, and its size also
            // goes into the expected message: 1000 bytes of the 2-byte kind are cut to 126.
            const std::string want = fitting(value);
            if (length > 127)
                EXPECT_NE(r.err.find("the title is " + std::to_string(length) + " bytes, cut to " +
                                     std::to_string(want.size())),
                          std::string::npos)
                    << r.err;
            else
                EXPECT_EQ(r.err.find("the title is"), std::string::npos) << r.err;
            expectTitleEverywhere(dir.file("in.ape"), want);
        }
    }
}

// Another host may hand the plug-in a record cut inside a character: the incomplete character
// is left out of the tag.
TEST(HostProgram, PluginDropsAnIncompleteLastCharacter) {
    zutest::TempDir dir;
    // One signal serves every case, since only the title differs between them.
    const zuplug::Pcm pcm = zuplug::makeSignal(16, 2, 2000, 3);
    const struct {
        // The first three stored titles are 127 bytes long and end 1, 2 or 3 bytes into a
        // character. The fourth is also 127 bytes but ends with a complete character, which must
        // stay. The last shows that the rule applies to a short title too.
        std::string stored, want;
    } cases[] = {
        {std::string(126, 'a') + "\xC3", std::string(126, 'a')},
        {std::string(125, 'a') + "\xE2\x82", std::string(125, 'a')},
        {std::string(124, 'a') + "\xF0\x9D\x84", std::string(124, 'a')},
        {std::string(123, 'a') + "\xF0\x9D\x84\x9E", std::string(123, 'a') + "\xF0\x9D\x84\x9E"},
        {"short \xE2\x82\xAC\xE2\x82", "short \xE2\x82\xAC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want.size());
        zuSongInfo song;
        zuInitSongInfo(&song);
        // The record is filled directly, without the host's own cutting. The longest title here is
        // 127 bytes, so its terminating zero goes to index 127.
        std::memcpy(song.title, c.stored.data(), c.stored.size());
        song.title[c.stored.size()] = '\0';
        // The mask tells the plug-in which fields of the record are filled in; only the title is.
        song.info_mask = ZU_SONG_TITLE_MASK;
        const std::string path = dir.file("p.ape");
        // The harness calls the plug-in without the host program, so a shortened title in the
        // result is the plug-in's work.
        const zuplug::EncodeResult res = zuplug::encodeThroughPlugin(path, pcm, 2, 4096, &song);
        ASSERT_EQ(res.open_result, 1);
        ASSERT_EQ(res.close_result, ZU_TRUE);
        expectTitleEverywhere(path, c.want);
        unlink(path.c_str());
    }
}

TEST(HostProgram, CommandLineForAShellUser) {
    zutest::TempDir dir;
    // The manual page as man renders it, and the one the build installs.
    HostRun r = runHost(dir, "-man | MANWIDTH=72 man -l - 2>&1");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string spaced;  // man justifies its lines: runs of spaces as one
    for (char c : r.out)
        if (c != ' ' || spaced.empty() || spaced.back() != ' ') spaced += c;
    for (const char *text : {"ZU_DEMO(1)", "NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "-threads", "ZU_MONKEY_THREADS",
                             "Version rule", "-save-defaults", "built-in default, level 3"})
        EXPECT_NE(spaced.find(text), std::string::npos) << text << "\n" << r.out;
    // Formatting markup must have been rendered or replaced, so none of these strings may show in
    // the page.
    for (const char *raw : {".TH", "\\f", "I/printf"}) EXPECT_EQ(r.out.find(raw), std::string::npos) << raw;
    size_t widest = 0;
    // Measures each line in bytes, including a last one without a newline: end is then set to the
    // size of the text, which also ends the loop.
    for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        widest = std::max(widest, end - at);
    }
    EXPECT_LE(widest, 72u);
    // The locale is fixed so that the page can be compared byte for byte with the one from the
    // build.
    r = runHost(dir, "-man", "LANG=C LC_ALL=C ");  // the build writes the installed page so
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, zutest::readFile(ZU_HOST_MANUAL));
    EXPECT_FALSE(exists(dir.file("home/.zu_demo_dir")));  // the manual touches no setup

    // The help on standard output, plain text, status 0, also through a pipe.
    for (const char *flag : {"-h", "--help", "-help", "-x -h", "--help -o"}) {
        // Help takes precedence over what would otherwise be a mistake: -o without a value is
        // refused in the list further down, yet "--help -o" still prints the help.
        SCOPED_TRACE(flag);
        r = runHost(dir, std::string(flag) + " | cat");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the start, so this asks that the help begins
        // with the program's name.
        EXPECT_EQ(r.out.rfind("zu_demo (1)", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("usage: zu_demo [options...] [file...]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("-level comp_level[3]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1007"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("I/printf"), std::string::npos) << r.out;
    }
    // Mistakes: named, one message, status 1, nothing written.
    const struct {
        // The files named here do not exist, yet the expected message is about the options: the
        // command line is checked before an input is opened. The long form with "=" is reported
        // under the single-dash name when its value is wrong.
        std::string args, expect;
    } mistakes[] = {
        {"-verfy x.wav", "zu_demo: unknown option -verfy (did you mean -verify?)\nzu_demo -h lists the options.\n"},
        {"--frobnicate", "zu_demo: unknown option --frobnicate\nzu_demo -h lists the options.\n"},
        {"-o", "zu_demo: the option -o needs a value\nzu_demo -h lists the options.\n"},
        {"-title '' x.wav", "zu_demo: the option -title needs a value\nzu_demo -h lists the options.\n"},
        {"-threads two x.wav", "zu_demo: -threads two: not a number of threads from 1 to 256\n"},
        {"-threads 0 x.wav", "zu_demo: -threads 0: not a number of threads from 1 to 256\n"},
        {"-d -t x.ape", "zu_demo: -d and -t exclude each other\n"},
        {"--verfy x.wav", "zu_demo: unknown option --verfy (did you mean --verify?)\nzu_demo -h lists the options.\n"},
        {"--verify=yes x.wav", "zu_demo: the option --verify=yes takes no value\n"},
        {"--level= x.wav", "zu_demo: the option -level needs a value\n"},
        {"--track=abc x.wav", "zu_demo: -track abc: not a track number (N or N/TOTAL)\n"},
        {"-o a.ape -output-dir out x.wav", "zu_demo: -o and -output-dir exclude each other\n"},
        {"--delete-input-file -", "zu_demo: -delete-input-file cannot remove standard input\n"},
    };
    for (const auto &m : mistakes) {
        SCOPED_TRACE(m.args);
        r = runHost(dir, m.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The expected text includes its newlines, so the hint line has to follow directly where
        // it is listed.
        EXPECT_NE(r.err.find(m.expect), std::string::npos) << r.err;
    }
    // No file: the usage, on standard error.
    r = runHost(dir, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: zu_demo [options...] [file...]\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("zu_demo: no input file (-demo encodes a built-in clip)"), std::string::npos) << r.err;
    // Checked once after all the runs of this test, the manual and help included: only the home
    // folder may have appeared.
    std::set<std::string> left = zutest::listDir(dir.path());
    left.erase("home");
    EXPECT_TRUE(left.empty());
}

TEST(HostProgram, DemoClipInAFolderRemovedUnlessKept) {
    zutest::TempDir dir;
    // The assignment stands before the program's name and so sets TMPDIR for it, which makes the
    // clip's folder appear inside the test folder, where it can be looked for.
    const std::string tmp = "TMPDIR=" + shellQuote(dir.path()) + " ";
    HostRun r = runHost(dir, "-demo", tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("/clip.ape: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("verified"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("removed"), std::string::npos) << r.err;
    std::set<std::string> left = zutest::listDir(dir.path());
    left.erase("home");
    // The streamed part is evaluated only when the check fails, so begin() is dereferenced only on
    // a set that has an element.
    EXPECT_TRUE(left.empty()) << *left.begin();

    r = runHost(dir, "-demo -keep", tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.err.find("/clip.ape: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The line starts with the clip's path, and "/clip.ape" is 9 characters long, so this keeps
    // everything up to and including the file name.
    const std::string path = r.err.substr(0, at + 9);
    EXPECT_EQ(path.rfind(dir.path(), 0), 0u) << path;
    // The product is 705600 bytes of decoded 16-bit samples.
    EXPECT_EQ(zuplug::decodeWithFfmpeg(path, 16).size(), 4u * 44100 * 4);
}

// -d and -t on files the host wrote, judged by ffmpeg; damaged files and other versions refused.
TEST(HostProgram, DecodeAndTest) {
    zutest::TempDir dir;
    const struct {
        const char *name;
        // The four cases use the levels 3, 1, 4 and 2, so each level the host offers is decoded
        // once.
        int format, channels, bits, level;
    } cases[] = {
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 3},
        {"m16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, 1},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 24, 4},
        {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 32, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name);
        const std::string want = writeSoundFile(in, c.format, c.channels, c.bits, 70000);
        const std::string ape = in.substr(0, in.rfind('.')) + ".ape";
        ASSERT_EQ(runHost(dir, "-q -level " + std::to_string(c.level) + " " + shellQuote(in)).status, 0);
        // The decoder writes to the input's old name. With the input gone, the file found there
        // after -d has to be the decoder's, and -d is not refused for an existing output.
        unlink(in.c_str());
        HostRun r = runHost(dir, "-t " + shellQuote(ape));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(": ok, "), std::string::npos) << r.err;
        r = runHost(dir, "-d " + shellQuote(ape));
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(exists(in));
        // ffmpeg reads our WAV and decodes our .ape to the same samples, which are the input's.
        const std::string from_wav = zuplug::decodeWithFfmpeg(in, c.bits);
        EXPECT_EQ(zuplug::firstDifference(from_wav, want), -1);
        // As in the encoding test, ffmpeg is not asked to decode the 32-bit .ape; there only the
        // WAV is compared with the input.
        if (c.bits < 32) {
            EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithFfmpeg(ape, c.bits), from_wav), -1);
        }
        // The same command again now meets the WAV it has just written and must refuse to replace
        // it without -f.
        r = runHost(dir, "-d " + shellQuote(ape));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the output exists (use -f to overwrite it)"), std::string::npos) << r.err;
    }

    {
        // Float: the WAV holds exactly the floats of the input.
        SCOPED_TRACE("float");
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE *f = sf_open(dir.file("fl.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const zuplug::Pcm pcm = zuplug::makeSignal(33, 2, 30000, 8);
        const std::vector<float> want(pcm.reals.begin(), pcm.reals.end());
        sf_writef_float(f, want.data(), 30000);
        sf_close(f);
        ASSERT_EQ(runHost(dir, "-q fl.wav").status, 0);
        unlink(dir.file("fl.wav").c_str());
        EXPECT_EQ(runHost(dir, "-t fl.ape").status, 0);
        ASSERT_EQ(runHost(dir, "-d fl.ape").status, 0);
        // libsndfile wants the format field zero when it opens a file for reading, and the
        // structure still holds the values used for writing.
        std::memset(&info, 0, sizeof info);
        f = sf_open(dir.file("fl.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Room for one stereo frame more than expected: asking for 30001 frames and getting 30000
        // shows that the decoder added nothing at the end.
        std::vector<float> back(want.size() + 2);
        EXPECT_EQ(sf_readf_float(f, back.data(), 30001), 30000);
        sf_close(f);
        back.resize(want.size());
        // The comparison is of bit patterns, which is stricter than == on floats: 0.0 and -0.0
        // would count as different.
        EXPECT_EQ(std::memcmp(back.data(), want.data(), want.size() * sizeof(float)), 0);
    }

    // A damaged frame and another format version: refused, nothing written.
    std::string bytes = zutest::readFile(dir.file("s16.ape"));
    ASSERT_GT(bytes.size(), 2000u);
    std::string damaged = bytes;
    // XOR with a value other than zero is sure to change the byte, whatever it was. The middle of
    // the file is far from the header, so the header is still readable.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);
    zutest::writeFile(dir.file("damaged.ape"), damaged);
    std::string old = bytes;
    // The version follows the four-byte identifier, low byte first: 3970 is 0x0F82, stored as 82
    // 0F.
    old[4] = static_cast<char>(3970 & 0xFF);
    old[5] = static_cast<char>(3970 >> 8);
    zutest::writeFile(dir.file("old.ape"), old);
    std::set<std::string> before = zutest::listDir(dir.path());
    // Unlike in the failure test, earlier runs have already created the home folder, so it is
    // removed from both listings.
    before.erase("home");
    const struct {
        std::string args, expect;
    } refusals[] = {
        {"-t damaged.ape", "zu_demo: damaged.ape: FAILED: "},
        {"-d damaged.ape", "zu_demo: damaged.ape: "},
        {"-t old.ape", "zu_demo: old.ape: cannot decode: file version 3970"},
        {"-d old.ape", "zu_demo: old.ape: cannot decode: file version 3970"},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(dir, c.args);
        EXPECT_EQ(r.status, 1);
        // The message must begin with the program's name and the file as it was given on the
        // command line, here a relative name.
        EXPECT_EQ(r.err.rfind(c.expect, 0), 0u) << r.err;
        std::set<std::string> after = zutest::listDir(dir.path());
        after.erase("home");
        EXPECT_EQ(after, before);
    }
}

// The progress line: on a terminal (a pseudo-terminal from script(1)) only.
TEST(HostProgram, ProgressOnATerminalOnly) {
    zutest::TempDir dir;
    const std::string in = dir.file("long.wav");
    writeSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 200000);
    std::string out;
    // -verify gives the run a second phase, so that progress of both encoding and verifying can be
    // looked for.
    const std::string command = std::string(ZU_HOST_PATH) + " -f -verify " + shellQuote(in);
    // One encoder thread: the ratio so far counts the frames in the file, which worker threads
    // write only once compressed, after the few frames of this input have all been handed over.
    const int status = zuplug::runCommand("cd " + shellQuote(dir.path()) + " && HOME=" + shellQuote(dir.path()) +
                                              " ZU_MONKEY_THREADS=1 script -qfec " + shellQuote(command) + " /dev/null",
                                          &out);
    EXPECT_EQ(status, 0) << out;
    for (const char *text : {"long.wav: encoding ", "%, ratio ", "long.wav: verifying ", "0:00", "verified: 200000"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    // The same work with standard error sent to a file by runHost; -f is needed because the first
    // run left long.ape behind.
    const HostRun r = runHost(dir, "-f -verify " + shellQuote(in));
    EXPECT_EQ(r.status, 0);
    // Off a terminal only the file's line: no progress, no control characters.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // A carriage return or an escape character would be a sign of a progress line being redrawn.
    EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("verified: 200000"), std::string::npos) << r.err;
}

// More than two channels reach the plug-in: it encodes them or the host reports its refusal.
// -threads sets the plug-in's variable and gives the same file.
TEST(HostProgram, ChannelsAndThreadsGoToThePlugin) {
    zutest::TempDir dir;
    const std::string in = dir.file("six.wav");
    writeSoundFile(in, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 16, 5000);
    const HostRun r = runHost(dir, "-q " + shellQuote(in));
    // Both outcomes are accepted, but each has to be complete: either a file whose header says 6
    // channels, or a message naming the file and the channel count, with no output left.
    if (r.status == 0) {
        zuplug::ApeHeader h;
        ASSERT_TRUE(zuplug::readApeHeader(dir.file("six.ape"), &h));
        EXPECT_EQ(h.channels, 6);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("six.wav: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("6 channels"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(dir.file("six.ape")));
    }
    const std::string stereo = dir.file("two.wav");
    writeSoundFile(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 200000);
    ASSERT_EQ(runHost(dir, "-q -o one.ape " + shellQuote(stereo)).status, 0);
    const HostRun t = runHost(dir, "-q -threads 3 -o three.ape " + shellQuote(stereo));
    ASSERT_EQ(t.status, 0) << t.err;
    // The number of threads may change the speed but not a single byte of the result.
    EXPECT_EQ(zutest::readFile(dir.file("one.ape")), zutest::readFile(dir.file("three.ape")));
}


// An encoding stopped by a signal leaves no temporary file: the input is a pipe that stalls, so
// that the program is surely stopped part-way (its output open, without a name, in the folder).
TEST(HostProgram, InterruptedEncodingLeavesNothing) {
    zutest::TempDir dir;
    writeSoundFile(dir.file("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 100000);
    ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    // The script is run directly and not through runInFolder, so the home folder has to be made
    // here.
    mkdir(dir.file("home").c_str(), 0700);
    // The writer sends 200000 of the file's 400044 bytes and then holds the pipe open for 3
    // seconds, so the program waits for more input. staged looks for an open deleted file or a
    // temporary name, for up to 100 tries of 0.05 s, before the signal is sent. The writer's
    // redirections keep it from holding the captured output open.
    const std::string script =
        "cd " + shellQuote(dir.path()) + " || exit; (head -c 200000 good.wav; sleep 3) > pipe.wav 2>/dev/null </dev/null & HOME=" +
        shellQuote(dir.file("home")) + " " + shellQuote(ZU_HOST_PATH) + " -q -o out.ape pipe.wav 2>/dev/null & " +
        "pid=$!; staged() { ls -l /proc/$pid/fd 2>/dev/null | grep -q '(deleted)' || ls -a | grep -q '^\\.zu_demo\\.'; }; "
        "for i in $(seq 100); do staged && break; sleep 0.05; done; "
        "staged && echo open; kill -TERM $pid; wait $pid; echo status=$?";
    std::string out;
    // The shell reports a process ended by a signal as 128 plus its number: SIGTERM is 15, hence
    // the 143 expected below. "open" is printed only if the output was found in progress just
    // before the kill.
    zuplug::runCommand(script, &out);
    // The output was being written (unnamed, or under a temporary name where the file system has
    // no unnamed files), then SIGTERM ended the program.
    EXPECT_EQ(out, "open\nstatus=143\n");
    std::set<std::string> left = zutest::listDir(dir.path());
    EXPECT_EQ(left, (std::set<std::string>{"good.wav", "home", "pipe.wav"}));
}


// Input from a pipe: read once, whole; its shortness found at its end; -verify refused at once.
TEST(HostProgram, InputFromAPipe) {
    zutest::TempDir dir;
    const std::string want = writeSoundFile(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 30000);
    const std::string whole = zutest::readFile(dir.file("in.wav"));
    // 10000 frames of 4 bytes are kept after the 44-byte header, which still declares 30000.
    zutest::writeFile(dir.file("cut.wav"), whole.substr(0, 44 + 4 * 10000));
    // The pipe's reader gets the test's home as well.
    auto from = [&dir](const char *file) { return std::string("cat ") + file + " | HOME=" + shellQuote(dir.file("home")) + " "; };
    HostRun r = runHost(dir, "-q -o out.ape /dev/stdin", from("in.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithFfmpeg(dir.file("out.ape"), 16), want), -1);
    // The size of a pipe cannot be known beforehand, so the shortage shows only after 10000 frames
    // have been read, with output already under way. That output must be gone at the end.
    r = runHost(dir, "-q -o cut.ape /dev/stdin", from("cut.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/stdin: truncated: 30000 frames expected, 10000 read"), std::string::npos) << r.err;
    r = runHost(dir, "-q -verify -o v.ape /dev/stdin", from("in.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/stdin: cannot be verified: a pipe cannot be read a second time"), std::string::npos)
        << r.err;
    // Of the three runs only the first may leave a file: cut.ape and v.ape must not appear.
    EXPECT_EQ(zutest::listDir(dir.path()), (std::set<std::string>{"cut.wav", "home", "in.wav", "out.ape"}));
}

}  // namespace
