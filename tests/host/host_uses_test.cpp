// The host program in daily use, as a shell user runs it: streams, long options, "--", quiet runs,
// what the output keeps of its input, output folders, the setup file, a kill at any moment, a
// streamed WAV from ffmpeg, an installed copy. Outputs are judged by ffmpeg and ffprobe.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "zu_test_support.h"
#include "host_run.h"
#include "sound_files.h"

namespace {

using zuplug::shellQuote;

// Runs `command` (a shell line in which $ZU stands for the program) in the folder.
HostRun run(const zutest::TempDir &dir, const std::string &command) {
    // The braces make the redirection cover the whole line, so what every command in a pipeline or
    // a && chain writes to standard error, an "echo ... >&2" too, lands in one $ERR file. The " ;
    // }" closes the group, so a command must not itself end in ";" or "&": the shell would reject
    // the line.
    return runInFolder(dir, "{ " + command + " ; } 2>\"$ERR\"");
}

// Uses lstat, which does not follow links: a link that points nowhere still counts as a file left
// behind.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A 16-bit stereo WAV of the test signal; returns its samples as a decoder gives them back.
std::string writeWav(const std::string &path, long frames, uint32_t seed = 5) {
    // Two channels of 16 bits make 4 bytes a frame, which the tests use to turn sizes into frames:
    // 20000 frames are 80000 bytes.
    return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, frames, nullptr, seed);
}


// ffprobe's count of samples per channel in a file (its header, read by a tool we did not write).
long long samplesFromFfprobe(const std::string &path) {
    std::string out;
    zuplug::runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " +
                           shellQuote(path),
                       &out);
    // No output at all, as for a missing file, gives -1, which no expected count equals, so the
    // caller's comparison fails instead of passing by chance.
    return out.empty() ? -1 : std::atoll(out.c_str());
}

// One use of the program and what must come of it.
struct Use {
    const char *name;
    // Called for each row without a check, after in.wav is written and before the command runs. A
    // row that needs nothing must give the empty lambda `nothing`, not nullptr.
    std::function<void(const zutest::TempDir &)> prepare;  // files the use needs, beyond in.wav
    std::string command;
    // The exit status of the whole shell line, not always that of the program: a line that ends in
    // "echo status=$?" gives 0, and the program's own status is then looked for in the text.
    int status;
    std::string err_has;  // text standard error holds ("" for no check)
    // May be nullptr when status and error text say enough. `want` holds the samples of in.wav as
    // writeWav returned them.
    std::function<void(const zutest::TempDir &, const HostRun &, const std::string &want)> judge;
};

// Decodes an .ape with ffmpeg and compares it with the samples of in.wav.
void sameAudio(const std::string &ape, const std::string &want) {
    // A failed ASSERT leaves only this helper; the judge that called it goes on with its next
    // check.
    ASSERT_TRUE(exists(ape)) << ape;
    // firstDifference gives the position of the first mismatch, and -1 when the two are equal.
    EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithFfmpeg(ape, 16), want), -1) << ape;
}

