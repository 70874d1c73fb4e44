// Events in the manner of manual-reset and auto-reset event objects, over one POSIX mutex and
// condition variable each. Every field is read and written with the event's mutex held.
//
// Three rules keep wake-ups from being lost: setting a manual-reset event wakes every waiter (a
// broadcast; an auto-reset event wakes one), also when a pulse that woke only one of them is still
// pending, and a timed wait that runs out looks at the flag
// once more, so a set that arrives at the deadline is taken as a normal wake-up.
#include <pthread.h>
#include <sys/time.h>

#include <cerrno>

#include "thread_internal.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuThread.h"

struct zuEventRec {
    volatile zuBool signal_flag;
    zuBool manual_reset;
    volatile int num_wait;
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    volatile zuBool pulsed;
};

namespace {

zuEvent eventOf(void *handle) { return static_cast<zuEvent>(handle); }

int waitEventTimeoutPT(zuEvent event, long timeout_ms) {
    if (event == nullptr) return -1;
    zuDebug(20, "waitEventTimeoutPT", "wait...\n");
    int ret = -1;
    if (pthread_mutex_lock(&event->mutex) == 0) {
        event->num_wait = event->num_wait + 1;
        zuDebug(50, "waitEventTimeoutPT", "signal_flag = %d, num_wait = %d\n", event->signal_flag, event->num_wait);
        if (event->pulsed == ZU_TRUE) {
            // A thread that starts to wait cancels a pulse no waiter has taken yet.
            event->signal_flag = ZU_FALSE;
            event->pulsed = ZU_FALSE;
        }
        if (timeout_ms == -1) {
            while (event->signal_flag == ZU_FALSE) {
                zuDebug(100, "waitEventTimeoutPT", "before pthread_cond_wait\n");
                pthread_cond_wait(&event->cond, &event->mutex);
                zuDebug(100, "waitEventTimeoutPT", "after pthread_cond_wait\n");
            }
            ret = 0;
        } else {
            if (timeout_ms < 0) timeout_ms = 0;
            timeval now;
            gettimeofday(&now, nullptr);
            const timespec deadline = zu_detail::eventDeadline(now, timeout_ms);
            for (;;) {
                if (event->signal_flag == ZU_TRUE) {
                    ret = 0;
                    break;
                }
                zuDebug(100, "waitEventTimeoutPT", "before pthread_cond_wait\n");
                const int rc = pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
                zuDebug(100, "waitEventTimeoutPT", "after pthread_cond_wait: retcode = %d\n", rc);
                if (rc == ETIMEDOUT) {
                    ret = event->signal_flag == ZU_TRUE ? 0 : 1;
                    break;
                }
            }
        }
        if (ret == 0) {
            if (event->manual_reset == ZU_FALSE) event->signal_flag = ZU_FALSE;
            if (event->pulsed == ZU_TRUE) {
                // The first waiter to return takes the pulse, whatever the reset mode.
                event->signal_flag = ZU_FALSE;
                event->pulsed = ZU_FALSE;
            }
        }
        event->num_wait = event->num_wait > 0 ? event->num_wait - 1 : 0;
        pthread_mutex_unlock(&event->mutex);
    }
    zuDebug(20, "waitEventTimeoutPT", "done: ret = %d\n", ret);
    return ret;
}

zuBool setOrResetEvent(zuEvent event, zuBool signal_flag) {
    if (event == nullptr) return ZU_FALSE;
    zuDebug(20, "setOrResetEventPT", "in: signal_flag = %d\n", signal_flag);
    zuBool flag = ZU_FALSE;
    if (pthread_mutex_lock(&event->mutex) == 0) {
        // A pulse no waiter has taken yet raised the flag for the one waiter it woke; a set of a
        // manual-reset event then must still wake the others.
        const bool pulse_pending = event->pulsed == ZU_TRUE && event->manual_reset == ZU_TRUE;
        event->pulsed = ZU_FALSE;
        zuDebug(20, "setOrResetEventPT", "original event->signal_flag = %d\n", event->signal_flag);
        if (signal_flag == ZU_TRUE) {
            if (event->signal_flag == ZU_FALSE || pulse_pending) {
                event->signal_flag = ZU_TRUE;
                if (event->manual_reset == ZU_TRUE) {
                    zuDebug(20, "setOrResetEventPT", "call pthread_cond_broadcast\n");
                    pthread_cond_broadcast(&event->cond);
                } else {
                    zuDebug(20, "setOrResetEventPT", "call pthread_cond_signal\n");
                    pthread_cond_signal(&event->cond);
                }
            }
        } else {
            event->signal_flag = ZU_FALSE;
        }
        zuDebug(20, "setOrResetEventPT", "updated event->signal_flag = %d\n", event->signal_flag);
        pthread_mutex_unlock(&event->mutex);
        flag = ZU_TRUE;
    }
    zuDebug(20, "setOrResetEventPT", "done: flag = %d\n", flag);
    return flag;
}

zuBool pulseEventPT(zuEvent event) {
    if (event == nullptr) return ZU_FALSE;
    zuDebug(20, "pulseEventPT", "in\n");
    if (pthread_mutex_lock(&event->mutex) != 0) return ZU_FALSE;
    if (event->num_wait > 0) {
        event->pulsed = ZU_TRUE;
        event->signal_flag = ZU_TRUE;
        zuDebug(20, "pulseEventPT", "call pthread_cond_signal\n");
        pthread_cond_signal(&event->cond);
    } else {
        event->pulsed = ZU_FALSE;
        event->signal_flag = ZU_FALSE;
    }
    pthread_mutex_unlock(&event->mutex);
    zuDebug(20, "pulseEventPT", "done: flag = %d\n", ZU_TRUE);
    return ZU_TRUE;
}

}  // namespace

extern "C" {

void *zuCreateEvent(zuBool manual_reset, zuBool initial_signal) {
    zuEvent event = reinterpret_cast<zuEvent>(xzuMalloc(static_cast<int>(sizeof(zuEventRec))));
    if (event == nullptr) return nullptr;
    event->signal_flag = initial_signal;
    event->manual_reset = manual_reset;
    event->num_wait = 0;
    event->pulsed = ZU_FALSE;
    if (pthread_cond_init(&event->cond, nullptr) != 0) {
        _xzuFree(reinterpret_cast<char *>(event));
        return nullptr;
    }
    if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
        pthread_cond_destroy(&event->cond);
        _xzuFree(reinterpret_cast<char *>(event));
        return nullptr;
    }
    return event;
}

zuBool zuDestroyEvent(void *handle) {
    zuEvent event = eventOf(handle);
    if (event == nullptr) return ZU_FALSE;
    const bool cond_ok = pthread_cond_destroy(&event->cond) == 0;
    const bool mutex_ok = pthread_mutex_destroy(&event->mutex) == 0;
    _xzuFree(reinterpret_cast<char *>(event));
    return cond_ok && mutex_ok ? ZU_TRUE : ZU_FALSE;
}

int zuWaitEventTimeout(void *handle, long timeout_ms) { return waitEventTimeoutPT(eventOf(handle), timeout_ms); }

zuBool zuWaitEvent(void *handle) { return waitEventTimeoutPT(eventOf(handle), -1) == 0 ? ZU_TRUE : ZU_FALSE; }

zuBool zuSetEvent(void *handle) { return setOrResetEvent(eventOf(handle), ZU_TRUE); }

zuBool zuResetEvent(void *handle) { return setOrResetEvent(eventOf(handle), ZU_FALSE); }

zuBool zuPulseEvent(void *handle) { return pulseEventPT(eventOf(handle)); }

}  // extern "C"
