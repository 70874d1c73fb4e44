// Stream slots, print function, warnings, messages, errors and debug lines through the module,
// with the system-log records captured from standard error. Errors end the program through
// zuExit: most tests install an exit function that records the status and returns; the death
// tests let the process really end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuOption.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Follows texts from the module's calls to the place where they come out. Warnings, messages and
// error texts need a non-null error slot, and the first two also obey their flags; what passes
// goes to the installed print function or, without one, to the log under the tag zuPrint. Debug
// lines take another way: they depend on the level alone and carry their function's name as tag.
// The fixture resets these process-wide settings around each of its tests, and the two vectors
// here collect what the recording callbacks receive.
std::vector<std::string> g_printed;
std::vector<int> g_exits;

// The text is copied into a std::string, so it can be compared after the call that produced it has
// returned.
void recordPrint(const char *text) { g_printed.emplace_back(text); }
// Because this returns instead of ending the process, a test can go on after an error and look at
// the status.
void recordExit(int status) { g_exits.push_back(status); }

// Every test starts from the initial state of the globals and leaves them as it found them.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // The streams must be read before the slots are cleared below, or TearDown would have
        // nothing but nulls to put back.
        in_ = zugetstdin();
        out_ = zugetstdout();
        err_ = zugetstderr();
        zusetstdio(nullptr, nullptr, nullptr);
        zuSetPrintFunc(nullptr);
        // The setters store the opposite of their argument: 1 enables the texts and leaves 0 in
        // the global.
        zuSetWarningFlag(1);
        zuSetMessageFlag(1);
        zuSetExitFunc(recordExit);
        g_printed.clear();
        g_exits.clear();
    }
    void TearDown() override {
        zusetstdio(in_, out_, err_);
        zuSetPrintFunc(nullptr);
        zuSetWarningFlag(1);
        zuSetMessageFlag(1);
        zuSetExitFunc(nullptr);
    }
    // Fills all three slots; the error slot is the one that lets warnings, messages and error
    // texts through.
    static void enableText() { zusetstdio(stdin, stdout, stderr); }

    FILE *in_ = nullptr, *out_ = nullptr, *err_ = nullptr;
    zutest::DebugLevel debug_{-1};  // restored after TearDown
};

// Keeps the records of one tag in log order, so text from other sources does not disturb a
// comparison. A wrong priority is reported, but the record is still returned.
std::vector<std::string> texts(const zutest::LogCapture &cap, const std::string &tag) {
    std::vector<std::string> out;
    for (const auto &r : cap.records()) {
        if (r.tag == tag) {
            EXPECT_EQ(r.priority, 'I') << tag;
            out.push_back(r.text);
        }
    }
    return out;
}

// zuvsnprintf takes a va_list, which needs a variadic function to create it. The result is held in
// a variable so that va_end runs before the return.
int callVsnprintf(char *buf, size_t n, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int r = zuvsnprintf(buf, n, format, args);
    va_end(args);
    return r;
}

}  // namespace

// This does not use the fixture, whose SetUp would change the very values to be seen.
TEST(MessageState, InitialValues) {
    // Checked before any other test of this process changes them (each test runs alone under
    // ctest); the values the globals hold at load.
    EXPECT_EQ(ZU_STDIN, nullptr);
    EXPECT_EQ(ZU_STDOUT, nullptr);
    EXPECT_EQ(ZU_STDERR, nullptr);
    EXPECT_EQ(zu_print_func, nullptr);
    // Zero means enabled, so warnings and messages are on at load and just the null error slot
    // holds them back.
    EXPECT_EQ(zu_warn_flag, 0);
    EXPECT_EQ(zu_message_flag, 0);
    EXPECT_EQ(zu_debug_level, -1);
    EXPECT_EQ(zuGetDebugLevel(), -1);
}

