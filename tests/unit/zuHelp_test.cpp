// Help header, usage line, option lines and the manual page, captured from a stream slot and as
// system-log records, with the end of the program seen through an exit function that returns.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"
#include "zu_test_support.h"
#include "text_test_util.h"

using texttest::Stream;

namespace {

// Plain globals rather than fixture members, because the library takes an ordinary function
// pointer that carries no context. SetUp resets both, so counts start from zero for a test and
// then add up within it.
int g_exit_calls = 0;
int g_exit_status = -1;
// Returns instead of ending the process, so control comes back out of the library's usage, help
// and manual functions and the test can check what they printed.
void recordExit(int status) {
    ++g_exit_calls;
    g_exit_status = status;
}

// The program state these tests build and tear down: a current set named `progname` over
// `table`, the help stream in a temporary file, and an exit function that returns.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_out_ = zugetstdout();
        // The input and error slots are read and passed straight back, so the output slot alone
        // changes.
        zusetstdio(zugetstdin(), out_.get(), zugetstderr());
        zuSetExitFunc(recordExit);
        g_exit_calls = 0;
        g_exit_status = -1;
        // The help message is library-wide state; without this reset, a text set by one test would
        // show up in the header or manual page of the next.
        zuSetHelpMessage(nullptr, "%s", "");
        // The colon before the description then lands after four leading blanks plus 32 columns.
        // "-level comp_level[3]" takes 20 of those, so 12 blanks follow it in the expected lines.
        zuSetOptionDescOffset(32);
    }
    void TearDown() override {
        // A test that frees the current set itself has to null zu_options as well, or this would
        // free the set a second time.
        if (zu_options != nullptr) _zuFreeOptions(zu_options);
        zu_options = nullptr;
        zuSetExitFunc(nullptr);
        // Runs before out_ is destroyed, so the slot does not keep pointing at this test's stream.
        // It also undoes the switches to local streams that some tests make.
        zusetstdio(zugetstdin(), saved_out_, zugetstderr());
    }
    // Makes the current set (not through the command-line parser, which these tests do not need).
    zuOptions makeCurrent(const char *progname, int num_option, zuOption *table, int num_file = 0,
                          const char **labels = nullptr) {
        zuOptions set = zuAllocOptions(num_option, table);
        // The set gets its own heap copy of the name, since the name is released with _xzuFree and
        // a string literal could not be.
        set->progname = progname != nullptr ? xzuStrClone(progname) : nullptr;
        set->num_file = num_file;
        set->labels = labels;
        zu_options = set;
        return set;
    }
    // Returns everything written to out_ since the test began, so one expected string covers
    // several calls in their order.
    std::string printed() const { return out_.contents(); }

    Stream out_;
    FILE *saved_out_ = nullptr;
};

int g_level = 3;
zuBool g_verbose = ZU_TRUE;
char *g_output = nullptr;

zuOption *table() {
    // A single table shared by the tests, with pointers to the globals above. The last row has no
    // flag and lies beyond the counts the tests pass (at most 3), so it is reached only directly,
    // as table()[3]. Of a label such as "comp_level|Compression Level|150", the printed lines use
    // the part before the first bar.
    static zuOption options[] = {
        {"-level", nullptr, "compression level", "comp_level|Compression Level|150", 0x1403, &g_level, "1|2|@3|4"},
        {"-v", nullptr, "verbose output", "verbose", ZU_TYPE_BOOLEAN, &g_verbose, "True"},
        {"-o", "-out-file", "output file", "file", ZU_TYPE_STRING, &g_output, "out.txt"},
        {nullptr, nullptr, "hidden: no flag", "x", ZU_TYPE_INT, nullptr, nullptr},
    };
    return options;
}

TEST_F(HelpTest, HeaderPadsProgramAndSection) {
    zuBool help = ZU_FALSE;
    zuSetHelpMessage(&help, "encode %s", "a file");
    EXPECT_STREQ(zuGetHelpMessage(), "encode a file");
    EXPECT_EQ(zu_help_flag, &help);

    zuPrintHelpHeader("%s", zuGetHelpMessage());  // without a current set: the message alone
    makeCurrent("prog", 0, nullptr);
    zuPrintHelpHeader("%s", zuGetHelpMessage());
    // The section number goes in the parentheses after the name, and 1 is what shows when none is
    // set. Name and section are padded to 24 columns, so the dash stays in place.
    zuSetSection(zu_options, 8);
    zuPrintHelpHeader("v%d", 2);
    EXPECT_EQ(printed(), "encode a file\n"
                         "prog (1)                - encode a file\n"
                         "prog (8)                - v2\n");

    // A message that is too long is cut without an error: of 300 characters 191 remain, which is
    // what 192 bytes hold with the terminating zero.
    const std::string long_text(300, 'm');
    zuSetHelpMessage(&help, "%s", long_text.c_str());
    EXPECT_EQ(std::string(zuGetHelpMessage()), long_text.substr(0, 191));
    EXPECT_EQ(g_exit_calls, 0);
}

