// Exit callbacks and zuExit through the module: reverse order, holes left by removal, growth of
// the list, the exit function that returns, and a real exit in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuOption.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Filled in run order with entries such as "B:2"; it is a global because the callbacks are plain
// functions with no access to the fixture.
std::vector<std::string> g_calls;
std::vector<int> g_exits;

void recordExit(int status) { g_exits.push_back(status); }
// The data pointer is read as text, so whatever is registered with these three callbacks must
// point to a terminated string that still exists when the list runs.
void callA(void *data) { g_calls.push_back(std::string("A:") + static_cast<const char *>(data)); }
void callB(void *data) { g_calls.push_back(std::string("B:") + static_cast<const char *>(data)); }
void callC(void *data) { g_calls.push_back(std::string("C:") + static_cast<const char *>(data)); }

char kData1[] = "1";
char kData2[] = "2";
char kData3[] = "3";

class ExitCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        zuEmitExitCallback();  // start from no list
        // Cleared after the run above, because callbacks left over from elsewhere would append to
        // this record themselves.
        g_calls.clear();
        g_exits.clear();
    }
    void TearDown() override {
        // Runs and drops what the test body left registered, so no entry reaches the next test;
        // the cleared exit function then restores the default.
        zuEmitExitCallback();
        zuSetExitFunc(nullptr);
    }
    zutest::DebugLevel debug_;  // the level the test sets is undone after TearDown
};

}  // namespace

TEST_F(ExitCallbacks, RunInReverseOrderWithTheirDataThenTheListIsGone) {
    ASSERT_EQ(zuAddExitCallback(callA, kData1), ZU_TRUE);
    ASSERT_EQ(zuAddExitCallback(callB, kData2), ZU_TRUE);
    ASSERT_EQ(zuAddExitCallback(callC, kData3), ZU_TRUE);
    EXPECT_EQ(zuEmitExitCallback(), ZU_TRUE);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C:3", "B:2", "A:1"}));
    EXPECT_EQ(zu_exit_callback_list, nullptr);
    g_calls.clear();
    // A run with no list is a success, not an error, and calls nothing.
    EXPECT_EQ(zuEmitExitCallback(), ZU_TRUE);
    EXPECT_TRUE(g_calls.empty());
    // A registration after the run starts a new list.
    ASSERT_EQ(zuAddExitCallback(callA, kData2), ZU_TRUE);
    zuEmitExitCallback();
    EXPECT_EQ(g_calls, std::vector<std::string>{"A:2"});
}

// The entries take the indexes 0 to 4 in order of registration: A1, B2, B1, A1, C3. Removal looks
// for function and data together and empties the first match without moving the others.
TEST_F(ExitCallbacks, RemovalLeavesAHoleAndMatchesTheVeryPair) {
    zuAddExitCallback(callA, kData1);
    zuAddExitCallback(callB, kData2);
    zuAddExitCallback(callB, kData1);  // same function, other data
    zuAddExitCallback(callA, kData1);  // the same pair again
    zuAddExitCallback(callC, kData3);
    EXPECT_EQ(zuRemoveExitCallback(callB, kData2), ZU_TRUE);
    // The first removal turned index 1 into a hole, so the pair no longer matches; B1 at index 2
    // has the same function but other data.
    EXPECT_EQ(zuRemoveExitCallback(callB, kData2), ZU_FALSE);
    // callC is registered, but with kData3, so this pair does not exist.
    EXPECT_EQ(zuRemoveExitCallback(callC, kData1), ZU_FALSE);
    // Emptied slots hold a null function, so a null argument must be refused and not be matched
    // against a hole.
    EXPECT_EQ(zuRemoveExitCallback(nullptr, kData1), ZU_FALSE);
    EXPECT_EQ(zuRemoveExitCallback(callA, kData1), ZU_TRUE);  // only the first of the two
    ASSERT_NE(zu_exit_callback_list, nullptr);
    EXPECT_EQ(zu_exit_callback_list->num_callback, 5);  // holes still count
    EXPECT_EQ(zu_exit_callback_list->callbacks[0], nullptr);
    EXPECT_EQ(zu_exit_callback_list->call_data_list[0], nullptr);
    EXPECT_EQ(zu_exit_callback_list->callbacks[1], nullptr);
    EXPECT_EQ(zu_exit_callback_list->callbacks[3], callA);
    // A new registration goes to the end, never into a hole.
    zuAddExitCallback(callC, kData1);
    EXPECT_EQ(zu_exit_callback_list->num_callback, 6);
    EXPECT_EQ(zu_exit_callback_list->callbacks[5], callC);
    zuEmitExitCallback();
    // From the end: index 5 gives C:1, 4 gives C:3, 3 gives A:1 and 2 gives B:1; the holes at 1
    // and 0 are skipped.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C:1", "C:3", "A:1", "B:1"}));
}

TEST_F(ExitCallbacks, WithoutAListNothingIsRemovedAndNullIsRefused) {
    EXPECT_EQ(zu_exit_callback_list, nullptr);
    EXPECT_EQ(zuRemoveExitCallback(callA, kData1), ZU_FALSE);
    EXPECT_EQ(zuAddExitCallback(nullptr, kData1), ZU_FALSE);
    EXPECT_EQ(zu_exit_callback_list, nullptr);  // no list created
    EXPECT_EQ(zuEmitExitCallback(), ZU_TRUE);
}