TEST_F(Messages, SlotsAreStoredAndHandedOut) {
    // A temporary file is distinct from the standard streams, so a mixed-up slot would show.
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    zusetstdio(f, stdout, nullptr);
    EXPECT_EQ(zugetstdin(), f);
    EXPECT_EQ(zugetstdout(), stdout);
    EXPECT_EQ(zugetstderr(), nullptr);
    EXPECT_EQ(ZU_STDIN, f);
    // Null is stored like any other value: it clears the input slot and does not mean "leave as
    // is".
    zusetstdio(nullptr, nullptr, f);
    EXPECT_EQ(zugetstdin(), nullptr);
    EXPECT_EQ(zugetstderr(), f);
    // The slot is only tested, never written to: warnings still go to the system log.
    zutest::LogCapture cap;
    zuWarning("to the log, not the slot");
    EXPECT_EQ(texts(cap, "zuPrint"), std::vector<std::string>{"to the log, not the slot"});
    // A position still at 0 shows that nothing was written to the stream.
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);
}

TEST_F(Messages, WarningNeedsTheErrorSlot) {
    zutest::LogCapture cap;
    zuWarning("lost %d", 1);
    zuMessage("lost %d", 2);
    // Texts refused for lack of a slot are dropped and not kept back: they do not turn up in the
    // same capture once the slots are filled.
    EXPECT_EQ(cap.raw(), "");
    enableText();
    zuWarning("warned %d", 1);
    zuMessage("told %s", "two");
    EXPECT_EQ(cap.raw(), "I/zuPrint: warned 1\nI/zuPrint: told two\n");
}

TEST_F(Messages, FlagsEnableOnAnyNonZeroValue) {
    enableText();
    // stored is the inverse of the flag: 1, 2 and -1 all give 0, and 0 gives 1.
    struct Row { int flag; bool shown; int stored; };
    const Row rows[] = {{1, true, 0}, {2, true, 0}, {-1, true, 0}, {0, false, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.flag);
        zuSetWarningFlag(r.flag);
        zuSetMessageFlag(r.flag);
        EXPECT_EQ(zu_warn_flag, r.stored);
        EXPECT_EQ(zu_message_flag, r.stored);
        // A new capture for each row keeps the records of earlier rows out of the comparison.
        zutest::LogCapture cap;
        zuWarning("w");
        zuMessage("m");
        const std::vector<std::string> expect = r.shown ? std::vector<std::string>{"w", "m"} : std::vector<std::string>{};
        EXPECT_EQ(texts(cap, "zuPrint"), expect);
    }
    // The two flags are independent.
    zuSetWarningFlag(0);
    zuSetMessageFlag(1);
    zutest::LogCapture cap;
    zuWarning("w");
    zuMessage("m");
    EXPECT_EQ(texts(cap, "zuPrint"), std::vector<std::string>{"m"});
}

TEST_F(Messages, PrintDeliversUnchangedAndIgnoresSlotsAndFlags) {
    zutest::LogCapture cap;
    // The text is no format string, so "%d" has to come out as it is.
    zuPrint("100%d done\n", nullptr);  // no slot set, no formatting
    zuPrint(nullptr, stderr);
    zuPrint("", stdout);
    // Null text leaves no record, while the empty text leaves an empty line.
    EXPECT_EQ(cap.raw(), "I/zuPrint: 100%d done\nI/zuPrint: \n");
}

TEST_F(Messages, PrintFunctionTakesEveryTextButNotDebugLines) {
    enableText();
    // Level 10 lets the debug line below through, so its absence from g_printed is a real result.
    debug_.set(10);
    zuSetPrintFunc(recordPrint);
    EXPECT_EQ(zu_print_func, recordPrint);
    zutest::LogCapture cap;
    zuPrint("p", nullptr);
    zuWarning("w%d", 1);
    zuMessage("m%d", 2);
    zuError(4, "e%d", 3);
    zuProgError("fn", "pe%d", 4);
    zuDebug(10, "dbgfunc", "d\n");
    // The program error arrives as a single text, already joined with its function name.
    EXPECT_EQ(g_printed, (std::vector<std::string>{"p", "w1", "m2", "e3", "fn: pe4"}));
    // zuError passes on its own status, here 4; zuProgError takes none and ends with 1.
    EXPECT_EQ(g_exits, (std::vector<int>{4, 1}));
    EXPECT_EQ(cap.raw(), "I/dbgfunc: d\n");
    // Removing the function sends text to the system log again.
    zuSetPrintFunc(nullptr);
    zuMessage("back");
    EXPECT_EQ(texts(cap, "zuPrint"), std::vector<std::string>{"back"});
}

