// Application identity and the directories derived from it, for a program that runs without the
// Android directory update: home from HOME, temporary directory from TMPDIR, all in a test tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Lets a unique_ptr own the strings that the xzu functions hand out, which go back through
// _xzuFree and not through delete. unique_ptr skips the deleter for a null pointer, so an Owned
// may hold a null result.
struct Freer { void operator()(char *p) const { _xzuFree(p); } };
using Owned = std::unique_ptr<char, Freer>;

// The kinds of files keep their numbers: callers store and pass them as plain ints.
static_assert(ZU_FILE_KIND_UNKNOWN == -1 && ZU_FILE_KIND_DOCUMENT == 0 && ZU_FILE_KIND_SOURCE == 1 &&
                  ZU_FILE_KIND_CONFIG == 2 && ZU_FILE_KIND_INCLUDE == 3 && ZU_FILE_KIND_PICTURE == 10 &&
                  ZU_FILE_KIND_FIGURE == 11 && ZU_FILE_KIND_MUSIC == 20 && ZU_FILE_KIND_SOUND == 21 &&
                  ZU_FILE_KIND_MOVIE == 25 && ZU_FILE_KIND_APPLICATION == 30 && ZU_FILE_KIND_LIBRARY == 31 &&
                  ZU_FILE_KIND_ARCHIVE == 40 && ZU_FILE_KIND_URI == 50,
              "zuFileKind values");
// Turns a null pointer into the text "<null>", since building a std::string from null is
// undefined. A wrong null result then shows up as a failed comparison and not as a crash.
std::string str(const char *p) { return p ? std::string(p) : std::string("<null>"); }

// The rows are one sequence, not separate cases: the three parts live in the module, so what a row
// expects depends on the rows before it. "tool/3.0" has one separator and sets application and
// version, which is why the company is still "acme" from the first row. Reordering or inserting
// rows changes the expected values further down.
TEST(ApplicationId, SeparatorsSplitCompanyApplicationAndVersion) {
    // Declared before the table because the last row keeps a pointer into this string.
    const std::string long300(300, 'i');
    // ok is the expected return value, and the other three are the parts as they stand after the
    // call. A refused id can still change them: "co//" returns ZU_FALSE but leaves "co" and two
    // empty parts. A null app stands for the first 191 bytes of long300.
    struct Row { const char *id; zuBool ok; const char *company, *app, *version; } rows[] = {
        {"acme/player/2.1", ZU_TRUE, "acme", "player", "2.1"},
        {"tool/3.0", ZU_TRUE, "acme", "tool", "3.0"},           // the company keeps its value
        {"solo", ZU_TRUE, "acme", "solo", "3.0"},               // company and version keep theirs
        {"acme/player/2/1", ZU_TRUE, "acme", "player", "2/1"},  // further '/' stay in the version
        {"/x", ZU_FALSE, "acme", "", "x"},
        {"co//", ZU_FALSE, "co", "", ""},
        {nullptr, ZU_FALSE, "co", "", ""},                      // nothing changes
        {"", ZU_FALSE, "co", "", ""},
        {"~/..", ZU_TRUE, "co", "~", ".."},
        {long300.c_str(), ZU_TRUE, "co", nullptr, ".."},        // cut at 191 bytes
    };
    for (const Row &r : rows) {
        // Cut to 20 characters so that the 300-byte id does not flood a failure message.
        SCOPED_TRACE(str(r.id).substr(0, 20));
        EXPECT_EQ(zuSetApplicationId(r.id), r.ok);
        EXPECT_STREQ(zuGetCompanyId(), r.company);
        // The temporary that substr returns lives until the comparison is done, so its c_str() is
        // still valid here.
        EXPECT_STREQ(zuGetApplicationId(), r.app != nullptr ? r.app : long300.substr(0, 191).c_str());
        EXPECT_STREQ(zuGetVersionId(), r.version);
    }
}

// Fixes the wording and the order of the debug lines. For "acme/player/2.1", p1 is the rest of the
// id from the first '/' and p2 the rest from the second, hence "/player/2.1" and "/2.1" with two
// separators counted.
TEST(ApplicationId, DebugLinesNameTheParts) {
    // Raises the debug level for this scope; both this object and the capture must be in place
    // before the call whose lines are compared.
    const zutest::DebugLevel debug(100);
    zutest::LogCapture log;
    EXPECT_EQ(zuSetApplicationId("acme/player/2.1"), ZU_TRUE);
    std::vector<std::string> texts;
    for (const auto &r : log.records()) {
        EXPECT_EQ(r.tag, "zuSetApplicationId");
        texts.push_back(r.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"id = acme/player/2.1", "p1 = /player/2.1", "p2 = /2.1", "num_sep = 2",
                                               "company = acme, application = player, version = 2.1"}));
}

