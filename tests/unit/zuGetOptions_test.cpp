// Command-line parsing through the module's exports: in this process for the set's fields and the
// exit-function paths, and as a user runs it: the optdemo program in a child process with real
// argument vectors, a real setup file in a temporary home, its exit status and log records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "zu_test_support.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"

// POSIX leaves it to the program to declare this variable; run() copies the child's environment
// from it.
extern char **environ;

namespace {

// ---- In this process --------------------------------------------------------------------------

struct Prog {
    // The table holds the addresses of these fields and parsing writes through them, so a Prog
    // must stay in place for as long as a set made from its table is in use.
    zuBool v = ZU_FALSE;
    char *o = nullptr;
    int level = 0;
    // Rows are in the order that the set's changes array follows: 0 is -v, 1 is -o, 2 is -level.
    // The second column is another spelling of the same option, and the @ in "1|2|@3|4" marks the
    // default, which is 3.
    std::vector<zuOption> table(const char *vDefault = "False", zuOptionType vType = ZU_TYPE_BOOLEAN) {
        return {
            {"-v", nullptr, "verbose", "verbose", vType, &v, vDefault},
            {"-o", "--out", "output", "output", ZU_TYPE_STRING, &o, "out.txt"},
            {"-level", nullptr, "level", "comp_level|Compression Level|150", 0x1403, &level, "1|2|@3|4"},
        };
    }
};

// argv as a program receives it.
struct Args {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    // The pointers lead into the strings of this object, so they are taken after the words have
    // reached their final place. A copy of an Args would still point into the original.
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        for (auto &s : words) ptrs.push_back(&s[0]);
        // C programs receive a null pointer after the last argument; argc does not count it.
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char **argv() { return ptrs.data(); }
};

// -1 means that no exit has been requested since SetUp; the module's own errors use status 1.
int g_exit_status = -1;
int g_exit_calls = 0;
void recordExit(int status) {
    g_exit_status = status;
    ++g_exit_calls;
}

class GetOptions : public ::testing::Test {
protected:
    void SetUp() override {
        zusetstdio(stdin, stdout, stderr);
        zuSetMessageFlag(1);
        zuSetWarningFlag(1);
        // Without a setup file the values come from the table's defaults and the arguments alone,
        // whatever the machine has in its home directory.
        zuSetSetup(nullptr);
        g_exit_status = -1;
        g_exit_calls = 0;
        zuSetExitFunc(recordExit);  // a usage error comes back here instead of ending the tests
    }
    void TearDown() override {
        zuEmitExitCallback();  // frees the current set, if any
        zuSetExitFunc(nullptr);
        zuSetHelpMessage(nullptr, "%s", "");
        _xzuFree(prog_.o);
    }
    // Makes a set and parses all the arguments. After a usage error the set has already been freed
    // by the exit callbacks, so a test that provokes one must look at zu_options and not at the
    // returned pointer.
    zuOptions parse(Args &args, const char *vDefault = "False", zuOptionType vType = ZU_TYPE_BOOLEAN,
                    int num_file = 1) {
        // Kept in the fixture and not in a local variable, so that the rows outlive this call
        // together with the set.
        table_ = prog_.table(vDefault, vType);
        zuOptions set = _zuGetOptions(args.argc(), args.argv(), static_cast<int>(table_.size()), table_.data(),
                                      num_file, labels_);
        zuGetOptionsValue(args.argc(), args.argv(), set);
        return set;
    }
    Prog prog_;
    std::vector<zuOption> table_;
    const char *labels_[2] = {"<input>", "<output>"};
};

TEST_F(GetOptions, FlagsFilesAndTheCurrentSet) {
    Args args({"/usr/bin/prog", "-v", "in.wav"});
    zuOptions set = parse(args);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(zu_options, set);
    // The directory part of argv[0] is dropped.
    EXPECT_STREQ(set->progname, "prog");
    EXPECT_EQ(prog_.v, ZU_TRUE);
    ASSERT_NE(prog_.o, nullptr);
    EXPECT_STREQ(prog_.o, "out.txt");
    EXPECT_EQ(prog_.level, 3);
    // Tells which options stood on the command line, by table row: -v did and -o did not, although
    // both variables have values.
    EXPECT_EQ(set->changes[0], ZU_TRUE);
    EXPECT_EQ(set->changes[1], ZU_FALSE);
    // A relative file name is returned with the current directory in front of it.
    const std::string want = std::string(zuGetCurrentDir()) + "/in.wav";
    const char *file = zuGetFile(set);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file), want);
    // After the last file the answer stays null however often it is asked for.
    EXPECT_EQ(zuGetFile(set), nullptr);
    EXPECT_EQ(zuGetFile(set), nullptr);
    zuCheckNumFile(set);
    EXPECT_EQ(g_exit_calls, 0);
    // The set's argc counts the arguments consumed, program name included, so 3 means that all
    // have been read.
    EXPECT_EQ(set->argc, 3);
    EXPECT_EQ(zuGetOptionValue(args.argc(), args.argv(), set), nullptr);  // after the last: nothing changes
    EXPECT_EQ(set->argc, 3);
    EXPECT_EQ(set->filec, 1);
    EXPECT_EQ(zuGetOptionValue(0, args.argv(), set), nullptr);
    EXPECT_EQ(zuGetOptionValue(args.argc(), nullptr, set), nullptr);
    EXPECT_EQ(zuGetOptionValue(args.argc(), args.argv(), nullptr), nullptr);
    EXPECT_EQ(zuGetFile(nullptr), nullptr);
}

