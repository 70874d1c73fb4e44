// Setup files through the module's exports: naming the global file, the reader and the writer,
// their round trip over fixed and generated values, and bad files (long lines, unknown keys,
// wrong types, files that cannot be opened).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "zu_test_support.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zuMemory.h"
#include "zuOption.h"

namespace {

// Every type of option, with a label each; the variables are members so that a fresh set can be
// laid over them.
struct Vars {
    zuBool b = ZU_FALSE;
    // Owned by this struct and released in the destructor, so a test that replaces it frees the
    // old string first and assigns one made by xzuStrClone.
    char *s = nullptr;
    int i = 0;
    short sh = 0;
    long l = 0;
    float f = 0;
    double d = 0;
    char c = 0;
    // Room for 191 characters and the NUL, the longest value text the reader delivers.
    char a[192] = {0};
    long la = 0;
    int unknown = 0;
    int unlabelled = 0;

    // The rows hold the addresses of this object's members, so the object must stay in place for
    // as long as the table or an option set built from it is used. The fourth column is the label:
    // its first part, up to '|', is the key in the file. In a default such as "1|2|@3|4" the '@'
    // marks the chosen alternative, so level starts at 3.
    std::vector<zuOption> table() {
        return {
            {"-b", nullptr, "a boolean", "flag|Flag", ZU_TYPE_BOOLEAN, &b, "False"},
            {"-s", nullptr, "a string", "name", ZU_TYPE_STRING, &s, "none"},
            {"-i", nullptr, "an int", "level|Level|150", 0x1403, &i, "1|2|@3|4"},
            {"-sh", nullptr, "a short", "small", ZU_TYPE_SHORT, &sh, "7"},
            {"-l", nullptr, "a long", "big", ZU_TYPE_LONG, &l, "70000"},
            {"-f", nullptr, "a float", "ratio", ZU_TYPE_FLOAT, &f, "0.5"},
            {"-d", nullptr, "a double", "gain", ZU_TYPE_DOUBLE, &d, "1.25"},
            {"-c", nullptr, "a char", "mark", ZU_TYPE_CHAR, &c, "x"},
            {"-a", nullptr, "an array", "title", ZU_TYPE_STRING_A, a, "untitled"},
            {"-la", nullptr, "a long alias", "alias", ZU_TYPE_LONG_ALIAS, &la, "-5"},
            {"-u", nullptr, "unknown type", "odd", 0x0400, &unknown, nullptr},
            {"-n", nullptr, "no label", nullptr, ZU_TYPE_INT, &unlabelled, "9"},
        };
    }
    ~Vars() { _xzuFree(s); }
};

// Gives each test its own directory, variables and option set. The set is built over table_, whose
// rows point into vars_, so a test can change a variable directly and see it in the next write, or
// read a file and look at the variables.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        zusetstdio(stdin, stdout, stderr);
        zuSetMessageFlag(1);
        zuSetWarningFlag(1);
        table_ = vars_.table();
        // Building the set also stores the defaults in vars_, which is why tests can expect level
        // 3 or small 7 without having read a file.
        set_ = zuInitOptions(static_cast<int>(table_.size()), table_.data());
        ASSERT_NE(set_, nullptr);
    }
    void TearDown() override {
        // The set goes first, while the table and variables it was built on still exist.
        _zuFreeOptions(set_);
        // The global file name is process-wide state. Left set, it would redirect a later test's
        // file with the same base name to the wrong place.
        zuSetSetup(nullptr);
    }
    std::string write() {
        const std::string path = dir_.file("opts.setup");
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(zuWriteSetup(path.c_str(), set_), ZU_TRUE);
        return zutest::readFile(path);
    }
    bool read(const std::string &text) {
        // A different file from the one write() produces, so a read sees just the text passed in.
        const std::string path = dir_.file("in.setup");
        zutest::writeFile(path, text);
        return zuReadSetup(path.c_str(), set_) == ZU_TRUE;
    }

    zutest::TempDir dir_;
    Vars vars_;
    std::vector<zuOption> table_;
    zuOptions set_ = nullptr;
};

TEST_F(Setup, WritesEveryLabelledOptionInTableOrder) {
    // Comparing the whole text pins down the order and the number formats as well: floating values
    // carry six decimals, the option without a label is absent, and the one of unknown type leaves
    // its key and a blank with no value.
    EXPECT_EQ(write(),
              "flag False\n"
              "name none\n"
              "level 3\n"
              "small 7\n"
              "big 70000\n"
              "ratio 0.500000\n"
              "gain 1.250000\n"
              "mark x\n"
              "title untitled\n"
              "alias -5\n"
              "odd \n");
}