TEST(ApplicationPath, IdDependentDirectoryIsMadeWithMode0700) {
    filestest::FilesEnv env;
    char path[256];
    // The flag goes in as a request for a directory named after the application and comes out
    // saying whether the returned path is one.
    zuBool id = ZU_TRUE;
    // The version argument has no part in the result: "ignored" does not show up in the path, and
    // the second call passes null with the same outcome.
    EXPECT_EQ(zuGetApplicationPath(path, sizeof path, &id, "player", "ignored", ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path), env.home + "/.player_dir");
    EXPECT_EQ(id, ZU_TRUE);
    EXPECT_TRUE(isDir(path));
    EXPECT_EQ(permissions(path), 0700u);
    id = ZU_TRUE;  // an existing directory is used as it is
    EXPECT_EQ(zuGetApplicationPath(path, sizeof path, &id, "player", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(id, ZU_TRUE);
}

// Failing to make the directory is not reported through the return value, which stays ZU_TRUE. A
// caller learns of it from the flag, which drops to ZU_FALSE, and gets the home directory as a
// usable path.
TEST(ApplicationPath, FallsBackToHomeWhenTheDirectoryCannotBeMade) {
    filestest::FilesEnv env;
    // A regular file already has the name the directory would need, so mkdir cannot succeed and
    // the existing entry is no directory either.
    zutest::writeFile(env.home + "/.player_dir", "a regular file");
    char path[256];
    zuBool id = ZU_TRUE;
    EXPECT_EQ(zuGetApplicationPath(path, sizeof path, &id, "player", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path), env.home);
    EXPECT_EQ(id, ZU_FALSE);
    id = ZU_TRUE;  // a name with a '/' in it needs a parent that is not there
    EXPECT_EQ(zuGetApplicationPath(path, sizeof path, &id, "a/b", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path), env.home);
    EXPECT_EQ(id, ZU_FALSE);
    // The missing parent must not be made on the way: one level is tried, and nothing is left
    // behind when that fails.
    EXPECT_FALSE(exists(env.home + "/.a"));
}

// zuBool can hold more than two values, and both flags are compared with ZU_TRUE exactly. The
// value 2 as the id flag gives the home directory, and as the create flag it gives the name
// without making it.
TEST(ApplicationPath, ArgumentsThatAreNotExactlyTrue) {
    filestest::FilesEnv env;
    char path[256];
    struct Row { zuBool idIn; const char *app; zuBool create; std::string want; zuBool idOut; } rows[] = {
        {ZU_TRUE, "player", ZU_FALSE, env.home + "/.player_dir", ZU_TRUE},  // formed, not made
        {ZU_TRUE, "player", 2, env.home + "/.player_dir", ZU_TRUE},         // 2 is not true: not made
        {2, "player", ZU_TRUE, env.home, ZU_FALSE},
        {ZU_FALSE, "player", ZU_TRUE, env.home, ZU_FALSE},
        {ZU_TRUE, "", ZU_TRUE, env.home, ZU_FALSE},
        {ZU_TRUE, nullptr, ZU_TRUE, env.home, ZU_FALSE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.idIn) + " " + str(r.app) + " " + std::to_string(r.create));
        // A fresh copy for each row, because the call writes its answer into the variable.
        zuBool id = r.idIn;
        EXPECT_EQ(zuGetApplicationPath(path, sizeof path, &id, r.app, nullptr, r.create), ZU_TRUE);
        EXPECT_EQ(std::string(path), r.want);
        EXPECT_EQ(id, r.idOut);
    }
    // A null flag pointer counts as not id dependent, so the plain home directory comes back even
    // with a name and creation asked for.
    EXPECT_EQ(zuGetApplicationPath(path, sizeof path, nullptr, "player", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path), env.home);
    EXPECT_TRUE(filestest::listDir(env.home).empty());  // nothing was made by any of these
}

TEST(ApplicationPath, ACutNameIsNeverCreated) {
    filestest::FilesEnv env;
    // "/.pla" takes five bytes and the terminating NUL the sixth, so "/.player_dir" is cut after
    // its fifth character.
    const int size = static_cast<int>(env.home.size()) + 6;  // room for "/.pla"
    std::vector<char> path(static_cast<size_t>(size));
    zuBool id = ZU_TRUE;
    // Without creation the cut name is handed back as if it were whole, with ZU_TRUE and the flag
    // unchanged. The caller cannot tell from the result that the buffer was too small.
    EXPECT_EQ(zuGetApplicationPath(path.data(), size, &id, "player", nullptr, ZU_FALSE), ZU_TRUE);
    EXPECT_EQ(std::string(path.data()), env.home + "/.pla");
    EXPECT_EQ(id, ZU_TRUE);
    // With creation asked for, the same short buffer leads to the home directory, since a
    // directory with the cut name would be a different one from the application's own.
    EXPECT_EQ(zuGetApplicationPath(path.data(), size, &id, "player", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path.data()), env.home);
    EXPECT_EQ(id, ZU_FALSE);
    EXPECT_TRUE(filestest::listDir(env.home).empty());
    // The same rule with an ordinary buffer: 300 characters of name cannot fit into 256 bytes,
    // whatever the length of the home directory.
    const std::string longApp(300, 'a');
    char full[256];
    id = ZU_TRUE;
    EXPECT_EQ(zuGetApplicationPath(full, sizeof full, &id, longApp.c_str(), nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(full), env.home);
    EXPECT_EQ(id, ZU_FALSE);
    EXPECT_TRUE(filestest::listDir(env.home).empty());
}

// Unlike zuGetApplicationPath, this function has no fallback: a missing or empty version, or a
// directory that cannot be made, gives ZU_FALSE.
TEST(VersionPath, FormsAndMakesTheVersionDirectory) {
    filestest::FilesEnv env;
    zutest::writeFile(env.home + "/file", "x");
    char path[256];
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, env.home.c_str(), nullptr, ZU_TRUE), ZU_FALSE);
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, env.home.c_str(), "", ZU_TRUE), ZU_FALSE);
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, env.home.c_str(), "2.1", ZU_FALSE), ZU_TRUE);
    EXPECT_EQ(std::string(path), env.home + "/2.1");
    // Checked between the two calls, so that the directory found afterwards is known to come from
    // the call with creation.
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, env.home.c_str(), "2.1", ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(permissions(path), 0700u);
    // The base is a regular file here, so nothing can be made below it.
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, (env.home + "/file").c_str(), "2.1", ZU_TRUE), ZU_FALSE);
    // Fails because the parent "2" does not exist; the directory made above is "2.1".
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, env.home.c_str(), "2/1", ZU_TRUE), ZU_FALSE);
}