TEST_F(HelpTest, UsageLineNamesTheFileArguments) {
    const char *labels[] = {"<input>", "<output>"};
    zuPrintUsageHeader();  // no current set: nothing
    zuOptions set = makeCurrent("prog", 3, table(), 2, labels);
    zuPrintUsageHeader();
    // With no options, both the "[options...]" part and the "options:" line disappear, while the
    // file labels stay.
    set->num_option = 0;
    zuPrintUsageHeader();
    // The count is put back so that the silence of the last call can come from the missing name
    // alone.
    set->num_option = 3;
    _xzuFree(set->progname);
    // Nulled after the free because TearDown still hands this set to _zuFreeOptions.
    set->progname = nullptr;
    zuPrintUsageHeader();  // no program name: nothing
    EXPECT_EQ(printed(), "usage: prog [options...] <input> <output>\n"
                         "options:\n"
                         "usage: prog <input> <output>\n");
}

TEST_F(HelpTest, OptionLinesShowValueNamesAndCurrentValues) {
    zuOptions set = zuInitOptions(3, table());
    // Assigned after zuInitOptions, so the expected "[True]" does not depend on what the
    // initialisation stored in the variable.
    g_verbose = ZU_TRUE;
    zuBool flag_only = ZU_TRUE;
    int plain = 5;
    struct Case {
        const char *name;
        zuOption option;
        const char *line;  // "" when nothing is printed
    } cases[] = {
        {"an int with a choice-list default", table()[0],
         "    -level comp_level[3]            : compression level\n"},
        {"a boolean with a label", table()[1], "    -v  (verbose[True])             : verbose output\n"},
        {"a boolean without a variable", {"-v", nullptr, "d", "verbose", ZU_TYPE_BOOLEAN, nullptr, "True"},
         "    -v  (verbose)                   : d\n"},
        {"a boolean without a label", {"-v", nullptr, "d", nullptr, ZU_TYPE_BOOLEAN, &flag_only, nullptr},
         "    -v                              : d\n"},
        {"both flags", table()[2], "    -o -out-file file[out.txt]      : output file\n"},
        {"no default: no current value", {"-n", nullptr, "d", "count", ZU_TYPE_INT, &plain, nullptr},
         "    -n count                        : d\n"},
        {"no label", {"-n", nullptr, "d", nullptr, ZU_TYPE_INT, &plain, "5"}, "    -n ???[5]                       : d\n"},
        {"no flag", table()[3], ""},
        {"no description", {"-n", nullptr, "", "count", ZU_TYPE_INT, &plain, "5"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stream for this case keeps the comparison to a single line.
        Stream out;
        zusetstdio(zugetstdin(), out.get(), zugetstderr());
        zuOption option = c.option;
        EXPECT_EQ(zuPrintOption(&option), c.line[0] != '\0' ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(out.contents(), c.line);
    }
    EXPECT_EQ(zuPrintOption(nullptr), ZU_FALSE);
    // The loop's streams are gone by now, so the slot has to return to out_ before anything else
    // is printed.
    zusetstdio(zugetstdin(), out_.get(), zugetstderr());
    // Changed after the set was initialised: the line must now read "verbose[False]", which shows
    // that the bracket holds the variable's present value and not the default text "True".
    g_verbose = ZU_FALSE;
    EXPECT_EQ(zuPrintOptions(set), ZU_TRUE);
    EXPECT_EQ(zuPrintOptions(nullptr), ZU_FALSE);
    EXPECT_EQ(printed(), "    -level comp_level[3]            : compression level\n"
                         "    -v  (verbose[False])            : verbose output\n"
                         "    -o -out-file file[out.txt]      : output file\n");
    // Releasing the set this way also clears the string variable that the "-o" row points to, so
    // no pointer to the option's text is left behind.
    _zuFreeOptionsOnExit(set);
    EXPECT_EQ(g_output, nullptr);
}

TEST_F(HelpTest, AWideLeftPartIsNotCut) {
    zuSetOptionDescOffset(10);
    EXPECT_EQ(zu_option_desc_offset, 10);
    int value = 7;
    zuOption option = {"-twenty", nullptr, "d", "characters", ZU_TYPE_INT, &value, "7"};  // 20 characters
    zuPrintOption(&option);
    // The offset is a minimum width for the left part, not a limit. With 10 and with 0 the names
    // are already wider, so the colon follows them directly and both lines are equal.
    zuSetOptionDescOffset(0);
    zuPrintOption(&option);
    EXPECT_EQ(printed(), "    -twenty characters[7]: d\n    -twenty characters[7]: d\n");
}

TEST_F(HelpTest, UsageHelpAndTheirEnd) {
    const char *labels[] = {"<input>"};
    // The variables behind the table are shared and other tests change them, so the values
    // expected in the brackets are set again here.
    g_level = 3;
    g_verbose = ZU_TRUE;
    g_output = nullptr;
    makeCurrent("prog", 2, table(), 1, labels);
    // Prints the option lines and a blank line without the usage header, then calls the exit
    // function. zuUsage puts the usage header in front of the same lines, and zuPrintHelp puts the
    // help header in front of that.
    zuPrintUsage();
    EXPECT_EQ(g_exit_calls, 1);
    EXPECT_EQ(g_exit_status, 1);
    const std::string option_lines = "    -level comp_level[3]            : compression level\n"
                                     "    -v  (verbose[True])             : verbose output\n"
                                     "\n";
    EXPECT_EQ(printed(), option_lines);

    Stream usage;
    zusetstdio(zugetstdin(), usage.get(), zugetstderr());
    zuUsage();
    EXPECT_EQ(usage.contents(), "usage: prog [options...] <input>\noptions:\n" + option_lines);

    Stream help;
    zusetstdio(zugetstdin(), help.get(), zugetstderr());
    zuSetHelpMessage(nullptr, "encode a file");
    zuPrintHelp("%s", zuGetHelpMessage());
    EXPECT_EQ(help.contents(), "prog (1)                - encode a file\nusage: prog [options...] <input>\noptions:\n" +
                                   option_lines);
    // One exit per call: zuPrintUsage, zuUsage and zuPrintHelp make three.
    EXPECT_EQ(g_exit_calls, 3);
    EXPECT_EQ(g_exit_status, 1);

    _zuFreeOptions(zu_options);
    zu_options = nullptr;
    Stream none;
    zusetstdio(zugetstdin(), none.get(), zugetstderr());
    zuPrintUsage();  // no current set: nothing printed, the program still ends with status 1
    EXPECT_EQ(none.contents(), "");
    EXPECT_EQ(g_exit_calls, 4);
    EXPECT_EQ(g_exit_status, 1);
}

TEST_F(HelpTest, TheHelpStreamFollowsTheConsoleRule) {
    makeCurrent("prog", 1, table());
    struct Case {
        const char *name;
        FILE *slot;
        char priority;
    } cases[] = {{"an empty slot", nullptr, 'I'}, {"standard output", stdout, 'I'}, {"standard error", stderr, 'W'}};
    // None of these slots counts as a file, so the text goes to the system log. An empty slot and
    // standard output give priority I, standard error gives W.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zusetstdio(zugetstdin(), c.slot, zugetstderr());
        zutest::LogCapture log;
        zuPrintHelpHeader("hi");
        zuPrintUsageHeader();
        const auto records = log.records();
        // Three records from two calls, because the usage header writes two lines. The check is
        // fatal since the loop below indexes the records.
        ASSERT_EQ(records.size(), 3u);
        const char *texts[] = {"prog (1)                - hi", "usage: prog [options...]", "options:"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i].priority, c.priority);
            EXPECT_EQ(records[i].tag, "printf");
            EXPECT_EQ(records[i].text, texts[i]);
        }
    }
    EXPECT_EQ(printed(), "");
}

