// The browser launch against the real shell: the ZU_BROWSER command, the built-in browsers as
// stand-in scripts in ~/bin (the last element of the fixed search path), local files, sub-URLs,
// hostile URLs, and the URL and command-line limits exactly at and one past their sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell_test_util.h"
#include "zuBase.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using shelltest::Args;

namespace {

// The home directory is fixed by the first lookup of the process, so one home serves every
// test of this program; each test empties its bin directory.
const std::string &home() {
    // The directory object is created once and never deleted, so the returned reference stays
    // valid until the process ends. HOME is set before the path is handed out, and SetUp calls
    // home() before a test body launches a browser, so the library's first lookup finds this
    // directory.
    static zutest::TempDir *dir = [] {
        auto *d = new zutest::TempDir;
        setenv("HOME", d->path().c_str(), 1);
        return d;
    }();
    return dir->path();
}

bool systemBrowserInstalled() {
    for (const char *dir : {"/bin", "/usr/bin", "/usr/X11R6/bin", "/usr/local/bin"})
        for (const char *exe : {"firefox", "mozilla", "kfmclient"})
            if (access((std::string(dir) + "/" + exe).c_str(), F_OK) == 0) return true;
    return false;
}

// The remote form of firefox: 'EXE' -remote 'openURL(URL)'; the plain form: 'EXE' 'URL' &.
size_t quotedSize(const std::string &s) {
    // Starts with the two enclosing quotes. An inner quote is written as '\'' and takes four
    // bytes, so "it's" gives 2 + 3 + 4 = 9.
    size_t n = 2;
    for (char c : s) n += c == '\'' ? 4 : 1;
    return n;
}

// Each test gets a fresh Stand, but the home directory and the environment belong to the whole
// process, so SetUp has to clear what an earlier test left in them.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns from SetUp and keeps the test body from running; TearDown still
        // runs.
        if (systemBrowserInstalled()) GTEST_SKIP() << "a browser is installed in a system directory";
        bin_ = home() + "/bin";
        std::system(("rm -rf '" + bin_ + "'").c_str());
        mkdir(bin_.c_str(), 0755);
        unsetenv("ZU_BROWSER");
        // Tests set these two variables and leave them set, so the next SetUp has to clear them;
        // TearDown removes just ZU_BROWSER.
        unsetenv("REMOTE_STATUS");
        unsetenv("KFM_STATUS");
    }
    void TearDown() override { unsetenv("ZU_BROWSER"); }
    std::string firefox() { return stand_.install(bin_, "firefox", "REMOTE_STATUS", true); }
    std::string kfmclient() { return stand_.install(bin_, "kfmclient", "KFM_STATUS"); }
    // Installed in tools, outside ~/bin, so the built-in search does not find it; it runs when
    // ZU_BROWSER names the returned path.
    std::string rec() { return stand_.install(stand_.root() + "/tools", "rec", "REC_STATUS"); }
    shelltest::Stand stand_;
    std::string bin_;
};

}  // namespace

TEST_F(Browser, EmptyUrlRunsNothing) {
    firefox();
    setenv("ZU_BROWSER", (rec() + " %s").c_str(), 1);
    // The user's command and firefox are both available, so ZU_FALSE without a recorded run shows
    // that the URL is refused before either is tried. The sub-URL "x" does not make up for a
    // missing base.
    EXPECT_EQ(zuExecBrowser("", "x", ZU_FALSE), ZU_FALSE);
    EXPECT_EQ(zuExecBrowser(nullptr, "x", ZU_FALSE), ZU_FALSE);
    EXPECT_TRUE(stand_.waitRuns("rec", 0).empty());
    EXPECT_TRUE(stand_.runs("firefox").empty());
}

TEST_F(Browser, UserCommandRunsAloneInTheBackground) {
    firefox();
    setenv("ZU_BROWSER", (rec() + " --url %s --again %s").c_str(), 1);
    // The blank in the URL exercises the quoting: unquoted, the shell would pass two arguments.
    EXPECT_EQ(zuExecBrowser("http://example.org/a b", nullptr, ZU_FALSE), ZU_TRUE);
    const auto runs = stand_.waitRuns("rec", 1);
    ASSERT_EQ(runs.size(), 1u);
    // Only the first "%s" is the URL; the rest of the value stays as it is.
    EXPECT_EQ(runs[0], (Args{"--url", "http://example.org/a b", "--again", "%s"}));
    EXPECT_TRUE(stand_.runs("firefox").empty());
}