TEST_F(Messages, LongTextsAreCutAt1023Bytes) {
    enableText();
    debug_.set(1);
    const std::string long_text(2000, 'x');
    const std::string cut(1023, 'x');
    // A lambda without captures converts to a plain function pointer, which lets every row wrap a
    // different variadic call. For the program error the limit covers the whole line: "name: "
    // takes 6 bytes and leaves 1017 for the text.
    struct Row { const char *name; void (*emit)(const char *); const char *tag; std::string expect; };
    const Row rows[] = {
        {"warning", [](const char *t) { zuWarning("%s", t); }, "zuPrint", cut},
        {"message", [](const char *t) { zuMessage("%s", t); }, "zuPrint", cut},
        {"error", [](const char *t) { zuError(2, "%s", t); }, "zuPrint", cut},
        {"program error, prefixed line cut", [](const char *t) { zuProgError("name", "%s", t); }, "zuPrint",
         "name: " + std::string(1023 - 6, 'x')},
        {"program error, no name", [](const char *t) { zuProgError(nullptr, "%s", t); }, "zuPrint", cut},
        {"debug", [](const char *t) { zuDebug(1, "cutfunc", "%s", t); }, "cutfunc", cut},
        {"exactly 1023", [](const char *t) { zuMessage("%.1023s", t); }, "zuPrint", cut},
        {"1022 kept whole", [](const char *t) { zuMessage("%.1022s", t); }, "zuPrint", std::string(1022, 'x')},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        zutest::LogCapture cap;
        // The error rows come back from this call because SetUp installed recordExit.
        r.emit(long_text.c_str());
        EXPECT_EQ(texts(cap, r.tag), std::vector<std::string>{r.expect});
    }
    // zuPrint does no formatting and so has no buffer to cut at.
    zutest::LogCapture cap;
    zuPrint(long_text.c_str(), nullptr);
    EXPECT_EQ(texts(cap, "zuPrint"), std::vector<std::string>{long_text});
}

TEST_F(Messages, ErrorsEndThroughZuExitEvenWithoutTheSlot) {
    zutest::LogCapture cap;
    zuError(3, "silent %d", 3);
    zuProgError("fn", "silent");
    EXPECT_EQ(cap.raw(), "");  // ZU_STDERR is null: no text at all
    // A missing slot silences the text of an error but not its exit.
    EXPECT_EQ(g_exits, (std::vector<int>{3, 1}));
    // The warning and message flags do not silence errors.
    enableText();
    zuSetWarningFlag(0);
    zuSetMessageFlag(0);
    zuError(-1, "Can't %s\n", "stop");
    EXPECT_EQ(cap.raw(), "I/zuPrint: Can't stop\n");
    // The two earlier statuses are still in the vector, so the last entry is the one to check.
    EXPECT_EQ(g_exits.back(), -1);
}

