// Playing through an external command, against the real shell: the template placeholders and
// quoting rules, the data-link command, hostile file names in both player forms (synchronous and
// on a command thread), and the 1024-byte limit exactly at and one past its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell_test_util.h"
#include "zuBase.h"
#include "zuOption.h"
#include "zuWave.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using shelltest::Args;

namespace {

// The player choice, the template and the data-link flag are globals of the library, so they are
// reset before and after each test. Otherwise a player installed by one test would serve the next.
class Play : public ::testing::Test {
protected:
    void SetUp() override {
        zu_play_func = nullptr;
        zu_play_command[0] = '\0';
        zu_play_use_dat_link = ZU_FALSE;
        bin_ = stand_.root() + "/bin";
        rec_ = stand_.install(bin_, "rec", "REC_STATUS");
        stand_.install(bin_, "naplay", "REC_STATUS");
        // Copied into a string because the setenv() below may invalidate the pointer that getenv()
        // returned.
        old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        unsetenv("REC_STATUS");
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        zuEmitExitCallback();  // detaches the command threads
        zu_play_func = nullptr;
        zu_play_command[0] = '\0';
        zu_play_use_dat_link = ZU_FALSE;
    }
    shelltest::Stand stand_;
    std::string bin_, rec_, old_path_;
};

}  // namespace

TEST_F(Play, NothingRunsWithoutATemplateOrTheDataLinkFlag) {
    // With no player installed, an empty template and the flag off, both the waiting and the
    // threaded form have nothing to run.
    EXPECT_EQ(zuPlayFile("a.raw", 1, 8000.0), ZU_FALSE);
    EXPECT_EQ(zuPlayFileAsync("a.raw", 1, 8000.0), ZU_FALSE);
    zu_play_use_dat_link = 2;  // only exactly ZU_TRUE counts
    EXPECT_EQ(zuPlayFile("a.raw", 1, 8000.0), ZU_FALSE);
    // The refused calls must not leave a player installed either.
    EXPECT_EQ(zu_play_func, nullptr);
    EXPECT_TRUE(stand_.runs("naplay").empty());
}

TEST_F(Play, DataLinkCommandLines) {
    zuPlayFileUseDatLink(ZU_TRUE);
    // Two channels give "stereo"; one, zero and negative counts all give "mono".
    struct Case {
        int channels;
        const char *mode;
    } cases[] = {{2, "stereo"}, {1, "mono"}, {0, "mono"}, {-3, "mono"}};
    size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        ASSERT_EQ(zuPlayFile("a.raw", c.channels, 44100.0), ZU_TRUE);
        // zuPlayFile waits for its command, so the record can be read at once without waitRuns.
        const auto runs = stand_.runs("naplay");
        ASSERT_EQ(runs.size(), ++n);
        EXPECT_EQ(runs.back(), (Args{"-f", "native", "-o", c.mode, "-s", "44100", "a.raw"}));
    }
    EXPECT_EQ(zu_play_func, zuPlayRawFile_DatLink);
    zutest::LogCapture log;
    {
        const zutest::DebugLevel debug(1);
        // Four channels have no data-link mode. The call is refused before a command starts, so
        // the number of runs stays at n and the message is the one record.
        EXPECT_EQ(zuPlayFile("a.raw", 4, 44100.0), ZU_FALSE);
    }
    EXPECT_EQ(stand_.runs("naplay").size(), n);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, "-");
    EXPECT_EQ(records[0].text, "Multi channel data can't be played.");
    // The data-link player stays installed once chosen.
    zuPlayFileUseDatLink(ZU_FALSE);
    // The rate is rounded to a whole number, so 8000.4 is passed as "8000".
    EXPECT_EQ(zuPlayFile("b.raw", 1, 8000.4), ZU_TRUE);
    EXPECT_EQ(stand_.runs("naplay").back(), (Args{"-f", "native", "-o", "mono", "-s", "8000", "b.raw"}));
}

