/* zuFile.h: sample-file I/O, byte order, text lines, rows, columns and CSV. */
#ifndef ZU_FILE_H
#define ZU_FILE_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

ZU_END_DECLS

#endif /* ZU_FILE_H */