TEST_F(Setup, ReadsValuesOverTheSet) {
    ASSERT_TRUE(read("# a comment line\n"
                     "flag True\n"
                     "name  two   words  # trailing comment\n"
                     "level 1|2|3|@4\n"
                     "small\t-3\n"
                     "big 123456789\r\n"
                     "ratio 0.25\r"
                     "gain -2.5\n"
                     "mark yz\n"
                     "title line\\none\n"
                     "alias 12\n"
                     "nosuchkey 5\n"
                     "odd 9\n"
                     "flag\n"));
    // The last line, "flag" with no value, must not undo the earlier "flag True".
    EXPECT_EQ(vars_.b, ZU_TRUE);
    EXPECT_STREQ(vars_.s, "two words");
    // In "1|2|3|@4" the marked alternative wins over the first one.
    EXPECT_EQ(vars_.i, 4);
    EXPECT_EQ(vars_.sh, -3);
    // This line ends in CR LF and the ratio line in a bare CR; both must count as line ends, or
    // the following key would be lost.
    EXPECT_EQ(vars_.l, 123456789L);
    EXPECT_EQ(vars_.f, 0.25f);
    EXPECT_EQ(vars_.d, -2.5);
    // A char option takes the first character of "yz".
    EXPECT_EQ(vars_.c, 'y');
    EXPECT_STREQ(vars_.a, "line\none");
    EXPECT_EQ(vars_.la, 12L);
    EXPECT_EQ(vars_.unknown, 0);
}

