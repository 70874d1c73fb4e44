// Threads, thread ids, the fixed thread-level queries and mutexes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "thread_test_util.h"
#include "zuBase.h"
#include "zuThread.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using threadtest::waitUntil;

namespace {

// Checks the thread and mutex calls by running small thread bodies and comparing what the calls
// return. A thread test creates a handle, joins its thread or leaves it to be detached, then
// destroys the handle. A body reports back through its return value, a file-level variable or a
// struct passed by pointer. A join, or an atomic flag polled with waitUntil, tells a test when the
// other thread has got far enough.
void *returnsData(void *data) { return data; }

void *exitsWithNine(void *) {
    zuExitThread(9);
    return nullptr;  // not reached
}

// A plain variable is enough: recordsItsId writes it before the thread ends, and the test reads it
// only after zuWaitThread has joined that thread.
pthread_t g_seen_id;

void *recordsItsId(void *) {
    g_seen_id = zuGetCurrentThreadId();
    return nullptr;
}

// Gives a handle as the decimal number the debug lines print. It only converts the pointer, so it
// can be used after the handle is destroyed.
long handleNumber(void *h) { return static_cast<long>(reinterpret_cast<intptr_t>(h)); }

}  // namespace

TEST(Threads, WaitGivesTheResultAndClearsTheId) {
    // The number travels inside the data pointer and returnsData hands it back, so -3 also checks
    // that the sign survives. None of the three is 1, which keeps a real result apart from the
    // failed second join.
    for (long result : {7L, 0L, -3L}) {
        void *h = zuCreateThread(0, 0, returnsData, reinterpret_cast<void *>(static_cast<intptr_t>(result)));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(zuWaitThread(h), result);
        EXPECT_EQ(static_cast<long>(zuGetThreadId(h)), 0);
        // A second join finds no thread: a failure, not a crash.
        EXPECT_EQ(zuWaitThread(h), 1);
        zuDestroyThread(h);  // frees without detaching
    }
}

TEST(Threads, ExitThreadEndsTheThreadWithItsStatus) {
    void *h = zuCreateThread(4096, 50, exitsWithNine, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zuWaitThread(h), 9);
    zuDestroyThread(h);
}

TEST(Threads, IdsAndEquality) {
    void *h = zuCreateThread(0, 0, recordsItsId, nullptr);
    ASSERT_NE(h, nullptr);
    // Read before the join, because zuWaitThread sets the handle's id to 0.
    const pthread_t id = zuGetThreadId(h);
    EXPECT_EQ(zuWaitThread(h), 0);
    EXPECT_EQ(zuEqThreadId(id, g_seen_id), ZU_TRUE);
    EXPECT_EQ(zuEqThreadId(id, zuGetCurrentThreadId()), ZU_FALSE);
    EXPECT_EQ(zuEqThreadId(zuGetCurrentThreadId(), pthread_self()), ZU_TRUE);
    zuDestroyThread(h);
}

TEST(Threads, DestroyDetachesARunningThreadWhichRunsOn) {
    void *ev = zuCreateEvent(ZU_FALSE, ZU_FALSE);
    std::atomic<bool> ran{false};
    // This and ran live on the test's stack while a detached thread uses them, so the test must
    // see ran set before it returns. Storing to ran is the thread's last use of either.
    struct Arg {
        void *ev;
        std::atomic<bool> *ran;
    } arg{ev, &ran};
    void *h = zuCreateThread(0, 0, [](void *p) -> void * {
        Arg *a = static_cast<Arg *>(p);
        zuWaitEventTimeout(a->ev, 20000);
        *a->ran = true;
        return nullptr;
    }, &arg);
    ASSERT_NE(h, nullptr);
    // Destroyed before the event is set, so that the handle goes away while its thread has not
    // finished.
    zuDestroyThread(h);
    zuSetEvent(ev);
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    // Give the detached thread time to leave before its event goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zuDestroyEvent(ev);
}

TEST(Threads, NullHandles) {
    EXPECT_EQ(zuWaitThread(nullptr), -2);
    zuDestroyThread(nullptr);
    EXPECT_EQ(static_cast<long>(zuGetThreadId(nullptr)), 0);
    EXPECT_EQ(zuCreateThread(0, 0, nullptr, nullptr), nullptr);
    zuYieldThread();
}

std::atomic<bool> g_done{false};

void *setsDone(void *) {
    g_done = true;
    return nullptr;
}

