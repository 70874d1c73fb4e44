// Path names and path lists through the module: suffixes, base and directory names, separators,
// exact names against the working and home directories, and path lists.
#include <gtest/gtest.h>
#include <pwd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files_test_env.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Owns a block the module allocated.
struct Freer { void operator()(char *p) const { _xzuFree(p); } };
using Owned = std::unique_ptr<char, Freer>;
// Turns a null into "<null>" so that null and text can be compared in one expression. Ownership
// stays with the caller.
std::string str(const Owned &p) { return p ? std::string(p.get()) : std::string("<null>"); }
std::string str(const char *p) { return p ? std::string(p) : std::string("<null>"); }

// A buffer of exactly `size` bytes, so that ASan sees a write past it.
std::vector<char> buffer(const std::string &text, size_t size) {
    std::vector<char> b(size, '\0');
    // When the text is longer than size, the buffer ends without a terminator: "junk" in 3 bytes
    // is "jun". A function that writes there must then terminate the text itself, or reading the
    // result runs off the end.
    std::memcpy(b.data(), text.c_str(), std::min(size, text.size() + 1));
    return b;
}

TEST(PathSuffix, GetSuffixPointsIntoTheBaseName) {
    // More than 255 bytes, to show that the search has no such limit on the name.
    const std::string longBase = std::string(300, 'n') + ".ape";
    // The suffix starts at the last '.' of the part after the last '/', and includes the dot. A
    // dot in a directory name does not count, so "dir.d/file" has none. A leading dot does count,
    // which makes all of ".bashrc" a suffix and gives ".." the suffix ".".
    struct Row { const char *name; const char *suffix; } rows[] = {
        {nullptr, nullptr}, {"", nullptr}, {"dir.d/file", nullptr}, {"a/b.tar.gz", ".gz"},
        {"a/", nullptr}, {"a.b/", nullptr}, {".bashrc", ".bashrc"}, {"a/.x", ".x"}, {"x.", "."},
        {"noext", nullptr}, {"/", nullptr}, {"..", "."}, {"~/a.B", ".B"}, {longBase.c_str(), ".ape"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.name));
        const char *got = zuGetSuffix(r.name);
        if (r.suffix == nullptr) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, r.suffix);
            // The result is a pointer into the argument, not a copy, and is valid no longer than
            // the name is. For "a/b.tar.gz" it is the name plus 10 - 3 = 7.
            EXPECT_EQ(got, r.name + std::strlen(r.name) - std::strlen(r.suffix));  // inside name
        }
    }
}

TEST(PathSuffix, EqSuffixFoldsAsciiCaseOnly) {
    // Both arguments are reduced to their suffixes first, so a bare "ape" has nothing to compare
    // and fails, while "x." and "y." match on the dot alone. The pair with bytes above 127 is the
    // same letter in two cases in UTF-8, and it stays unequal.
    struct Row { const char *a, *b; int eq; } rows[] = {
        {"X.APE", ".ape", 1}, {"x.ape", "ape", 0}, {"x.ape", "x.apex", 0}, {"a/b.Wav", "c.wAV", 1},
        {nullptr, ".ape", 0}, {"x.ape", nullptr, 0}, {"", ".ape", 0}, {"x.ape/", ".ape", 0},
        {"d.ape/x", ".ape", 0}, {"x.", "y.", 1}, {"x.\xC3\x89", ".\xC3\xA9", 0}, {".ape", ".APE", 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.a) + " vs " + str(r.b));
        EXPECT_EQ(zuEqSuffix(r.a, r.b), r.eq);
    }
}

