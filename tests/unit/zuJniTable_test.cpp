// The Android directory discovery driven through a JNI function table of the test's own (no JVM,
// so it runs on every target, 32-bit ARM under qemu included), and what the path, directory and
// application-directory functions give once the Android directories have arrived.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Strings the library hands over come from its own allocator, so they go back through _xzuFree and
// not through delete.
struct Freer { void operator()(char *p) const { _xzuFree(p); } };
using Owned = std::unique_ptr<char, Freer>;
// Maps null to a visible marker, so that a null value differs from an empty string in comparisons
// and in failure messages.
std::string str(const char *p) { return p ? std::string(p) : std::string("<null>"); }
// Takes ownership of the library's string. The returned copy is built before o goes out of scope
// and frees the original.
std::string take(char *p) { Owned o(p); return str(p); }

// Addresses of the library's variables, so the same list serves for reading and for overwriting.
// Its order is the order of the expected vectors in the tests below; moving an entry means moving
// it in those too.
char **const kSlots[] = {&zu_android_package_name, &zu_android_files_dir, &zu_android_base_dir,
                         &zu_android_lib_dir, &zu_android_sdcard_dir, &zu_android_music_dir,
                         &zu_android_movies_dir, &zu_android_pictures_dir, &zu_android_downloads_dir};

std::vector<std::string> androidValues() {
    std::vector<std::string> v;
    for (char **slot : kSlots) v.push_back(str(*slot));
    return v;
}

// Gives every value "old" (so that a value the update keeps shows as such).
void setOldValues() {
    for (char **slot : kSlots) {
        // The old value is freed and replaced by a heap copy. A literal would not do, because the
        // slot's content is passed to _xzuFree on the next round.
        _xzuFree(*slot);
        *slot = xzuStrClone("old");
    }
}

// The JNI rules the library must keep on every path.
void expectRulesKept(const fakejni::World &w) {
    // Call this while the World is still alive and after the update has returned. Problems are
    // reported one by one, so that a single run shows them all.
    for (const std::string &p : w.problems()) ADD_FAILURE() << p;
    // JNI allows few calls while an exception is pending, so one left behind would break whatever
    // the caller does next.
    EXPECT_FALSE(w.exceptionPending()) << "a Java exception was left pending";
    // Local references normally last until the native method returns to Java, so leftovers pile up
    // in a long-running native call.
    EXPECT_EQ(w.liveReferences(), 0) << "local references not deleted";
    EXPECT_EQ(w.heldTexts(), 0) << "UTF-8 texts not released";
}

// The values a default Java side answers with, which a World built without changes has to match. B
// is F without its last component; the library derives it from the files directory instead of
// asking Java.
const std::string P = "org.example.player", F = "/data/data/org.example.player/files",
                  B = "/data/data/org.example.player", L = "/data/app/org.example.player/lib/arm",
                  S = "/storage/emulated/0";