// In these rows -v flips the current value and +v leaves it as it is: from True, -v gives False
// and the +v after it keeps False. A default of 2 does not count as true, so flipping it gives
// ZU_TRUE.
TEST_F(GetOptions, BooleanTogglesWithMinusAndPlus) {
    struct Row { const char *def; std::vector<std::string> args; zuBool want; } rows[] = {
        {"False", {"p", "-v"}, ZU_TRUE},  {"False", {"p", "-v", "-v"}, ZU_FALSE}, {"False", {"p", "+v"}, ZU_FALSE},
        {"True", {"p", "-v"}, ZU_FALSE},  {"True", {"p", "+v"}, ZU_TRUE},         {"True", {"p", "-v", "+v"}, ZU_FALSE},
        {"False", {"p", "-v", "+v"}, ZU_TRUE}, {"2", {"p", "-v"}, ZU_TRUE},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(std::string(r.def) + " " + r.args.back());
        Args args(r.args);
        zuOptions set = parse(args, r.def);
        EXPECT_EQ(prog_.v, r.want);
        EXPECT_EQ(g_exit_calls, 0);
        // Freed for each row, because a set made while another one exists does not become the
        // current one.
        _zuFreeOptionsOnExit(set);
    }
}

TEST_F(GetOptions, PlusFormOnlyForAPlainBoolean) {
    Args args({"prog", "+v"});
    zuOptions set = parse(args, "True", 0x0101);  // flag bits: "+v" names no option
    EXPECT_EQ(g_exit_calls, 0);
    EXPECT_EQ(prog_.v, ZU_TRUE);
    ASSERT_EQ(set->filec, 1);  // not beginning with '-', it is a file argument
    EXPECT_EQ(std::string(zuGetFile(set)), std::string(zuGetCurrentDir()) + "/+v");
    EXPECT_EQ(set->changes[0], ZU_FALSE);
}

// The -v after -o is used up as its value and so flips nothing. The changes array still marks it,
// because it records the words found on the command line and not how they were parsed.
TEST_F(GetOptions, AValueMayLookLikeAFlag) {
    zutest::TempDir dir;
    zutest::writeFile(dir.file("p.setup"), "verbose True\noutput from-setup\n");
    zuSetSetup(dir.file("p.setup").c_str());
    Args args({"p", "-o", "-v", "in"});
    zuOptions set = parse(args);
    ASSERT_NE(prog_.o, nullptr);
    EXPECT_STREQ(prog_.o, "-v");
    EXPECT_EQ(prog_.v, ZU_FALSE);  // -v stands on the command line: its setup line is skipped
    EXPECT_EQ(set->changes[0], ZU_TRUE);
    EXPECT_EQ(set->filec, 1);
}