TEST(PathSuffix, RemoveNSuffixCutsPathAndBoundsTheCopy) {
    // The size bounds the removed text, terminator included, and not the path: with size 3 the
    // path still loses all of ".wav" while ".w" is stored. With no suffix to remove, the
    // destination becomes an empty string and the call still succeeds.
    struct Row { const char *path; int size; const char *left; const char *removed; } rows[] = {
        {"a/b.wav", 3, "a/b", ".w"}, {"a/b.wav", 256, "a/b", ".wav"}, {"a/b.wav", 1, "a/b", ""},
        {"a.d/b", 8, "a.d/b", ""}, {"dir/", 8, "dir/", ""}, {"", 8, "", ""}, {".rc", 8, "", ".rc"},
        {"a.b.c", 8, "a.b", ".c"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.path) + " size " + std::to_string(r.size));
        std::vector<char> path = buffer(r.path, 256);
        std::vector<char> removed = buffer("junk", static_cast<size_t>(r.size));
        EXPECT_EQ(zuRemoveNSuffix(path.data(), removed.data(), r.size), ZU_TRUE);
        EXPECT_STREQ(path.data(), r.left);
        EXPECT_STREQ(removed.data(), r.removed);
    }
    // An array and not a literal, because the path is cut in place.
    char path[] = "a/b.wav";
    EXPECT_EQ(zuRemoveNSuffix(path, nullptr, 8), ZU_TRUE);  // no destination: only the cut
    EXPECT_STREQ(path, "a/b");
    char keep[] = "keep";
    char p2[] = "x.y";
    EXPECT_EQ(zuRemoveNSuffix(p2, keep, 0), ZU_TRUE);  // size 0: the destination is not touched
    EXPECT_STREQ(keep, "keep");
    EXPECT_EQ(zuRemoveNSuffix(nullptr, keep, 5), ZU_FALSE);
    char p3[] = "s.flac";
    // The variant without a size cannot know how much room there is, so the test gives it 256
    // bytes.
    char def[256];
    EXPECT_EQ(zuRemoveSuffix(p3, def), ZU_TRUE);
    EXPECT_STREQ(def, ".flac");
}

TEST(PathSuffix, ReplaceNSuffixHonoursStarsAndThePathSize) {
    // One leading '*' is dropped from the new suffix, so "**.ape" leaves a star in the name, while
    // "*" and ".*" keep the old suffix. No dot is added: "ape" gives "songape". The size covers
    // the whole path with its terminator, so 8 leaves "song.fl" and 5 leaves just "song".
    struct Row { const char *path; int size; const char *suffix; const char *result; } rows[] = {
        {"song.wav", 256, ".ape", "song.ape"}, {"song.wav", 256, "*.ape", "song.ape"},
        {"song.wav", 256, ".*", "song.wav"}, {"song.wav", 256, "*", "song.wav"},
        {"song.wav", 256, "", "song"}, {"song.wav", 256, nullptr, "song"},
        {"song", 256, ".ape", "song.ape"}, {"a.b/c", 256, ".x", "a.b/c.x"}, {"dir/", 256, ".x", "dir/.x"},
        {"song.wav", 8, ".flac", "song.fl"}, {"song.wav", 5, ".flac", "song"},
        {"song.wav", 256, "**.ape", "song*.ape"}, {"song.wav", 256, "ape", "songape"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.path) + " + " + str(r.suffix) + " size " + std::to_string(r.size));
        // The buffer must hold the starting path even when the stated size is smaller: "song.wav"
        // takes 9 bytes, but two rows pass 8 and 5.
        std::vector<char> path = buffer(r.path, std::max(static_cast<size_t>(r.size), std::strlen(r.path) + 1));
        EXPECT_EQ(zuReplaceNSuffix(path.data(), r.size, r.suffix), ZU_TRUE);
        EXPECT_STREQ(path.data(), r.result);
    }
    char empty[8] = "";
    // An empty path is refused and left alone, whereas "dir/" is accepted and gets the suffix as
    // its file name.
    EXPECT_EQ(zuReplaceNSuffix(empty, 8, ".x"), ZU_FALSE);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(zuReplaceNSuffix(nullptr, 8, ".x"), ZU_FALSE);
    char def[256] = "take.wav";
    EXPECT_EQ(zuReplaceSuffix(def, ".ape"), ZU_TRUE);
    EXPECT_STREQ(def, "take.ape");
}

