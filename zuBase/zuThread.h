/* zuThread.h: threads, mutexes and events. */
#ifndef ZU_THREAD_H
#define ZU_THREAD_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

ZU_END_DECLS

#endif /* ZU_THREAD_H */
