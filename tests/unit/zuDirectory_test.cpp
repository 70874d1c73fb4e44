// Creating, removing and renaming directories and files, and the current and home directories
// of a program that runs without the Android directory update, through the module.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "files_test_env.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

using filestest::isDir;
using filestest::exists;
using filestest::permissions;

// Exercises the directory and file calls on a real file system and compares their ZU_TRUE or
// ZU_FALSE with what is then on disk. The tests start with a FilesEnv, which supplies the work,
// home and tmp directories; work is the current directory, so relative names land there. The
// recursive creation is also observed through its log, where countLines counts stat results. The
// last tests cover the current directory, which is looked up anew, and the home directory, which
// stays as the first call found it. Strings from the xzu forms belong to the caller and are
// released by Freer.
struct Freer { void operator()(char *p) const { _xzuFree(p); } };
using Owned = std::unique_ptr<char, Freer>;

int countLines(const zutest::LogCapture &log, const std::string &text) {
    int n = 0;
    // Tag and whole text must match, so "stat done" from another function or with more text is not
    // counted.
    for (const auto &r : log.records()) n += (r.tag == "zuGetFileInfo" && r.text == text) ? 1 : 0;
    return n;
}

TEST(CreateDir, OneLevelWithItsMode) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/file", "x");
    const std::string made = env.work + "/new";
    EXPECT_EQ(zuCreateDir(made.c_str(), 0700), ZU_TRUE);
    EXPECT_TRUE(isDir(made));
    EXPECT_EQ(permissions(made), 0700u);
    // Success means that the directory is there afterwards, not that this call made it.
    EXPECT_EQ(zuCreateDir(made.c_str(), 0700), ZU_TRUE);  // existing directory
    // In order: a regular file in the way, a regular file as parent, a missing parent (only one
    // level is made), an empty path, and a name of 256 bytes, one more than common file systems
    // allow.
    struct Row { std::string path; } bad[] = {
        {env.work + "/file"}, {env.work + "/file/sub"}, {env.work + "/a/b"}, {""},
        {env.work + "/" + std::string(256, 'n')},
    };
    for (const Row &r : bad) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(zuCreateDir(r.path.c_str(), 0700), ZU_FALSE);
    }
    EXPECT_EQ(zuCreateDir(nullptr, 0700), ZU_FALSE);
    // The failed calls must leave nothing behind, in particular no "a" from "a/b".
    EXPECT_EQ(filestest::listDir(env.work), (std::vector<std::string>{"file", "new"}));
}

TEST(CreateDirRecursive, MakesEachMissingLevel) {
    filestest::FilesEnv env;
    ASSERT_EQ(mkdir((env.work + "/a").c_str(), 0755), 0);
    const std::string path = env.work + "/a/b/c";
    EXPECT_EQ(zuCreateDirRecursive(path.c_str(), 0700), ZU_TRUE);
    EXPECT_TRUE(isDir(path));
    // The mode applies to the levels made on the way as well, not just to the last one.
    EXPECT_EQ(permissions(env.work + "/a/b"), 0700u);
    EXPECT_EQ(permissions(path), 0700u);
    EXPECT_EQ(permissions(env.work + "/a"), 0755u);  // existing levels are left alone
}