TEST(VersionPath, WithoutAnApplicationDirectoryNothingIsFormed) {
    // Formed from "" these would be names in the root directory, outside any application's tree.
    filestest::FilesEnv env;
    // The process number keeps parallel runs, which look at the same root directory, from meeting
    // each other's names.
    const std::string name = "zu-no-base-" + std::to_string(getpid());
    // Starts with some text so that the checks below can tell an emptied buffer from an untouched
    // one.
    char path[256] = "old";
    // The calls without creation come first and are ASSERTs: if a name were formed from a null
    // base, the test stops here, before the calls below could make a directory in the root.
    ASSERT_EQ(zuGetVersionApplicationPath(path, sizeof path, nullptr, name.c_str(), ZU_FALSE), ZU_FALSE);
    EXPECT_STREQ(path, "");
    ASSERT_EQ(zuGetApplicationTempPath(path, sizeof path, nullptr, name.c_str(), "1", ZU_FALSE, ZU_FALSE), ZU_FALSE);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, nullptr, name.c_str(), ZU_TRUE), ZU_FALSE);
    EXPECT_EQ(zuGetApplicationTempPath(path, sizeof path, nullptr, name.c_str(), "1", ZU_FALSE, ZU_TRUE), ZU_FALSE);
    // The id-dependent layout on an empty base would give "/tmp", which usually exists already, so
    // the refusal shows in the return value and not in a check for a new entry.
    EXPECT_EQ(zuGetApplicationTempPath(path, sizeof path, nullptr, nullptr, nullptr, ZU_TRUE, ZU_TRUE), ZU_FALSE);
    EXPECT_FALSE(exists("/" + name));
    EXPECT_FALSE(exists("/." + name + "-1_tmp"));
}