TEST_F(Browser, FailingUserCommandFallsBackToTheBuiltInList) {
    firefox();
    setenv("REMOTE_STATUS", "1", 1);
    // The shell leaves with status 3, and the '#' turns the URL and the " &" appended after it
    // into a comment. With the " &" in force the command would go to the background and its
    // failure would go unseen.
    setenv("ZU_BROWSER", "exit 3 # %s", 1);
    EXPECT_EQ(zuExecBrowser("http://h/p", nullptr, ZU_FALSE), ZU_TRUE);
    const auto runs = stand_.waitRuns("firefox", 2);
    // REMOTE_STATUS makes the remote form fail, so the plain form follows, and the launch still
    // counts as a success.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (Args{"-remote", "openURL(http://h/p)"}));
    EXPECT_EQ(runs[1], (Args{"http://h/p"}));
}

TEST_F(Browser, RemoteFormFirstThenThePlainForm) {
    firefox();
    EXPECT_EQ(zuExecBrowser("http://h/p", nullptr, ZU_FALSE), ZU_TRUE);
    auto runs = stand_.waitRuns("firefox", 1);
    EXPECT_EQ(runs, (std::vector<Args>{{"-remote", "openURL(http://h/p)"}})) << "the remote form succeeded";
    // firefox precedes kfmclient in the search, so it has to go before kfmclient can be reached.
    std::system(("rm -f '" + bin_ + "/firefox'").c_str());
    kfmclient();
    setenv("KFM_STATUS", "1", 1);
    // KFM_STATUS stays 1 for both runs, yet ZU_TRUE is expected: the first failure leads to the
    // second form, whose status does not reach the result. For kfmclient both forms carry the same
    // arguments.
    EXPECT_EQ(zuExecBrowser("http://h/q", nullptr, ZU_FALSE), ZU_TRUE);
    runs = stand_.waitRuns("kfmclient", 2);
    EXPECT_EQ(runs, (std::vector<Args>{{"openURL", "http://h/q"}, {"openURL", "http://h/q"}}));
}

