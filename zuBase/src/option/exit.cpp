// Exit callbacks and zuExit, the one way the libraries end a program. Entries are never moved:
// a removed entry stays a NULL hole and new registrations always go to the end.
#include <cstdlib>

#include "zuBase.h"
#include "zuInternal.h"
#include "zuMemory.h"
#include "zuOption.h"

extern "C" {
zuExitCallbackList zu_exit_callback_list = nullptr;
zuExitFunc zu_exit_func = nullptr;
}

namespace {
constexpr int kGrowBy = 16;

// Callbacks are kept as zuExitCallbackFunc, but the libraries register functions of their own
// pointer type (cast to it, as callers of this interface do). Calling one through the untyped
// pointer type would be undefined, so each of those is recognised and called through its own.
void callExitCallback(zuExitCallbackFunc callback, void *data) {
    if (callback == reinterpret_cast<zuExitCallbackFunc>(&_zuFreeOptionsOnExit))
        _zuFreeOptionsOnExit(static_cast<zuOptions>(data));
    else
        callback(data);
}
}  // namespace

extern "C" {

zuBool zuAddExitCallback(zuExitCallbackFunc callback, void *data) {
    if (callback == nullptr) return ZU_FALSE;
    if (zu_exit_callback_list == nullptr) {
        zu_exit_callback_list = reinterpret_cast<zuExitCallbackList>(xzuMalloc(sizeof(zuExitCallbackListRec)));
        if (zu_exit_callback_list == nullptr) return ZU_FALSE;
        zu_exit_callback_list->num_callback_buffer = 0;
        zu_exit_callback_list->num_callback = 0;
        zu_exit_callback_list->callbacks = nullptr;
        zu_exit_callback_list->call_data_list = nullptr;
    }
    zuExitCallbackList list = zu_exit_callback_list;
    const int index = list->num_callback;
    zuDebug(20, "zuAddExitCallback", "index = %d, num_callback = %d\n", index, index);
    if (list->num_callback + 1 >= list->num_callback_buffer) {
        const int capacity = list->num_callback_buffer + kGrowBy;
        char *callbacks = xzuRemalloc(reinterpret_cast<char *>(list->callbacks),
                                      capacity * static_cast<int>(sizeof(zuExitCallbackFunc)));
        if (callbacks == nullptr) return ZU_FALSE;
        list->callbacks = reinterpret_cast<zuExitCallbackFunc *>(callbacks);
        char *data_list = xzuRemalloc(reinterpret_cast<char *>(list->call_data_list),
                                      capacity * static_cast<int>(sizeof(void *)));
        if (data_list == nullptr) return ZU_FALSE;
        list->call_data_list = reinterpret_cast<void **>(data_list);
        list->num_callback_buffer = capacity;
    }
    list->callbacks[index] = callback;
    list->call_data_list[index] = data;
    list->num_callback++;
    zuDebug(20, "zuAddExitCallback", "done: index = %d, num_callback = %d\n", index, list->num_callback);
    return ZU_TRUE;
}

zuBool zuRemoveExitCallback(zuExitCallbackFunc callback, void *data) {
    zuExitCallbackList list = zu_exit_callback_list;
    if (callback == nullptr || list == nullptr) return ZU_FALSE;
    for (int i = 0; i < list->num_callback; ++i) {
        if (list->callbacks[i] == callback && list->call_data_list[i] == data) {
            list->callbacks[i] = nullptr;
            list->call_data_list[i] = nullptr;
            return ZU_TRUE;
        }
    }
    return ZU_FALSE;
}

zuBool zuEmitExitCallback(void) {
    if (zu_exit_callback_list == nullptr) return ZU_TRUE;
    // Entries added while running lie beyond the start and are not called; the list is read
    // afresh after each call, so an entry emptied by an earlier callback is skipped.
    for (int i = zu_exit_callback_list->num_callback - 1; i >= 0; --i) {
        zuExitCallbackList list = zu_exit_callback_list;
        if (list == nullptr || i >= list->num_callback) break;
        zuExitCallbackFunc callback = list->callbacks[i];
        if (callback != nullptr) callExitCallback(callback, list->call_data_list[i]);
    }
    zuExitCallbackList list = zu_exit_callback_list;
    if (list != nullptr) {
        if (list->num_callback_buffer > 0) {
            _xzuFree(reinterpret_cast<char *>(list->callbacks));
            _xzuFree(reinterpret_cast<char *>(list->call_data_list));
        }
        _xzuFree(reinterpret_cast<char *>(list));
        zu_exit_callback_list = nullptr;
    }
    return ZU_TRUE;
}

zuBool zuSetExitFunc(zuExitFunc func) {
    zu_exit_func = func;
    return ZU_TRUE;
}

void zuExit(int status) {
    if (status == 0) zu_detail::saveGlobalSetupAtExit();
    zu_detail::releaseGlobalSetupName();
    zuEmitExitCallback();
    if (zu_exit_func != nullptr) {
        zu_exit_func(status);
        return;
    }
    std::exit(status);
}

}  // extern "C"