TEST(JniTable, ReadsEveryValueWithItsDebugLines) {
    fakejni::World w;
    zutest::LogCapture log;
    {
        const zutest::DebugLevel debug(50);
        zuUpdateDirectoryAndroid(w.env(), w.context());
    }
    expectRulesKept(w);
    EXPECT_EQ(androidValues(), (std::vector<std::string>{P, F, B, L, S, S + "/Music", S + "/Movies",
                                                         S + "/Pictures", S + "/Download"}));
    std::vector<std::string> lines;
    for (const auto &r : log.records()) lines.push_back(r.tag + ": " + r.text);
    ASSERT_FALSE(lines.empty());
    // The first line shows the reference value: a number, not zero.
    const std::string first = "zuUpdateDirectoryAndroid: getPackageName: str = ";
    // Fatal, because the number is parsed at an offset behind this prefix and a shorter line would
    // be read past its end.
    ASSERT_EQ(lines[0].compare(0, first.size(), first), 0) << lines[0];
    const long ref = std::strtol(lines[0].c_str() + first.size(), nullptr, 10);
    EXPECT_NE(ref, 0);
    // The reference value differs from run to run, so its line is taken out and the others can be
    // compared exactly.
    lines.erase(lines.begin());
    const std::string U = "zuUpdateDirectoryAndroid: ", X = "xgetFileAbsolutePathAndroid: ostr = ";
    // Package, files, base and library directory show up as they are stored. For the storage and
    // the four public directories, only the path helper's line appears.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         U + "package_name = " + P, X + F, U + "files_dir = " + F, U + "base_dir = " + B,
                         "xgetAndroidLibDirectoryFromContext: lib_dir = " + L, U + "lib_dir = " + L, X + S,
                         X + S + "/Music", X + S + "/Movies", X + S + "/Pictures", X + S + "/Download"}));
    // Where the steps say so, the calls follow the order of the Java side's answers.
    const std::vector<std::string> &c = w.calls();
    // Position of the first matching call in the recorded sequence, used to compare the order of
    // two calls.
    auto at = [&](const std::string &call) {
        for (size_t i = 0; i < c.size(); ++i)
            if (c[i] == call) return static_cast<int>(i);
        return -1;
    };
    // The File class is looked up before the first directory is asked for, and the Environment
    // class only after the files directory.
    EXPECT_LT(at("FindClass(java/io/File)"), at("CallObjectMethodV(getFilesDir)"));
    EXPECT_LT(at("CallObjectMethodV(getFilesDir)"), at("FindClass(android/os/Environment)"));
    EXPECT_LT(at("GetStaticFieldID(DIRECTORY_MUSIC Ljava/lang/String;)"),
              at("GetStaticFieldID(DIRECTORY_DOWNLOADS Ljava/lang/String;)"));
}

