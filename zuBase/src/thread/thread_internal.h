// thread_internal.h: what the thread sources share: the POSIX back end of the thread handles and
// the deadline of a timed event wait.
#ifndef ZU_THREAD_INTERNAL_H
#define ZU_THREAD_INTERNAL_H

#include <sys/time.h>
#include <time.h>

#include "zuThread.h"

namespace zu_detail {

// Starts func(data) on a joinable thread; the handle (a malloc'd cell holding the id) or NULL.
void *createThreadPT(zuThreadFunc func, void *data);
// Detaches the thread when its id is non-zero, then frees the handle (NULL: nothing).
void destroyThreadPT(void *handle);

// The absolute deadline timeout_ms after now (timeout_ms >= 0), nanoseconds carried into the
// seconds.
inline timespec eventDeadline(const timeval &now, long timeout_ms) {
    timespec t;
    t.tv_sec = now.tv_sec + static_cast<time_t>(timeout_ms / 1000);
    long nsec = static_cast<long>(now.tv_usec) * 1000L + (timeout_ms % 1000) * 1000000L;
    if (nsec >= 1000000000L) {
        nsec -= 1000000000L;
        t.tv_sec += 1;
    }
    t.tv_nsec = nsec;
    return t;
}

}  // namespace zu_detail

#endif  // ZU_THREAD_INTERNAL_H