TEST(PathNames, BaseNameAndItsCopy) {
    // The base name is what follows the last '/', and a trailing '/' leaves nothing, which is
    // reported as null and not as an empty string.
    struct Row { const char *name; const char *base; } rows[] = {
        {nullptr, nullptr}, {"", nullptr}, {"x", "x"}, {"a/b", "b"}, {"/a/b.c", "b.c"}, {"a/", nullptr},
        {"/", nullptr}, {"~", "~"}, {"../..", ".."}, {"a//b", "b"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.name));
        const char *got = zuGetBaseName(r.name);
        Owned copy(xzuGetBaseName(r.name));
        if (r.base == nullptr) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(copy.get(), nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got, r.name + std::strlen(r.name) - std::strlen(r.base));
            EXPECT_EQ(str(copy), r.base);
            // The copy must be a block of its own, since Owned frees it; the other function
            // returns a pointer into the name.
            EXPECT_NE(copy.get(), got);
        }
    }
}

TEST(PathNames, DirNameCutsAtTheLastSeparator) {
    // The name is cut in place at its last '/'. Null means that there was no separator, while ""
    // means that the separator was the first character, as in "/x".
    struct Row { const char *name; const char *dir; } rows[] = {
        {"", nullptr}, {"x", nullptr}, {"/x", ""}, {"a/b/c", "a/b"}, {"a/", "a"}, {"//", "/"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Sized to the text and its terminator, so any write past the end is outside the block.
        std::vector<char> b = buffer(r.name, std::strlen(r.name) + 1);
        char *got = zuGetDirName(b.data());
        if (r.dir == nullptr) {
            EXPECT_EQ(got, nullptr);
            EXPECT_STREQ(b.data(), r.name);
        } else {
            EXPECT_EQ(got, b.data());
            EXPECT_STREQ(got, r.dir);
        }
    }
    EXPECT_EQ(zuGetDirName(nullptr), nullptr);
}

TEST(PathNames, AddAndRemoveOneSeparator) {
    // A separator is added when the last character is not one already, which also turns "" into
    // "/". Removal takes one at most, so "a//" becomes "a/".
    struct Row { const char *in; const char *added; const char *removed; } rows[] = {
        {"", "/", ""}, {"/", "/", ""}, {"a", "a/", "a"}, {"a//", "a//", "a/"}, {"/x/y", "/x/y/", "/x/y"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        std::vector<char> a = buffer(r.in, std::strlen(r.in) + 2);  // room for one more byte only
        EXPECT_EQ(zuAddDirSeparator(a.data()), ZU_TRUE);
        EXPECT_STREQ(a.data(), r.added);
        std::vector<char> b = buffer(r.in, std::strlen(r.in) + 1);
        EXPECT_EQ(zuRemoveDirSeparator(b.data()), ZU_TRUE);
        EXPECT_STREQ(b.data(), r.removed);
    }
    EXPECT_EQ(zuAddDirSeparator(nullptr), ZU_FALSE);
    EXPECT_EQ(zuRemoveDirSeparator(nullptr), ZU_FALSE);
    // A name is exact when it begins with '/'; one that starts with '~' still has to be resolved.
    EXPECT_EQ(zuIsExactName("/x"), ZU_TRUE);
    EXPECT_EQ(zuIsExactName("x/"), ZU_FALSE);
    EXPECT_EQ(zuIsExactName("~/x"), ZU_FALSE);
    EXPECT_EQ(zuIsExactName(""), ZU_FALSE);
    EXPECT_EQ(zuIsExactName(nullptr), ZU_FALSE);
}

// The home directory of an existing user, found independently of the module.
std::string passwdHome(const char *user) {
    // getpwnam returns storage that a later call may overwrite, so the directory is copied into
    // the returned string.
    const struct passwd *pw = getpwnam(user);
    return pw != nullptr ? pw->pw_dir : std::string();
}

TEST(PathExact, ResolvesAgainstTheWorkingAndHomeDirectories) {
    filestest::FilesEnv env;
    const std::string cwd = env.work;
    const std::string parent = cwd.substr(0, cwd.rfind('/'));
    const std::string rootHome = passwdHome("root");
    // Without root's home directory the "~root" rows would have wrong expectations, so the test
    // stops here.
    ASSERT_FALSE(rootHome.empty());
    const std::string n300(300, 'n');
    // One leading "." or ".." is resolved, and later ones are left in place: "../../z" becomes the
    // parent plus "/../z", and "a/../b" keeps its "..". Null and "" both mean the working
    // directory. Absolute names come back unchanged, even with "~" or ".." inside.
    struct Row { const char *name; std::string want; } rows[] = {
        {nullptr, cwd}, {"", cwd}, {"x", cwd + "/x"}, {"..", parent}, {"../y", parent + "/y"},
        {"../../z", parent + "/../z"}, {".", cwd}, {"./z", cwd + "/z"}, {"/etc", "/etc"},
        {"a/../b", cwd + "/a/../b"}, {".x", cwd + "/.x"}, {"...", cwd + "/..."}, {"x~", cwd + "/x~"},
        {"~/", env.home + "/"}, {"~/a/b", env.home + "/a/b"}, {"~/../x", env.home + "/../x"},
        {"~root", rootHome + "/"}, {"~root/x/y", rootHome + "/x/y"},
        {"~no_such_user_zq/a/b", cwd + "/b"}, {"~no_such_user_zq/", cwd + "/no_such_user_zq/"},
        {"~no_such_user_zq", cwd + "/no_such_user_zq"}, {"~", cwd + "/"}, {"~~", cwd + "/~"},
        {"./~", cwd + "/~"}, {"/~/..", "/~/.."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.name));
        Owned got(xzuGetExactName(r.name));
        EXPECT_EQ(str(got), r.want);
    }
}

TEST(PathExact, LongNamesAreCutOnlyWhereTheyAreAssembledInAFixedBuffer) {
    filestest::FilesEnv env;
    const std::string cwd = env.work;
    const std::string n300(300, 'n');
    // The last two rows sit on either side of the limit. With a working directory of 20 bytes, 234
    // letters make 20 + 1 + 234 = 255 and fit, while 235 letters lose the last one. The
    // subtraction is unsigned, so the working directory must be shorter than 255 bytes.
    struct Row { std::string name, want; } rows[] = {
        {n300, (cwd + "/" + n300).substr(0, 255)},
        {"./" + n300, (cwd + "/" + n300).substr(0, 255)},
        {"../" + n300, (cwd.substr(0, cwd.rfind('/')) + "/" + n300).substr(0, 255)},
        {"/" + n300, "/" + n300},                    // absolute: copied whole
        {"~/" + n300, env.home + "/" + n300},        // home-relative: allocated to fit
        {"~" + n300, (cwd + "/" + n300).substr(0, cwd.size() + 1 + 255)},  // unknown user: 255 bytes of it
        {std::string(255 - cwd.size() - 1, 'e'), cwd + "/" + std::string(255 - cwd.size() - 1, 'e')},
        {std::string(256 - cwd.size() - 1, 'e'), cwd + "/" + std::string(255 - cwd.size() - 1, 'e')},
    };
    for (const Row &r : rows) {
        // The length and the first 8 bytes identify the row without printing 300 letters.
        SCOPED_TRACE(std::to_string(r.name.size()) + " bytes: " + r.name.substr(0, 8));
        Owned got(xzuGetExactName(r.name.c_str()));
        EXPECT_EQ(str(got), r.want);
    }
}

TEST(PathExact, AWorkingDirectoryBeyond255BytesIsCut) {
    filestest::FilesEnv env;
    // Two components are used because a single name of 300 bytes exceeds the usual 255-byte limit
    // of file systems. They are created one at a time, since mkdir does not create missing
    // parents.
    std::string deep = env.work + "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    deep += "/" + std::string(100, 'e');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(std::string(zuGetCurrentDir()), deep.substr(0, 255));
    Owned x(xzuGetExactName("x"));
    EXPECT_EQ(str(x), deep.substr(0, 255));  // nothing of "/x" fits any more
    Owned dot(xzuGetExactName("."));
    EXPECT_EQ(str(dot), deep.substr(0, 255));
}

TEST(PathExact, DirNameOfTheExactName) {
    filestest::FilesEnv env;
    const zutest::DebugLevel debug(80);
    zutest::LogCapture log;
    // The name is made exact first and then cut at its last '/', so "x" gives the working
    // directory and null gives its parent. "/x" must stay the first row, because the check after
    // the loop expects it in the first log record.
    struct Row { const char *name; std::string want; } rows[] = {
        {"/x", ""}, {"a/b", env.work + "/a"}, {"x", env.work}, {"/a/b/", "/a/b"}, {"~/f", env.home},
        {nullptr, env.work.substr(0, env.work.rfind('/'))},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.name));
        Owned got(xzuGetDirName(r.name));
        EXPECT_EQ(str(got), r.want);
    }
    const auto recs = log.records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].tag, "xzuGetDirName");
    EXPECT_EQ(recs[0].text, "dir separator found: /x");
}