TEST(HostUses, TableOfUses) {
    if (!zutest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: it judges the outputs";
    const auto nothing = [](const zutest::TempDir &) {};
    const std::vector<Use> uses = {
        {"standard output", nothing, "$ZU -o - in.wav > out.ape", 0, "(standard output): ",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &want) {
             sameAudio(d.file("out.ape"), want);
             // "-" must mean the stream; a program that took it for a name would leave a file
             // called "-" here.
             EXPECT_FALSE(exists(d.file("-")));
             EXPECT_EQ(r.out, "");
         }},
        {"standard output, verified first", nothing, "$ZU --verify -o - in.wav | cat > out.ape", 0,
         "(standard output): ",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &want) {
             sameAudio(d.file("out.ape"), want);
             // The output is a pipe into cat, which cannot be read back or rewound, yet the check
             // of all 20000 frames must still be reported.
             EXPECT_NE(r.err.find("verified: 20000 frames"), std::string::npos) << r.err;
         }},
        {"standard output on a terminal is refused", nothing,
         "script -qfec \"$ZU -o - in.wav\" /dev/null > typed.txt; echo status=$? >&2", 0,
         "status=1",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) {
             // `script` runs the program on a pseudo-terminal and copies what appears there into
             // typed.txt, so the refusal is looked for in that file. Only the status, echoed
             // outside `script`, reaches standard error.
             EXPECT_NE(zutest::readFile(d.file("typed.txt")).find("(standard output): is a terminal"), std::string::npos);
         }},
        {"standard input", nothing, "cat in.wav | $ZU -o out.ape -", 0, "out.ape: ",
         [](const zutest::TempDir &d, const HostRun &, const std::string &want) { sameAudio(d.file("out.ape"), want); }},
        {"standard input to standard output", nothing, "cat in.wav | $ZU -q -o - - | cat > out.ape", 0, "",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &want) {
             sameAudio(d.file("out.ape"), want);
             EXPECT_EQ(r.err, "");
         }},
        {"standard input needs an output name", nothing, "cat in.wav | $ZU -", 1,
         "-: standard input needs -o to name the output", nullptr},
        {"long options", nothing, "$ZU --verify --level 2 --output x.ape in.wav", 0, "level 2, ",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &want) {
             sameAudio(d.file("x.ape"), want);
             zuplug::ApeHeader h;
             ASSERT_TRUE(zuplug::readApeHeader(d.file("x.ape"), &h));
             // The header stores the level times 1000: level 2 reads back as 2000, and level 1 in
             // the next row as 1000.
             EXPECT_EQ(h.compression_level, 2000);
             EXPECT_NE(r.err.find("verified"), std::string::npos) << r.err;
         }},
        {"long options with =", nothing, "$ZU --level=1 --output=y.ape --force in.wav", 0, "level 1, ",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) {
             zuplug::ApeHeader h;
             ASSERT_TRUE(zuplug::readApeHeader(d.file("y.ape"), &h));
             EXPECT_EQ(h.compression_level, 1000);
         }},
        {"-- ends the options",
         [](const zutest::TempDir &d) { writeWav(d.file("-dash.wav"), 3000); },
         "$ZU -q -- -dash.wav", 0, "",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) {
             // The output name starts with a dash like the input's. ffprobe gets it with the
             // folder in front, so it does not take it for an option.
             EXPECT_EQ(samplesFromFfprobe(d.file("-dash.ape")), 3000);
         }},
        {"quiet prints nothing on success", nothing, "$ZU -q --verify in.wav", 0, "",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &want) {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(r.err, "");
             sameAudio(d.file("in.ape"), want);
         }},
        {"quiet still reports errors", nothing, "$ZU -q missing.wav", 1, "zu_demo: missing.wav: No such file", nullptr},
        {"version", nothing, "$ZU --version", 0, "",
         [](const zutest::TempDir &, const HostRun &r, const std::string &) {
             // rfind with position 0 can match only at the start, so this means "begins with"; a
             // match gives 0.
             EXPECT_EQ(r.out.rfind("zu_demo ", 0), 0u) << r.out;
             EXPECT_EQ(r.err, "");
         }},
        {"version without a module", nothing, "$ZU --version -module /nonexistent.so", 0, "",
         [](const zutest::TempDir &, const HostRun &r, const std::string &) {
             // The module path leads nowhere, so status 0 and a version line show that --version
             // is answered without that module.
             EXPECT_EQ(r.out.rfind("zu_demo ", 0), 0u) << r.out;
         }},
        {"a value that looks like --version is a value", nothing, "$ZU -q -title --version in.wav", 0, "",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &) {
             // Had the program acted on --version, the version line would be here. The word must
             // end up in the title tag instead.
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(zuplug::tagsFromMutagen(d.file("in.ape"))["Title"], "--version");
         }},
        {"decoded to standard output: the WAV alone", nothing, "$ZU -q in.wav && $ZU -d -o - in.ape > back.wav", 0,
         "standard output: 20000 frames",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &want) {
             EXPECT_EQ(r.out, "");
             const std::string wav = zutest::readFile(d.file("back.wav"));
             ASSERT_GT(wav.size(), 44u);
             // Comparing the last 80000 bytes makes the header's length irrelevant and shows that
             // nothing follows the samples. The report of 20000 frames must go to standard error,
             // or it would spoil the WAV.
             EXPECT_EQ(wav.substr(wav.size() - want.size()), want);  // the samples end the file
         }},
        {"quiet testing and decoding print nothing", nothing, "$ZU -q in.wav && $ZU -q -t in.ape && $ZU -q -d -o b.wav in.ape",
         0, "",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &) {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(r.err, "");
             EXPECT_TRUE(exists(d.file("b.wav")));
         }},
        {"output keeps the input's time and mode",
         [](const zutest::TempDir &d) {
             // 0640 differs from the 0644 that a usual umask gives a new file, so the output can
             // hardly get this mode without copying it.
             chmod(d.file("in.wav").c_str(), 0640);
             // The first entry is the access time, the second the modification time. They differ
             // only in nanoseconds, so an output that took the wrong one, or dropped the fraction,
             // fails the tv_nsec check below.
             const struct timespec times[2] = {{981173106, 0}, {981173106, 123456789}};  // 2001-02-03
             utimensat(AT_FDCWD, d.file("in.wav").c_str(), times, 0);
         },
         "$ZU -q in.wav", 0, "",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) {
             struct stat st;
             ASSERT_EQ(stat(d.file("in.ape").c_str(), &st), 0);
             // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
             EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
         }},
        {"delete the input once written and verified", nothing, "$ZU --delete-input-file in.wav", 0, "verified",
         [](const zutest::TempDir &d, const HostRun &, const std::string &want) {
             // The command has no --verify, yet the row asks for "verified" in the messages:
             // deleting the input brings the check with it.
             EXPECT_FALSE(exists(d.file("in.wav")));
             sameAudio(d.file("in.ape"), want);
         }},
        {"an input whose output fails is kept",
         [](const zutest::TempDir &d) { zutest::writeFile(d.file("in.ape"), "keep me"); },
         "$ZU --delete-input-file in.wav", 1, "in.ape: the output exists",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) {
             EXPECT_TRUE(exists(d.file("in.wav")));
             // Without -f an existing output stops the run. Both files must survive: the input
             // because nothing replaced it, the old output because it was not to be overwritten.
             EXPECT_EQ(zutest::readFile(d.file("in.ape")), "keep me");
         }},
        {"output folder",
         [](const zutest::TempDir &d) {
             mkdir(d.file("out").c_str(), 0700);
             mkdir(d.file("sub").c_str(), 0700);
             writeWav(d.file("sub/b.wav"), 2000);
         },
         "$ZU -q --output-dir out in.wav sub/b.wav", 0, "",
         [](const zutest::TempDir &d, const HostRun &, const std::string &want) {
             // Only the last part of an input's path is used: sub/b.wav becomes out/b.ape, not
             // out/sub/b.ape. The set comparison also fails on any extra file.
             EXPECT_EQ(zutest::listDir(d.file("out")), (std::set<std::string>{"b.ape", "in.ape"}));
             sameAudio(d.file("out/in.ape"), want);
             EXPECT_FALSE(exists(d.file("in.ape")));
         }},
        {"two inputs, one output: reported before anything is written",
         [](const zutest::TempDir &d) {
             mkdir(d.file("out").c_str(), 0700);
             mkdir(d.file("sub").c_str(), 0700);
             writeWav(d.file("sub/in.wav"), 2000);
         },
         "$ZU --output-dir out in.wav sub/in.wav", 1, "in.wav and sub/in.wav would both be written to out/in.ape",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) { EXPECT_TRUE(zutest::listDir(d.file("out")).empty()); }},
        {"an output that is the input is refused", nothing, "$ZU -f -o in.wav in.wav", 1,
         "in.wav: the output would replace the input in.wav",
         [](const zutest::TempDir &d, const HostRun &, const std::string &want) {
             SF_INFO info;
             // libsndfile wants the format field zero when it opens a file for reading, unless the
             // data is raw.
             std::memset(&info, 0, sizeof info);
             SNDFILE *f = sf_open(d.file("in.wav").c_str(), SFM_READ, &info);
             ASSERT_NE(f, nullptr);
             // 80000 bytes at 4 a frame are 20000 frames: the input is still a whole WAV, although
             // -f allowed overwriting.
             EXPECT_EQ(info.frames, static_cast<sf_count_t>(want.size() / 4));
             sf_close(f);
         }},
        {"two inputs beside each other, one output",
         [](const zutest::TempDir &d) {
             std::string out;
             // in.wav and in.flac differ only in their extension, so both lead to in.ape. The
             // command spells one of them with "./", so the clash has to be seen through the
             // different spelling.
             zuplug::runCommand("cd " + shellQuote(d.path()) + " && ffmpeg -v error -i in.wav in.flac", &out);
         },
         "$ZU ./in.wav in.flac", 1, "./in.wav and in.flac would both be written to in.ape; nothing was written",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) { EXPECT_FALSE(exists(d.file("in.ape"))); }},
        {"a total line when any of several failed", nothing, "$ZU -q in.wav missing.wav", 1, "1 of 2 files failed",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &) {
             EXPECT_TRUE(exists(d.file("in.ape")));
             // Exactly two lines: the error for missing.wav and the total. The file that succeeded
             // adds none because of -q.
             EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
         }},
        {"a track and its total", nothing, "$ZU -q -track 3/12 in.wav", 0, "",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) {
             const std::string track = zuplug::tagsFromMutagen(d.file("in.ape"))["Track"];
             // Only the start is compared, so the tag may read "3" or "3/12", depending on how the
             // reader shows the total.
             EXPECT_EQ(track.rfind("3", 0), 0u) << track;
         }},
        {"a track that is no number", nothing, "$ZU -track abc in.wav", 1, "-track abc: not a track number",
         [](const zutest::TempDir &d, const HostRun &, const std::string &) { EXPECT_FALSE(exists(d.file("in.ape"))); }},
        {"a lossy input: a note, and its decoded audio kept",
         [](const zutest::TempDir &d) {
             std::string out;
             // The status is checked so that an ffmpeg built without either encoder shows up here,
             // and not later as a puzzling failure of the program.
             EXPECT_EQ(zuplug::runCommand("cd " + shellQuote(d.path()) +
                                              " && ffmpeg -v error -i in.wav -c:a libvorbis v.ogg && "
                                              "ffmpeg -v error -i in.wav -c:a libmp3lame m.mp3",
                                          &out),
                       0)
                 << out;
         },
         "$ZU v.ogg m.mp3 && $ZU -q -t v.ape m.ape", 0, "v.ogg: a lossy input (Ogg Vorbis): the .ape holds its decoded",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &) {
             EXPECT_NE(r.err.find("m.mp3: a lossy input (MP3)"), std::string::npos) << r.err;
             // Lossy codecs may add or cut some samples at the ends, so the count need not be
             // 20000; more than 19000 shows the audio is there in full length.
             EXPECT_GT(samplesFromFfprobe(d.file("v.ape")), 19000);
             EXPECT_GT(samplesFromFfprobe(d.file("m.ape")), 19000);
         }},
        {"a lossless input: no note", nothing, "$ZU in.wav", 0, "in.ape: ",
         [](const zutest::TempDir &, const HostRun &r, const std::string &) {
             EXPECT_EQ(r.err.find("lossy"), std::string::npos) << r.err;
         }},
        {"an endless stream that is no audio: refused, no wait", nothing,
         "timeout 20 $ZU -o z.ape /dev/zero; echo status=$? >&2; cat /dev/urandom | timeout 20 $ZU -o z.ape -", 1,
         "/dev/zero: unsupported or unreadable audio format",
         [](const zutest::TempDir &d, const HostRun &r, const std::string &) {
             // `timeout` would give 124 after 20 seconds, so status 1 shows that the program gave
             // up by itself. The echo covers the /dev/zero run; the row's expected status covers
             // the piped one.
             EXPECT_NE(r.err.find("status=1\n"), std::string::npos) << r.err;
             EXPECT_NE(r.err.find("-: unsupported or unreadable audio format"), std::string::npos) << r.err;
             EXPECT_FALSE(exists(d.file("z.ape")));
         }},
        {"a streamed WAV from an ffmpeg pipe", nothing,
         "ffmpeg -v error -i in.wav -f wav - | $ZU -o s.ape -", 0, "s.ape: ",
         [](const zutest::TempDir &d, const HostRun &, const std::string &want) { sameAudio(d.file("s.ape"), want); }},
        {"a streamed WAV kept in a file, verified",
         [](const zutest::TempDir &d) {
             std::string out;
             // Through a pipe, so that ffmpeg cannot go back to write the sizes.
             zuplug::runCommand("ffmpeg -v error -i " + shellQuote(d.file("in.wav")) + " -f wav - | cat > " +
                                    shellQuote(d.file("streamed.wav")),
                                &out);
             // Bytes 4 to 7 hold the RIFF size. This makes sure the file really has its size left
             // open; otherwise the row would only repeat the ordinary WAV case.
             EXPECT_EQ(zutest::readFile(d.file("streamed.wav")).substr(4, 4), "\xFF\xFF\xFF\xFF");
         },
         "$ZU --verify streamed.wav", 0, "verified: 20000 frames",
         [](const zutest::TempDir &d, const HostRun &, const std::string &want) { sameAudio(d.file("streamed.ape"), want); }},
    };
    // Each row gets a fresh folder and its own in.wav, so no row sees another's files and their
    // order does not matter. A failed ASSERT in a judge ends that judge, not the loop.
    for (const Use &u : uses) {
        SCOPED_TRACE(u.name);
        zutest::TempDir dir;
        const std::string want = writeWav(dir.file("in.wav"), 20000);
        u.prepare(dir);
        const HostRun r = run(dir, u.command);
        EXPECT_EQ(r.status, u.status) << r.err;
        if (!u.err_has.empty()) {
            EXPECT_NE(r.err.find(u.err_has), std::string::npos) << r.err;
        }
        if (u.judge) u.judge(dir, r, want);
        // Holds for failed runs as well as good ones: whatever the outcome, no name that begins
        // with ".zu_demo." may remain.
        for (const std::string &name : zutest::listDir(dir.path()))
            EXPECT_NE(name.rfind(".zu_demo.", 0), 0u) << "stray temporary file " << name;
    }
}

