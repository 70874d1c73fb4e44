// Mutexes: a handle is a heap POSIX mutex with default attributes (not recursive).
#include <pthread.h>

#include <cstdlib>

#include "zuThread.h"

extern "C" {

void *createMutexPT(const char *name) {
    (void)name;
    pthread_mutex_t *mutex = static_cast<pthread_mutex_t *>(std::malloc(sizeof(pthread_mutex_t)));
    if (mutex == nullptr) return nullptr;
    if (pthread_mutex_init(mutex, nullptr) != 0) {
        std::free(mutex);
        return nullptr;
    }
    return mutex;
}

// The back end tolerates NULL as well: a NULL handle is a failure, never a crash.
void destroyMutexPT(void *handle) {
    if (handle == nullptr) return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(handle));
    std::free(handle);
}

zuBool lockMutexPT(void *handle) {
    if (handle == nullptr) return ZU_FALSE;
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(handle)) == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool unlockMutexPT(void *handle) {
    if (handle == nullptr) return ZU_FALSE;
    return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(handle)) == 0 ? ZU_TRUE : ZU_FALSE;
}

void *zuCreateMutex(const char *name) { return createMutexPT(name); }

void zuDestroyMutex(void *handle) {
    if (handle != nullptr) destroyMutexPT(handle);
}

zuBool zuLockMutex(void *handle) { return handle != nullptr ? lockMutexPT(handle) : ZU_FALSE; }

zuBool zuUnlockMutex(void *handle) { return handle != nullptr ? unlockMutexPT(handle) : ZU_FALSE; }

zuBool zuWaitMutex(void *handle) {
    if (handle == nullptr || lockMutexPT(handle) != ZU_TRUE) return ZU_FALSE;
    unlockMutexPT(handle);
    return ZU_TRUE;
}

}  // extern "C"