TEST_F(GetOptions, SetupValuesSitBetweenDefaultsAndTheCommandLine) {
    zutest::TempDir dir;
    // The key comp_level is the part of the table's fourth column before the first bar; neither
    // the flag nor the third column serves as the key.
    zutest::writeFile(dir.file("p.setup"), "verbose True\ncomp_level 2\noutput setup.txt\n");
    zuSetSetup(dir.file("p.setup").c_str());
    Args args({"p", "-v", "--out", "cli.txt", "f"});
    parse(args);
    EXPECT_EQ(prog_.v, ZU_TRUE);  // inverted from the default False
    EXPECT_EQ(prog_.level, 2);    // from the setup file
    EXPECT_STREQ(prog_.o, "cli.txt");
}

TEST_F(GetOptions, MissingValueReportsUsageAndTheLoopEnds) {
    // A marker that is not null, so that finding null later proves both that the callback ran and
    // that the variable was null at that moment.
    static char *seen = reinterpret_cast<char *>(0x1);
    // The callback below has to be a plain function pointer, so its lambda cannot capture the
    // fixture and reaches the variable through this static.
    static char **var = nullptr;
    var = &prog_.o;
    zutest::LogCapture log;
    Args args({"prog", "in", "-o"});
    table_ = prog_.table();
    zuOptions set = _zuGetOptions(args.argc(), args.argv(), 3, table_.data(), 1, labels_);
    // Registered after the set's own callback, so it runs before the set is freed.
    zuAddExitCallback([](void *) { seen = *var; }, nullptr);
    // The next argument that is no option is returned as it was typed, without the current
    // directory that zuGetFile would add.
    EXPECT_STREQ(zuGetOptionValue(args.argc(), args.argv(), set), "in");
    // -o stands last and has no value, so usage is printed, the callbacks run and free the set,
    // and recordExit returns. The null result is what stops a caller's loop from using the freed
    // set.
    EXPECT_EQ(zuGetOptionValue(args.argc(), args.argv(), set), nullptr);  // the set is gone now
    EXPECT_EQ(g_exit_status, 1);
    EXPECT_EQ(g_exit_calls, 1);
    // The variable was already null when the callback ran, before the set was freed, so no stale
    // default is left in it.
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(prog_.o, nullptr);
    EXPECT_EQ(zu_options, nullptr);
    bool usage = false;
    for (const auto &r : log.records()) usage = usage || (r.tag == "printf" && r.text == "usage: prog [options...] <input>");
    EXPECT_TRUE(usage) << log.raw();
}

TEST_F(GetOptions, UsageErrorsUnderAReturningExitFunctionEndTheLoop) {
    // The first row has three unknown options, yet one exit call is expected: the first error ends
    // the parsing. An empty value for -o counts as a missing one.
    struct Row { std::vector<std::string> args; } rows[] = {
        {{"prog", "-x", "-y", "-z"}}, {{"prog", "-o", ""}}, {{"prog", "-level"}}, {{"prog", "-x", "-o"}},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.args[1]);
        g_exit_calls = 0;
        Args args(r.args);
        parse(args);  // returns: the loop has ended
        EXPECT_EQ(g_exit_calls, 1);
        EXPECT_EQ(zu_options, nullptr);
    }
}

// The error on -x goes through the current set, so the exit callbacks free that one. The later set
// survives, and parsing continues with -level and the file name.
TEST_F(GetOptions, ALaterSetIsNotCurrentAndParsingGoesOnPastAReportedArgument) {
    Args first({"first"});
    table_ = prog_.table();
    zuOptions current = _zuGetOptions(first.argc(), first.argv(), 3, table_.data(), 0, nullptr);
    Prog second;  // a set of its own variables: defaults overwrite without freeing
    std::vector<zuOption> other = second.table();
    Args args({"second", "-x", "-level", "4", "name"});
    zuOptions later = _zuGetOptions(args.argc(), args.argv(), 3, other.data(), 1, labels_);
    EXPECT_EQ(zu_options, current);
    zuGetOptionsValue(args.argc(), args.argv(), later);
    EXPECT_EQ(g_exit_calls, 1);  // the unknown -x, reported through the current set's usage
    EXPECT_EQ(second.level, 4);
    EXPECT_EQ(later->filec, 1);
    // All five arguments have been consumed, the reported one included.
    EXPECT_EQ(later->argc, 5);
    // The exit callbacks do not cover a set that never became current, so it is freed by hand,
    // which also releases its string variable.
    _zuFreeOptionsOnExit(later);
    EXPECT_EQ(second.o, nullptr);
}

