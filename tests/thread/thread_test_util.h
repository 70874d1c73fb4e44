// Helpers of the thread suites: waiting for a condition with a bound, so that a lost wake-up
// shows as a failed expectation instead of a hung test.
#ifndef ZU_THREAD_TEST_UTIL_H
#define ZU_THREAD_TEST_UTIL_H

#include <chrono>
#include <thread>

namespace threadtest {

// Polls pred until it holds or `seconds` have passed; the last value of pred.
template <typename Pred>
bool waitUntil(Pred pred, double seconds = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace threadtest

#endif  // ZU_THREAD_TEST_UTIL_H
