// The branches only an Android build compiles, run against zuBase built as for Android: the
// system-log calls (stand-ins below take their place) and the directories that only the Java side
// reports. The JNI tests of zuJniTable_test.cpp run in this build too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "zuBase.h"
#include "zuInternal.h"
#include "zuMemory.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

struct LogCall {
    int priority;
    std::string tag, text;
    bool formatted;  // through the printf-style call
    bool operator==(const LogCall &o) const {
        return priority == o.priority && tag == o.tag && text == o.text && formatted == o.formatted;
    }
};
std::vector<LogCall> g_log;

std::ostream &operator<<(std::ostream &os, const LogCall &c) {
    return os << "{" << c.priority << ", \"" << c.tag << "\", \"" << c.text << "\", " << (c.formatted ? "vprint" : "write")
              << "}";
}

// Also written to standard error as "P/TAG: TEXT", so that the other tests' log capture reads it.
void echo(int priority, const std::string &tag, const std::string &text) {
    const char letter = priority == 4 ? 'I' : priority == 5 ? 'W' : '?';
    std::string rec = std::string(1, letter) + "/" + tag + ": " + text;
    if (rec.empty() || rec.back() != '\n') rec += '\n';
    (void)!::write(STDERR_FILENO, rec.data(), rec.size());
}

}  // namespace

// The platform log's calls, as the module's Android build calls them.
extern "C" int __android_log_write(int prio, const char *tag, const char *text) {
    g_log.push_back({prio, tag != nullptr ? tag : "<null>", text != nullptr ? text : "<null>", false});
    echo(prio, g_log.back().tag, g_log.back().text);
    return 1;
}

extern "C" int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap) {
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    g_log.push_back({prio, tag != nullptr ? tag : "<null>", buf, true});
    echo(prio, g_log.back().tag, g_log.back().text);
    return 1;
}

namespace {

std::string take(char *p) {
    std::string s = p != nullptr ? p : "<null>";
    _xzuFree(p);
    return s;
}

std::vector<std::string> printed;
void printTo(const char *text) { printed.push_back(text); }

TEST(AndroidBuild, EachOutputIsOneLogCallWithItsPriorityAndTag) {
    g_log.clear();
    zuWarning("before the streams %d\n", 1);  // no error stream yet: nothing
    zusetstdio(stdin, stdout, stderr);
    zuWarning("warning %d\n", 2);
    zuMessage("no line feed");
    zuPrint("as it stands %d\n", nullptr);
    const zutest::DebugLevel debug(50);
    zuDebug(50, "zuSomething", "value = %s\n", "x");
    zuDebug(51, "zuSomething", "too fine\n");
    zuDebug(10, nullptr, "no name\n");
    zuDebug(10, "", "empty name\n");
    zuSetPrintFunc(printTo);
    zuMessage("to the print function\n");
    zuDebug(10, "zuOther", "debug still to the log\n");
    zuSetPrintFunc(nullptr);
    EXPECT_EQ(zu_detail::consolePrintf(stdout, "%s = %d\n", "level", 3), 10);
    EXPECT_EQ(zu_detail::consolePrintf(stderr, "%s", "to standard error\n"), 18);
    EXPECT_EQ(zu_detail::consolePuts(stdout, "  "), 2);
    FILE *other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(zu_detail::consolePrintf(other, "not logged %d", 4), 12);
    std::fclose(other);
    const std::vector<LogCall> want = {
        {4, "zuPrint", "warning 2\n", false},
        {4, "zuPrint", "no line feed", false},
        {4, "zuPrint", "as it stands %d\n", false},
        {4, "zuSomething", "value = x\n", false},
        {4, "-", "no name\n", false},
        {4, "-", "empty name\n", false},
        {4, "zuOther", "debug still to the log\n", false},
        {4, "printf", "level = 3\n", true},
        {5, "printf", "to standard error\n", true},
        {4, "printf", "  ", false},
    };
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(printed, std::vector<std::string>{"to the print function\n"});
}

TEST(AndroidBuild, ALongTextIsCutAt1023Bytes) {
    g_log.clear();
    zusetstdio(stdin, stdout, stderr);
    const std::string text(2000, 't');
    zuMessage("%s", text.c_str());
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].text, text.substr(0, 1023));
}

TEST(AndroidBuild, BeforeTheUpdateNoDirectoryIsKnown) {
    // A desktop user's environment, which an Android build never looks at.
    zutest::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("TMPDIR", home.path().c_str(), 1);
    for (int kind : std::initializer_list<int>{ZU_FILE_KIND_SOUND, ZU_FILE_KIND_UNKNOWN, ZU_FILE_KIND_LIBRARY, ZU_FILE_KIND_ARCHIVE, 60}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(take(xzuGetDocumentDir(static_cast<zuFileKind>(kind))), "<null>");
    }
    EXPECT_STREQ(zuGetHomeDir(), "");
    EXPECT_STREQ(zuGetCurrentDir(), "");
    EXPECT_EQ(take(xzuGetExactName("x")), "/x");  // relative names come out under "/"
    EXPECT_STREQ(zuGetDefaultDir(), "");
    EXPECT_STREQ(zuGetApplicationLibDir(), "");
    EXPECT_STREQ(zuGetTempDir(), "/tmp");  // TMPDIR is not consulted
    EXPECT_EQ(zu_android_package_name, nullptr);

    fakejni::JavaSide side;
    side.hasEnvironmentClass = false;
    fakejni::World w(side);
    zuUpdateDirectoryAndroid(w.env(), w.context());
    EXPECT_TRUE(w.problems().empty());
    const std::string files = "/data/data/org.example.player/files";
    EXPECT_EQ(std::string(zuGetHomeDir()), files);  // the first non-empty value fixes it
    EXPECT_EQ(std::string(zuGetCurrentDir()), files);
    EXPECT_EQ(std::string(zuGetDefaultDir()), "/data/data/org.example.player");
    EXPECT_EQ(std::string(zuGetApplicationLibDir()), "/data/app/org.example.player/lib/arm");
    EXPECT_EQ(take(xzuGetDocumentDir(ZU_FILE_KIND_DOCUMENT)), files);
    EXPECT_EQ(take(xzuGetDocumentDir(ZU_FILE_KIND_MUSIC)), "<null>");  // the Java side did not say
    EXPECT_STREQ(zuGetTempDir(), "/tmp");
}

}  // namespace
