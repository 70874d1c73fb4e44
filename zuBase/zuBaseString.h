/* zuBaseString.h: bounded copying and appending, case-insensitive comparison, blanks, escaping
 * and Pascal strings. Every size counts bytes including the terminating NUL; text that does not
 * fit is cut, never overflowed. */
#ifndef ZU_BASE_STRING_H
#define ZU_BASE_STRING_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* Copies src into dest cut to destsize-1 bytes and terminates it. Returns dest, or NULL (touching
 * nothing) when dest is NULL or destsize < 1; a NULL src gives "". */
ZU_API char *zuStrCopy(char *dest, int destsize, const char *src);
/* Appends src to dest within destsize bytes. Returns dest (NULL when dest is NULL). */
ZU_API char *zuStrCat(char *dest, int destsize, const char *src);

ZU_END_DECLS

#endif /* ZU_BASE_STRING_H */