// Each way the Java side can fail, from values that were all "old": which values are replaced,
// which become NULL and which stay.
TEST(JniTable, EachFailureLeavesOnlyItsOwnValues) {
    // The two outcomes besides a fresh value: "old" means the update did not touch the slot,
    // "<null>" means it cleared it.
    const std::string o = "old", n = "<null>";
    using Side = fakejni::JavaSide;
    struct Row {
        const char *what;
        // Applied to a default Java side, so a row describes one failure and the other answers
        // stay good.
        std::function<void(Side &)> change;
        std::vector<std::string> want;  // package, files, base, lib, sdcard, music, movies, pictures, downloads
        const char *line;               // a debug line that must be there, or nullptr
    };
    const std::string M = S + "/Music", V = S + "/Movies", I = S + "/Pictures", D = S + "/Download";
    // The rows show how the steps depend on each other. Without the File class nothing after the
    // package name is touched. Base and library directory are handled only once a files path
    // containing '/' is known, so they stay old when it fails. A failed library lookup clears its
    // slot. Without the Environment class all five storage values stay old, whereas missing
    // external storage keeps the sdcard value and clears the four public ones.
    const Row rows[] = {
        {"no getPackageName", [](Side &s) { s.missingMethods = {"getPackageName"}; }, {o, F, B, L, S, M, V, I, D}, nullptr},
        {"null package name", [](Side &s) { s.packageName.reset(); }, {o, F, B, L, S, M, V, I, D}, nullptr},
        {"getPackageName throws", [](Side &s) { s.throwingMethods = {"getPackageName"}; }, {o, F, B, L, S, M, V, I, D}, nullptr},
        {"package text unreadable", [](Side &s) { s.unreadableText = {P}; }, {o, F, B, L, S, M, V, I, D}, nullptr},
        {"no java.io.File class", [](Side &s) { s.hasFileClass = false; }, {P, o, o, o, o, o, o, o, o}, nullptr},
        {"no getAbsolutePath", [](Side &s) { s.missingMethods = {"getAbsolutePath"}; }, {P, n, o, o, n, n, n, n, n}, nullptr},
        {"null File for the files directory", [](Side &s) { s.filesDir.reset(); }, {P, o, o, o, S, M, V, I, D}, nullptr},
        {"no getFilesDir", [](Side &s) { s.missingMethods = {"getFilesDir"}; }, {P, o, o, o, S, M, V, I, D}, nullptr},
        {"getFilesDir throws", [](Side &s) { s.throwingMethods = {"getFilesDir"}; }, {P, o, o, o, S, M, V, I, D}, nullptr},
        {"null path of the files directory", [](Side &s) { s.nullPaths = {F}; }, {P, n, o, o, S, M, V, I, D}, nullptr},
        {"path of the files directory throws", [](Side &s) { s.throwingPaths = {F}; }, {P, n, o, o, S, M, V, I, D}, nullptr},
        {"files text unreadable", [](Side &s) { s.unreadableText = {F}; }, {P, n, o, o, S, M, V, I, D}, nullptr},
        {"files directory without '/'", [](Side &s) { s.filesDir = std::string("files"); }, {P, "files", o, o, S, M, V, I, D}, nullptr},
        {"no getApplicationInfo", [](Side &s) { s.missingMethods = {"getApplicationInfo"}; }, {P, F, B, n, S, M, V, I, D},
         "getApplicationInfo method is not found"},
        {"null ApplicationInfo", [](Side &s) { s.hasApplicationInfo = false; }, {P, F, B, n, S, M, V, I, D},
         "getApplicationInfo failed"},
        {"getApplicationInfo throws", [](Side &s) { s.throwingMethods = {"getApplicationInfo"}; }, {P, F, B, n, S, M, V, I, D},
         "getApplicationInfo failed"},
        {"no nativeLibraryDir field", [](Side &s) { s.hasNativeLibraryDirField = false; }, {P, F, B, n, S, M, V, I, D}, nullptr},
        {"null nativeLibraryDir", [](Side &s) { s.nativeLibraryDir.reset(); }, {P, F, B, n, S, M, V, I, D}, nullptr},
        {"no android.os.Environment class", [](Side &s) { s.hasEnvironmentClass = false; }, {P, F, B, L, o, o, o, o, o}, nullptr},
        {"no getExternalStorageDirectory", [](Side &s) { s.missingMethods = {"getExternalStorageDirectory"}; },
         {P, F, B, L, o, M, V, I, D}, nullptr},
        {"getExternalStorageDirectory throws", [](Side &s) { s.throwingMethods = {"getExternalStorageDirectory"}; },
         {P, F, B, L, o, M, V, I, D}, nullptr},
        {"no external storage", [](Side &s) { s.storage.reset(); }, {P, F, B, L, o, n, n, n, n}, nullptr},
        {"no getExternalStoragePublicDirectory", [](Side &s) { s.missingMethods = {"getExternalStoragePublicDirectory"}; },
         {P, F, B, L, S, n, n, n, n}, nullptr},
        {"getExternalStoragePublicDirectory throws", [](Side &s) { s.throwingMethods = {"getExternalStoragePublicDirectory"}; },
         {P, F, B, L, S, n, n, n, n}, nullptr},
        {"no DIRECTORY_MOVIES field", [](Side &s) { s.types.erase("DIRECTORY_MOVIES"); }, {P, F, B, L, S, M, n, I, D}, nullptr},
        {"null DIRECTORY_PICTURES", [](Side &s) { s.types["DIRECTORY_PICTURES"].reset(); }, {P, F, B, L, S, M, V, n, D}, nullptr},
        {"null File for downloads", [](Side &s) { s.nullPublicTypes = {"Download"}; }, {P, F, B, L, S, M, V, I, n}, nullptr},
        {"path of the music directory throws", [&](Side &s) { s.throwingPaths = {M}; }, {P, F, B, L, S, n, V, I, D}, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Built anew for this row, so the change made by the previous one does not carry over.
        Side side;
        r.change(side);
        fakejni::World w(side);
        // The previous row has replaced or cleared some values. Without this reset, a value that
        // was kept could not be told from one that was written.
        setOldValues();
        zutest::LogCapture log;
        {
            const zutest::DebugLevel debug(50);
            zuUpdateDirectoryAndroid(w.env(), w.context());
        }
        expectRulesKept(w);
        EXPECT_EQ(androidValues(), r.want);
        if (r.line != nullptr) {
            bool found = false;
            // Compares the text alone, without the tag, and accepts the line anywhere in the log.
            for (const auto &rec : log.records()) found |= rec.text == r.line;
            EXPECT_TRUE(found) << log.raw();
        }
    }
}

TEST(JniTable, NullArgumentsAskNothing) {
    fakejni::World w;
    setOldValues();
    // Either argument being null ends the update before the first JNI call, so the nine slots keep
    // their values.
    zuUpdateDirectoryAndroid(nullptr, w.context());
    zuUpdateDirectoryAndroid(w.env(), nullptr);
    EXPECT_TRUE(w.calls().empty());
    EXPECT_EQ(androidValues(), std::vector<std::string>(9, "old"));
}

// An application's tree on disk: the files directory under root/data/data/<package>/files, and a
// working directory elsewhere (it must not matter once the Android directories are there).
class AndroidTree : public ::testing::Test {
protected:
    // The files directory has to exist before the update and be set in side before the World is
    // built from it. The checks are fatal, and gtest skips the test body after a fatal failure
    // here.
    void SetUp() override {
        data = tree.path() + "/data/data/org.example.player";
        files = data + "/files";
        ASSERT_EQ(zuCreateDirRecursive(files.c_str(), 0755), ZU_TRUE);
        ASSERT_EQ(mkdir((tree.path() + "/elsewhere").c_str(), 0755), 0);
        // Moves the process away from the files directory, so a result that used the real working
        // directory would show "elsewhere" in its path.
        ASSERT_EQ(chdir((tree.path() + "/elsewhere").c_str()), 0);
        side.filesDir = files;
        world = std::make_unique<fakejni::World>(side);
        zuUpdateDirectoryAndroid(world->env(), world->context());
        expectRulesKept(*world);
    }
    // Leaves the temporary tree before the member that holds it is destroyed, so the process does
    // not sit in a directory that may go away.
    void TearDown() override { (void)chdir("/"); }
    // Permission bits of a path. A failed stat gives 0xFFFF, which no masked mode can equal since
    // 07777 is 0xFFF, so a missing directory fails the comparison.
    unsigned mode(const std::string &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
    }
    zutest::TempDir tree;
    std::string data, files;
    fakejni::JavaSide side;
    std::unique_ptr<fakejni::World> world;
};

TEST_F(AndroidTree, NamesResolveAgainstTheFilesDirectory) {
    EXPECT_EQ(std::string(zuGetCurrentDir()), files);
    EXPECT_EQ(std::string(zuGetHomeDir()), files);
    EXPECT_EQ(take(xzuGetCurrentDir()), files);
    EXPECT_EQ(take(xzuGetHomeDir()), files);
    // The resolution works on the text of the name. One leading ".." is folded into the files
    // directory's parent, but in "../../z" the second one stays, giving data + "/../z". "~/" keeps
    // its trailing slash, and an unknown user's "~name/a/b" is reduced to its last component under
    // the files directory.
    struct Row { const char *name; std::string want; } rows[] = {
        {"", files}, {"x", files + "/x"}, {"..", data}, {"../y", data + "/y"}, {"../../z", data + "/../z"},
        {".", files}, {"./z", files + "/z"}, {"/etc", "/etc"}, {"~/z", files + "/z"}, {"~/", files + "/"},
        {"~no-such-user-zu/a/b", files + "/b"}, {"a/b", files + "/a/b"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(take(xzuGetExactName(r.name)), r.want);
    }
    // The directory part of a name directly under the root comes back empty and not as "/".
    // Relative names are resolved first, so "song.ape" gives the files directory itself.
    EXPECT_EQ(take(xzuGetDirName("/x")), "");
    EXPECT_EQ(take(xzuGetDirName("a/b")), files + "/a");
    EXPECT_EQ(take(xzuGetDirName("song.ape")), files);
    // The index counts from zero, so 1 picks the second entry and 2 lies past the end of this
    // list, which gives null.
    EXPECT_EQ(take(xzuCutPathList("/bin:/usr/bin", 1)), "/usr/bin");
    EXPECT_EQ(take(xzuCutPathList("/bin:/usr/bin", 2)), "<null>");
    EXPECT_EQ(take(xzuCutPathList("/bin::~/bin", 2)), files + "/bin");
    EXPECT_EQ(take(xzuCutPathList("/bin::~/bin", 1)), files);  // an empty element: the current directory
}

TEST_F(AndroidTree, DefaultLibraryAndDocumentDirectories) {
    EXPECT_EQ(std::string(zuGetDefaultDir()), data);
    EXPECT_EQ(std::string(zuGetApplicationLibDir()), L);
    // Compares addresses, not text: both functions have to return the same pointer.
    EXPECT_EQ(zuGetApplicationDocDir(), zuGetApplicationLibDir());
    // Sounds, pictures, movies and archives map to the public storage directories and libraries to
    // the native library directory. The remaining kinds, 60 included, fall back to the files
    // directory; kind is a plain int so that such a number can be listed.
    struct Row { int kind; std::string want; } rows[] = {
        {ZU_FILE_KIND_SOUND, S + "/Music"}, {ZU_FILE_KIND_MUSIC, S + "/Music"}, {ZU_FILE_KIND_PICTURE, S + "/Pictures"},
        {ZU_FILE_KIND_FIGURE, S + "/Pictures"}, {ZU_FILE_KIND_MOVIE, S + "/Movies"}, {ZU_FILE_KIND_ARCHIVE, S + "/Download"},
        {ZU_FILE_KIND_LIBRARY, L}, {ZU_FILE_KIND_DOCUMENT, files}, {ZU_FILE_KIND_CONFIG, files}, {60, files},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(take(xzuGetDocumentDir(static_cast<zuFileKind>(r.kind))), r.want);
    }
}

TEST_F(AndroidTree, IdAndVersionDependentDirectoriesUnderTheFilesDirectory) {
    ASSERT_EQ(zuSetApplicationId("acme/player/2.1"), ZU_TRUE);
    zuBool id = ZU_TRUE, version = ZU_TRUE;
    // Returns the directory without the version, although the versioned one below it is created in
    // the same call, as the second mode check shows. Of "acme/player/2.1", the name and the
    // version appear in the paths and "acme" does not.
    EXPECT_EQ(std::string(zuCreateApplicationDir(&id, &version)), files + "/.player_dir");
    EXPECT_EQ(id, ZU_TRUE);
    EXPECT_EQ(version, ZU_TRUE);
    EXPECT_EQ(mode(files + "/.player_dir"), 0700u);
    EXPECT_EQ(mode(files + "/.player_dir/2.1"), 0700u);
    // The flag goes in as a request for the versioned directory and comes back as the answer.
    // Passing null instead, as below, gives the directory without the version.
    zuBool ask = ZU_TRUE;
    EXPECT_EQ(std::string(zuGetApplicationDir(&ask)), files + "/.player_dir/2.1");
    EXPECT_EQ(ask, ZU_TRUE);
    EXPECT_EQ(take(xzuGetApplicationDir(nullptr)), files + "/.player_dir");
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), files + "/.player_dir/2.1/tmp");
    EXPECT_EQ(mode(files + "/.player_dir/2.1/tmp"), 0700u);
    EXPECT_EQ(take(xzuGetApplicationTempDir()), files + "/.player_dir/2.1/tmp");
}