// With id dependence the directory is a plain "tmp" inside the base, which already belongs to the
// application. Without it the base is shared, so application and version go into the name; an
// absent or empty version drops its "-" too. With no application name the base itself is used.
TEST(TempPath, LayoutByIdDependence) {
    filestest::FilesEnv env;
    const std::string h = env.home;
    struct Row { zuBool id; const char *app, *version; std::string want; } rows[] = {
        {ZU_TRUE, "player", "2.1", h + "/tmp"},
        {ZU_FALSE, "player", "2.1", h + "/.player-2.1_tmp"},
        {ZU_FALSE, "player", "", h + "/.player_tmp"},
        {ZU_FALSE, "player", nullptr, h + "/.player_tmp"},
        {ZU_FALSE, "", "2.1", h},
        {ZU_FALSE, nullptr, "2.1", h},
        {2, "player", "2.1", h},  // neither true nor false
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + " " + str(r.app) + " " + str(r.version));
        char path[256];
        // Each row first forms the name and then makes it. Rows three and four give the same path,
        // so the fourth also covers a directory that already exists.
        EXPECT_EQ(zuGetApplicationTempPath(path, sizeof path, h.c_str(), r.app, r.version, r.id, ZU_FALSE), ZU_TRUE);
        EXPECT_EQ(std::string(path), r.want);
        EXPECT_EQ(zuGetApplicationTempPath(path, sizeof path, h.c_str(), r.app, r.version, r.id, ZU_TRUE), ZU_TRUE);
        EXPECT_TRUE(isDir(path));
        // The base was made by FilesEnv with mode 0755, so the 0700 rule does not apply to the
        // rows that return it.
        if (r.want != h) {
            EXPECT_EQ(permissions(path), 0700u);
        }
    }
    zutest::writeFile(h + "/plain", "x");
    char path[256];
    // "tmp" cannot be made below a regular file, and the function reports this with ZU_FALSE; it
    // does not fall back to the base.
    EXPECT_EQ(zuGetApplicationTempPath(path, sizeof path, (h + "/plain").c_str(), "p", nullptr, ZU_TRUE, ZU_TRUE),
              ZU_FALSE);
}

TEST(ApplicationDir, IdAndVersionDependentLayout) {
    filestest::FilesEnv env;
    // The identity must be set before the directories are made, because their names are built from
    // it.
    ASSERT_EQ(zuSetApplicationId("acme/player/2.1"), ZU_TRUE);
    zuBool id = ZU_TRUE, version = ZU_TRUE;
    // The version directory is made as well, but the returned path is the one above it. The
    // version flag tells whether the version directory can be used.
    EXPECT_EQ(std::string(zuCreateApplicationDir(&id, &version)), env.home + "/.player_dir");
    EXPECT_EQ(id, ZU_TRUE);
    EXPECT_EQ(version, ZU_TRUE);
    EXPECT_EQ(permissions(env.home + "/.player_dir/2.1"), 0700u);
    // Here the flag asks for the version directory and is overwritten with whether that is what
    // came back. ZU_FALSE or a null pointer asks for the directory above it.
    zuBool ask = ZU_TRUE;
    EXPECT_EQ(std::string(zuGetApplicationDir(&ask)), env.home + "/.player_dir/2.1");
    EXPECT_EQ(ask, ZU_TRUE);
    ask = ZU_FALSE;
    EXPECT_EQ(std::string(zuGetApplicationDir(&ask)), env.home + "/.player_dir");
    Owned copy(xzuGetApplicationDir(nullptr));
    EXPECT_EQ(std::string(copy.get()), env.home + "/.player_dir");
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.home + "/.player_dir/2.1/tmp");
    EXPECT_EQ(permissions(env.home + "/.player_dir/2.1/tmp"), 0700u);
    Owned tmp(xzuGetApplicationTempDir());
    EXPECT_EQ(std::string(tmp.get()), env.home + "/.player_dir/2.1/tmp");
    // The same state in the module's globals, which the functions return.
    EXPECT_STREQ(zu_company_id, "acme");
    EXPECT_STREQ(zu_application_id, "player");
    EXPECT_STREQ(zu_version_id, "2.1");
    EXPECT_EQ(zu_app_dir_id_depend, ZU_TRUE);
    // Compares addresses, not text: the function returns the module's own buffer, so the caller
    // must not free it. The xzu variants above give strings that the caller does free.
    EXPECT_EQ(zuGetApplicationDir(nullptr), zu_application_directory);
    EXPECT_EQ(std::string(zu_version_application_directory), env.home + "/.player_dir/2.1");
    EXPECT_EQ(zuGetApplicationTempDir(), zu_application_temp_directory);
}