TEST_F(Play, TemplatePlaceholders) {
    // %F, %W and %s all give the file name, %H the rate in Hz, %K the rate in kHz with two
    // decimals, and %C the channel count. An unknown letter loses its '%' ("a%qb" becomes "aqb"),
    // and so does the end of the template ("100%" becomes "100").
    struct Case {
        std::string tmpl;
        int channels;
        double rate;
        Args want;
    } cases[] = {
        {"rec -r %H -c %C %F", 2, 22050.0, {"-r", "22050", "-c", "2", "x.wav"}},
        {"rec %K %F", 1, 44100.0, {"44.10", "x.wav"}},
        {"rec %W %s %C", 6, 8000.0, {"x.wav", "x.wav", "6"}},
        {"rec a%%b a%qb c\\dd %%F 100%", 1, 8000.0, {"a%b", "aqb", "cd", "%F", "100"}},
        {"rec %%%F", 1, 8000.0, {"%%F"}},  // the third '%' follows a '%': taken as it stands
        {"rec \\%F x\\", 1, 8000.0, {"F", "x"}},  // a backslash drops itself and the next one
        {"rec %K", 1, 44105.0, {"44.10"}},
        {"rec %H", 1, 44100.5, {"44100"}},  // "%.0f": to even
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpl);
        // Each call replaces the template of the case before, so the cases need no reset in
        // between.
        ASSERT_EQ(zuSetPlayCommand(c.tmpl.c_str()), ZU_TRUE);
        EXPECT_EQ(zu_play_func, zuPlayFile_Option);
        const size_t before = stand_.runs("rec").size();
        ASSERT_EQ(zuPlayFile("x.wav", c.channels, c.rate), ZU_TRUE);
        const auto runs = stand_.runs("rec");
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_EQ(runs.back(), c.want);
    }
}

TEST_F(Play, MultichannelNeedsTheChannelPlaceholder) {
    ASSERT_EQ(zuSetPlayCommand("rec %K %F"), ZU_TRUE);
    zutest::LogCapture log;
    {
        const zutest::DebugLevel debug(1);
        // The template has no %C, so two channels cannot be passed on and the call fails without
        // running rec.
        EXPECT_EQ(zuPlayFile("x.wav", 2, 44100.0), ZU_FALSE);
    }
    EXPECT_TRUE(stand_.runs("rec").empty());
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].text, "Multi channel data can't be played.");
}

TEST_F(Play, TemplateStateAndResults) {
    // A null or empty template is refused and installs no player.
    EXPECT_EQ(zuSetPlayCommand(nullptr), ZU_FALSE);
    EXPECT_EQ(zuSetPlayCommand(""), ZU_FALSE);
    EXPECT_EQ(zu_play_func, nullptr);
    zutest::LogCapture log;
    {
        const zutest::DebugLevel debug(10);
        ASSERT_EQ(zuSetPlayCommand("rec %F"), ZU_TRUE);
    }
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records()[0].tag, "zuSetPlayCommand");
    EXPECT_EQ(log.records()[0].text, "rec %F");
    EXPECT_STREQ(zu_play_command, "rec %F");
    // The template player stays in use whatever the data-link flag says.
    zuPlayFileUseDatLink(ZU_TRUE);
    zuPlayFileUseWav(ZU_TRUE);
    // An installed player takes precedence over the flag, so rec runs and naplay does not.
    EXPECT_EQ(zuPlayFile("y.wav", 1, 8000.0), ZU_TRUE);
    EXPECT_TRUE(stand_.runs("naplay").empty());
    EXPECT_EQ(stand_.runs("rec").size(), 1u);
    // A failing command is a ZU_FALSE result; empty names run nothing.
    setenv("REC_STATUS", "3", 1);
    // The failing command did run, so it is recorded: together with the successful one that makes
    // the two runs expected below, and the empty and null names add none.
    EXPECT_EQ(zuPlayFile("y.wav", 1, 8000.0), ZU_FALSE);
    EXPECT_EQ(zuPlayFile("", 1, 8000.0), ZU_FALSE);
    EXPECT_EQ(zuPlayFile(nullptr, 1, 8000.0), ZU_FALSE);
    EXPECT_EQ(stand_.runs("rec").size(), 2u);
    EXPECT_EQ(zuPlayFile_Exec("", ZU_FALSE), ZU_FALSE);
}

