/* zuString.h: locale names, language and charset identification, UTF-8 scanning, UTF-8/UTF-16
 * conversion, encoding converters and time strings. Text is UTF-8 whatever the process locale. */
#ifndef ZU_STRING_H
#define ZU_STRING_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Language identification. Locale names ("ja_JP.UTF-8", "japanese", "POSIX", ...) are mapped
 * through one fixed alias table to canonical names of the form language_TERRITORY.charset or
 * "C"; names are compared byte for byte, with case, and the process locale plays no part.
 * Reentrant. ---- */

/* ZU_TRUE when both are NULL or the strings are equal, or when both names are in the table with
 * the same canonical name; ZU_FALSE otherwise (an empty name is in no row). */
ZU_API zuBool zuEqLanguage(const char *lang1, const char *lang2);
/* Writes the two-letter language of lang into id (id_size bytes, text cut to fit): "en" for "C",
 * else the canonical name up to its first '_'. ZU_FALSE, writing nothing, when lang or id is NULL,
 * lang is empty or unknown, or id_size < 1. */
ZU_API zuBool zuGetLanguageId(const char *lang, char *id, int id_size);
/* Writes the charset of lang (the text after the last '.' of its canonical name; "" for "C") into
 * charset (charset_size bytes, cut to fit). ZU_FALSE when lang or charset is NULL, lang is empty
 * or unknown, the canonical name has no charset, or charset_size < 1. */
ZU_API zuBool zuGetLanguageCharset(const char *lang, char *charset, int charset_size);
/* ZU_TRUE when the charset of lang begins with "utf" in any case (debug line at level 80). */
ZU_API zuBool zuIsUTFLang(const char *lang);
/* ZU_TRUE when lang is the same language and charset as "ja_JP.eucJP", "ja_JP.SJIS" or
 * "ja_JP.utf8"; the JIS7 names do not count. ZU_FALSE for NULL or "". */
ZU_API zuBool zuIsJapaneseLang(const char *lang);

/* ---- UTF-8 scanning: never stops inside a multibyte character. Reentrant. ---- */

/* ZU_TRUE when the low byte of c can begin a UTF-8 character (it is not 10xxxxxx); then, when
 * continuation is non-NULL, stores how many continuation bytes follow (0 to 5). */
ZU_API zuBool zuIsUTF8First(int c, int *continuation);
/* ZU_TRUE when the low byte of c is a UTF-8 continuation byte (10xxxxxx); prev_c is not used. */
ZU_API zuBool zuIsMBTailCandidate(int prev_c, int c);
/* First (zuStrChr) or last (zuStrRChr) byte of str equal to c that is not a continuation byte;
 * NULL when there is none, when str is NULL or when c is 0. Bytes count as 0..255, so a c
 * outside 1..255 (a negative one included) matches nothing. */
ZU_API char *zuStrChr(const char *str, int c);
ZU_API char *zuStrRChr(const char *str, int c);

/* ---- UTF-8 and 16-bit Unicode strings. Reentrant; nothing is reported. ----
 * A 16-bit string is an array of unsigned short units in machine byte order ending with a zero
 * unit. A high surrogate followed by a low one is one character (a 4-byte UTF-8 sequence); any
 * other unit, a lone surrogate included, is one character of its own (3 bytes at most). */

/* -1 when unicode is NULL. When buf is NULL or buf_size < 1: the bytes the UTF-8 form needs,
 * terminator included. Otherwise writes into buf (buf_size bytes) the longest prefix of whole
 * characters that fits with the terminating zero byte, and returns the bytes written, terminator
 * included. */
ZU_API int zuUnicode16ToUTF8(const unsigned short *unicode, unsigned char *buf, int buf_size);
/* -1 when utf8 is NULL. When buf is NULL or buf_size < 1: the bytes the 16-bit form needs,
 * terminator included. Otherwise writes into buf (buf_size bytes, that is buf_size / 2 units)
 * the longest prefix of whole characters that fits with the zero unit, and returns the bytes
 * written (twice the units, terminator included); 0, writing nothing, when buf_size is 1.
 * Bad UTF-8 is repaired, never refused: a continuation byte where a character should begin is
 * dropped (debug line at level 80), a character beyond U+FFFF becomes a surrogate pair when its
 * 4-byte form is sound and a blank (0x20) otherwise (5- and 6-byte forms too), and a character
 * cut short by the end of the text is dropped. Debug line at level 80 with the unit count. */