// The version directory lies inside the application's own directory, so without id dependence
// there is none and the version flag is turned to ZU_FALSE as well. The version then appears only
// in the name of the temporary directory.
TEST(ApplicationDir, NotIdDependentIsTheHomeDirectory) {
    filestest::FilesEnv env;
    ASSERT_EQ(zuSetApplicationId("player/2.1"), ZU_TRUE);
    zuBool id = ZU_FALSE, version = ZU_TRUE;
    EXPECT_EQ(std::string(zuCreateApplicationDir(&id, &version)), env.home);
    EXPECT_EQ(id, ZU_FALSE);
    EXPECT_EQ(version, ZU_FALSE);
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.home + "/.player-2.1_tmp");
    EXPECT_EQ(permissions(env.home + "/.player-2.1_tmp"), 0700u);
    EXPECT_EQ(filestest::listDir(env.home), (std::vector<std::string>{".player-2.1_tmp"}));
}

// Asking for the directories before zuCreateApplicationDir has run makes nothing and gives the
// home directory. This needs a process in which no other case has set an identity or made the
// directories.
TEST(ApplicationDir, FirstUseWithoutCreationGivesHome) {
    filestest::FilesEnv env;
    zuBool version = ZU_TRUE;
    EXPECT_EQ(std::string(zuGetApplicationDir(&version)), env.home);
    EXPECT_EQ(version, ZU_FALSE);
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.home);  // no identity: the home itself
    EXPECT_TRUE(filestest::listDir(env.home).empty());
}

TEST(ApplicationDir, TempDirFallsBackToTheSystemTemporaryDirectory) {
    filestest::FilesEnv env;
    ASSERT_EQ(zuSetApplicationId("player"), ZU_TRUE);
    // No application directory was created, so the temporary directory would be ".player_tmp" in
    // the home directory; this file takes that name, and the system's directory is used instead.
    zutest::writeFile(env.home + "/.player_tmp", "in the way");
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.tmp);
    EXPECT_EQ(std::string(zuGetTempDir()), env.tmp);
    Owned copy(xzuGetTempDir());
    EXPECT_EQ(std::string(copy.get()), env.tmp);
}

TEST(ApplicationDir, SetTempDirAcceptsOnlyUsableDirectories) {
    filestest::FilesEnv env;
    // A usable directory is set first, so that each refused value below can be shown to leave it
    // in place.
    ASSERT_TRUE(zuSetApplicationTempDir(env.tmp.c_str()));
    zutest::writeFile(env.home + "/file", "x");
    // Exactly 300 bytes in all: if env.tmp has 40, the '/' adds one and 259 letters follow.
    const std::string longDir = env.tmp + "/" + std::string(300 - env.tmp.size() - 1, 'l');
    for (const std::string &bad : {std::string(""), env.home + "/file/sub", env.home + "/missing", longDir}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(zuSetApplicationTempDir(bad.c_str()), ZU_FALSE);
        EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.tmp);
    }
    EXPECT_EQ(zuSetApplicationTempDir(nullptr), ZU_FALSE);
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.tmp);
    EXPECT_EQ(zuSetApplicationTempDir(env.home.c_str()), ZU_TRUE);
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), env.home);
}

// Permission bits stop nobody who runs as root: this one case needs an ordinary user.
TEST(ApplicationDir, SetTempDirRefusesADirectoryWithoutWritePermission) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not stop writes";
    filestest::FilesEnv env;
    // Mode 0500 lets the owner list and enter the directory but not write to it, so it exists and
    // is still refused.
    const std::string ro = env.tmp + "/ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0500), 0);
    EXPECT_EQ(zuSetApplicationTempDir(ro.c_str()), ZU_FALSE);
    // Gives the owner write access back before the end of the scope, where the test tree is
    // removed.
    chmod(ro.c_str(), 0700);
}