TEST_F(ExitCallbacks, CapacityGrowsBySixteenAndStaysAheadOfTheCount) {
    // Static storage is zero-filled and outlives the test body. TearDown still runs callA on each
    // of these addresses and reads an empty string there.
    static char data[17];
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(zuAddExitCallback(callA, &data[i]), ZU_TRUE);
        const zuExitCallbackList list = zu_exit_callback_list;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->num_callback, i + 1);
        // Growth comes one step before the list is full: with 15 entries the capacity is 16, and
        // the sixteenth entry already raises it to 32.
        EXPECT_EQ(list->num_callback_buffer, i + 1 < 16 ? 16 : 32) << "after " << i + 1;
        EXPECT_EQ(list->callbacks[i], callA);
        EXPECT_EQ(list->call_data_list[i], &data[i]);
    }
    // The seventeenth is at index 16, and every earlier entry survived the resize.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(zu_exit_callback_list->call_data_list[i], &data[i]);
}

TEST_F(ExitCallbacks, RegistrationWritesItsDebugLines) {
    // Level 20 is the lowest at which registration logs; the same call at 19 below writes nothing.
    debug_.set(20);
    zutest::LogCapture cap;
    zuAddExitCallback(callA, kData1);
    zuAddExitCallback(callB, kData2);
    // Each registration logs twice, first with the count before the entry is stored and then with
    // the count after it.
    EXPECT_EQ(cap.raw(),
              "I/zuAddExitCallback: index = 0, num_callback = 0\n"
              "I/zuAddExitCallback: done: index = 0, num_callback = 1\n"
              "I/zuAddExitCallback: index = 1, num_callback = 1\n"
              "I/zuAddExitCallback: done: index = 1, num_callback = 2\n");
    debug_.set(19);
    cap.clear();
    zuAddExitCallback(callC, kData3);
    EXPECT_EQ(cap.raw(), "");
}

namespace {
// Changes the list from inside a run. The pair it removes was registered earlier, so the backward
// walk has not reached it yet.
void removesA(void *) {
    g_calls.push_back("remover");
    zuRemoveExitCallback(callA, kData1);
}
// With the four entries of its test these 40 make 44, which passes both the capacity of 16 and
// that of 32 while the run is in progress.
void addsDuringTheRun(void *) {
    g_calls.push_back("adder");
    // Enough entries to move the arrays: none of them may run.
    for (int i = 0; i < 40; ++i) zuAddExitCallback(callC, kData3);
}
}  // namespace

// The walk goes from index 3 down: the adder, the remover, B:2, and then index 0, which is a hole
// by now. The added entries lie from index 4 upwards, behind the walk.
TEST_F(ExitCallbacks, ACallbackCanRemoveOneNotYetRunButAdditionsDoNotRun) {
    zuAddExitCallback(callA, kData1);
    zuAddExitCallback(callB, kData2);
    zuAddExitCallback(removesA, nullptr);
    zuAddExitCallback(addsDuringTheRun, nullptr);
    zuEmitExitCallback();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"adder", "remover", "B:2"}));
    // The entries added during the run are dropped with the list and do not wait for a later run.
    EXPECT_EQ(zu_exit_callback_list, nullptr);
}

TEST_F(ExitCallbacks, ExitFunctionThatReturnsKeepsTheProcessGoing) {
    EXPECT_EQ(zuSetExitFunc(recordExit), ZU_TRUE);
    EXPECT_EQ(zu_exit_func, recordExit);
    zuAddExitCallback(callA, kData1);
    zuAddExitCallback(callB, kData2);
    // With recordExit installed zuExit comes back, so the lines below can look at what it did in
    // this same process.
    zuExit(3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B:2", "A:1"}));
    EXPECT_EQ(g_exits, std::vector<int>{3});
    EXPECT_EQ(zu_exit_callback_list, nullptr);
    // A later zuExit runs only what was registered since.
    g_calls.clear();
    zuAddExitCallback(callC, kData3);
    zuExit(0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"C:3"});
    EXPECT_EQ(g_exits, (std::vector<int>{3, 0}));
    EXPECT_EQ(zuSetExitFunc(nullptr), ZU_TRUE);
    EXPECT_EQ(zu_exit_func, nullptr);
}

TEST(ExitDeathTest, WithoutAnExitFunctionTheProcessEndsAfterTheCallbacks) {
    struct Row { int status; int code; };
    // An exit status keeps its low eight bits, so -1 is seen by the parent as 255.
    for (const Row r : {Row{5, 5}, Row{0, 0}, Row{-1, 255}}) {
        SCOPED_TRACE(r.status);
        // The statement runs in a child process, so its registrations do not reach the parent. The
        // pattern is anchored at both ends: the text "returned", written if zuExit came back,
        // would make the match fail.
        EXPECT_EXIT(
            {
                zuSetExitFunc(nullptr);
                zuAddExitCallback([](void *) { std::fputs("first registered\n", stderr); }, nullptr);
                zuAddExitCallback([](void *) { std::fputs("last registered, ", stderr); }, nullptr);
                zuExit(r.status);
                std::fputs("returned\n", stderr);
            },
            ::testing::ExitedWithCode(r.code), "^last registered, first registered\n$");
    }
}