TEST_F(Messages, ProgErrorPrefixesOnlyANonEmptyName) {
    enableText();
    struct Row { const char *name; const char *func; const char *expect; };
    const Row rows[] = {{"named", "zuOpenFile", "zuOpenFile: no such file\n"},
                        {"empty name", "", "no such file\n"},
                        {"null name", nullptr, "no such file\n"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The statuses are cleared for each row, so the comparison below proves exactly one exit
        // per call.
        g_exits.clear();
        zutest::LogCapture cap;
        zuProgError(r.func, "no such %s\n", "file");
        EXPECT_EQ(cap.raw(), std::string("I/zuPrint: ") + r.expect);
        EXPECT_EQ(g_exits, std::vector<int>{1});
    }
}

TEST_F(Messages, DebugLinesFollowTheLevelAndNameTheirFunction) {
    struct Row { int current, level; const char *func; bool written; const char *tag; };
    // A line is written when its level is not above the current one: 50 passes at 50, 51 does not.
    // Negative levels follow the same rule, so -1 passes at -1. A null or empty function name
    // becomes the tag "-".
    const Row rows[] = {
        {50, 50, "zuGetFileInfo", true, "zuGetFileInfo"}, {50, 51, "zuGetFileInfo", false, ""},
        {50, 1, "f", true, "f"},                           {-1, 0, "f", false, ""},
        {-1, -1, "f", true, "f"},                           {-5, -4, "f", false, ""},
        {10, 10, nullptr, true, "-"},                       {10, 10, "", true, "-"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.current) + "/" + std::to_string(r.level));
        zuSetDebugLevel(r.current);
        EXPECT_EQ(zuGetDebugLevel(), r.current);
        EXPECT_EQ(zu_debug_level, r.current);
        zutest::LogCapture cap;
        zuDebug(r.level, r.func, "stat done %d\n", 7);
        EXPECT_EQ(cap.raw(), r.written ? std::string("I/") + r.tag + ": stat done 7\n" : "");
    }
    // The text is passed unchanged: without a line feed of its own the log adds one.
    debug_.set(100);
    zutest::LogCapture cap;
    zuDebug(100, "f", "no line feed");
    zuSetDebugStdout(1);  // no effect: still the system log
    zuDebug(100, "f", "still logged\n");
    EXPECT_EQ(cap.raw(), "I/f: no line feed\nI/f: still logged\n");
}

TEST_F(Messages, NullFormatsGiveEmptyText) {
    enableText();
    debug_.set(1);
    zutest::LogCapture cap;
    zuWarning(nullptr);
    zuDebug(1, "f", nullptr);
    // A null format still produces an empty record, unlike null text given to zuPrint, which
    // produces none.
    EXPECT_EQ(cap.raw(), "I/zuPrint: \nI/f: \n");
}

TEST(Vsnprintf, IsTheCLibrarysVsnprintf) {
    char buf[8];
    // The result is the full length, 11 for "42-abcdefgh", although the 8-byte buffer holds 7
    // characters and the terminator.
    EXPECT_EQ(callVsnprintf(buf, sizeof buf, "%d-%s", 42, "abcdefgh"), 11);
    EXPECT_STREQ(buf, "42-abcd");
    // With size 0 the buffer may be null, and the call just measures the text.
    EXPECT_EQ(callVsnprintf(nullptr, 0, "%s", "four"), 4);
    buf[0] = 'q';
    EXPECT_EQ(callVsnprintf(buf, 0, "%s", "four"), 4);
    // Size 0 means that not even a terminator may be written; with size 1, below, the terminator
    // is all that fits.
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(callVsnprintf(buf, 1, "%s", "four"), 4);
    EXPECT_STREQ(buf, "");
}

TEST(MessageDeathTest, ErrorReallyEndsTheProcessWithItsStatus) {
    // The statement runs in a child process, so the settings made there do not reach later tests.
    // Clearing the exit function brings back the real exit.
    EXPECT_EXIT(
        {
            zuSetExitFunc(nullptr);
            zusetstdio(stdin, stdout, stderr);
            zuError(3, "fatal: %s\n", "gone");
        },
        ::testing::ExitedWithCode(3), "I/zuPrint: fatal: gone");
    // The pattern "^$" requires standard error to be empty: without the error slot the process
    // ends with status 1 and no text.
    EXPECT_EXIT(
        {
            zuSetExitFunc(nullptr);
            zusetstdio(nullptr, nullptr, nullptr);
            zuProgError("fn", "never shown");
        },
        ::testing::ExitedWithCode(1), "^$");
}