TEST(DesktopDirs, DefaultLibraryAndDocumentDirectories) {
    filestest::FilesEnv env;
    const std::string module = ZU_MODULE_PATH;
    // The library directory is the one that holds the module file, so the expected value is the
    // module's path up to its last '/'.
    const std::string moduleDir = module.substr(0, module.rfind('/'));
    EXPECT_EQ(std::string(zuGetDefaultDir()), env.home);
    const zutest::DebugLevel debug(80);
    // Opened after zuGetDefaultDir, so that the lines collected belong to the library directory
    // alone.
    zutest::LogCapture log;
    EXPECT_EQ(std::string(zuGetApplicationLibDir()), moduleDir);
    // Both are the same buffer, as the pointers are compared. Each side of the comparison logs a
    // line of its own, which the count below relies on.
    EXPECT_EQ(zuGetApplicationDocDir(), zuGetApplicationLibDir());
    int libLines = 0;
    for (const auto &r : log.records()) {
        EXPECT_EQ(r.tag, "zuGetApplicationLibDir");
        libLines += r.text == "zu_application_lib_directory = " + moduleDir ? 1 : 0;
    }
    EXPECT_EQ(libLines, 4);  // first call: filled and returned; two more calls: returned
    // Sound shares a directory with music, and figure with picture. Kinds without a directory of
    // their own, and numbers outside the enumeration such as 60 and -7, give the home directory.
    struct Row { int kind; std::string want; } rows[] = {
        {ZU_FILE_KIND_SOUND, env.home + "/Music"}, {ZU_FILE_KIND_MUSIC, env.home + "/Music"},
        {ZU_FILE_KIND_PICTURE, env.home + "/Pictures"}, {ZU_FILE_KIND_FIGURE, env.home + "/Pictures"},
        {ZU_FILE_KIND_MOVIE, env.home + "/Videos"}, {ZU_FILE_KIND_ARCHIVE, env.home + "/Downloads"},
        {ZU_FILE_KIND_LIBRARY, moduleDir}, {ZU_FILE_KIND_DOCUMENT, env.home}, {ZU_FILE_KIND_UNKNOWN, env.home},
        {ZU_FILE_KIND_SOURCE, env.home}, {ZU_FILE_KIND_CONFIG, env.home}, {ZU_FILE_KIND_INCLUDE, env.home},
        {ZU_FILE_KIND_APPLICATION, env.home}, {ZU_FILE_KIND_URI, env.home}, {60, env.home}, {-7, env.home},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        Owned got(xzuGetDocumentDir(static_cast<zuFileKind>(r.kind)));
        EXPECT_EQ(str(got.get()), r.want);
    }
    EXPECT_TRUE(filestest::listDir(env.home).empty());  // document directories are named, not made
    ASSERT_NE(zu_android_package_name, nullptr);
    // Without an Android side to ask, the package name is the name of the running program, so
    // renaming the test executable means changing this text.
    EXPECT_STREQ(zu_android_package_name, "zuAppDir_test");
}

TEST(DesktopDirs, UserDirsFileNamesTheDocumentDirectories) {
    filestest::FilesEnv env;
    ASSERT_EQ(mkdir((env.home + "/.config").c_str(), 0755), 0);
    // Must be written before the first xzuGetDocumentDir call, since a later change to the file
    // would not be seen in this process.
    zutest::writeFile(env.home + "/.config/user-dirs.dirs",
                      "# written by the desktop\nXDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"/srv/films\"\n"
                      "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"relative\"\n");
    Owned music(xzuGetDocumentDir(ZU_FILE_KIND_MUSIC));
    Owned movies(xzuGetDocumentDir(ZU_FILE_KIND_MOVIE));
    Owned pictures(xzuGetDocumentDir(ZU_FILE_KIND_PICTURE));
    Owned downloads(xzuGetDocumentDir(ZU_FILE_KIND_ARCHIVE));
    EXPECT_EQ(str(music.get()), env.home + "/Musik");
    EXPECT_EQ(str(movies.get()), "/srv/films");
    EXPECT_EQ(str(pictures.get()), env.home + "/Pictures");    // "$HOME/" means none: the default
    EXPECT_EQ(str(downloads.get()), env.home + "/Downloads");  // not absolute: the default
}

