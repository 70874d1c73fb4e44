/* zuFile.h: sample-file I/O, byte order, text lines, rows, columns and CSV. */
#ifndef ZU_FILE_H
#define ZU_FILE_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Byte order of C64 position containers ---- */

/* Reverses the 8 bytes of each of length C64 containers (8 chars each) in place; a length of 0
 * or less does nothing. */
ZU_API void zuSwapLongC64(char *data_c64, long length);

ZU_END_DECLS

#endif /* ZU_FILE_H */