TEST_F(Browser, LocalFilesAreExactNamesWithTheBrowsersPrefix) {
    zutest::TempDir work;
    char *old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    // The expected path is built from getcwd() and not from work.path(), since the two differ when
    // the temporary directory is reached through a symbolic link.
    char *here = getcwd(nullptr, 0);
    const std::string abs = std::string(here) + "/doc/index.html";
    firefox();
    setenv("REMOTE_STATUS", "0", 1);
    EXPECT_EQ(zuExecBrowser("doc/index.html", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(stand_.waitRuns("firefox", 1), (std::vector<Args>{{"-remote", "openURL(file://" + abs + ")"}}));
    std::system(("rm -f '" + bin_ + "/firefox'").c_str());
    kfmclient();
    EXPECT_EQ(zuExecBrowser("doc/index.html", nullptr, ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(stand_.waitRuns("kfmclient", 1), (std::vector<Args>{{"openURL", "file:" + abs}}));
    setenv("ZU_BROWSER", (rec() + " %s").c_str(), 1);
    EXPECT_EQ(zuExecBrowser("doc/index.html", "", ZU_TRUE), ZU_TRUE);
    EXPECT_EQ(stand_.waitRuns("rec", 1), (std::vector<Args>{{abs}}));
    // Any value other than ZU_TRUE is not a local path.
    EXPECT_EQ(zuExecBrowser("doc/index.html", nullptr, 2), ZU_TRUE);
    EXPECT_EQ(stand_.waitRuns("rec", 2).back(), Args{"doc/index.html"});
    // The working directory belongs to the process, so later tests need it put back.
    ASSERT_EQ(chdir(old), 0);
    free(old);
    free(here);
}

TEST_F(Browser, SubUrlJoinsWithOneSlash) {
    setenv("ZU_BROWSER", (rec() + " %s").c_str(), 1);
    struct Case {
        const char *base, *sub, *want;
    } cases[] = {
        {"http://h/", "p", "http://h/p"},
        {"http://h", "p", "http://h/p"},
        {"http://h//", "p/q", "http://h//p/q"},  // only one '/' is dropped
        {"http://h/", "", "http://h/"},
        {"http://h/", nullptr, "http://h/"},
    };
    // Counts the launches so far. Each one is waited for before the next starts, so the last
    // record belongs to the current case even though the command runs in the background.
    size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(zuExecBrowser(c.base, c.sub, ZU_FALSE), ZU_TRUE);
        const auto runs = stand_.waitRuns("rec", ++n);
        ASSERT_EQ(runs.size(), n);
        EXPECT_EQ(runs.back(), Args{c.want});
    }
}

TEST_F(Browser, HostileUrlsReachTheBrowserAsOneArgument) {
    const auto urls = shelltest::hostileNames(stand_.pwned());
    firefox();
    kfmclient();
    setenv("REMOTE_STATUS", "1", 1);
    setenv("KFM_STATUS", "1", 1);
    // The user's command: one run each.
    setenv("ZU_BROWSER", (rec() + " %s").c_str(), 1);
    for (const std::string &u : urls) EXPECT_EQ(zuExecBrowser(u.c_str(), nullptr, ZU_FALSE), ZU_TRUE) << u;
    // The background commands may finish in any order, so all of them are awaited and both lists
    // are sorted before they are compared.
    auto runs = stand_.waitRuns("rec", urls.size());
    ASSERT_EQ(runs.size(), urls.size());
    std::vector<std::string> got, want = urls;
    for (const Args &a : runs) {
        ASSERT_EQ(a.size(), 1u);
        got.push_back(a[0]);
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // firefox: the remote form (fails), then the plain form.
    unsetenv("ZU_BROWSER");
    for (const std::string &u : urls) {
        SCOPED_TRACE(u);
        // Records pile up over the loop, so each URL is checked against the two entries added
        // after this count.
        const size_t before = stand_.runs("firefox").size();
        EXPECT_EQ(zuExecBrowser(u.c_str(), nullptr, ZU_FALSE), ZU_TRUE);
        runs = stand_.waitRuns("firefox", before + 2);
        ASSERT_EQ(runs.size(), before + 2);
        EXPECT_EQ(runs[before], (Args{"-remote", "openURL(" + u + ")"}));
        EXPECT_EQ(runs[before + 1], Args{u});
    }
    // kfmclient alone.
    std::system(("rm -f '" + bin_ + "/firefox'").c_str());
    for (const std::string &u : urls) {
        SCOPED_TRACE(u);
        const size_t before = stand_.runs("kfmclient").size();
        EXPECT_EQ(zuExecBrowser(u.c_str(), nullptr, ZU_FALSE), ZU_TRUE);
        runs = stand_.waitRuns("kfmclient", before + 2);
        ASSERT_EQ(runs.size(), before + 2);
        EXPECT_EQ(runs[before], (Args{"openURL", u}));
        EXPECT_EQ(runs[before + 1], (Args{"openURL", u}));
    }
    // The names were built around this marker path; had the shell run a command embedded in one of
    // them, the marker could exist.
    EXPECT_FALSE(stand_.pwnedExists());
}

TEST_F(Browser, NoBrowserFoundAfterFifteenCandidates) {
    zutest::LogCapture log;
    {
        const zutest::DebugLevel debug(50);
        // SetUp left ~/bin empty and ZU_BROWSER unset, so the search runs through its whole list
        // and fails.
        EXPECT_EQ(zuExecBrowser("http://h/", nullptr, ZU_FALSE), ZU_FALSE);
    }
    std::vector<std::string> candidates;
    // The prefix "exefile = " is 10 bytes long, so substr(10) leaves the bare path.
    for (const auto &r : log.records())
        if (r.tag == "zuExecBrowser" && r.text.rfind("exefile = ", 0) == 0) candidates.push_back(r.text.substr(10));
    // Three names times five directories. The directory changes fastest, so the index is name * 5
    // + directory: 4 is firefox in ~/bin, 5 is mozilla in /bin, and 14 is kfmclient in ~/bin.
    ASSERT_EQ(candidates.size(), 15u);
    EXPECT_EQ(candidates[0], "/bin/firefox");
    EXPECT_EQ(candidates[4], home() + "/bin/firefox");
    EXPECT_EQ(candidates[5], "/bin/mozilla");
    EXPECT_EQ(candidates[14], home() + "/bin/kfmclient");
}

TEST_F(Browser, UrlAndCommandLimitsExactlyAtAndOnePast) {
    const std::string r = rec();
    // The URL: at most 2082 bytes and the terminator.
    setenv("ZU_BROWSER", (r + " %s").c_str(), 1);
    for (int extra : {0, 1}) {
        const size_t before = stand_.runs("rec").size();
        const std::string url = "http://h/" + std::string(2082 - 9 + extra, 'u');
        EXPECT_EQ(zuExecBrowser(url.c_str(), nullptr, ZU_FALSE), extra == 0 ? ZU_TRUE : ZU_FALSE) << extra;
        EXPECT_EQ(stand_.waitRuns("rec", before + (extra == 0 ? 1 : 0)).size(), before + (extra == 0 ? 1 : 0));
    }
    // The user's command: VALUE with "%s" replaced by the quoted URL, then " &": 2302 bytes.
    const std::string url = "http://h/it's";
    for (int extra : {0, 1}) {
        // Path, blank, quoted URL (18 bytes here) and " &". With a path of 40 bytes this is 61, so
        // 2241 blanks fill the command to 2302; the shell ignores them, and the arguments stay the
        // same.
        const size_t fixed = r.size() + 1 + quotedSize(url) + 2;
        const std::string value = r + " %s" + std::string(2302 - fixed + extra, ' ');
        setenv("ZU_BROWSER", value.c_str(), 1);
        const size_t before = stand_.runs("rec").size();
        EXPECT_EQ(zuExecBrowser(url.c_str(), nullptr, ZU_FALSE), extra == 0 ? ZU_TRUE : ZU_FALSE) << extra;
        const auto runs = stand_.waitRuns("rec", before + (extra == 0 ? 1 : 0));
        ASSERT_EQ(runs.size(), before + (extra == 0 ? 1 : 0));
        if (extra == 0) {
            EXPECT_EQ(runs.back(), Args{url});
        }
    }
    unsetenv("ZU_BROWSER");
    const std::string exe = firefox();
    // URLs of quotes and letters, so that each quote takes four bytes in the command.
    auto urlOfQuoted = [](size_t quoted) {
        // An empty URL already counts 2 for its quotes. For a target of 13, two quotes give 10, a
        // third would give 14, so three letters fill the rest.
        std::string u;
        while (quotedSize(u) + 4 <= quoted) u += '\'';
        while (quotedSize(u) < quoted) u += 'a';
        return u;
    };
    // The remote form 'EXE' -remote 'openURL(URL)': 2558 bytes.
    setenv("REMOTE_STATUS", "0", 1);
    for (int extra : {0, 1}) {
        // The quotes around openURL(URL) are not counted here, because quotedSize(u) already
        // includes one pair.
        const size_t fixed = quotedSize(exe) + std::string(" -remote ").size() + std::string("openURL()").size();
        const std::string u = urlOfQuoted(2558 - fixed + extra);
        // Keeps the URL below its own limit, so that a refusal can come from the command size
        // alone.
        ASSERT_LE(u.size(), 2082u);
        const size_t before = stand_.runs("firefox").size();
        // One past the limit, the remote form has 2559 bytes. The plain form drops 18 of them and
        // adds 3, which makes 2544, still over 2302, so neither form runs.
        EXPECT_EQ(zuExecBrowser(u.c_str(), nullptr, ZU_FALSE), extra == 0 ? ZU_TRUE : ZU_FALSE) << extra;
        const auto runs = stand_.waitRuns("firefox", before + (extra == 0 ? 1 : 0));
        ASSERT_EQ(runs.size(), before + (extra == 0 ? 1 : 0)) << "the plain form is longer than its 2302 bytes too";
        if (extra == 0) {
            EXPECT_EQ(runs.back(), (Args{"-remote", "openURL(" + u + ")"}));
        }
    }
    // The plain form 'EXE' 'URL' &: 2302 bytes (the remote form, shorter than its limit, fails).
    setenv("REMOTE_STATUS", "1", 1);
    for (int extra : {0, 1}) {
        // At the plain limit the remote form of the same URL has 2302 - 3 + 18 = 2317 bytes and
        // fits. It therefore runs and fails in both rounds, which is why one run is recorded even
        // when the plain form is refused.
        const size_t fixed = quotedSize(exe) + 1 + 2;
        const std::string u = urlOfQuoted(2302 - fixed + extra);
        const size_t before = stand_.runs("firefox").size();
        EXPECT_EQ(zuExecBrowser(u.c_str(), nullptr, ZU_FALSE), extra == 0 ? ZU_TRUE : ZU_FALSE) << extra;
        const auto runs = stand_.waitRuns("firefox", before + (extra == 0 ? 2 : 1));
        ASSERT_EQ(runs.size(), before + (extra == 0 ? 2 : 1));
        if (extra == 0) {
            EXPECT_EQ(runs.back(), Args{u});
        }
    }
}

// Does not use the Browser fixture, so it runs even where an installed browser skips the other
// tests.
TEST(Process, SleepsAndProcessId) {
    EXPECT_EQ(zuGetProcessId(), static_cast<long>(getpid()));
    auto timed = [](auto f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Only lower bounds are checked, since a busy machine may sleep longer; 1500 ms covers a whole
    // second plus a fraction.
    EXPECT_GE(timed([] { zuMSleep(1500); }), 1.49);
    EXPECT_GE(timed([] { zuSleep(1); }), 0.99);
    // Negative and zero times return at once (a negative count is not a huge unsigned one).
    EXPECT_LT(timed([] {
        zuMSleep(-5);
        zuSleep(-1);
        zuMSleep(0);
    }), 0.5);
}