TEST(CreateDirRecursive, OddButValidNames) {
    filestest::FilesEnv env;
    // The path as passed in, and the directory that must exist under the work directory
    // afterwards. "v/../w" works only if "v" is made first, since the system resolves ".." through
    // an existing directory.
    struct Row { const char *path; const char *made; } rows[] = {
        {"r/s/", "r/s"}, {"t//u", "t/u"}, {"v/../w", "w"}, {"x/./y", "x/y"}, {"~z/~", "~z/~"},
        {"..d", "..d"}, {"e..f/g", "e..f/g"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(zuCreateDirRecursive(r.path, 0700), ZU_TRUE);
        EXPECT_TRUE(isDir(env.work + "/" + r.made));
    }
    EXPECT_FALSE(exists(env.home + "/z"));  // "~" has no meaning here
}

TEST(CreateDirRecursive, StopsAtARegularFileAndCreatesNothing) {
    filestest::FilesEnv env;
    zutest::writeFile(env.work + "/f", "x");
    EXPECT_EQ(zuCreateDirRecursive((env.work + "/f/b/c").c_str(), 0700), ZU_FALSE);
    // The path exists here, but as a regular file, so unlike an existing directory it is a
    // failure.
    EXPECT_EQ(zuCreateDirRecursive((env.work + "/f").c_str(), 0700), ZU_FALSE);
    // A missing level before the file is made and stays (creation stops at the first failure).
    EXPECT_EQ(zuCreateDirRecursive((env.work + "/m/f2").c_str(), 0700), ZU_TRUE);
    zutest::writeFile(env.work + "/m/f2/g", "x");
    // Under "n" the name "g" is free and becomes a directory. The next call meets the regular file
    // "g" in "m/f2" and has to fail.
    EXPECT_EQ(zuCreateDirRecursive((env.work + "/n/g/h").c_str(), 0700), ZU_TRUE);
    EXPECT_EQ(zuCreateDirRecursive((env.work + "/m/f2/g/h").c_str(), 0700), ZU_FALSE);
    EXPECT_EQ(filestest::listDir(env.work), (std::vector<std::string>{"f", "m", "n"}));
    // Still only the file written above: the failed call neither replaced "g" nor added a sibling.
    EXPECT_EQ(filestest::listDir(env.work + "/m/f2"), (std::vector<std::string>{"g"}));
}

TEST(CreateDirRecursive, AnExistingDirectoryIsOnlyStatted) {
    filestest::FilesEnv env;
    ASSERT_EQ(mkdir((env.work + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((env.work + "/a/b").c_str(), 0755), 0);
    // The stat messages counted below are log output, so the level is raised before the first
    // call.
    const zutest::DebugLevel debug(50);
    zutest::LogCapture log;
    // A relative path keeps the counts at its own two levels, wherever the work directory lies.
    EXPECT_EQ(zuCreateDirRecursive("a/b", 0700), ZU_TRUE);
    // Cut points "a/" and "a/b": one successful stat each, so no mkdir was tried.
    EXPECT_EQ(countLines(log, "stat done"), 2);
    EXPECT_EQ(countLines(log, "stat failed"), 0);
    // Drops the two "stat done" records of the first call, which would otherwise be added to the
    // counts below.
    log.clear();
    EXPECT_EQ(zuCreateDirRecursive("a/c", 0700), ZU_TRUE);
    EXPECT_EQ(countLines(log, "stat done"), 2);    // "a/" and "a/c" after mkdir
    EXPECT_EQ(countLines(log, "stat failed"), 1);  // "a/c" before it
}

TEST(CreateDirRecursive, ShortAndLongPaths) {
    filestest::FilesEnv env;
    EXPECT_EQ(zuCreateDirRecursive("/", 0700), ZU_TRUE);
    EXPECT_EQ(zuCreateDirRecursive(".", 0700), ZU_TRUE);
    EXPECT_EQ(zuCreateDirRecursive("q", 0700), ZU_FALSE);  // one byte: only asks whether it is a directory
    EXPECT_FALSE(exists(env.work + "/q"));
    EXPECT_EQ(zuCreateDirRecursive("", 0700), ZU_FALSE);
    EXPECT_EQ(zuCreateDirRecursive(nullptr, 0700), ZU_FALSE);
    // 255 bytes is the limit; a longer path is refused as a whole, nothing of it made.
    const std::string base = env.work + "/L/";
    // Pads the last name so that the whole path has exactly 255 bytes. The base must be shorter
    // than that, because the subtraction is unsigned and would wrap around.
    const std::string fits = base + std::string(255 - base.size(), 'p');
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_EQ(zuCreateDirRecursive(fits.c_str(), 0700), ZU_TRUE);
    EXPECT_TRUE(isDir(fits));
    // 256 is the first length over the limit. Its last name alone would still be legal, so the
    // refusal comes from the length of the whole path.
    for (size_t len : {256u, 300u}) {
        SCOPED_TRACE(len);
        const std::string base2 = env.work + "/M/";
        const std::string longer = base2 + std::string(len - base2.size(), 'p');
        EXPECT_EQ(zuCreateDirRecursive(longer.c_str(), 0700), ZU_FALSE);
        // Even the short first level "M" must be absent, so the length has to be checked before
        // anything is made.
        EXPECT_FALSE(exists(env.work + "/M"));
    }
}

TEST(RemoveAndRename, ResultsOfTheSystemCalls) {
    filestest::FilesEnv env;
    zutest::writeFile("f", "x");
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(mkdir("full", 0755), 0);
    // The file makes "full" non-empty for the removal below and later serves as a path component
    // that is no directory.
    zutest::writeFile("full/g", "x");
    EXPECT_EQ(zuRemoveDir("full"), ZU_FALSE);  // not empty
    EXPECT_EQ(zuRemoveDir("f"), ZU_FALSE);     // not a directory
    EXPECT_EQ(zuRemoveFile("d"), ZU_FALSE);    // not a file
    EXPECT_EQ(zuRemoveDir("d"), ZU_TRUE);
    EXPECT_FALSE(exists("d"));
    // The directory went with the call before, and removing a missing one is a failure, not a
    // silent success.
    EXPECT_EQ(zuRemoveDir("d"), ZU_FALSE);
    EXPECT_EQ(zuRenameFile("f", "h"), ZU_TRUE);
    EXPECT_TRUE(exists("h"));
    EXPECT_FALSE(exists("f"));
    EXPECT_EQ(zuRenameFile("h", ""), ZU_FALSE);
    EXPECT_EQ(zuRenameFile("h", nullptr), ZU_FALSE);
    EXPECT_EQ(zuRenameFile("", "x"), ZU_FALSE);
    EXPECT_EQ(zuRenameFile(nullptr, "x"), ZU_FALSE);
    EXPECT_EQ(zuRenameFile("missing", "x"), ZU_FALSE);
    EXPECT_EQ(zuRenameFile("h", "full/g/x"), ZU_FALSE);  // a file where a directory is expected
    // None of the failed renames may have moved or removed the source.
    EXPECT_TRUE(exists("h"));
    EXPECT_EQ(zuRemoveFile("h"), ZU_TRUE);
    EXPECT_EQ(zuRemoveFile("h"), ZU_FALSE);
    // The cast gives both elements the type const char *; with a bare nullptr the list type could
    // not be deduced.
    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(zuRemoveFile(bad), ZU_FALSE);
        EXPECT_EQ(zuRemoveDir(bad), ZU_FALSE);
    }
}

TEST(CurrentDir, IsTheWorkingDirectoryAndFollowsIt) {
    filestest::FilesEnv env;
    EXPECT_EQ(std::string(zuGetCurrentDir()), env.work);
    ASSERT_EQ(chdir(env.home.c_str()), 0);
    // The result follows chdir, so it is not kept from the first call, unlike the home directory.
    EXPECT_EQ(std::string(zuGetCurrentDir()), env.home);
    Owned copy(xzuGetCurrentDir());
    EXPECT_EQ(std::string(copy.get()), env.home);
    // The copy has its own memory. Owned frees it, while the pointer from zuGetCurrentDir is not
    // the caller's to free.
    EXPECT_NE(copy.get(), zuGetCurrentDir());
}

TEST(HomeDir, ComesFromHomeAndIsFixedByTheFirstCall) {
    filestest::FilesEnv env;
    EXPECT_EQ(std::string(zuGetHomeDir()), env.home);
    setenv("HOME", env.tmp.c_str(), 1);
    // HOME now names the tmp directory, yet the first answer stands; a change after the first call
    // has no effect.
    EXPECT_EQ(std::string(zuGetHomeDir()), env.home);
    Owned copy(xzuGetHomeDir());
    EXPECT_EQ(std::string(copy.get()), env.home);
}

TEST(HomeDir, A300ByteHomeIsCutTo255) {
    filestest::FilesEnv env;
    const std::string longHome = "/" + std::string(299, 'h');
    // HOME has to be set before the first zuGetHomeDir call of the test, as that call fixes the
    // answer.
    setenv("HOME", longHome.c_str(), 1);
    // "/" and 299 letters make 300 bytes; what is left is "/" and 254 letters. The cut path is
    // returned as it is, without turning to the user database.
    EXPECT_EQ(std::string(zuGetHomeDir()), longHome.substr(0, 255));
}

TEST(HomeDir, WithoutAUsableHomeTheUserDatabaseAnswers) {
    filestest::FilesEnv env;
    setenv("HOME", "relative/home", 1);  // not absolute: not taken
    // The expected value is looked up on the machine that runs the test, by effective user id. It
    // is copied into a string because getpwuid may reuse its storage on a later call.
    const std::string dbHome = [] {
        const char *h = nullptr;
        if (const struct passwd *pw = getpwuid(geteuid())) h = pw->pw_dir;
        // A user without an entry leaves the pointer null, from which a std::string must not be
        // built; the expected home is then empty.
        return std::string(h != nullptr ? h : "");
    }();
    EXPECT_EQ(std::string(zuGetHomeDir()), dbHome);
}

}  // namespace
