/* zuBaseString.h: bounded copying and appending, case-insensitive comparison, blanks, escaping
 * and Pascal strings. Every size counts bytes including the terminating NUL; text that does not
 * fit is cut, never overflowed. All functions are reentrant: they touch only their arguments. */
#ifndef ZU_BASE_STRING_H
#define ZU_BASE_STRING_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* Copies src into dest cut to destsize-1 bytes and terminates it. Returns dest, or NULL (touching
 * nothing) when dest is NULL or destsize < 1; a NULL src gives "". */
ZU_API char *zuStrCopy(char *dest, int destsize, const char *src);
/* Appends src to the string in dest within destsize bytes, cutting src to the room left, and
 * keeps dest terminated within destsize. Returns dest (NULL when dest is NULL); a NULL or empty
 * src, or destsize < 1, leaves dest unchanged. */
ZU_API char *zuStrCat(char *dest, int destsize, const char *src);
/* New string (xzuMalloc; free with _xzuFree) holding orig followed by src. A NULL or empty orig
 * gives xzuStrClone(src), which is NULL for a NULL src; a NULL src counts as "". */
ZU_API char *xzuStrCat(const char *orig, const char *src);

/* ASCII case-insensitive comparison: only 'A'..'Z' are folded, bytes count as 0..255. Returns the
 * difference of the first differing folded bytes, or of the bytes (unfolded) where either string
 * ends. A NULL string sorts before any other; two NULLs are equal. */
ZU_API int zuStrCaseCmp(const char *s1, const char *s2);
/* As zuStrCaseCmp over at most n byte pairs; 0 when n <= 0. */
ZU_API int zuStrNCaseCmp(const char *s1, const char *s2, int n);
/* 1 when string is non-empty and made only of blanks and tabs, else 0 (also for NULL). */
ZU_API int zuStrWhite(const char *string);
/* Pointer to the first byte of string that is neither blank nor tab (its NUL when it is all
 * blank). NULL for NULL. */
ZU_API char *zuSkipWhite(const char *string);

/* Writes string into escaped (bufsize bytes) with a backslash before every byte found in charlist,
 * except UTF-8 continuation bytes. Stops, terminated, when the buffer is full; a byte that needs a
 * backslash but has no room for both is left out with everything after it. Returns the number of
 * backslashes inserted, 0 when bufsize is 1 (escaped becomes ""), -1 when escaped is NULL,
 * string or charlist is NULL or empty, or bufsize < 1. */
ZU_API int zuConvertToEscapedString(char *escaped, int bufsize, const char *string, const char *charlist);
/* Undoes zuConvertToEscapedString into string (bufsize bytes): with a non-empty charlist a
 * backslash is removed only before a byte of charlist (never before a UTF-8 continuation byte,
 * which is never escaped); with a NULL or empty charlist before any byte. A final backslash stays. Returns the number of backslashes removed, 0 when bufsize is 1,
 * -1 when string or escaped is NULL, escaped is empty or bufsize < 1. */
ZU_API int zuConvertFromEscapedString(char *string, int bufsize, const char *escaped, const char *charlist);

/* Pascal strings: a length byte (0..255) followed by that many bytes, no NUL. Each function does
 * nothing when a pointer is NULL; source and destination may overlap. */
/* Copies the in_p[0] bytes of in_p to out_c and terminates them (out_c needs in_p[0] + 1 bytes). */
ZU_API void zuStrPToC(const unsigned char *in_p, char *out_c);
/* Stores in_c cut to 255 bytes as a Pascal string in out_p (at most 256 bytes). */
ZU_API void zuStrCToP(const char *in_c, unsigned char *out_p);
/* Copies the Pascal string source (length byte and text) to dest. */
ZU_API void zuCopyPStr(const unsigned char *source, unsigned char *dest);
/* Appends the text of source to target, cut so that target holds at most 255 bytes of text. */
ZU_API void zuCatPStr(unsigned char *target, const unsigned char *source);

ZU_END_DECLS

#endif /* ZU_BASE_STRING_H */