TEST_F(GetOptions, IgnoredUnknownOptionsAndTheStandardStream) {
    // Of these, "-x" and "--" are unknown options and are skipped. A single "-" is a file argument
    // that stands for a standard stream, so it is returned without a directory.
    Args args({"prog", "-x", "-", "--", "-x"});
    table_ = prog_.table();
    zuOptions set = _zuGetOptions(args.argc(), args.argv(), 3, table_.data(), 1, labels_);
    zuIgnoreUnknownOption(set, ZU_TRUE);
    zuGetOptionsValue(args.argc(), args.argv(), set);
    EXPECT_EQ(g_exit_calls, 0);
    EXPECT_EQ(set->filec, 1);
    EXPECT_STREQ(zuGetFile(set), "-");
}

TEST_F(GetOptions, FileCounts) {
    // An empty or null last label lowers the expected number: one file with the label "" becomes
    // none, so a single name is already too many. With two files an empty first label changes
    // nothing, because the last one is filled.
    struct Row { int num_file; const char *first_label; int files; const char *msg; int num_file_after; } rows[] = {
        {1, "<input>", 1, nullptr, 1}, {1, "<input>", 0, "prog: Not enough files.", 1},
        {1, "<input>", 2, "prog: Too many files.", 1}, {1, "", 1, "prog: Too many files.", 0},
        {1, nullptr, 0, nullptr, 0}, {2, "", 1, "prog: Not enough files.", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.num_file) + "/" + std::to_string(r.files));
        std::vector<std::string> words = {"prog"};
        for (int k = 0; k < r.files; ++k) words.push_back("f" + std::to_string(k));
        Args args(words);
        const char *labels[2] = {r.first_label, "<output>"};
        table_ = prog_.table();
        g_exit_calls = 0;
        zutest::LogCapture log;
        zuOptions set = _zuGetOptions(args.argc(), args.argv(), 3, table_.data(), r.num_file, labels);
        EXPECT_EQ(set->num_file, r.num_file_after);
        zuGetOptionsValue(args.argc(), args.argv(), set);
        zuCheckNumFile(set);
        EXPECT_EQ(g_exit_calls, r.msg != nullptr ? 1 : 0);
        bool said = false;
        for (const auto &rec : log.records()) said = said || (r.msg != nullptr && rec.text == r.msg);
        EXPECT_EQ(said, r.msg != nullptr) << log.raw();
        // A reported count has already freed the set and cleared zu_options. The other rows still
        // have it, and the next row needs to start without a current set.
        if (zu_options != nullptr) _zuFreeOptionsOnExit(zu_options);
    }
}

// An update takes its arguments from index 0, with no program name in front, and changes variables
// without counting files or reporting errors.
TEST_F(GetOptions, UpdateAppliesFlagsSilently) {
    Args none({"prog"});
    zuOptions set = parse(none);
    zutest::LogCapture log;
    Args flip({"-v"});
    zuUpdateOptionsValue(flip.argc(), flip.argv(), set);
    EXPECT_EQ(prog_.v, ZU_TRUE);
    // The same missing value that is a usage error in normal parsing clears the string here and
    // says nothing.
    Args clear({"-o"});
    zuUpdateOptionsValue(clear.argc(), clear.argv(), set);
    EXPECT_EQ(prog_.o, nullptr);
    // "x" and "file" are no options and are passed over. +v leaves the value that the first update
    // set to ZU_TRUE.
    Args several({"x", "-level", "2", "-o", "new", "+v", "file"});
    zuUpdateOptionsValue(several.argc(), several.argv(), set);
    EXPECT_EQ(prog_.level, 2);
    EXPECT_STREQ(prog_.o, "new");
    EXPECT_EQ(prog_.v, ZU_TRUE);
    EXPECT_EQ(set->filec, 0);
    // Still the count from the first parse, which consumed just the program name; updates do not
    // move it.
    EXPECT_EQ(set->argc, 1);
    EXPECT_EQ(g_exit_calls, 0);
    for (const auto &r : log.records()) EXPECT_NE(r.tag, "zuPrint") << r.text;
    for (const auto &r : log.records()) EXPECT_NE(r.tag, "printf") << r.text;
    zuUpdateOptionsValue(1, nullptr, set);
    zuUpdateOptionsValue(1, flip.argv(), nullptr);
}