TEST(PathList, CutTakesTheExactNameOfOneElement) {
    filestest::FilesEnv env;
    // Columns count from 0. An empty element is resolved like an empty name and gives the working
    // directory, but an empty list has no elements and gives null, as does a column out of range.
    struct Row { const char *list; int col; const char *want; } rows[] = {
        {"/bin:/usr/bin", 1, "/usr/bin"}, {"/bin:/usr/bin", 2, nullptr}, {"/bin:/usr/bin", 0, "/bin"},
        {"/bin:/usr/bin", -1, nullptr}, {"", 0, nullptr}, {nullptr, 0, nullptr}, {"/a::/c", 1, "<cwd>"},
        {"/a::/c", 2, "/c"}, {":", 1, "<cwd>"}, {"~/bin:x", 0, "<home>/bin"}, {"~/bin:x", 1, "<cwd>/x"},
        {"/a:", 1, "<cwd>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.list) + " col " + std::to_string(r.col));
        Owned got(xzuCutPathList(r.list, r.col));
        std::string want = str(r.want);
        // The placeholders stand for directories known only at run time. A null expectation has
        // become "<null>" by now, which matches neither of them and is compared as it is.
        if (want.compare(0, 5, "<cwd>") == 0) want = env.work + want.substr(5);
        if (want.compare(0, 6, "<home>") == 0) want = env.home + want.substr(6);
        EXPECT_EQ(str(got), want);
    }
}

TEST(PathList, AppendAndPrependJoinWithOneSeparator) {
    // A separator already present at the joint is reused: "/a" with ":/b" appended is "/a:/b". At
    // the outer end it is kept, so prepending the same text gives ":/b:/a". An empty list still
    // gets a separator, but adding nothing returns the list unchanged.
    struct Row { const char *list, *add, *appended, *prepended; } rows[] = {
        {"/a", "/b", "/a:/b", "/b:/a"}, {"/a", ":/b", "/a:/b", ":/b:/a"}, {"/a", "/b:", "/a:/b:", "/b:/a"},
        {"", "/b", ":/b", "/b:"}, {"/a", "", "/a", "/a"}, {"/a", nullptr, "/a", "/a"},
        {nullptr, nullptr, nullptr, nullptr}, {"/a:/b", "/c:/d", "/a:/b:/c:/d", "/c:/d:/a:/b"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(str(r.list) + " + " + str(r.add));
        Owned app(xzuAppendPathList(r.list, r.add));
        Owned pre(xzuPrependPathList(r.list, r.add));
        EXPECT_EQ(str(app), str(r.appended));
        EXPECT_EQ(str(pre), str(r.prepended));
    }
}

TEST(PathList, ReadableAndRealPathsAreCopies) {
    // The accented letters are UTF-8 bytes above 127, and both functions must pass them through
    // unaltered.
    const char *name = "/a/\xC3\xA9t\xC3\xA9.wav";
    Owned r(xzuGetReadablePath(name));
    Owned p(xzuGetRealPath(name));
    EXPECT_EQ(str(r), name);
    EXPECT_EQ(str(p), name);
    EXPECT_NE(r.get(), name);
    // Null in gives null out, so there is no block to own here.
    EXPECT_EQ(xzuGetReadablePath(nullptr), nullptr);
    EXPECT_EQ(xzuGetRealPath(nullptr), nullptr);
    EXPECT_EQ(zuSetMacReadableEncoding(0), ZU_FALSE);
    EXPECT_EQ(zuSetMacReadableEncoding(7), ZU_FALSE);
}

}  // namespace
