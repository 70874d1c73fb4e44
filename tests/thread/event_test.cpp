// Events: set, reset, pulse and waits with and without a time-out, then the same under
// contention, repeated thousands of times. Every wait of a test thread has a bound, so a lost
// wake-up fails an expectation instead of hanging the suite.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "thread/thread_internal.h"
#include "thread_test_util.h"
#include "zuBase.h"
#include "zuThread.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using threadtest::secondsSince;
using threadtest::waitUntil;

namespace {

constexpr long kBound = 20000;  // ms: what "waits forever" means in a test thread

struct Event {
    void *h;
    Event(zuBool manual, zuBool initial) : h(zuCreateEvent(manual, initial)) {}
    ~Event() { EXPECT_EQ(zuDestroyEvent(h), ZU_TRUE); }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;
    bool signalled() const { return zuWaitEventTimeout(h, 0) == 0; }  // consumes an auto-reset set
};

// Tells when n threads are inside a wait: each waiter writes its count at level 50 with the
// event's mutex held and keeps it until it blocks, so a later pulse or set finds them blocked.
class WaitWatch {
public:
    bool inside(int n) {
        const std::string mark = "num_wait = " + std::to_string(n);
        return waitUntil([&] { return log_.raw().find(mark) != std::string::npos; });
    }

private:
    zutest::DebugLevel level_{50};
    zutest::LogCapture log_;
};

}  // namespace

TEST(Events, NullHandlesAreRefused) {
    EXPECT_EQ(zuWaitEventTimeout(nullptr, 0), -1);
    EXPECT_EQ(zuWaitEventTimeout(nullptr, -1), -1);
    EXPECT_EQ(zuWaitEvent(nullptr), ZU_FALSE);
    EXPECT_EQ(zuSetEvent(nullptr), ZU_FALSE);
    EXPECT_EQ(zuResetEvent(nullptr), ZU_FALSE);
    EXPECT_EQ(zuPulseEvent(nullptr), ZU_FALSE);
    EXPECT_EQ(zuDestroyEvent(nullptr), ZU_FALSE);
}

TEST(Events, ZeroAndNegativeTimeOutsReturnAtOnce) {
    // -1 alone means "no limit"; every other negative value counts as 0.
    for (long t : {0L, -2L, -1000L, LONG_MIN}) {
        SCOPED_TRACE(t);
        Event cleared(ZU_FALSE, ZU_FALSE);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(zuWaitEventTimeout(cleared.h, t), 1);
        EXPECT_LT(secondsSince(start), 1.0);
        Event set(ZU_FALSE, ZU_TRUE);
        EXPECT_EQ(zuWaitEventTimeout(set.h, t), 0);
        EXPECT_EQ(zuWaitEventTimeout(set.h, t), 1) << "the auto-reset wait cleared the event";
        Event manual(ZU_TRUE, ZU_TRUE);
        EXPECT_EQ(zuWaitEventTimeout(manual.h, t), 0);
        EXPECT_EQ(zuWaitEventTimeout(manual.h, t), 0) << "a manual-reset event stays signalled";
    }
}

TEST(Events, TimedWaitOnAClearedEventRunsItsFullTime) {
    Event e(ZU_FALSE, ZU_FALSE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zuWaitEventTimeout(e.h, 1500), 1);
    EXPECT_GE(secondsSince(start), 1.49);
}

