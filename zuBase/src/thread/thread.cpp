// Threads over POSIX threads: a handle is a heap cell holding the thread id, 0 once joined.
// Also the fixed thread-level queries.
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "thread_internal.h"
#include "zuBase.h"
#include "zuThread.h"

namespace {

pthread_t *cellOf(void *handle) { return static_cast<pthread_t *>(handle); }

long handleNumber(const void *handle) { return static_cast<long>(reinterpret_cast<intptr_t>(handle)); }

// Thread ids are compared and printed through this view; pthread_t is an integer here.
long idNumber(pthread_t id) { return static_cast<long>(id); }

}  // namespace

namespace zu_detail {

// Gives a cell only when a thread really started: if pthread_create fails, the cell is freed and
// NULL goes back, so a handle never stands for a thread that does not exist. The attributes are
// needed only for the create call and are destroyed on both paths.
void *createThreadPT(zuThreadFunc func, void *data) {
    if (func == nullptr) return nullptr;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return nullptr;
    pthread_t *cell = static_cast<pthread_t *>(std::malloc(sizeof(pthread_t)));
    if (cell != nullptr) {
        std::memset(cell, 0, sizeof *cell);
        if (pthread_create(cell, &attr, func, data) != 0) {
            std::free(cell);
            cell = nullptr;
        }
    }
    pthread_attr_destroy(&attr);
    zuDebug(50, "createThreadPT", "thread created: thread = %ld\n", handleNumber(cell));
    return cell;
}

// An id that is still non-zero was never joined, so the thread is detached and the system reclaims
// it when it ends. After zuWaitThread the cell holds 0 and the detach is skipped, because using a
// joined id again is undefined. The handle is dead afterwards in both cases.
void destroyThreadPT(void *handle) {
    if (handle == nullptr) return;
    pthread_t id = *cellOf(handle);
    if (idNumber(id) != 0) {
        zuDebug(50, "destroyThreadPT", "call pthread_detach for thread %ld\n", idNumber(id));
        pthread_detach(id);
    }
    std::free(handle);
}

}  // namespace zu_detail

extern "C" {

// Stack size and priority are accepted but have no effect; the thread runs with the default
// attributes.
void *zuCreateThread(long stacksize, int priority, zuThreadFunc func, void *data) {
    (void)stacksize;
    (void)priority;
    return zu_detail::createThreadPT(func, data);
}

void zuDestroyThread(void *handle) { zu_detail::destroyThreadPT(handle); }

// The status travels as the thread's result pointer, and zuWaitThread turns it back into a long.
void zuExitThread(long status) { pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(status))); }

void zuYieldThread(void) {}

// Blocks until the thread ends. The result is -2 for a NULL handle, 1 when the join fails, and
// otherwise the thread's own status, which may be any long.
long zuWaitThread(void *handle) {
    if (handle == nullptr) return -2;
    zuDebug(80, "waitThreadPT", "thread = %ld\n", handleNumber(handle));
    pthread_t *cell = cellOf(handle);
    void *result = nullptr;
    // A handle joined before holds 0: joining that id again would be undefined, so it fails.
    const int err = idNumber(*cell) != 0 ? pthread_join(*cell, &result) : ESRCH;
    // Marks the handle as used up, also after a failed join; the cell itself stays allocated until
    // zuDestroyThread.
    std::memset(cell, 0, sizeof *cell);
    if (err != 0) {
        zuDebug(20, "waitThreadPT", "pthread_join for thread %ld returns nonzero: %d\n", handleNumber(handle), err);
        return 1;
    }
    const long status = static_cast<long>(reinterpret_cast<intptr_t>(result));
    zuDebug(100, "waitThreadPT", "done: status = %ld\n", status);
    return status;
}

// The id is read from the cell, so it is 0 once zuWaitThread has run, the same as for a NULL
// handle.
pthread_t zuGetThreadId(void *handle) {
    if (handle == nullptr) {
        pthread_t none;
        std::memset(&none, 0, sizeof none);
        return none;
    }
    return *cellOf(handle);
}

pthread_t zuGetCurrentThreadId(void) { return pthread_self(); }

zuBool zuEqThreadId(pthread_t id1, pthread_t id2) { return pthread_equal(id1, id2) ? ZU_TRUE : ZU_FALSE; }

zuBool zuIsThreadLevelVariable(void) { return ZU_FALSE; }

zuBool zuIsLowLevelThreadUsed(void) { return ZU_TRUE; }

// The level is fixed at ZU_THREAD_LEVEL_LOW, so each request is refused, even one for that level.
zuBool zuSetThreadLevel(zuThreadLevel level) {
    (void)level;
    return ZU_FALSE;
}

zuThreadLevel zuGetThreadLevel(void) { return ZU_THREAD_LEVEL_LOW; }

}  // extern "C"