// The message has to appear and the exit function has to be called even when there is no set whose
// usage could be shown.
TEST_F(GetOptions, PrintErrorWithoutACurrentSet) {
    zutest::LogCapture log;
    zuPrintError("bad %s %d", "thing", 7);
    EXPECT_EQ(g_exit_status, 1);
    bool said = false;
    for (const auto &r : log.records()) said = said || (r.tag == "zuPrint" && r.text == "bad thing 7");
    EXPECT_TRUE(said) << log.raw();
    const std::string longArg(400, 'z');
    log.clear();
    zuPrintError("%s", longArg.c_str());
    for (const auto &r : log.records()) {
        if (r.tag == "zuPrint") {
            // A message is cut off at 191 characters: 400 go in and the first 191 come out.
            EXPECT_EQ(r.text, std::string(191, 'z'));
        }
    }
}

// The room for files is fixed when the set is made. Two arguments, one of them the program name,
// leave room for one file, and the other three names passed later are not stored.
TEST_F(GetOptions, MoreArgumentsThanAtCreationCannotOverrunTheFiles) {
    Args small({"prog", "a"});
    table_ = prog_.table();
    zuOptions set = _zuGetOptions(small.argc(), small.argv(), 3, table_.data(), 1, labels_);
    Args big({"prog", "a", "b", "c", "d"});
    zuGetOptionsValue(big.argc(), big.argv(), set);
    EXPECT_EQ(set->filec, 1);
    EXPECT_NE(zuGetFile(set), nullptr);
    EXPECT_EQ(zuGetFile(set), nullptr);
}

// ---- As a user runs it ------------------------------------------------------------------------

struct ChildRun {
    // The exit code, or 128 plus the signal number if a signal ended the program, or -1 if it
    // could not be started.
    int status = -1;
    std::string out;
    std::vector<zutest::LogRecord> log;
    std::string err;
    bool has(char priority, const std::string &tag, const std::string &text) const {
        for (const auto &r : log) {
            if (r.priority == priority && r.tag == tag && r.text == text) return true;
        }
        return false;
    }
    // Looks for a whole line. The newline put in front lets the first line match too, and the one
    // at the end keeps "level=3" from matching "level=30".
    bool outHas(const std::string &line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

// Splits the program's error output into records: "I/zuPrint: text" gives the priority I, the tag
// zuPrint and the text. Output before the first record is dropped.
std::vector<zutest::LogRecord> parseRecords(const std::string &raw) {
    std::vector<zutest::LogRecord> out;
    std::istringstream in(raw);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (line.size() >= 2 && line[1] == '/' && colon != std::string::npos) {
            // The second character is a slash here, so the first ": " cannot start before index 2
            // and the length of the tag cannot go below zero.
            out.push_back({line[0], line.substr(2, colon - 2), line.substr(colon + 2)});
        } else if (!out.empty()) {
            // A line without the head of a record belongs to a message of several lines and is
            // joined to the record before it.
            out.back().text += "\n" + line;
        }
    }
    return out;
}

class OptDemo : public ::testing::Test {
protected:
    std::string setupPath() const { return home_.file("optdemo.setup"); }

