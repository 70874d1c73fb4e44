// The command thread: callback order and values, a command without a callback, refused
// commands, and zuExit releasing the handles in reverse order of their start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "thread_test_util.h"
#include "zuBase.h"
#include "zuOption.h"
#include "zuThread.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using threadtest::waitUntil;

namespace {

struct Call {
    zuCommandThreadStatus status;
    long value;
    void *data;
};

// What one command thread reported. The callback touches nothing of the module, so that once
// FINISHED is seen the thread reads no process-wide state any more (the debug level included).
struct Recorder {
    // Guards calls and finished, which the command thread writes while the test reads.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Call> calls;
    bool finished = false;
    std::vector<Call> snapshot() {
        std::lock_guard<std::mutex> lock(mu);
        return calls;
    }
    // The predicate is checked before blocking, so a thread that finished earlier is not missed.
    // False means 20 seconds passed without FINISHED.
    bool waitFinished() {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return finished; });
    }
};

// data must point to a Recorder that outlives the thread's last callback. Notifying with the lock
// held keeps waitFinished from returning, and the Recorder from going out of scope, before
// notify_all is done.
void record(zuCommandThreadStatus status, long value, void *data) {
    Recorder *r = static_cast<Recorder *>(data);
    std::lock_guard<std::mutex> lock(r->mu);
    r->calls.push_back({status, value, data});
    if (status == ZU_COMMAND_THREAD_FINISHED) {
        r->finished = true;
        r->cv.notify_all();
    }
}

std::vector<int> g_exit_status;
// Returns instead of ending the process, so a test can go on checking after zuExit.
void recordExit(int status) { g_exit_status.push_back(status); }

class CommandThread : public ::testing::Test {
protected:
    // Runs whatever exit callbacks are still registered, so that each test starts with an empty
    // list; EmptyCommandsStartNothing compares that list with null.
    void SetUp() override { zuEmitExitCallback(); }
    // Releases (detaches) whatever the test started.
    void TearDown() override {
        zuEmitExitCallback();
        zuSetExitFunc(nullptr);
    }
    zutest::DebugLevel debug_;  // the level the test sets is undone after TearDown
};

}  // namespace

TEST_F(CommandThread, CallbacksInOrderWithTheCommandsStatus) {
    struct Case {
        const char *command;
        int exit_code;
    } cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 7", 7}, {"true", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        Recorder r;
        ASSERT_EQ(zuCreateCommandThread(c.command, record, &r), ZU_TRUE);
        ASSERT_TRUE(r.waitFinished());
        const std::vector<Call> calls = r.snapshot();
        // An assertion rather than an expectation, because the lines below index three entries.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].status, ZU_COMMAND_THREAD_STARTED);
        EXPECT_EQ(calls[0].value, 0);
        EXPECT_EQ(calls[1].status, ZU_COMMAND_THREAD_COMMAND_FINISHED);
        EXPECT_TRUE(WIFEXITED(static_cast<int>(calls[1].value)));
        EXPECT_EQ(WEXITSTATUS(static_cast<int>(calls[1].value)), c.exit_code);
        // The exit code sits in the second byte of the wait status, so exit 7 arrives as 1792.
        EXPECT_EQ(calls[1].value, c.exit_code * 256L);  // the wait status on Linux
        EXPECT_EQ(calls[2].status, ZU_COMMAND_THREAD_FINISHED);
        EXPECT_EQ(calls[2].value, 0);
        for (const Call &call : calls) EXPECT_EQ(call.data, &r);
    }
}

TEST_F(CommandThread, ReturnsAtOnceAndTheCommandRuns) {
    zutest::TempDir dir;
    const std::string flag = dir.file("ran");
    // The command waits for a file the test makes only after the call returned.
    const std::string go = dir.file("go");
    // The loop gives up after 400 sleeps of 0.05 s, about 20 seconds, so the command ends even if
    // the test fails before making the go file.
    const std::string command =
        "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; touch '" + flag + "'";
    ASSERT_EQ(zuCreateCommandThread(command.c_str(), nullptr, nullptr), ZU_TRUE);
    // Had the call waited for the command, the loop would have run out and the flag would already
    // exist here.
    EXPECT_FALSE(access(flag.c_str(), F_OK) == 0);
    zutest::writeFile(go, "");
    // There is no callback in this test, so the flag file is the only sign that the command ran to
    // its end.
    EXPECT_TRUE(waitUntil([&] { return access(flag.c_str(), F_OK) == 0; }));
}