ZU_API int zuUTF8ToUnicode16(const unsigned char *utf8, unsigned short *buf, int buf_size);
/* Units before the zero unit; 0 for NULL. */
ZU_API int zuUnicode16Length(const unsigned short *unicode);
/* Copies src into dest (destlen units) cut to destlen-1 units and terminates it. Returns dest, or
 * NULL (touching nothing) when dest is NULL or destlen < 1; a NULL src gives an empty string. */
ZU_API unsigned short *zuUnicode16Copy(unsigned short *dest, int destlen, const unsigned short *src);
/* New copy (xzuMalloc; free with _xzuFree) of unicode with its zero unit; for NULL a new block
 * holding only the zero unit. */
ZU_API unsigned short *xzuUnicode16Clone(const unsigned short *unicode);

/* ---- Converters between named encodings. No converter is available: every caller must be ready
 * for zuOpenConverter giving NULL. ---- */

typedef struct zuConverterRec *zuConverter;

/* The empty string, for every code. */
ZU_API const char *zuGetSupportedEncoding(const char *code);
/* NULL for all arguments. */
ZU_API zuConverter zuOpenConverter(const char *icode, const char *ocode);
/* NULL for all arguments. */
ZU_API char *xzuConvert(zuConverter conv, const char *input);
/* Releases a converter; NULL is ignored. */
ZU_API void zuCloseConverter(zuConverter conv);

/* ---- Time strings: a time in seconds shown and read in one of eight notations, and the short
 * names of the notations ("msec", "fssec", "point", ...). Reentrant. ---- */

/* A base unit (1 msec, 2 sec, 4 point) with the floored (0x200) and separated (0x400) bits. */
typedef enum {
    ZU_TIME_FORMAT_UNKNOWN = 0,
    ZU_TIME_FORMAT_MSEC = 1,
    ZU_TIME_FORMAT_SEC = 2,
    ZU_TIME_FORMAT_POINT = 4,
    ZU_TIME_FORMAT_FLOORED_MSEC = 0x201,
    ZU_TIME_FORMAT_FLOORED_SEC = 0x202,
    ZU_TIME_FORMAT_SEPARATED_SEC = 0x402,
    ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC = 0x602,
    ZU_TIME_FORMAT_USER1 = 4096,
    ZU_TIME_FORMAT_USER2 = 8192,
    ZU_TIME_FORMAT_USER3 = 16384,
    ZU_TIME_FORMAT_USER4 = 32768
} zuTimeFormat;

/* Writes sec in time_format into buf (bufsize bytes, text cut to fit): "%.3f" of milliseconds,
 * "%f" of seconds, a whole point count (saturated at the range of long), rounded milliseconds or
 * seconds, "H:MM:SS.uuuuuu" or "H:MM:SS" (no carry from seconds into minutes). ZU_FALSE when buf
 * is NULL, bufsize < 1 or time_format is not one of the eight formats. */
ZU_API zuBool zuGetTimeNString(double sec, zuTimeFormat time_format, char *buf, int bufsize);
/* zuGetTimeNString with bufsize 192. */
ZU_API zuBool zuGetTimeString(double sec, zuTimeFormat time_format, char *buf);
/* Reads buf into *sec: text holding ':' is read as [[H:]M:]S whatever time_format says (the
 * result is then ZU_TIME_FORMAT_SEPARATED_SEC); otherwise a number in the unit of time_format.
 * The format used, or ZU_TIME_FORMAT_UNKNOWN when nothing could be read. */
ZU_API zuTimeFormat zuConvertTimeString(char *buf, zuTimeFormat time_format, double *sec);
/* Writes the short name of time_format ("f" if floored, "s" if separated, then "point", "msec"
 * or "sec") into format (formatsize bytes, cut to fit). ZU_FALSE for a NULL format or
 * formatsize < 1. */
ZU_API zuBool zuGetTimeFormatNString(zuTimeFormat time_format, char *format, int formatsize);
/* zuGetTimeFormatNString with formatsize 192. */
ZU_API zuBool zuGetTimeFormatString(zuTimeFormat time_format, char *format);
/* Reads a short name: a unit at the end ("msec", "sec", "m", "s"), of the text before it only
 * the first two characters count ('f' floored, 's' separated); or exactly "point". */
ZU_API zuBool zuConvertTimeFormatString(const char *format, zuTimeFormat *time_format);

ZU_END_DECLS

#endif /* ZU_STRING_H */