TEST(Events, DeadlineCarriesNanosecondsIntoSeconds) {
    struct Case {
        long usec;
        long timeout_ms;
        long long sec_after;
        long nsec;
    } cases[] = {
        {800000, 1500, 2, 300000000},  // 1,300,000,000 ns carried
        {0, 999, 0, 999000000},
        {999999, 1, 1, 999000},        // 999,999,000 + 1,000,000
        {999999, 0, 0, 999999000},
        {0, 1000, 1, 0},
        {500000, 500, 1, 0},           // exactly 1e9 carries
        {123456, 86400123, 86400, 246456000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        timeval now;
        now.tv_sec = 1700000000;
        now.tv_usec = c.usec;
        const timespec d = zu_detail::eventDeadline(now, c.timeout_ms);
        EXPECT_EQ(static_cast<long long>(d.tv_sec), 1700000000LL + c.sec_after);
        EXPECT_EQ(static_cast<long>(d.tv_nsec), c.nsec);
    }
}

TEST(Events, UnlimitedWaitReturnsWhenAnotherThreadSets) {
    Event e(ZU_FALSE, ZU_FALSE);
    std::atomic<int> ret{-9};
    std::thread t([&] { ret = zuWaitEventTimeout(e.h, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ret.load(), -9);
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
    t.join();
    EXPECT_EQ(ret.load(), 0);
    EXPECT_FALSE(e.signalled());
}

TEST(Events, AutoResetSetReleasesExactlyOneOfTwoWaiters) {
    Event e(ZU_FALSE, ZU_FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    WaitWatch watch;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (zuWaitEventTimeout(e.h, kBound) == 0) ++released;
        });
    ASSERT_TRUE(watch.inside(2));
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
    EXPECT_TRUE(waitUntil([&] { return released.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(released.load(), 1) << "one set released two waiters";
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
    for (auto &t : waiters) t.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_FALSE(e.signalled());
}

TEST(Events, ManualResetStaysSignalledUntilReset) {
    Event e(ZU_TRUE, ZU_TRUE);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(zuWaitEvent(e.h), ZU_TRUE);
    EXPECT_EQ(zuResetEvent(e.h), ZU_TRUE);
    EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 1);
    EXPECT_EQ(zuResetEvent(e.h), ZU_TRUE);  // resetting a cleared event is fine
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
    EXPECT_EQ(zuWaitEventTimeout(e.h, 10), 0);
    EXPECT_EQ(zuWaitEventTimeout(e.h, 10), 0);
}

TEST(Events, SettingASignalledEventDoesNotCount) {
    Event e(ZU_FALSE, ZU_FALSE);
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
    EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 0);
    EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 1) << "two sets released two waits";
}

TEST(Events, PulseWithoutWaiterOnlyClears) {
    for (zuBool manual : {ZU_TRUE, ZU_FALSE}) {
        Event e(manual, ZU_TRUE);
        EXPECT_EQ(zuPulseEvent(e.h), ZU_TRUE);
        EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 1);
    }
}

TEST(Events, PulseReleasesTheWaiterAndLeavesTheEventCleared) {
    for (zuBool manual : {ZU_TRUE, ZU_FALSE}) {
        SCOPED_TRACE(manual);
        Event e(manual, ZU_FALSE);
        std::atomic<int> ret{-9};
        WaitWatch watch;
        std::thread t([&] { ret = zuWaitEventTimeout(e.h, kBound); });
        ASSERT_TRUE(watch.inside(1));
        EXPECT_EQ(zuPulseEvent(e.h), ZU_TRUE);
        EXPECT_TRUE(waitUntil([&] { return ret.load() != -9; }));
        t.join();
        EXPECT_EQ(ret.load(), 0);
        EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 1) << "the pulse left the event signalled";
    }
}

TEST(Events, PulseReleasesOneOfThreeWaiters) {
    Event e(ZU_TRUE, ZU_FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    WaitWatch watch;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (zuWaitEventTimeout(e.h, kBound) == 0) ++released;
        });
    ASSERT_TRUE(watch.inside(3));
    EXPECT_EQ(zuPulseEvent(e.h), ZU_TRUE);
    EXPECT_TRUE(waitUntil([&] { return released.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);  // manual reset: one set releases the other two
    for (auto &t : waiters) t.join();
    EXPECT_EQ(released.load(), 3);
}

// A set that comes while a pulse is still pending (its one woken waiter has not returned yet)
// must release the other waiters of a manual-reset event too: the pulse already raised the flag,
// so a set that only looked at the flag would leave them blocked on a signalled event. The set
// follows the pulse at once, so in most rounds it comes before the woken waiter has run.
TEST(EventStress, SetAfterAPendingPulseReleasesEveryWaiter) {
    constexpr int kWaiters = 3;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Event e(ZU_TRUE, ZU_FALSE);
        std::atomic<int> released{0}, timedOut{0};
        std::vector<std::thread> waiters;
        WaitWatch watch;  // until the waiters are joined: they read the debug level
        for (int i = 0; i < kWaiters; ++i)
            waiters.emplace_back([&] {
                if (zuWaitEventTimeout(e.h, kBound) == 0)
                    ++released;
                else
                    ++timedOut;
            });
        ASSERT_TRUE(watch.inside(kWaiters));
        EXPECT_EQ(zuPulseEvent(e.h), ZU_TRUE);
        EXPECT_EQ(zuSetEvent(e.h), ZU_TRUE);
        const bool all = waitUntil([&] { return released.load() == kWaiters; }, 5.0);
        EXPECT_TRUE(all) << released.load() << " of " << kWaiters << " waiters released";
        if (!all) {
            // Free the blocked ones for the join: a cleared event's set always wakes them.
            zuResetEvent(e.h);
            zuSetEvent(e.h);
        }
        for (auto &t : waiters) t.join();
        EXPECT_EQ(timedOut.load(), 0);
        EXPECT_TRUE(e.signalled());
    }
}