// The cases the format is known for: what goes in, what the file line holds, what comes back.
TEST_F(Setup, StringValuesRoundTripAsTheFormatSays) {
    // For each row, in is the string stored in the option, line is the text expected in the file
    // and back is the string after reading. The writer keeps blanks as they are, and folding
    // happens on reading: "a   b" is written unchanged and returns as "a b".
    struct Row { const char *in, *line, *back; } rows[] = {
        {"a   b", "name a   b\n", "a b"},
        {"tail  ", "name tail  \n", "tail"},
        {"two\nlines", "name two\\nlines\n", "two\nlines"},
        {"x#y", "name x\\#y\n", "x#y"},
        {"it's \"q\"", "name it\\'s \\\"q\\\"\n", "it's \"q\""},
        {"back\\slash", "name back\\\\slash\n", "back\\slash"},
        {"ends\\", "name ends\\\\\n", "ends\\"},
        {"a|b", "name a|b\n", "a"},
        {"x|@y", "name x|@y\n", "y"},
        {"\tlead", "name \tlead\n", "lead"},
        {"x\rlevel 9\r", "name xlevel 9\n", "xlevel 9"},  // a carriage return starts no entry
        {"caf\xc3\xa9 \xe6\x97\xa5", "name caf\xc3\xa9 \xe6\x97\xa5\n", "caf\xc3\xa9 \xe6\x97\xa5"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        _xzuFree(vars_.s);
        vars_.s = xzuStrClone(r.in);
        const std::string file = write();
        // The leading newline ties the match to the start of a line. It is there for this key
        // because the flag line is written first.
        EXPECT_NE(file.find(std::string("\n") + r.line), std::string::npos) << file;
        // Both variables get values the file does not contain, so the results below must come from
        // the read and not from what was stored before.
        _xzuFree(vars_.s);
        vars_.s = xzuStrClone("before");
        vars_.b = 5;
        ASSERT_TRUE(read(file));
        ASSERT_NE(vars_.s, nullptr);
        EXPECT_STREQ(vars_.s, r.back);
        EXPECT_EQ(vars_.b, ZU_FALSE);  // the line after the string is intact
        EXPECT_EQ(vars_.i, 3);
    }
}

TEST_F(Setup, EmptyStringsNonStringTypesAndChars) {
    _xzuFree(vars_.s);
    vars_.s = nullptr;
    vars_.a[0] = '\0';
    // Only ZU_TRUE itself is written as True; another non-zero value becomes False.
    vars_.b = 2;  // not exactly true
    vars_.d = 0.1234567;
    vars_.f = -1.5f;
    vars_.c = '#';
    const std::string file = write();
    EXPECT_NE(file.find("\nname   \n"), std::string::npos) << file;  // key and three blanks
    EXPECT_NE(file.find("\ntitle   \n"), std::string::npos);
    EXPECT_NE(file.find("flag False\n"), std::string::npos);
    EXPECT_NE(file.find("\ngain 0.123457\n"), std::string::npos);
    EXPECT_NE(file.find("\nmark #\n"), std::string::npos);  // bare: reads back as an empty value

    // The null string and the empty array were written without a value, so reading must leave
    // these new contents alone. The boolean and the double do have values in the file and must be
    // overwritten.
    vars_.s = xzuStrClone("kept");
    std::strcpy(vars_.a, "kept too");
    vars_.b = ZU_TRUE;
    vars_.d = 9;
    vars_.c = 'k';
    ASSERT_TRUE(read(file));
    EXPECT_STREQ(vars_.s, "kept");
    EXPECT_STREQ(vars_.a, "kept too");
    EXPECT_EQ(vars_.b, ZU_FALSE);
    // Six decimals are written, so 0.1234567 is rounded to 0.123457 in the file and the seventh
    // digit does not return.
    EXPECT_EQ(vars_.d, 0.123457);
    EXPECT_EQ(vars_.f, -1.5f);
    EXPECT_EQ(vars_.c, 'k');

    // Characters that would open a quote or continue the line are escaped, so the lines after
    // them survive; '|' and '@' are choice-list marks in any value and come back as NUL.
    struct CharRow { char c, back; } chars[] = {
        {'\\', '\\'}, {'"', '"'}, {'\'', '\''}, {'a', 'a'}, {'|', '\0'}, {'@', '\0'}, {' ', 'k'}, {'\0', 'k'},
        {'\n', 'k'},
    };
    for (const CharRow &r : chars) {
        SCOPED_TRACE(static_cast<int>(r.c));
        vars_.c = r.c;
        // The alias line comes after the mark line, so getting 77 back shows that the character
        // did not swallow the lines behind it.
        vars_.la = 77;
        const std::string text = write();
        vars_.c = 'k';
        vars_.la = 0;
        ASSERT_TRUE(read(text));
        // 'k' in the table means the line gave no value and the option was left alone. '|' and '@'
        // do give a value, but the alternative chosen from it is empty, so the option becomes NUL.
        EXPECT_EQ(vars_.c, r.back);
        EXPECT_EQ(vars_.la, 77L);
    }
}

// What the reader must give back for a string the writer wrote: blanks folded, trailing blanks
// gone (one kept after a backslash), then the chosen alternative of a choice list, at most 191
// characters. Empty: the option keeps its value.
std::string expectedBack(const std::string &in, bool *unchanged) {
    std::string folded;
    for (char ch : in) {
        const bool blank = ch == ' ' || ch == '\t';
        if (blank) {
            // The emptiness test drops leading blanks, and the look at the last character folds a
            // run into one: "  a \t b" becomes "a b". A line feed is not a blank here, since it
            // travels as an escape and returns unchanged.
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
        } else {
            folded += ch;
        }
    }
    if (!folded.empty() && folded.back() == ' ') {
        // A blank after a backslash stays, matching the scanner's treatment of an escaped
        // backslash followed by a blank. The size check keeps the index in range.
        if (folded.size() < 2 || folded[folded.size() - 2] != '\\') folded.pop_back();
    }
    *unchanged = folded.empty();
    size_t start = 0;
    for (size_t k = 0; k < folded.size(); ++k) {
        // '@' marks a choice only at the very start or right after '|'. In "x|@y" the text starts
        // at index 3 and gives "y", while "a@b" has no mark and stays whole.
        if (folded[k] == '@' && (k == 0 || folded[k - 1] == '|')) {
            start = k + 1;
            break;
        }
    }
    std::string alt = folded.substr(start);
    // Ends the alternative at the next '|'. Without one, find returns npos and substr keeps the
    // rest. With no '@' the start is 0, so "a|b" gives "a".
    alt = alt.substr(0, alt.find('|'));
    return alt.substr(0, 191);
}

TEST_F(Setup, GeneratedValuesReadBackAsTheFormatSays) {
    // A fixed seed yields the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(20240511u);
    const std::string specials = " \t\n\\\"'#|@";
    const std::vector<std::string> multibyte = {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x8e\xb5", "\xef\xbd\x9e"};
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        const int len = static_cast<int>(rng() % 120);
        for (int k = 0; k < len; ++k) {
            // Of ten picks, four give a character with a meaning in the format, one a multibyte
            // character and five a printable one from '!' to '~'. The high share of specials makes
            // runs of blanks, escapes and choice marks meet often.
            const unsigned pick = rng() % 10;
            if (pick < 4) in += specials[rng() % specials.size()];
            else if (pick < 5) in += multibyte[rng() % multibyte.size()];
            else in += static_cast<char>('!' + rng() % 94);
        }
        const int n = static_cast<int>(rng());
        const long l = static_cast<long>(static_cast<int>(rng()));
        // Dividing by 997 gives values with long fractions, which the six written decimals have to
        // round.
        const double d = static_cast<double>(static_cast<int>(rng())) / 997.0;
        SCOPED_TRACE("round " + std::to_string(round) + ": [" + in + "]");
        _xzuFree(vars_.s);
        vars_.s = xzuStrClone(in.c_str());
        zuStrCopy(vars_.a, sizeof vars_.a, in.c_str());
        vars_.i = n;
        vars_.l = l;
        vars_.d = d;
        // Yields 0, 1 or 2, so some rounds store a non-zero value that is not ZU_TRUE and must be
        // written as False.
        vars_.b = static_cast<zuBool>(rng() % 3);
        const zuBool wantB = vars_.b == ZU_TRUE ? ZU_TRUE : ZU_FALSE;
        const std::string file = write();

        _xzuFree(vars_.s);
        vars_.s = xzuStrClone("before");
        std::strcpy(vars_.a, "before");
        vars_.i = vars_.b = 0;
        vars_.l = 0;
        vars_.d = 0;
        ASSERT_TRUE(read(file));
        bool unchanged = false;
        const std::string want = expectedBack(in, &unchanged);
        ASSERT_NE(vars_.s, nullptr);
        // A string that folds to nothing leaves "before" in place. One such as "|" is not empty,
        // though its first alternative is, so the option is then set to an empty string.
        EXPECT_EQ(std::string(vars_.s), unchanged ? "before" : want);
        EXPECT_EQ(std::string(vars_.a), unchanged ? "before" : want);
        EXPECT_EQ(vars_.i, n);
        EXPECT_EQ(vars_.l, l);
        char printed[64];
        std::snprintf(printed, sizeof printed, "%f", d);
        // The file holds only the %f text, so the expected double is that text parsed again: 1/997
        // is written as 0.001003 and returns as 0.001003.
        EXPECT_EQ(vars_.d, std::atof(printed));
        EXPECT_EQ(vars_.b, wantB);
        // Stops at the first failing round, so that one bad case does not bring up to 2000
        // reports.
        if (HasFailure()) break;
    }
}

TEST_F(Setup, OptionsNamedOnTheCommandLineAreSkipped) {
    // One entry per table row. Only index 2, the level option, is marked as changed, so its line
    // in the file is passed over while small still takes its new value.
    set_->changes = reinterpret_cast<zuBool *>(xzuMalloc(static_cast<int>(table_.size() * sizeof(zuBool))));
    for (size_t k = 0; k < table_.size(); ++k) set_->changes[k] = k == 2 ? ZU_TRUE : ZU_FALSE;
    ASSERT_TRUE(read("level 9\nsmall 9\n"));
    EXPECT_EQ(vars_.i, 3);
    EXPECT_EQ(vars_.sh, 9);
}

TEST_F(Setup, LongLinesUnknownKeysAndWrongTypes) {
    // The reader keeps 511 characters of a line. "name " is 5 characters and 506 more fill it
    // exactly, so this line loses nothing.
    const std::string keep511 = "name " + std::string(506, 'a');                 // 511 characters
    const std::string cut512 = "small " + std::string(505, '1') + "9";           // 512: the 9 is lost
    // "title " and 505 letters make 511 characters, so the X is the first one lost. The " level 9
    // " behind it would change vars_.i if the remainder were read as a new line.
    const std::string cut2000 = "title " + std::string(505, 'b') + "X" + " level 9 " + std::string(1480, 'c');
    ASSERT_EQ(keep511.size(), 511u);
    ASSERT_EQ(cut512.size(), 512u);
    ASSERT_TRUE(read(keep511 + "\n" + cut512 + "\n" + cut2000 + "\n" + "zzz 1\n" + "big lots\n" + "gain 2x\n" +
                     "flag maybe\n" + "alias 5\n"));
    EXPECT_EQ(std::string(vars_.s), std::string(191, 'a'));  // a value text keeps 191 characters at most
    EXPECT_EQ(vars_.sh, static_cast<short>(std::atoi(std::string(505, '1').c_str())));
    EXPECT_EQ(std::string(vars_.a), std::string(191, 'b'));
    EXPECT_EQ(vars_.i, 3);  // the tail of the over-long line is not an entry of its own
    // "lots" has no digits and converts to 0, replacing the default 70000. "2x" on the gain line
    // converts as far as the 2.
    EXPECT_EQ(vars_.l, 0L);
    EXPECT_EQ(vars_.d, 2.0);
    EXPECT_EQ(vars_.b, ZU_FALSE);
    EXPECT_EQ(vars_.la, 5L);  // the lines after the long ones are read
}

TEST_F(Setup, FilesThatCannotBeOpened) {
    // Using a regular file as a directory makes the open fail for each user, root included, which
    // permission bits would not do.
    const std::string regular = dir_.file("plain");
    zutest::writeFile(regular, "x");
    // Differs from the default 3, so the check after the failed reads shows that they neither
    // changed the value nor reset it.
    vars_.i = 42;
    EXPECT_EQ(zuReadSetup((dir_.path() + "/missing.setup").c_str(), set_), ZU_FALSE);
    EXPECT_EQ(zuReadSetup((regular + "/under.setup").c_str(), set_), ZU_FALSE);
    EXPECT_EQ(zuReadSetup("", set_), ZU_FALSE);
    EXPECT_EQ(zuReadSetup(nullptr, set_), ZU_FALSE);
    EXPECT_EQ(zuReadSetup(regular.c_str(), nullptr), ZU_FALSE);
    EXPECT_EQ(vars_.i, 42);

    struct Row { std::string path; } rows[] = {{regular + "/under.setup"}, {dir_.path() + "/no/such/dir/x.setup"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        zutest::LogCapture log;
        EXPECT_EQ(zuWriteSetup(r.path.c_str(), set_), ZU_FALSE);
        bool said = false;
        // Searches all captured records, so other messages may appear as well; the text must match
        // exactly, path included.
        for (const auto &rec : log.records()) said = said || rec.text == "Can't open setup file: " + r.path;
        EXPECT_TRUE(said) << log.raw();
    }
    EXPECT_EQ(zutest::readFile(regular), "x");
    EXPECT_EQ(zuWriteSetup("", set_), ZU_FALSE);
    EXPECT_EQ(zuWriteSetup(regular.c_str(), nullptr), ZU_FALSE);
    EXPECT_EQ(zuWriteGlobalSetup(), ZU_FALSE);  // no global file named
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> listDir(const std::string &dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list. The order is whatever readdir
    // delivers, so callers compare a single name or just the count.
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

TEST_F(Setup, AFailedWriteKeepsThePreviousFile) {
    const std::string path = dir_.file("keep.setup");
    zutest::writeFile(path, "level 8\n");
    _xzuFree(vars_.s);
    // Makes the output larger than the 1024 bytes allowed below, so the write is sure to hit the
    // limit.
    vars_.s = xzuStrClone(std::string(4000, 'z').c_str());
    // A file-size limit makes the write fail part way.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error instead and zuWriteSetup can report it.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the old value can be restored without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const zuBool result = zuWriteSetup(path.c_str(), set_);
    // Limit and handler are restored before the result is checked, because they apply to the whole
    // process and would hamper the test's own output and later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, ZU_FALSE);
    EXPECT_EQ(zutest::readFile(path), "level 8\n");
    // The old file must be the only entry, so nothing half-written is left beside it.
    EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"keep.setup"});

    // A complete write replaces the file and keeps its permissions and a link to it.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string link = dir_.file("link.setup");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    vars_.i = 12;
    // Writes through the link: the new content must land in keep.setup while link.setup remains a
    // link. lstat below looks at the link itself, stat at the file behind it.
    ASSERT_EQ(zuWriteSetup(link.c_str(), set_), ZU_TRUE);
    EXPECT_NE(zutest::readFile(path).find("\nlevel 12\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions for the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listDir(dir_.path()).size(), 2u);
}

TEST_F(Setup, GlobalFileNaming) {
    const std::string appdir = zuGetApplicationDir(nullptr);
    // A relative name loses its directories and is placed in the application directory, while an
    // absolute one is kept. "dir/" has no base name and is stored as given.
    struct Row { const char *given; std::string want; } rows[] = {
        {"prog.setup", appdir + "/prog.setup"},
        {"/etc/abs/prog.setup", "/etc/abs/prog.setup"},
        {"some/dir/prog.setup", appdir + "/prog.setup"},
        {"dir/", "dir/"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.given);
        zuSetSetup(r.given);
        // Stops here on null, since building a std::string from a null pointer is undefined.
        ASSERT_NE(zu_setup_file, nullptr);
        EXPECT_EQ(std::string(zu_setup_file), r.want);
    }
    zuSetSetup("/x/prog.setup");
    // Only base names are compared, and in full: another directory still matches, but
    // "prog.setupx" does not, and neither does a path ending in a slash.
    EXPECT_EQ(zuIsGlobalSetup("/elsewhere/prog.setup"), ZU_TRUE);
    EXPECT_EQ(zuIsGlobalSetup("prog.setup"), ZU_TRUE);
    EXPECT_EQ(zuIsGlobalSetup("prog.setupx"), ZU_FALSE);
    EXPECT_EQ(zuIsGlobalSetup("/x/"), ZU_FALSE);
    EXPECT_EQ(zuIsGlobalSetup(nullptr), ZU_FALSE);
    zuSetSetup("");
    EXPECT_EQ(zu_setup_file, nullptr);
    // With no global name set, even the base name used before no longer matches.
    EXPECT_EQ(zuIsGlobalSetup("prog.setup"), ZU_FALSE);
}

TEST_F(Setup, AFileWithTheGlobalBaseNameMeansTheGlobalFile) {
    const std::string global = dir_.file("prog.setup");
    zutest::writeFile(global, "level 8\n");
    zutest::TempDir other;
    zutest::writeFile(other.file("prog.setup"), "level 5\n");
    zuSetSetup(global.c_str());
    // The path names the file holding 5, but its base name equals the global one, so the 8 from
    // the global file is read. The write below is redirected the same way and leaves the named
    // file untouched.
    ASSERT_EQ(zuReadSetup(other.file("prog.setup").c_str(), set_), ZU_TRUE);
    EXPECT_EQ(vars_.i, 8);
    vars_.i = 11;
    ASSERT_EQ(zuWriteSetup(other.file("prog.setup").c_str(), set_), ZU_TRUE);
    EXPECT_EQ(zutest::readFile(other.file("prog.setup")), "level 5\n");
    EXPECT_NE(zutest::readFile(global).find("\nlevel 11\n"), std::string::npos);
}

TEST_F(Setup, WritingToStandardOutputFollowsTheConsoleRule) {
    zutest::LogCapture log;
    ASSERT_EQ(zuWriteSetup("-", set_), ZU_TRUE);
    std::vector<std::string> texts;
    for (const auto &r : log.records()) {
        // Keeps just the console output records; other tags and priorities would shift the indexes
        // checked below.
        if (r.tag == "printf" && r.priority == 'I') texts.push_back(r.text);
    }
    // Fatal on purpose, as the lines below index up to texts[5].
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0], "flag ");
    EXPECT_EQ(texts[1], "False");
    EXPECT_EQ(texts[2], "");  // the newline record
    EXPECT_EQ(texts[3], "name ");
    EXPECT_EQ(texts[4], "");  // the string itself went to the stream, not the log
    EXPECT_EQ(texts[5], "level ");
}

TEST_F(Setup, ExitZeroWritesTheGlobalFileAndReleasesItsName) {
    const std::string global = dir_.file("exit.setup");
    zuSetSetup(global.c_str());
    // zuExit takes its options from this global, so the test's set is put there and the old
    // pointer restored before TearDown frees the set.
    zuOptions saved = zu_options;
    zu_options = set_;
    // Static, so that the lambda can use it without a capture; only a lambda without captures
    // converts to a plain function pointer. The assignment after it resets the value when the test
    // is repeated in one process, as the initialiser runs once.
    static int seen = -1;
    seen = -1;
    // Replaces the real exit, so zuExit returns here and the checks can run.
    zuSetExitFunc([](int status) { seen = status; });
    vars_.i = 21;
    zuExit(0);
    zuSetExitFunc(nullptr);
    zu_options = saved;
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(zu_setup_file, nullptr);
    EXPECT_NE(zutest::readFile(global).find("\nlevel 21\n"), std::string::npos);
    // The name was released during the exit, so there is no longer a global file to write.
    EXPECT_EQ(zuWriteGlobalSetup(), ZU_FALSE);
}

}  // namespace
