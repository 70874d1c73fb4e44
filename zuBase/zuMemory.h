/* zuMemory.h: allocation that never asks for zero bytes and ends the program on failure
 * (unless switched off), matrices of seven element types, string clone.
 * Blocks are released with _xzuFree, matrices with their own free function. */
#ifndef ZU_MEMORY_H
#define ZU_MEMORY_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* Initially 1: a failed allocation calls zuError(-1, "Can't malloc %d bytes\n", size) (or
 * "Can't realloc ..." for a resize), which ends the program. At 0 a failed allocation returns
 * NULL instead, printing nothing. Process-wide and unlocked. */
ZU_API extern int zu_memory_error_exit;

ZU_API void zuSetMemoryErrorExit(int flag);

/* Allocates max(nbytes, 1) bytes, not cleared. NULL only on failure with the exit flag at 0. */
ZU_API char *xzuMalloc(int nbytes);
/* Resizes p (NULL: as xzuMalloc) to max(nbytes, 1) bytes, keeping the contents. On failure with
 * the exit flag at 0 returns NULL and leaves p intact. */
ZU_API char *xzuRemalloc(char *p, int nbytes);
/* Releases a block of this family; NULL does nothing. */
ZU_API void _xzuFree(char *p);
/* New copy of string in strlen + 1 bytes, released with _xzuFree. NULL for a NULL string (nothing
 * allocated) and on failure with the exit flag at 0. */
ZU_API char *xzuStrClone(const char *string);

/* Matrices: one row-pointer array plus one contiguous row-major data block, so mat[0] is the
 * data and mat[i] == mat[0] + i * col. Rows or columns below 2 become 1. On failure with the
 * exit flag at 0 the result is NULL and nothing stays allocated. The free functions take the
 * row-pointer array, whose row 0 must still point where the allocator put it (NULL does
 * nothing); `row` is accepted and not used. */
ZU_API int **xzuIMatAlloc(int row, int col);
ZU_API void xzuIMatFree(int **mat, int row);
ZU_API short **xzuSMatAlloc(int row, int col);
ZU_API void xzuSMatFree(short **mat, int row);
ZU_API long **xzuLMatAlloc(int row, int col);
ZU_API void xzuLMatFree(long **mat, int row);
ZU_API float **xzuFMatAlloc(int row, int col);
ZU_API void xzuFMatFree(float **mat, int row);
ZU_API double **xzuDMatAlloc(int row, int col);
ZU_API void xzuDMatFree(double **mat, int row);
ZU_API char **xzuCMatAlloc(int row, int col);
ZU_API void xzuCMatFree(char **mat, int row);
ZU_API unsigned char **xzuUCMatAlloc(int row, int col);
ZU_API void xzuUCMatFree(unsigned char **mat, int row);

ZU_END_DECLS

#endif /* ZU_MEMORY_H */
