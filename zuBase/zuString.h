/* zuString.h: locale names, language and charset identification, UTF-8 scanning, UTF-8/UTF-16
 * conversion and encoding converters. Text is UTF-8 whatever the process locale. */
#ifndef ZU_STRING_H
#define ZU_STRING_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- UTF-8 scanning: never stops inside a multibyte character. Reentrant. ---- */

/* ZU_TRUE when the low byte of c can begin a UTF-8 character (it is not 10xxxxxx); then, when
 * continuation is non-NULL, stores how many continuation bytes follow (0 to 5). */
ZU_API zuBool zuIsUTF8First(int c, int *continuation);
/* ZU_TRUE when the low byte of c is a UTF-8 continuation byte (10xxxxxx); prev_c is not used. */
ZU_API zuBool zuIsMBTailCandidate(int prev_c, int c);
/* First (zuStrChr) or last (zuStrRChr) byte of str equal to c that is not a continuation byte;
 * NULL when there is none, when str is NULL or when c is 0. c is a byte value 0..255 (a negative
 * value from a signed char counts as that byte). */
ZU_API char *zuStrChr(const char *str, int c);
ZU_API char *zuStrRChr(const char *str, int c);

ZU_END_DECLS

#endif /* ZU_STRING_H */