// The music, videos, pictures and downloads directories that a fresh process takes from a
// user-dirs file of the given bytes, with the home directory written as "~". The values are read
// once per process, so each file is tried in a child of its own.
std::vector<std::string> documentDirsFrom(const std::string &bytes) {
    // Carries the child's answers back, as memory changed after fork is not shared with the
    // parent.
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        {
            // In a block of its own so that the destructors run and remove the tree; the _exit
            // below would skip them.
            filestest::FilesEnv env;
            mkdir((env.home + "/.config").c_str(), 0755);
            zutest::writeFile(env.home + "/.config/user-dirs.dirs", bytes);
            for (zuFileKind kind : {ZU_FILE_KIND_MUSIC, ZU_FILE_KIND_MOVIE, ZU_FILE_KIND_PICTURE, ZU_FILE_KIND_ARCHIVE}) {
                char *dir = xzuGetDocumentDir(kind);
                std::string d = dir != nullptr ? dir : "<null>";
                _xzuFree(dir);
                // Each child has a different temporary home, so its prefix is replaced to let the
                // table use fixed texts: the home directory followed by "/Music" becomes
                // "~/Music".
                if (d.compare(0, env.home.size(), env.home) == 0) d = "~" + d.substr(env.home.size());
                out += d + '\n';
            }
        }
        const bool whole = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        // _exit leaves out the exit handlers and the flushing of stdio buffers copied from the
        // parent, which could otherwise print the test's output twice.
        _exit(whole ? 0 : 1);
    }
    // The parent's copy of the write end has to go, or the read loop would never see the end of
    // the data.
    close(fds[1]);
    std::string text;
    char buf[512];
    // Reads to the end before waiting: a child whose output filled the pipe would block in write,
    // and waiting first would then hang both.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed"};
    std::vector<std::string> dirs;
    // Splits at the line feed that follows each name. For "~/Music\n/v\n" the first one is at
    // index 7, so the next name starts at 8.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        dirs.push_back(text.substr(at, nl - at));
    return dirs;
}