// True when the folder's file system makes files without a name (O_TMPFILE).
bool unnamedFilesWork(const std::string &folder) {
    // The call names the folder, not a file, and fails where the file system or kernel lacks the
    // feature. The file never gets a name, so closing it removes it and the probe leaves nothing
    // behind.
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// What the host hands the plug-in, seen by a stand-in module: the track and its total in the
// extended record's place; a plug-in that cannot write through the unnamed file's /proc name is
// given a temporary name in the folder instead, and the output still takes its name.
TEST(HostUses, WhatThePluginIsHanded) {
    zutest::TempDir dir;
    if (!unnamedFilesWork(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " makes no unnamed files (O_TMPFILE)";
    writeWav(dir.file("in.wav"), 3000);
    // Set in front of the program's name, the variable holds for that one command and tells the
    // spy where to write its report.
    const std::string spy = "ZU_SPY_REPORT=" + shellQuote(dir.file("report")) + " ";
    // The report lists the plug-in's calls in order. When the first open, by descriptor, is
    // refused, a second one by name must follow, with a single close at the end; a refusal without
    // a cause must lead to the same retry.
    const struct {
        const char *name;
        std::string prefix, args, report;
    } cases[] = {
        {"track and total", spy, "-track 3/12 -year 2001 -genre Folk",
         "song mask=0x20031 track=3 total=12 year=2001 genre=Folk\nopen descriptor\nclose\n"},
        {"track alone", spy, "-track 7", "song mask=0x1 track=7 year= genre=\nopen descriptor\nclose\n"},
        {"a plug-in that refuses the /proc name", spy + "ZU_SPY_REFUSE_PROC=1 ", "-track 1",
         "song mask=0x1 track=1 year= genre=\nopen descriptor\nopen named\nclose\n"},
        {"a plug-in that refuses it without a cause", spy + "ZU_SPY_REFUSE_PROC=silently ", "-track 1",
         "song mask=0x1 track=1 year= genre=\nopen descriptor\nopen named\nclose\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. An old report could pass for this case's, and an old out.raw
        // would stop the run, since -f is not given. In the first round there is nothing to
        // remove, and the failed unlink does no harm.
        unlink(dir.file("report").c_str());
        unlink(dir.file("out.raw").c_str());
        const HostRun r = run(dir, c.prefix + "$ZU -q -module " + shellQuote(ZU_SPY_MODULE) + " " + c.args +
                                       " -o out.raw in.wav");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zutest::readFile(dir.file("report")), c.report);
        // The samples the spy wrote, whole, under the output's name; nothing else left.
        EXPECT_EQ(zutest::readFile(dir.file("out.raw")).size(), 3000u * 4);
        // The set must match exactly, so a temporary name used for the retry has to be gone.
        // "home" is the home folder the runs are given.
        EXPECT_EQ(zutest::listDir(dir.path()), (std::set<std::string>{"home", "in.wav", "out.raw", "report"}));
    }
}

// The level persists only as the default the user keeps; -t and -d never touch the setup file.
TEST(HostUses, TheSetupFileHoldsOnlyTheChosenDefault) {
    zutest::TempDir dir;
    writeWav(dir.file("in.wav"), 5000);
    const std::string setup = dir.file("home/.zu_demo_dir/zu_demo.setup");
    // A level given for one run is not kept; nothing is made in the home folder.
    HostRun r = run(dir, "$ZU -q -level 1 in.wav && $ZU -q -t in.ape && $ZU -q -d -o back.wav in.ape");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(zutest::listDir(dir.file("home")).empty());
    r = run(dir, "$ZU -f in.wav");
    // No default has been saved yet, so level 3 is the built-in one; the -level 1 of the run
    // before must not show. -f is needed because in.ape is already there.
    EXPECT_NE(r.err.find("level 3 (default)"), std::string::npos) << r.err;

    r = run(dir, "$ZU -level 2 -save-defaults");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("-level 2 kept as your default in"), std::string::npos) << r.err;
    const std::string kept = zutest::readFile(setup);
    // An empty text here would make the later comparisons with `kept` worthless: a file that was
    // missing each time could pass as unchanged.
    ASSERT_FALSE(kept.empty());
    r = run(dir, "$ZU -h");
    EXPECT_NE(r.out.find("-level comp_level[2]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("your default 2, kept in " + setup), std::string::npos) << r.out;
    r = run(dir, "$ZU -f in.wav && $ZU -f -level 4 in.wav");
    // r.err holds the messages of both runs: the first takes the saved 2, the second the 4 from
    // its own command line, which must win over the default.
    EXPECT_NE(r.err.find("level 2 (your default)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("level 4, "), std::string::npos) << r.err;

    // The file stays as it was, its time too, through encoding, testing and decoding.
    struct stat before, after;
    ASSERT_EQ(stat(setup.c_str(), &before), 0);
    // The times are compared in whole seconds, so a rewrite within the same second would go
    // unseen; the pause puts any rewrite into a later one.
    sleep(1);
    r = run(dir, "$ZU -q -f -level 1 in.wav && $ZU -q -t in.ape && $ZU -q -f -d -o back.wav in.ape");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(setup.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(zutest::readFile(setup), kept);
    // Asking to save defaults while testing or decoding is an error, and the file must be the same
    // after the refusal.
    for (const char *mistake : {"-d -save-defaults in.ape", "-t -save-defaults in.ape"}) {
        r = run(dir, std::string("$ZU ") + mistake);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("never change the setup file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(zutest::readFile(setup), kept);
}

// A kill at any moment (SIGKILL: nothing can clean up) leaves the old output whole and nothing
// else in the folder. The input comes through a pipe that stalls at a chosen point.
TEST(HostUses, KilledAnywhereTheOldFileStaysWhole) {
    zutest::TempDir dir;
    if (!unnamedFilesWork(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " makes no unnamed files (O_TMPFILE): a kill there "
                     << "leaves the temporary file";
    // Large enough, at about 1.6 MB, that 10, 50 and 99 percent are clearly different points: 10
    // percent is some 160 kB.
    writeWav(dir.file("in.wav"), 400000);
    const std::string old = "an old file the user has";
    zutest::writeFile(dir.file("out.ape"), old);
    // Taken before the first run, so it lacks the "home" folder that the runs bring; that is why
    // "home" is erased from the later listing.
    const std::set<std::string> before = zutest::listDir(dir.path());
    const long long size = static_cast<long long>(zutest::readFile(dir.file("in.wav")).size());
    for (int threads : {1, 4}) {
        for (int percent : {10, 50, 99}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(percent) + "%");
            // The feeder sends its share and then sleeps with the pipe still open, so the program
            // sees a stall, not the end of its input. `exec` turns the subshell into the sleep, so
            // killing $feeder ends it. The loop waits up to 10 seconds (200 times 0.05) for a
            // descriptor that /proc marks "(deleted)", as it does an unnamed file; 0.3 seconds
            // more let the program use up what was sent.
            const std::string command =
                "rm -f pipe.wav; mkfifo pipe.wav; (head -c " + std::to_string(size * percent / 100) +
                " in.wav; exec sleep 5) > pipe.wav 2>/dev/null </dev/null & feeder=$!; "
                "$ZU -q -f -threads " + std::to_string(threads) + " -o out.ape pipe.wav & pid=$!; "
                "for i in $(seq 200); do ls -l /proc/$pid/fd 2>/dev/null | grep -q '(deleted)' && break; sleep 0.05; done; "
                "sleep 0.3; ls -l /proc/$pid/fd | grep -q '(deleted)' && echo writing; "
                "kill -KILL $pid; wait $pid; echo status=$?; kill $feeder 2>/dev/null; wait; rm -f pipe.wav";
            const HostRun r = run(dir, command);
            // "writing" proves that the unnamed output was open just before the kill; without it
            // the test could pass by killing too early. 137 is 128 + 9, a death by SIGKILL.
            EXPECT_EQ(r.out, "writing\nstatus=137\n");
            EXPECT_EQ(zutest::readFile(dir.file("out.ape")), old);
            std::set<std::string> after = zutest::listDir(dir.path());
            after.erase("home");
            EXPECT_EQ(after, before);
        }
    }
}

// Streamed WAVs (sizes left open) of every sample layout, straight from an ffmpeg pipe: the
// official decoder gives back what ffmpeg itself makes of the same stream.
TEST(HostUses, StreamedWavOfEveryLayout) {
    const std::string official = zutest::officialTool("ape-sdk-decode");
    if (!zutest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: it writes the streams";
    if (official.empty()) GTEST_SKIP() << "the official decoder is not there; set ZU_APE_SDK";
    // `codec` is what the stream holds, `raw` the form in which both results are compared. They
    // differ for 8-bit input, whose unsigned bytes are widened to 16-bit samples.
    const struct {
        const char *layout, *codec, *raw;
        int channels;
    } cases[] = {
        {"16-bit, 6 channels (extensible)", "pcm_s16le", "s16le", 6},
        {"24-bit stereo", "pcm_s24le", "s24le", 2},
        {"32-bit mono", "pcm_s32le", "s32le", 1},
        {"32-bit float stereo", "pcm_f32le", "f32le", 2},
        {"8-bit stereo, encoded as 16-bit", "pcm_u8", "s16le", 2},
    };
    zutest::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        // The same command runs twice, once for the program and once for the expected samples. The
        // sine is computed, not recorded, so both runs give the same audio.
        const std::string source = "ffmpeg -v error -f lavfi -i sine=f=440:d=1.5 -ac " + std::to_string(c.channels) +
                                   " -c:a " + c.codec + " -f wav -";
        const HostRun r = run(dir, source + " | $ZU -q -f -o s.ape - && " + shellQuote(official) +
                                       " s.ape s.raw >/dev/null && " + source + " | ffmpeg -v error -f wav -i - -f " +
                                       c.raw + " - > want.raw");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string want = zutest::readFile(dir.file("want.raw"));
        // 1.5 seconds at ffmpeg's default of 44100 are 66150 frames of at least 4 bytes, over
        // 260000 bytes. The bound catches an empty or cut result, since two empty files would
        // compare as equal.
        EXPECT_GT(want.size(), 60000u);
        EXPECT_EQ(zuplug::firstDifference(zutest::readFile(dir.file("s.raw")), want), -1);
    }
}

// >4 GiB of audio in a WAV whose sizes say "open" (0xFFFFFFFF): all of it is encoded, not 4 GiB.
// A sparse file: the disk holds almost nothing. Reading 4 GiB takes some seconds.
TEST(HostUses, OpenLengthWavPast4GiB) {
    if (!zutest::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed: it counts the samples";
    zutest::TempDir dir;
    // That is 1073754169 frames. A reader that took 0xFFFFFFFF as a real length would stop at
    // 1073741823, and one that kept sizes in 32 bits would wrap to a small count; both miss the
    // number checked at the end.
    const long long frames = (1LL << 30) + 12345;  // 4 GiB of 16-bit stereo and a little more
    {
        FILE *f = std::fopen(dir.file("big.wav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                                          'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                          0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(std::fwrite(header, 1, sizeof header, f), sizeof header);
        std::fclose(f);
        // The header must be closed, and so written out, before the file is lengthened. The added
        // part is a hole that reads as zeros, which is silence; 44 is the header's size and 4 the
        // bytes of a frame.
        ASSERT_EQ(truncate(dir.file("big.wav").c_str(), 44 + frames * 4), 0);
    }
    const HostRun r = run(dir, "$ZU -threads 4 big.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(samplesFromFfprobe(dir.file("big.ape")), frames);
}

// cmake --install into a temporary prefix, moved elsewhere: the program finds the module beside
// itself (its run path is relative), and the build tree's module is not the one it uses.
TEST(HostUses, InstalledCopyRunsOnItsOwn) {
    if (!zutest::haveProgram("cmake") || !zutest::haveProgram("readelf"))
        GTEST_SKIP() << "cmake or readelf is not installed";
    zutest::TempDir dir;
    std::string out;
    // Installing and then renaming the prefix breaks any path fixed at install time, so the
    // program can run only if it finds its module from its own place.
    ASSERT_EQ(zuplug::runCommand("cmake --install " + shellQuote(ZU_BUILD_DIR) + " --prefix " +
                                     shellQuote(dir.file("first")) + " >/dev/null 2>&1 && mv " +
                                     shellQuote(dir.file("first")) + " " + shellQuote(dir.file("moved")),
                                 &out),
              0)
        << out;
    const std::string program = dir.file("moved/bin/zu_demo");
    ASSERT_TRUE(exists(program));
    ASSERT_EQ(zuplug::runCommand("readelf -d " + shellQuote(program), &out), 0);
    EXPECT_NE(out.find("RUNPATH"), std::string::npos) << out;
    EXPECT_NE(out.find("$ORIGIN/"), std::string::npos) << out;
    // The dynamic section must not name the build folder at all: with such an entry the copy would
    // work on this machine and fail elsewhere.
    EXPECT_EQ(out.find(ZU_BUILD_DIR), std::string::npos) << out;
    EXPECT_TRUE(exists(dir.file("moved/share/man/man1/zu_demo.1")));
    writeWav(dir.file("in.wav"), 5000);
    // Every module it maps comes from the installed folder.
    const std::string command = "cd " + shellQuote(dir.path()) + " && HOME=" + shellQuote(dir.path()) + " " +
                                shellQuote(program) + " -q -o - in.wav > out.ape; ";
    // LD_DEBUG=libs makes the loader report on standard error each library it starts, with its
    // path. grep fails if zuMonkey is not among them, which fails the assertion. The encoding run
    // before it ends in ";", so its status is not seen here; the sample count of out.ape judges
    // it.
    ASSERT_EQ(zuplug::runCommand(command + "LD_DEBUG=libs " + shellQuote(program) + " --version 2>&1 | grep 'calling init: .*zuMonkey'",
                                 &out),
              0)
        << out;
    EXPECT_EQ(out.find(ZU_BUILD_DIR), std::string::npos) << out;
    EXPECT_NE(out.find(dir.file("moved/")), std::string::npos) << out;
    EXPECT_EQ(samplesFromFfprobe(dir.file("out.ape")), 5000);
    // With the build tree out of sight altogether (a private mount over it; root only).
    const int hidden = zuplug::runCommand(
        "unshare -m sh -c 'mount -t tmpfs none " + std::string(ZU_BUILD_DIR) + " && cd " + dir.path() + " && HOME=" +
            dir.path() + " " + program + " -q -f -o hidden.ape in.wav' 2>&1",
        &out);
    // Skips only if the message comes from unshare or mount. Any other failure is the program's
    // own and must reach the check below. The mount lives in a private namespace, so it disappears
    // with that shell and the real build tree stays as it was.
    if (hidden != 0 && (out.find("unshare") != std::string::npos || out.find("mount") != std::string::npos))
        GTEST_SKIP() << "no private mount here (root only): " << out;
    EXPECT_EQ(hidden, 0) << out;
    EXPECT_EQ(samplesFromFfprobe(dir.file("hidden.ape")), 5000);
}

}  // namespace