TEST_F(HelpTest, ManualPageInTroffMarkup) {
    zuBool verbose = ZU_TRUE;
    zuBool debug = ZU_FALSE;
    int count = 0;
    zuOption options[] = {
        {"-out-file", "-o", "where the output goes", "file", ZU_TYPE_STRING_A, nullptr, "a.ape"},
        {"-v", nullptr, "verbose output", "verbose", ZU_TYPE_BOOLEAN, &verbose, "True"},
        {"-d", nullptr, "debug", nullptr, ZU_TYPE_BOOLEAN, &debug, "False"},
        {"-n", nullptr, "a count", "<count>", ZU_TYPE_INT, &count, nullptr},
        {"-m", nullptr, "a mode", nullptr, ZU_TYPE_INT, nullptr, nullptr},
        {"-level", nullptr, "level", "comp_level|Compression Level", ZU_TYPE_INT, &count, "4"},
        {"-hidden", nullptr, "", "h", ZU_TYPE_INT, nullptr, nullptr},
    };
    // The table holds the address of count, so this assignment is what "-level" shows as "[4]".
    // "-n" points to the same variable but has no default text, hence no bracket.
    count = 4;
    const char *labels[] = {"<input>", "output", "[more]"};
    // The name loses its ".exe" on the page: "tool" in running text, "TOOL" in the title line. The
    // help message is empty here, so the name line falls back to "execute TOOL".
    zuOptions set = makeCurrent("tool.exe", 7, options, 3, labels);
    zutest::LogCapture log;
    zuPrintMan(set, "Encodes audio.", "Someone <someone@example.org>");
    EXPECT_EQ(g_exit_calls, 1);
    EXPECT_EQ(g_exit_status, 0);
    std::vector<std::string> pieces;
    for (const auto &r : log.records()) {
        EXPECT_EQ(r.priority, 'I');
        EXPECT_EQ(r.tag, "printf");
        pieces.push_back(r.text);
    }
    // The pieces are compared one record at a time, so a change in how the page is split into
    // prints fails too. Dashes in flags are escaped as "\-". Labels keep their own brackets
    // outside the italics, and a bare "output" is given angle brackets. "-hidden", which has no
    // description, leaves just its ".TP".
    const std::vector<std::string> want = {
        ".TH TOOL 1", ".SH NAME", "tool \\- ", "execute TOOL",
        ".SH SYNOPSIS", ".B tool", "[\\fIoptions\\fR...]", " <\\fIinput\\fR> <\\fIoutput\\fR> [\\fImore\\fR]",
        ".SH DESCRIPTION", "Encodes audio.",
        ".SH OPTIONS",
        ".TP", "\\fB", "\\-out\\-file\\fR", ", \\fB", "\\-o\\fR", " \\fIfile\\fR", "\nwhere the output goes",
        ".TP", "\\fB", "\\-v\\fR", " (\\fIverbose\\fR[True])", "\nverbose output",
        ".TP", "\\fB", "\\-d\\fR", "\ndebug",
        ".TP", "\\fB", "\\-n\\fR", " <\\fI", "count\\fR>", "\na count",
        ".TP", "\\fB", "\\-m\\fR", " <\\fI", "???\\fR>", "\na mode",
        ".TP", "\\fB", "\\-level\\fR", " \\fIcomp_level\\fR[4]", "\nlevel",
        ".TP",
        ".SH AUTHOR", "Someone <someone@example.org>",
    };
    EXPECT_EQ(pieces, want);
}