// Every hostile name reaches the player as one argument, unchanged, and nothing else runs: in
// the template and the data-link forms, waited for and on a command thread.
TEST_F(Play, HostileNamesReachThePlayerAsOneArgument) {
    const auto names = shelltest::hostileNames(stand_.pwned());
    for (bool async : {false, true}) {
        for (bool datlink : {false, true}) {
            SCOPED_TRACE(std::string(async ? "async " : "sync ") + (datlink ? "data link" : "template"));
            // The data-link flag takes effect only while no player is installed, so the template
            // player of the previous round has to be removed first. The flag itself stays on for
            // the later template round, where the template wins.
            zu_play_func = nullptr;
            if (datlink)
                zuPlayFileUseDatLink(ZU_TRUE);
            else
                ASSERT_EQ(zuSetPlayCommand("rec -c %C %F"), ZU_TRUE);
            const std::string program = datlink ? "naplay" : "rec";
            // The records of rec and naplay go on growing over the four rounds, so each round
            // looks at the entries after this count.
            const size_t before = stand_.runs(program).size();
            for (const std::string &name : names) {
                if (async)
                    EXPECT_EQ(zuPlayFileAsync(name.c_str(), 2, 8000.0), ZU_TRUE) << name;
                else
                    EXPECT_EQ(zuPlayFile(name.c_str(), 2, 8000.0), ZU_TRUE) << name;
            }
            // In the async rounds commands may still be running on their threads after the last
            // call returns.
            const auto runs = stand_.waitRuns(program, before + names.size());
            ASSERT_EQ(runs.size(), before + names.size());
            std::vector<std::string> got, want = names;
            for (size_t i = before; i < runs.size(); ++i) {
                ASSERT_FALSE(runs[i].empty());
                // The data-link form has six fixed arguments and the name, the template form "-c",
                // "2" and the name. A name split by the shell would raise the count.
                EXPECT_EQ(runs[i].size(), datlink ? 7u : 3u);
                // The file name is the last argument in both forms.
                got.push_back(runs[i].back());
            }
            if (async) {  // command threads finish in any order
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
            }
            // Waited-for commands run one after another, so the sync rounds also check the order.
            EXPECT_EQ(got, want);
            EXPECT_FALSE(stand_.pwnedExists());
        }
    }
}

TEST_F(Play, CommandsThatDoNotFitAreRefusedNeverCut) {
    // The template buffer: 1023 bytes and the terminator.
    const std::string base = "rec %F";
    // "rec %F" has 6 bytes, so 1017 blanks fill the template to 1023; the extra "x" below makes it
    // 1024.
    std::string fits = base + std::string(1023 - base.size(), ' ');
    EXPECT_EQ(zuSetPlayCommand(fits.c_str()), ZU_TRUE);
    const std::string too_long = fits + "x";
    EXPECT_EQ(zuSetPlayCommand(too_long.c_str()), ZU_FALSE);
    EXPECT_EQ(std::string(zu_play_command), fits) << "a refused template replaced the last one";

    // The command: "rec 'NAME'" plus blanks of the template, exactly 1023 bytes, then one more.
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        const std::string name = "it's";                       // quoted as 'it'\''s': 9 bytes
        const size_t command_size = 4 + 9;                       // "rec " + quoted name
        // The template has 6 + 1010 = 1016 bytes, or 1017 with the extra blank, and fits its own
        // buffer both times. Replacing the two bytes of %F by the nine of the quoted name gives
        // commands of 1023 and 1024 bytes, so a refusal comes from the command size.
        const std::string tmpl = "rec %F" + std::string(1023 - command_size + extra, ' ');
        ASSERT_EQ(zuSetPlayCommand(tmpl.c_str()), ZU_TRUE);
        const size_t before = stand_.runs("rec").size();
        EXPECT_EQ(zuPlayFile(name.c_str(), 1, 8000.0), extra == 0 ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(zuPlayFileAsync(name.c_str(), 1, 8000.0), extra == 0 ? ZU_TRUE : ZU_FALSE);
        // Two runs at the limit, one from the waiting call and one from the command thread.
        const auto runs = stand_.waitRuns("rec", before + (extra == 0 ? 2 : 0));
        ASSERT_EQ(runs.size(), before + (extra == 0 ? 2 : 0));
        if (extra == 0) {
            EXPECT_EQ(runs.back(), Args{name});
        }
    }

    // The data-link command: "naplay -f native -o mono -s 8000 'NAME'".
    zu_play_func = nullptr;
    zuPlayFileUseDatLink(ZU_TRUE);
    // The fixed part has 35 bytes including both quotes. The name holds no quote, so each letter
    // takes one byte: 988 letters give 1023 bytes and 989 are refused.
    const size_t fixed = std::string("naplay -f native -o mono -s 8000 ''").size();
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        const std::string name(1023 - fixed + extra, 'n');
        const size_t before = stand_.runs("naplay").size();
        EXPECT_EQ(zuPlayFile(name.c_str(), 1, 8000.0), extra == 0 ? ZU_TRUE : ZU_FALSE);
        const auto runs = stand_.runs("naplay");
        ASSERT_EQ(runs.size(), before + (extra == 0 ? 1 : 0));
        if (extra == 0) {
            // Comparing the whole name shows that a command exactly at the limit loses no byte at
            // its end.
            EXPECT_EQ(runs.back().back(), name);
        }
    }
}
