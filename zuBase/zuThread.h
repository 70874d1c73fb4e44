/* zuThread.h: threads, mutexes and events over POSIX threads, and the command thread that runs a
 * shell command on a thread of its own. Handles are untyped pointers; only thread ids are POSIX
 * types. */
#ifndef ZU_THREAD_H
#define ZU_THREAD_H

#include <pthread.h>

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Threads ------------------------------------------------------------------------------ */

/* The body of a thread: takes the data given at creation, returns the thread's result. */
typedef void *(*zuThreadFunc)(void *data);

/* Thread levels of the layer: fixed at ZU_THREAD_LEVEL_LOW. */
typedef enum {
    ZU_THREAD_LEVEL_LOW = 0,
    ZU_THREAD_LEVEL_BELOW_MIDDLE = 25,
    ZU_THREAD_LEVEL_MIDDLE = 50,
    ZU_THREAD_LEVEL_ABOVE_MIDDLE = 75,
    ZU_THREAD_LEVEL_HIGH = 100
} zuThreadLevel;

/* Runs func(data) on a new joinable thread with default attributes; stacksize and priority are
 * ignored. The handle (a heap cell holding the thread id) or NULL when the thread cannot start. */
ZU_API void *zuCreateThread(long stacksize, int priority, zuThreadFunc func, void *data);
/* Detaches the thread unless it has been joined, then frees the handle; the thread runs on.
 * NULL does nothing. */
ZU_API void zuDestroyThread(void *handle);
/* Ends the calling thread with status as its result. */
ZU_API void zuExitThread(long status);
/* Does nothing. */
ZU_API void zuYieldThread(void);
/* Joins the thread and gives its result as a long; 1 when the join fails, -2 for NULL. The id in
 * the handle becomes 0 either way; the handle stays allocated until zuDestroyThread. */
ZU_API long zuWaitThread(void *handle);
/* The id held by a non-NULL handle (0 once joined, or for NULL). */
ZU_API pthread_t zuGetThreadId(void *handle);
ZU_API pthread_t zuGetCurrentThreadId(void);
ZU_API zuBool zuEqThreadId(pthread_t id1, pthread_t id2);

/* Fixed configuration: levels cannot be changed (ZU_FALSE), the low-level threads are used
 * (ZU_TRUE), setting a level does nothing (ZU_FALSE), the level is ZU_THREAD_LEVEL_LOW. */
ZU_API zuBool zuIsThreadLevelVariable(void);
ZU_API zuBool zuIsLowLevelThreadUsed(void);
ZU_API zuBool zuSetThreadLevel(zuThreadLevel level);
ZU_API zuThreadLevel zuGetThreadLevel(void);

/* ---- Mutexes: plain POSIX mutexes with default attributes (not recursive) ------------------ */

/* A new unlocked mutex (name is ignored), or NULL. */
ZU_API void *zuCreateMutex(const char *name);
/* Destroys and frees the mutex; NULL does nothing. */
ZU_API void zuDestroyMutex(void *handle);
/* ZU_FALSE for NULL or when the call fails. */
ZU_API zuBool zuLockMutex(void *handle);
ZU_API zuBool zuUnlockMutex(void *handle);
/* Waits until the mutex is free: locks it and unlocks it at once. */
ZU_API zuBool zuWaitMutex(void *handle);
/* The POSIX back end of the mutex operations above. */
ZU_API void *createMutexPT(const char *name);
ZU_API void destroyMutexPT(void *handle);
ZU_API zuBool lockMutexPT(void *handle);
ZU_API zuBool unlockMutexPT(void *handle);

/* ---- Events --------------------------------------------------------------------------------
 * A manual-reset event stays signalled until reset, and setting it wakes every waiter; an
 * auto-reset event releases one waiter per set and that waiter clears it. A pulse releases one
 * current waiter and leaves the event cleared; without waiters it only clears the event. */

typedef struct zuEventRec *zuEvent;

/* A new event (cleared, or signalled when initial_signal is ZU_TRUE), or NULL. */
ZU_API void *zuCreateEvent(zuBool manual_reset, zuBool initial_signal);
/* Frees the event; no thread may be waiting on it. ZU_FALSE for NULL or when the POSIX objects
 * could not be destroyed. */
ZU_API zuBool zuDestroyEvent(void *handle);
/* 0 when the event was signalled, 1 on time-out, -1 for NULL or when the event cannot be locked.
 * timeout_ms -1 waits without limit; any other negative value counts as 0. A time-out that meets
 * a set at the deadline still returns 0 and consumes the set. */
ZU_API int zuWaitEventTimeout(void *handle, long timeout_ms);
/* zuWaitEventTimeout(handle, -1) == 0. */
ZU_API zuBool zuWaitEvent(void *handle);
/* ZU_FALSE for NULL or when the event cannot be locked. */
ZU_API zuBool zuSetEvent(void *handle);
ZU_API zuBool zuResetEvent(void *handle);
ZU_API zuBool zuPulseEvent(void *handle);

/* ---- Command thread ------------------------------------------------------------------------ */

typedef enum {
    ZU_COMMAND_THREAD_STARTED = 0,
    ZU_COMMAND_THREAD_FINISHED = 1,
    ZU_COMMAND_THREAD_COMMAND_FINISHED = 2,
    ZU_COMMAND_THREAD_COMMAND_FAILED = 3,
    ZU_COMMAND_THREAD_COMMAND_WAIT_FAILED = 4
} zuCommandThreadStatus;

/* Called on the command thread with the status, a value and the caller's data. */
typedef void (*zuCommandThreadCallback)(zuCommandThreadStatus status, long value, void *data);

/* Runs command through the shell (system) on a thread of its own and returns at once. With a
 * callback: (STARTED, 0), then (COMMAND_FINISHED, wait status) or (COMMAND_FAILED, -1 or the
 * status) when the shell could not run it, then (FINISHED, 0). The thread's handle is released
 * by an exit callback at zuExit. ZU_FALSE for a NULL or empty command or a thread that cannot
 * start. Calls from several threads at once must be serialised by the caller. */
ZU_API zuBool zuCreateCommandThread(const char *command, zuCommandThreadCallback func, void *data);

ZU_END_DECLS

#endif /* ZU_THREAD_H */