// Quotes, escapes, comments and $HOME are followed, but nothing is run and no other variable is
// expanded: "$(echo /m)" and "$USER/x" leave the default. Single quotes keep $HOME as plain text,
// which is not an absolute path, so that entry changes nothing either.
TEST(DesktopDirs, UserDirsFileIsReadAsTheShellWould) {
    const std::string pad2000(2000, 'm');
    // Read in 1023-byte pieces, these lines would have an entry at the start of their second piece.
    const std::string comment = "#" + std::string(1022, 'c') + "XDG_MUSIC_DIR=\"/in/a/comment\"\n";
    // The text up to the first '/' of the value is 16 bytes, and 1007 letters bring it to 1023.
    // The second "XDG_MUSIC_DIR" therefore begins right where a second piece would, and must not
    // be taken for an entry.
    const std::string longEntry = "XDG_MUSIC_DIR=\"/" + std::string(1023 - 16, 'm') + "XDG_MUSIC_DIR=\"/tail\"\n";
    // An entry line of exactly 1023 bytes is taken, one of 1024 is not.
    const std::string at1023 = "/" + std::string(1023 - 17, 'x');  // XDG_MUSIC_DIR="" is 16 bytes
    const std::string at1024 = at1023 + "y";
    // want lists music, videos, pictures and downloads in the order documentDirsFrom asks for
    // them. bytes is a std::string and not a C string because one row holds a NUL byte.
    struct Row { const char *what; std::string bytes; std::vector<std::string> want; } rows[] = {
        {"the last assignment wins", "XDG_MUSIC_DIR=\"$HOME/First\"\nXDG_MUSIC_DIR=\"$HOME/Second\"\n",
         {"~/Second", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"a long comment stays a comment", comment + "XDG_VIDEOS_DIR=\"/v\"\n",
         {"~/Music", "/v", "~/Pictures", "~/Downloads"}},
        {"a long comment without a line feed", comment.substr(0, comment.size() - 1),
         {"~/Music", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"an over-long entry is passed over whole",
         "XDG_MUSIC_DIR=\"/ok\"\n" + longEntry + "XDG_PICTURES_DIR=\"/" + pad2000 + "\"\n",
         {"/ok", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"1023 bytes are taken", "XDG_MUSIC_DIR=\"" + at1023 + "\"\r\nXDG_MUSIC_DIR=\"" + at1024 + "\"\nXDG_VIDEOS_DIR=\"/v\"\n",
         {at1023, "/v", "~/Pictures", "~/Downloads"}},
        {"CR LF line ends", "XDG_MUSIC_DIR=\"$HOME/M\"\r\nXDG_VIDEOS_DIR=\"/v\"\r\n",
         {"~/M", "/v", "~/Pictures", "~/Downloads"}},
        {"no final line feed", "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/m\"", {"/m", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"relative and empty values change nothing",
         "XDG_MUSIC_DIR=\"/m\"\nXDG_MUSIC_DIR=\"relative\"\nXDG_MUSIC_DIR=\"\"\nXDG_VIDEOS_DIR=Films\n",
         {"/m", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"\"$HOME/\" means none", "XDG_MUSIC_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"/v\"\nXDG_VIDEOS_DIR=\"$HOME\"\n",
         {"~/Music", "/v", "~/Pictures", "~/Downloads"}},
        {"unknown names", "XDG_MUSIC_DIRS=\"/x\"\nXDG_TEMPLATES_DIR=\"/t\"\nMY_XDG_MUSIC_DIR=\"/y\"\nxdg_music_dir=\"/z\"\n",
         {"~/Music", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"forms of $HOME",
         "XDG_MUSIC_DIR=$HOME/Plain\nXDG_VIDEOS_DIR=\"${HOME}/Braced\"\nXDG_PICTURES_DIR='$HOME/Single'\n"
         "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n",
         {"~/Plain", "~/Braced", "~/Pictures", "~/Downloads"}},
        {"more forms of $HOME", "XDG_MUSIC_DIR=\"$HOME\"/Joined\nXDG_VIDEOS_DIR=~/Tilde\nXDG_PICTURES_DIR=\"~/NoTilde\"\n"
         "XDG_DOWNLOAD_DIR=\"$USER/x\"\n",
         {"~/Joined", "~/Tilde", "~/Pictures", "~/Downloads"}},
        {"quotes, blanks and comments",
         "XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\"\"\nXDG_VIDEOS_DIR=\"/a b\"   # the films\n"
         "XDG_PICTURES_DIR=\"/open\nXDG_DOWNLOAD_DIR=\"/x\" \"/y\"\n",
         {"~/My \"Songs\"", "/a b", "~/Pictures", "~/Downloads"}},
        {"escapes and single quotes", "XDG_MUSIC_DIR=/a\\ b\nXDG_VIDEOS_DIR='/it'\\''s'\nXDG_PICTURES_DIR=\"/c\\d\"\n",
         {"/a b", "/it's", "/c\\d", "~/Downloads"}},
        {"what the shell would do more with",
         "XDG_MUSIC_DIR=\"$(echo /m)\"\nXDG_VIDEOS_DIR=\"`pwd`\"\nXDG_PICTURES_DIR = \"/p\"\nXDG_DOWNLOAD_DIR=/d; rm -rf x\n",
         {"~/Music", "~/Videos", "~/Pictures", "~/Downloads"}},
        {"leading blanks and export", "  \texport XDG_MUSIC_DIR=\"/e\"\n\tXDG_VIDEOS_DIR=\"/v\"\n#XDG_PICTURES_DIR=\"/p\"\n",
         {"/e", "/v", "~/Pictures", "~/Downloads"}},
        {"a NUL byte spoils its line", std::string("XDG_MUSIC_DIR=\"/a") + '\0' + "b\"\nXDG_VIDEOS_DIR=\"/v\"\n",
         {"~/Music", "/v", "~/Pictures", "~/Downloads"}},
        {"an empty file", "", {"~/Music", "~/Videos", "~/Pictures", "~/Downloads"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(documentDirsFrom(r.bytes), r.want);
    }
}

TEST(DesktopDirs, ValuesTheHostSetAreKept) {
    filestest::FilesEnv env;
    // Set before the first request, so that filling in the directories finds a value already
    // there. It is cloned with the module's own allocator, like the other strings the module
    // holds.
    zu_android_music_dir = xzuStrClone("/host/music");
    Owned music(xzuGetDocumentDir(ZU_FILE_KIND_SOUND));
    EXPECT_EQ(str(music.get()), "/host/music");
    // The host's value replaces just the music directory; the document directory still comes from
    // the environment.
    Owned files(xzuGetDocumentDir(ZU_FILE_KIND_DOCUMENT));
    EXPECT_EQ(str(files.get()), env.home);
}

}  // namespace