TEST_F(CommandThread, EmptyCommandsStartNothing) {
    Recorder r;
    EXPECT_EQ(zuCreateCommandThread(nullptr, record, &r), ZU_FALSE);
    EXPECT_EQ(zuCreateCommandThread("", record, &r), ZU_FALSE);
    EXPECT_EQ(zu_exit_callback_list, nullptr);
    EXPECT_TRUE(r.snapshot().empty());
}

TEST_F(CommandThread, ExitReleasesTheHandlesInReverseOrder) {
    // Set before the threads start, because their numbers are taken from the log lines written at
    // creation.
    debug_.set(50);
    zutest::LogCapture log;
    Recorder r[3];
    for (Recorder &one : r) ASSERT_EQ(zuCreateCommandThread("exit 0", record, &one), ZU_TRUE);
    // Every thread has made its last callback before zuExit runs, so none of them still uses its
    // Recorder or reads the debug level.
    for (Recorder &one : r) ASSERT_TRUE(one.waitFinished());
    zuSetExitFunc(recordExit);
    // The vector is global and keeps statuses from other tests that install recordExit.
    g_exit_status.clear();
    zuExit(4);
    EXPECT_EQ(g_exit_status, std::vector<int>{4});
    EXPECT_EQ(zu_exit_callback_list, nullptr);
    std::vector<std::string> created, destroyed;
    const std::string created_head = "thread created: thread = ";
    const std::string destroyed_head = "command thread ", destroyed_tail = " is destroyed";
    for (const auto &rec : log.records()) {
        const std::string &t = rec.text;
        if (rec.tag == "createThreadPT" && t.rfind(created_head, 0) == 0) created.push_back(t.substr(created_head.size()));
        // Cuts the number out of the line: "command thread 123 is destroyed" gives "123". The size
        // test makes sure that head and tail do not overlap and that something is left between
        // them.
        if (rec.tag == "commandThreadExitCallback" && t.rfind(destroyed_head, 0) == 0 &&
            t.size() > destroyed_head.size() + destroyed_tail.size() &&
            t.compare(t.size() - destroyed_tail.size(), destroyed_tail.size(), destroyed_tail) == 0)
            destroyed.push_back(t.substr(destroyed_head.size(), t.size() - destroyed_head.size() - destroyed_tail.size()));
    }
    for (const std::string &n : created) EXPECT_NE(n, "0");
    ASSERT_EQ(created.size(), 3u);
    // The threads were created one after another, so the log order of the created lines is the
    // start order: 1, 2, 3 must be destroyed as 3, 2, 1.
    EXPECT_EQ(destroyed, (std::vector<std::string>{created[2], created[1], created[0]}));
}

TEST_F(CommandThread, ReleaseLineIsWrittenAtLevelOne) {
    debug_.set(1);
    zutest::LogCapture log;
    Recorder r[2];
    for (Recorder &one : r) ASSERT_EQ(zuCreateCommandThread("exit 0", record, &one), ZU_TRUE);
    for (Recorder &one : r) ASSERT_TRUE(one.waitFinished());
    zuSetExitFunc(recordExit);
    zuExit(0);
    int lines = 0;
    for (const auto &rec : log.records())
        if (rec.tag == "commandThreadExitCallback") ++lines;
    // One line for each of the two handles; only the tag is compared, not the text.
    EXPECT_EQ(lines, 2);
    debug_.set(0);
    // Drops the lines written at level 1, so that the count below covers only what level 0 lets
    // through.
    log.clear();
    ASSERT_EQ(zuCreateCommandThread("exit 0", nullptr, nullptr), ZU_TRUE);
    // recordExit is still installed, so this call returns to the test as well.
    zuExit(0);
    EXPECT_EQ(log.records().size(), 0u) << log.raw();
}