// Setting a manual-reset event wakes every thread blocked on it. Rounds alternate between two
// gates so that a released thread cannot pass the same gate twice.
TEST(EventStress, ManualResetSetWakesEveryWaiter) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 400;
    Event gate0(ZU_TRUE, ZU_FALSE), gate1(ZU_TRUE, ZU_FALSE);
    void *gates[2] = {gate0.h, gate1.h};
    std::atomic<int> passed{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                if (zuWaitEventTimeout(gates[r % 2], kBound) != 0) ++failures;
                ++passed;
            }
        });
    bool all = true;
    for (int r = 0; r < kRounds && all; ++r) {
        zuResetEvent(gates[(r + 1) % 2]);
        zuSetEvent(gates[r % 2]);
        all = waitUntil([&] { return passed.load() == kThreads * (r + 1); });
        EXPECT_TRUE(all) << "round " << r << ": " << passed.load() - kThreads * r << " of " << kThreads
                         << " waiters released";
    }
    zuSetEvent(gates[0]);
    zuSetEvent(gates[1]);
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// One producer, several consumers on an auto-reset event: each set releases exactly one consumer,
// which answers on a second event. Consumers wait with short time-outs and loop, so sets keep
// arriving at deadlines: a set taken by a waiter that reports a time-out would stall a round.
TEST(EventStress, AutoResetSetsAreNeverLostNorDoubled) {
    constexpr int kConsumers = 4;
    constexpr int kRounds = 2000;
    Event work(ZU_FALSE, ZU_FALSE), done(ZU_FALSE, ZU_FALSE);
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < kConsumers; ++i)
        consumers.emplace_back([&, i] {
            std::minstd_rand rng(static_cast<unsigned>(i) + 1);
            while (!stop.load()) {
                const int r = zuWaitEventTimeout(work.h, static_cast<long>(rng() % 3));
                if (r == 0) {
                    ++taken;
                    zuSetEvent(done.h);
                } else if (r != 1) {
                    ADD_FAILURE() << "wait gave " << r;
                    return;
                }
            }
        });
    int stalled = 0;
    for (int round = 0; round < kRounds && stalled == 0; ++round) {
        zuSetEvent(work.h);
        if (zuWaitEventTimeout(done.h, 10000) != 0) stalled = round + 1;
        EXPECT_EQ(taken.load(), round + 1);
    }
    EXPECT_EQ(stalled, 0) << "a set was lost in round " << stalled - 1;
    stop = true;
    for (auto &t : consumers) t.join();
    EXPECT_EQ(taken.load(), kRounds);
}

// A timed wait that runs out just as the event is set: either the wait returns 0 and the event
// is cleared, or it reports the time-out and the event is still signalled. Never both lost.
TEST(EventStress, TimeOutAtTheMomentOfASetKeepsTheSet) {
    constexpr int kRounds = 2000;
    Event e(ZU_FALSE, ZU_FALSE);
    int lost = 0, woken = 0;
    std::minstd_rand rng(7);
    for (int i = 0; i < kRounds; ++i) {
        std::atomic<int> ret{-9};
        std::thread waiter([&] { ret = zuWaitEventTimeout(e.h, 1); });
        std::this_thread::sleep_for(std::chrono::microseconds(600 + rng() % 900));
        zuSetEvent(e.h);
        waiter.join();
        const bool still = zuWaitEventTimeout(e.h, 0) == 0;  // consumes what is left
        if (ret.load() == 0) {
            ++woken;
            EXPECT_FALSE(still) << "round " << i << ": the released waiter left the event set";
        } else {
            EXPECT_EQ(ret.load(), 1);
            if (!still) ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds (" << woken << " woken)";
}

// Everything at once: waiters with and without time-outs, setters, resetters and pulsers on one
// event of each kind. Nothing may fail, hang or race; then the events still work.
TEST(EventStress, MixedOperationsUnderContention) {
    for (zuBool manual : {ZU_FALSE, ZU_TRUE}) {
        SCOPED_TRACE(manual);
        Event e(manual, ZU_FALSE);
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::atomic<long> waits{0};
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                std::minstd_rand rng(static_cast<unsigned>(i) + 11);
                while (!stop.load()) {
                    // -1 (no limit) to 3 ms
                    const int r = zuWaitEventTimeout(e.h, static_cast<long>(rng() % 5) - 1);
                    if (r != 0 && r != 1) ++bad;
                    ++waits;
                }
                ++finished;
            });
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] {
                std::minstd_rand rng(static_cast<unsigned>(i) + 21);
                for (int n = 0; n < 3000; ++n) {
                    zuBool ok = ZU_FALSE;
                    switch (rng() % 3) {
                    case 0: ok = zuSetEvent(e.h); break;
                    case 1: ok = zuResetEvent(e.h); break;
                    default: ok = zuPulseEvent(e.h); break;
                    }
                    if (ok != ZU_TRUE) ++bad;
                    if (n % 64 == 0) std::this_thread::yield();
                }
            });
        for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
        stop = true;
        // Release the waiters that wait without a limit.
        EXPECT_TRUE(waitUntil([&] {
            zuSetEvent(e.h);
            return finished.load() == 4;
        }));
        for (size_t i = 0; i < 4; ++i) threads[i].join();
        EXPECT_EQ(bad.load(), 0);
        EXPECT_GT(waits.load(), 0);
        zuResetEvent(e.h);
        EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 1);
        zuSetEvent(e.h);
        EXPECT_EQ(zuWaitEventTimeout(e.h, 0), 0);
    }
}