TEST_F(HelpTest, ManualPageNameLineAndEmptySets) {
    zuSetHelpMessage(nullptr, "encode a file");
    // Without a program name the page uses "a.out". The options, description and author sections
    // drop out as well, and the file arguments shrink to one empty piece.
    zuOptions set = makeCurrent(nullptr, 0, nullptr);
    {
        zutest::LogCapture log;
        zuPrintMan(set, "", nullptr);
        std::vector<std::string> pieces;
        for (const auto &r : log.records()) pieces.push_back(r.text);
        EXPECT_EQ(pieces, (std::vector<std::string>{".TH A.OUT 1", ".SH NAME", "a.out \\- ", "encode a file",
                                                     ".SH SYNOPSIS", ".B a.out", ""}));
    }
    {
        zutest::LogCapture log;
        // A null set writes nothing, yet the exit function is still called with status 0, which
        // makes the second of the two calls counted below.
        zuPrintMan(nullptr, "x", "y");
        EXPECT_TRUE(log.records().empty());
    }
    EXPECT_EQ(g_exit_calls, 2);
    EXPECT_EQ(g_exit_status, 0);
    EXPECT_EQ(printed(), "");  // the manual page never goes to the help stream's file
}

// Without an exit function the usage and the manual page really end the process.
TEST(HelpExit, UsageAndManualEndTheProcess) {
    // EXPECT_EXIT runs the statement in a child process, so the real exit ends that child and the
    // test program goes on to check its status.
    EXPECT_EXIT(zuPrintUsage(), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(zuPrintMan(nullptr, nullptr, nullptr), ::testing::ExitedWithCode(0), "");
}

}  // namespace
