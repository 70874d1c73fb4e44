// The command thread: runs a shell command on a thread of its own and reports through an
// optional callback on that thread. Its handle is released by an exit callback at zuExit.
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "thread_internal.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"
#include "zuThread.h"

namespace {

// Owned by the thread, which frees it at its end.
struct zuCommandThreadData {
    // A private copy made with xzuStrClone, so the caller's string may go away while the thread
    // still runs.
    char *command;
    zuCommandThreadCallback func;
    // Passed back to func as it is and never freed here, so the caller keeps it valid until the
    // last callback.
    void *data;
};

void freeRecord(zuCommandThreadData *record) {
    _xzuFree(record->command);
    _xzuFree(reinterpret_cast<char *>(record));
}

void *commandThread(void *arg) {
    zuCommandThreadData *record = static_cast<zuCommandThreadData *>(arg);
    if (record->func != nullptr) record->func(ZU_COMMAND_THREAD_STARTED, 0, record->data);
    // std::system need not clear errno, so a value left from earlier work would make an ordinary
    // non-zero exit status count as a failed command below.
    errno = 0;
    const int status = std::system(record->command);
    const int err = errno;
    if (record->func != nullptr) {
        // A non-zero status alone still counts as finished and is passed on to func; a failure
        // needs errno set as well.
        const zuCommandThreadStatus s =
            status != 0 && err != 0 ? ZU_COMMAND_THREAD_COMMAND_FAILED : ZU_COMMAND_THREAD_COMMAND_FINISHED;
        record->func(s, static_cast<long>(status), record->data);
        if (record->func != nullptr) record->func(ZU_COMMAND_THREAD_FINISHED, 0, record->data);
    }
    freeRecord(record);
    return nullptr;
}

void commandThreadExitCallback(void *hthread) {
    if (hthread == nullptr) return;
    zuDebug(1, "commandThreadExitCallback", "command thread %ld is destroyed\n",
            static_cast<long>(reinterpret_cast<intptr_t>(hthread)));
    zu_detail::destroyThreadPT(hthread);
}

}  // namespace

extern "C" {

zuBool zuCreateCommandThread(const char *command, zuCommandThreadCallback func, void *data) {
    if (command == nullptr || command[0] == '\0') return ZU_FALSE;
    zuDebug(10, "zuCreateCommandThread", "command = %s\n", command);
    zuCommandThreadData *record =
        reinterpret_cast<zuCommandThreadData *>(xzuMalloc(static_cast<int>(sizeof(zuCommandThreadData))));
    if (record == nullptr) return ZU_FALSE;
    record->command = xzuStrClone(command);
    if (record->command == nullptr) {
        _xzuFree(reinterpret_cast<char *>(record));
        return ZU_FALSE;
    }
    record->func = func;
    record->data = data;
    // On success the thread owns record and may have freed it before this call returns, so only
    // the failure path, where no thread runs, frees it here.
    void *handle = zu_detail::createThreadPT(commandThread, record);
    if (handle == nullptr) {
        freeRecord(record);
        return ZU_FALSE;
    }
    // The caller never gets the handle, so nothing joins the thread; the exit callback detaches it
    // and frees the cell without waiting for the command.
    zuAddExitCallback(commandThreadExitCallback, handle);
    zuDebug(10, "zuCreateCommandThread", "done\n");
    return ZU_TRUE;
}

}  // extern "C"
