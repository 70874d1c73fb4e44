/* zuOption.h: option records and values, command-line parsing, help and manual output, setup files, exit callbacks. */
#ifndef ZU_OPTION_H
#define ZU_OPTION_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Exit callbacks and program exit ------------------------------------------------------ */

typedef void (*zuExitCallbackFunc)(void *data);
typedef void (*zuExitFunc)(int status);

typedef struct _zuExitCallbackList {
    int num_callback_buffer;        /* capacity of both arrays, in entries */
    int num_callback;               /* entries in use, emptied ones included */
    zuExitCallbackFunc *callbacks;  /* in order of registration; an emptied entry is NULL */
    void **call_data_list;          /* the data pointer of each entry */
} zuExitCallbackListRec, *zuExitCallbackList;

ZU_API extern zuExitCallbackList zu_exit_callback_list; /* NULL until the first registration */
ZU_API extern zuExitFunc zu_exit_func;                  /* NULL: the C library's exit */

/* Appends (callback, data); ZU_FALSE only for a NULL callback. */
ZU_API zuBool zuAddExitCallback(zuExitCallbackFunc callback, void *data);
/* Empties the first entry holding this very pair; ZU_FALSE when there is none. */
ZU_API zuBool zuRemoveExitCallback(zuExitCallbackFunc callback, void *data);
/* Runs the callbacks from the last to the first and discards the list; always ZU_TRUE. */
ZU_API zuBool zuEmitExitCallback(void);
/* Installs func in place of exit (NULL restores exit); always ZU_TRUE. */
ZU_API zuBool zuSetExitFunc(zuExitFunc func);
/* Saves the global setup file when status is 0, runs the exit callbacks, then calls the exit
 * function (and returns when it returns) or exit(status). */
ZU_API void zuExit(int status);

ZU_END_DECLS

#endif /* ZU_OPTION_H */