    // Starts the program with exactly these arguments and no shell in between, waits for it to end
    // and collects what it wrote.
    ChildRun run(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
        std::vector<std::string> words;
        // A command to put in front of the program, with its words separated by bars so that a
        // word may contain spaces: "a|b c" gives "a" and "b c". When it is empty, the program is
        // started directly.
        std::string emulator = ZU_OPTDEMO_EMULATOR;
        for (size_t start = 0; !emulator.empty() && start <= emulator.size();) {
            const size_t bar = emulator.find('|', start);
            words.push_back(emulator.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        words.push_back(ZU_OPTDEMO_PATH);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // The pointers are taken once the list is complete, since adding a word can move the
        // strings.
        for (auto &w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);

        std::vector<std::string> envs;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            // Inherited values are left out, so that neither the real home directory nor an
            // OPTDEMO_ variable in the caller's shell can affect a test.
            if (kv.rfind("HOME=", 0) == 0 || kv.rfind("TMPDIR=", 0) == 0 || kv.rfind("OPTDEMO_", 0) == 0) continue;
            envs.push_back(kv);
        }
        envs.push_back("HOME=" + home_.path());
        envs.push_back("TMPDIR=" + home_.path());
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char *> envp;
        for (auto &e : envs) envp.push_back(&e[0]);
        envp.push_back(nullptr);

        const std::string outPath = work_.file("stdout"), errPath = work_.file("stderr");
        // Output goes to files and not to pipes: with pipes a program writing a lot could block
        // while this process waits for it to end.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The program runs in the temporary home, so relative file names are expected under
        // home_.path(). The _np ending marks a call outside the older POSIX standard.
        posix_spawn_file_actions_addchdir_np(&actions, home_.path().c_str());
        pid_t pid = -1;
        ChildRun r;
        // The p variant searches PATH, so an emulator may be given by its bare name. Failure comes
        // back as an error number in rc and not through errno.
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // A fatal assertion would need a function that returns void; this one records the
            // failure and returns a result whose status is still -1.
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
            return r;
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        // Without the signal case, a crash could be mistaken for an ordinary exit status.
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = zutest::readFile(outPath);
        r.err = zutest::readFile(errPath);
        r.log = parseRecords(r.err);
        return r;
    }

    zutest::TempDir home_;  // HOME, TMPDIR and the current directory of the program
    zutest::TempDir work_;  // its captured output
};

// A macro, so that a failure is reported at the line of the test, together with all that the
// program wrote.
#define EXPECT_RUN(cond, r) EXPECT_TRUE(cond) << "status " << (r).status << "\nstdout:\n" << (r).out << "stderr:\n" << (r).err

TEST_F(OptDemo, DefaultsAndTheSetupFileWrittenAtExit) {
    ChildRun r = run({"in.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "verbose=0\nquiet=1\noutput=out.txt\nlevel=3\ngain=0.500000\ntitle=untitled\ncount=1\nfile=" +
                         home_.path() + "/in.wav\n");
    // A normal end saves every option, given or not. The output calls the level "level" while the
    // setup file calls it comp_level.
    EXPECT_EQ(zutest::readFile(setupPath()),
              "verbose False\nquiet True\noutput out.txt\ncomp_level 3\ngain 0.500000\ntitle untitled\ncount 1\n");
}

TEST_F(OptDemo, SetupValuesThenTheCommandLine) {
    // Runs of blanks in a value shrink to one, so "from   setup" becomes "from setup", while
    // quotes are kept. The comment line and the unknown key are passed over, and "abc" is read as
    // the number 0.
    zutest::writeFile(setupPath(), "# saved by hand\nverbose True\ncomp_level 2\noutput from   setup\n"
                                   "title \"quoted\"  text\nbogus 3\ngain abc\ncount 12345678901234567890\n");
    ChildRun r = run({"x.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_RUN(r.outHas("verbose=1") && r.outHas("level=2") && r.outHas("output=from setup") &&
                   r.outHas("title=\"quoted\" text") && r.outHas("gain=0.000000"),
               r);
    // Each run saves on exit, so this one starts from what the first one wrote and not from the
    // text above.
    ChildRun cli = run({"-level", "4", "-v", "-o", "cli name", "x.wav"});
    EXPECT_EQ(cli.status, 0) << cli.err;
    // -v inverts the default: the setup value of an option named on the command line is skipped.
    EXPECT_RUN(cli.outHas("verbose=1") && cli.outHas("level=4") && cli.outHas("output=cli name"), cli);
    EXPECT_NE(zutest::readFile(setupPath()).find("\noutput cli name\ncomp_level 4\n"), std::string::npos);
    ChildRun plus = run({"+v", "x.wav"});
    // The saved file says verbose True, but naming the option skips that line and +v leaves the
    // default of False.
    EXPECT_RUN(plus.outHas("verbose=0"), plus);  // + keeps only a ZU_TRUE default
    ChildRun q = run({"-q", "-verbose", "x.wav"});
    // -q turns its default of True off, and -verbose is accepted as another spelling of -v.
    EXPECT_RUN(q.outHas("quiet=0") && q.outHas("verbose=1"), q);
    ChildRun qq = run({"+q", "x.wav"});
    // The run before saved quiet False; since +q names the option, the default of True is used
    // instead.
    EXPECT_RUN(qq.outHas("quiet=1"), qq);
}

TEST_F(OptDemo, StatusOneLeavesTheSetupFileAlone) {
    zutest::writeFile(setupPath(), "comp_level 2\n");
    // OPTDEMO_STATUS sets the exit status here. The level 4 must not be saved, because the setup
    // file is written for status 0 and not for 1.
    ChildRun r = run({"-level", "4", "in"}, {"OPTDEMO_STATUS=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zutest::readFile(setupPath()), "comp_level 2\n");
    ChildRun ok = run({"-level", "4", "in"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(zutest::readFile(setupPath()).find("comp_level 4\n"), std::string::npos);
}

TEST_F(OptDemo, UsageErrors) {
    // Where the message is null, the usage text is the one thing looked for. OPTDEMO_FILES=2 makes
    // the program expect two files, so a single one is not enough.
    struct Row { std::vector<std::string> args; std::vector<std::string> env; const char *message; } rows[] = {
        {{"-x", "in"}, {}, "optdemo: Unknown option -x"},
        {{"in", "-o"}, {}, nullptr},
        {{"-o", "", "in"}, {}, nullptr},
        {{"-level"}, {}, nullptr},
        {{"a", "b"}, {}, "optdemo: Too many files."},
        {{}, {}, "optdemo: Not enough files."},
        {{"a"}, {"OPTDEMO_FILES=2"}, "optdemo: Not enough files."},
    };
    zutest::writeFile(setupPath(), "comp_level 2\n");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message != nullptr ? row.message : row.args.back());
        ChildRun r = run(row.args, row.env);
        EXPECT_EQ(r.status, 1);
        // The program prints its values after parsing and checking the files, so an error leaves
        // its standard output empty.
        EXPECT_EQ(r.out, "");
        if (row.message != nullptr) {
            EXPECT_RUN(r.has('I', "zuPrint", row.message), r);
        }
        // The row with an environment is the one that expects two files, so its usage line has to
        // name both labels.
        const bool twoFiles = !row.env.empty();
        EXPECT_RUN(r.has('I', "printf", twoFiles ? "usage: optdemo [options...] <input> <output>"
                                                 : "usage: optdemo [options...] <input>"),
                   r);
        EXPECT_RUN(r.has('I', "printf", "options:"), r);
        EXPECT_EQ(zutest::readFile(setupPath()), "comp_level 2\n");
    }
    // With unknown options ignored, the arguments of the first row become a normal run with one
    // file.
    ChildRun ignored = run({"-x", "in"}, {"OPTDEMO_IGNORE=1"});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_RUN(ignored.outHas("file=" + home_.path() + "/in"), ignored);
}

TEST_F(OptDemo, HelpUsageAndManualPage) {
    ChildRun help = run({"-h", "in"});
    // Asking for help ends with status 1 like a usage error, which is also why no setup file
    // exists afterwards.
    EXPECT_EQ(help.status, 1);
    bool header = false, optionLine = false;
    for (const auto &rec : help.log) {
        if (rec.tag != "printf") continue;
        header = header || rec.text.rfind("optdemo (1)", 0) == 0;
        // The number in brackets is the option's default.
        optionLine = optionLine || (rec.text.find("-level comp_level[3]") != std::string::npos &&
                                    rec.text.find(": compression level") != std::string::npos);
    }
    EXPECT_RUN(header && optionLine, help);
    EXPECT_RUN(help.has('I', "printf", "usage: optdemo [options...] <input>"), help);
    EXPECT_FALSE(zuExists(setupPath().c_str()));

    ChildRun man = run({"in"}, {"OPTDEMO_MAN=1"});
    EXPECT_EQ(man.status, 0);
    EXPECT_RUN(man.has('I', "printf", ".TH OPTDEMO 1"), man);
    EXPECT_RUN(man.has('I', "printf", ".SH OPTIONS"), man);
    EXPECT_TRUE(zuExists(setupPath().c_str()));  // the manual page ends with zuExit(0)
}

TEST_F(OptDemo, FilesStandardStreamAndEmptyArguments) {
    // The program receives "-" unchanged, with no directory in front, so it can be told from a
    // file of that name.
    ChildRun dash = run({"-"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_RUN(dash.outHas("file=-"), dash);
    ChildRun empty = run({""});  // an empty name stands for the current directory
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_RUN(empty.outHas("file=" + home_.path()), empty);
    // An absolute path is left as it is, and the file need not exist, because parsing does not
    // open it.
    ChildRun abs = run({"/tmp/x.wav"});
    EXPECT_RUN(abs.outHas("file=/tmp/x.wav"), abs);
}

TEST_F(OptDemo, AReturningExitFunctionEndsTheParsingLoop) {
    // Status 3 is how the program reports that parsing stopped after an error. Two files parse
    // without one and are reported at the count that follows, which gives status 4.
    struct Row { std::vector<std::string> args; int status; const char *line; } rows[] = {
        {{"-x", "-y", "-z", "in"}, 3, "parsing ended after the exit function returned"},
        {{"in", "-o"}, 3, "parsing ended after the exit function returned"},
        {{"-h", "in"}, 3, "parsing ended after the exit function returned"},
        {{"a", "b"}, 4, "file count reported"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.front());
        ChildRun r = run(row.args, {"OPTDEMO_RETURNING_EXIT=1"});
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        // The whole output is compared, so the exit function must have been called once, even for
        // the row with three unknown options.
        EXPECT_EQ(r.out, std::string("exit function called with 1\n") + row.line + "\n");
    }
}

TEST_F(OptDemo, BadSetupFiles) {
    std::string text = "comp_level 2\n" + std::string("output ") + std::string(2000, 'o') + "\n" +
                       "title " + std::string(505, 't') + "\n" + "count " + std::string(506, '7') + "\n" +
                       "gain 1.5\n" + "verbose\n" + "unknown key\n";
    zutest::writeFile(setupPath(), text);
    ChildRun r = run({"in"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Long values are cut at 191 characters. The verbose line has a key but no value, so the
    // default of False stays.
    EXPECT_RUN(r.outHas("level=2") && r.outHas("output=" + std::string(191, 'o')) &&
                   r.outHas("title=" + std::string(191, 't')) && r.outHas("gain=1.500000") && r.outHas("verbose=0"),
               r);

    // The setup file is a directory: nothing can be read and the save at exit fails with a message.
    zuRemoveFile(setupPath().c_str());
    // The setup path was removed first, so that a directory can take its name.
    ASSERT_EQ(zuCreateDir(setupPath().c_str(), 0700), ZU_TRUE);
    ChildRun dir = run({"-level", "4", "in"});
    // A failed save is reported in the log but does not change the exit status.
    EXPECT_EQ(dir.status, 0) << dir.err;
    EXPECT_RUN(dir.outHas("level=4"), dir);
    EXPECT_RUN(dir.has('I', "zuPrint", "Can't open setup file: " + setupPath()), dir);
    EXPECT_TRUE(zuIsDir(setupPath().c_str()));
}

}  // namespace