TEST(Threads, DebugLinesNameTheHandle) {
    zutest::LogCapture log;
    // Declared outside the block because the handle numbers are compared after debug has gone out
    // of scope.
    void *h = nullptr, *h2 = nullptr;
    long id2 = 0;
    {
        const zutest::DebugLevel debug(100);
        h = zuCreateThread(0, 0, returnsData, reinterpret_cast<void *>(static_cast<intptr_t>(5)));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(zuWaitThread(h), 5);
        h2 = zuCreateThread(0, 0, setsDone, nullptr);
        ASSERT_NE(h2, nullptr);
        // Taken while the handle still exists: the detach line prints the thread id, not the
        // handle.
        id2 = static_cast<long>(zuGetThreadId(h2));
        ASSERT_TRUE(waitUntil([] { return g_done.load(); }));
        zuDestroyThread(h2);  // finished, never joined: detached
    }
    const std::string n = std::to_string(handleNumber(h));
    std::vector<std::string> lines;
    for (const auto &r : log.records())
        if (r.tag == "createThreadPT" || r.tag == "waitThreadPT" || r.tag == "destroyThreadPT")
            lines.push_back(r.tag + ": " + r.text);
    // One create and two wait lines for h, then create and detach for h2, make five. ASSERT stops
    // the test here, since the checks below index the vector.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "createThreadPT: thread created: thread = " + n);
    EXPECT_EQ(lines[1], "waitThreadPT: thread = " + n);
    EXPECT_EQ(lines[2], "waitThreadPT: done: status = 5");
    EXPECT_EQ(lines[3], "createThreadPT: thread created: thread = " + std::to_string(handleNumber(h2)));
    EXPECT_EQ(lines[4], "destroyThreadPT: call pthread_detach for thread " + std::to_string(id2));
    zuDestroyThread(h);  // joined: freed without a detach line
}

TEST(ThreadLevels, AreFixedAtLow) {
    EXPECT_EQ(zuIsThreadLevelVariable(), ZU_FALSE);
    EXPECT_EQ(zuIsLowLevelThreadUsed(), ZU_TRUE);
    for (zuThreadLevel l : {ZU_THREAD_LEVEL_HIGH, ZU_THREAD_LEVEL_MIDDLE, ZU_THREAD_LEVEL_LOW}) {
        // Even asking for LOW, the level already in force, is answered with ZU_FALSE.
        EXPECT_EQ(zuSetThreadLevel(l), ZU_FALSE);
        EXPECT_EQ(zuGetThreadLevel(), ZU_THREAD_LEVEL_LOW);
    }
    EXPECT_EQ(ZU_THREAD_LEVEL_BELOW_MIDDLE, 25);
    EXPECT_EQ(ZU_THREAD_LEVEL_ABOVE_MIDDLE, 75);
    EXPECT_EQ(ZU_THREAD_LEVEL_HIGH, 100);
}

TEST(Mutexes, NullHandles) {
    EXPECT_EQ(zuLockMutex(nullptr), ZU_FALSE);
    EXPECT_EQ(zuUnlockMutex(nullptr), ZU_FALSE);
    EXPECT_EQ(zuWaitMutex(nullptr), ZU_FALSE);
    zuDestroyMutex(nullptr);
    EXPECT_EQ(lockMutexPT(nullptr), ZU_FALSE);
    EXPECT_EQ(unlockMutexPT(nullptr), ZU_FALSE);
    destroyMutexPT(nullptr);
}

// Both the zu operations and their POSIX back end keep counters exact under contention.
TEST(Mutexes, ExcludeEachOtherUnderContention) {
    struct Ops {
        void *(*create)(const char *);
        zuBool (*lock)(void *);
        zuBool (*unlock)(void *);
        void (*destroy)(void *);
    } ops[] = {{zuCreateMutex, zuLockMutex, zuUnlockMutex, zuDestroyMutex},
               {createMutexPT, lockMutexPT, unlockMutexPT, destroyMutexPT}};
    for (const Ops &o : ops) {
        void *m = o.create("counter");
        ASSERT_NE(m, nullptr);
        long counter = 0;  // plain: only the mutex guards it
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int n = 0; n < 20000; ++n) {
                    // Failures are counted in the worker threads and checked once, after the
                    // joins.
                    if (o.lock(m) != ZU_TRUE) ++failures;
                    ++counter;
                    if (o.unlock(m) != ZU_TRUE) ++failures;
                }
            });
        for (auto &t : threads) t.join();
        // 4 threads times 20000 rounds; a lost increment would give less.
        EXPECT_EQ(counter, 80000);
        EXPECT_EQ(failures.load(), 0);
        o.destroy(m);
    }
}

TEST(Mutexes, WaitMutexWaitsUntilTheMutexIsFree) {
    void *m = zuCreateMutex(nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(zuLockMutex(m), ZU_TRUE);
    // 0: not started, 1: about to wait, 2: the wait succeeded, 3: it failed.
    std::atomic<int> state{0};
    std::thread t([&] {
        state = 1;
        state = zuWaitMutex(m) == ZU_TRUE ? 2 : 3;
    });
    ASSERT_TRUE(waitUntil([&] { return state.load() == 1; }));
    // State 1 is set before zuWaitMutex is called, so this pause gives the thread time to enter it
    // and, if the wait did not block, to move on to 2 or 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(state.load(), 1) << "zuWaitMutex went through a held mutex";
    EXPECT_EQ(zuUnlockMutex(m), ZU_TRUE);
    t.join();
    EXPECT_EQ(state.load(), 2);
    // zuWaitMutex left it unlocked.
    EXPECT_EQ(zuLockMutex(m), ZU_TRUE);
    EXPECT_EQ(zuUnlockMutex(m), ZU_TRUE);
    zuDestroyMutex(m);
}