TEST_F(AndroidTree, NotIdDependentDirectoriesAreTheFilesDirectory) {
    ASSERT_EQ(zuSetApplicationId("player/2.1"), ZU_TRUE);
    // Both flags are requests that the call may turn down. With the id off, the result is the
    // files directory itself, and version comes back false although it went in true.
    zuBool id = ZU_FALSE, version = ZU_TRUE;
    EXPECT_EQ(std::string(zuCreateApplicationDir(&id, &version)), files);
    EXPECT_EQ(id, ZU_FALSE);
    EXPECT_EQ(version, ZU_FALSE);
    // With no directory of its own to sit in, the temporary directory carries name and version in
    // its own name, ".player-2.1_tmp".
    EXPECT_EQ(std::string(zuGetApplicationTempDir()), files + "/.player-2.1_tmp");
    EXPECT_EQ(mode(files + "/.player-2.1_tmp"), 0700u);
}

TEST_F(AndroidTree, ARegularFileInTheWayFallsBackToTheFilesDirectory) {
    // Occupies the name the application directory would need, so creating that directory cannot
    // succeed.
    zutest::writeFile(files + "/.player_dir", "not a directory");
    char path[256];
    zuBool id = ZU_TRUE;
    // Still reports success: the fallback is the files directory, and the cleared id flag is how
    // the caller learns of it.
    EXPECT_EQ(zuGetApplicationPath(path, sizeof path, &id, "player", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path), files);
    EXPECT_EQ(id, ZU_FALSE);
    // There is no fallback at this level. A versioned directory cannot be made below a regular
    // file, so the call fails.
    EXPECT_EQ(zuGetVersionApplicationPath(path, sizeof path, (files + "/.player_dir").c_str(), "2.1", ZU_TRUE), ZU_FALSE);
    EXPECT_EQ(zuGetApplicationTempPath(path, sizeof path, files.c_str(), "player", "2.1", ZU_FALSE, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(std::string(path), files + "/.player-2.1_tmp");
}

TEST_F(AndroidTree, ASecondUpdateMovesTheCurrentDirectoryButNotHome) {
    EXPECT_EQ(std::string(zuGetHomeDir()), files);
    fakejni::JavaSide other;
    // Just strings are compared in this test, so nothing is created at this path.
    other.filesDir = std::string("/data/user/10/org.example.player/files");
    // The library directory found by the update in SetUp must not survive an update that finds
    // none, so its slot has to end up null.
    other.nativeLibraryDir.reset();
    fakejni::World w(other);
    zuUpdateDirectoryAndroid(w.env(), w.context());
    expectRulesKept(w);
    EXPECT_EQ(std::string(zuGetCurrentDir()), "/data/user/10/org.example.player/files");
    // Home keeps the first files directory, while the current directory and the names resolved
    // against it follow the second update.
    EXPECT_EQ(std::string(zuGetHomeDir()), files);
    EXPECT_EQ(take(xzuGetExactName("x")), "/data/user/10/org.example.player/files/x");
    EXPECT_EQ(zu_android_lib_dir, nullptr);
}

TEST(JniTable, ALongFilesDirectoryIsCutIn255ByteBuffers) {
    fakejni::JavaSide side;
    // 6 + 300 + 6 = 312 characters. The Android value keeps them all, while the current and home
    // directory are cut to the first 255. In that cut text the last '/' is the one at index 5, so
    // the base directory becomes "/data" and not the full parent path.
    const std::string longFiles = "/data/" + std::string(300, 'p') + "/files";
    side.filesDir = longFiles;
    fakejni::World w(side);
    zuUpdateDirectoryAndroid(w.env(), w.context());
    expectRulesKept(w);
    EXPECT_EQ(str(zu_android_files_dir), longFiles);
    EXPECT_EQ(std::string(zuGetCurrentDir()), longFiles.substr(0, 255));
    // Home does not follow a later update, as the test above shows, so this check needs library
    // state in which no earlier test has already fixed the home directory.
    EXPECT_EQ(std::string(zuGetHomeDir()), longFiles.substr(0, 255));
    EXPECT_EQ(str(zu_android_base_dir), "/data");  // the last '/' within the first 255 bytes
}

}  // namespace
