// Sleeping in seconds or milliseconds and the process id. A negative duration returns at once.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "zuBase.h"

namespace {

void sleepFor(long long msec) {
    if (msec <= 0) return;
    timespec left;
    left.tv_sec = static_cast<time_t>(msec / 1000);
    left.tv_nsec = static_cast<long>(msec % 1000) * 1000000L;
    // Sleep the whole time even when a signal interrupts.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" {

void zuSleep(int sec) { sleepFor(static_cast<long long>(sec) * 1000LL); }

void zuMSleep(int msec) { sleepFor(msec); }

long zuGetProcessId(void) { return static_cast<long>(getpid()); }

}  // extern "C"
