/* zuFile.h: sample-file I/O, byte order, text lines, rows, columns and CSV. */
#ifndef ZU_FILE_H
#define ZU_FILE_H

#include <stdio.h>

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Byte order of C64 position containers ---- */

/* Reverses the 8 bytes of each of length C64 containers (8 chars each) in place; a length of 0
 * or less does nothing. */
ZU_API void zuSwapLongC64(char *data_c64, long length);

/* ---- Text lines, setup-line scanning, rows, columns and CSV ------------------------------- */
/* Text files share one convention: '#' comments, blank lines that do not count, double and single
 * quotes, backslash escapes and backslash-newline continuation; LF, CR LF and a lone CR all end a
 * physical line. Every size counts bytes including the NUL and must be 1 or more (2 or more for
 * columns); text that does not fit is cut, never overflowed. The functions without an N use 192.
 * Streams are the caller's and are never closed. All state lives in the call: calls on different
 * streams and buffers are independent; one stream serves one reader at a time. */

/* Reads one logical line: comments dropped, continuations joined, quotes and escapes kept as
 * written (backslashes included), empty and blank-only lines skipped. An LF inside quotes stays in
 * the line. A line longer than size-1 keeps size-1 characters, loses the next one, and the rest of
 * its physical line is read by the next call. Returns the length in buf, or -1 at end of file
 * with nothing read (or for a NULL buf or fp). */
ZU_API int zuFGetNLine(char *buf, int size, FILE *fp);
ZU_API int zuFGetLine(char *buf, FILE *fp);
/* The same on the standard-input slot (zugetstdin); -1 while that slot is NULL. */
ZU_API int zuGetNLine(char *buf, int size);
ZU_API int zuGetLine(char *buf);

/* Reads one raw physical line (continuations joined, nothing else interpreted). Returns buf (an
 * empty line gives ""), or NULL at end of file with nothing read or for a NULL fp. */
ZU_API char *zuFGetNString(char *buf, int size, FILE *fp);
ZU_API char *zuGetNString(char *buf, int size);
/* The same on a string: stores the first line of string in buf and returns where the rest begins
 * (the terminating NUL after the last line), or NULL for a NULL or empty string or when nothing
 * was left to store. */
ZU_API char *zuSGetNString(char *buf, int size, const char *string);

/* Writes input escaped so that zuFGetNLine and zuSScanNSetup give it back: LF as backslash-n,
 * '"', '#', '\'' and '\\' preceded by a backslash. No quotes, no line end. Returns the characters
 * written, or -1 for a NULL input or fp or a write error. */
ZU_API int zuFPutLine(const char *input, FILE *fp);
/* The same into line (size bytes): an escape pair is written only when it fits whole, and writing
 * stops at the first piece that does not fit. Returns the length, -1 for a NULL input or line. */
ZU_API int zuSPutLine(const char *input, char *line, int size);
/* As zuFPutLine (LF unescaped), and the text is enclosed in double quotes when it is empty or holds
 * a blank or tab, unless it already begins and ends with the same quote character. Returns the
 * characters written, -1 for a NULL input or fp or a write error. */
ZU_API int zuFPutString(const char *input, FILE *fp);
/* The same into line (size bytes); a closing quote that does not fit replaces the last character.
 * Returns the length, -1 for a NULL input or line. */
ZU_API int zuSPutString(const char *input, char *line, int size);

/* Splits one setup line into its first token (name) and the rest (value): escapes resolved
 * (backslash-n is LF in the value), comments dropped, tabs and runs of blanks in the value made one
 * space, leading and trailing blanks removed. Both buffers are set to "" first; text longer than
 * namelen-1 or valuelen-1 is cut. Returns -1 when the line holds no name, 1 for a name alone, 2 for
 * a name and a value. */
ZU_API int zuSScanNSetup(const char *line, char *name, int namelen, char *value, int valuelen);
/* The same with namelen 128 and valuelen 8192. */
ZU_API int zuSScanSetup(const char *line, char *name, char *value);

/* Reads the logical line that follows in fp (or the first one of line) and stores its field col
 * (from 0) in buf, escapes resolved and the quote characters dropped. Separators: the characters
 * of delim, or blank and tab when delim is NULL; runs of them count as one. *offset (when offset
 * is non-NULL) receives the index in line just past field col and one character more. Returns the
 * number of fields of the line when field col exists, else -1 (buf ""); -1 when line and fp are
 * both NULL. A stream is advanced by one logical line per call. */
ZU_API int _zuGetNColumn(char *buf, int size, int col, int *offset, const char *delim, const char *line, FILE *fp);
/* Blank-and-tab and comma-separated forms from a stream or a string; see _zuGetNColumn. */
ZU_API int zuFGetNColumn(char *buf, int size, int col, FILE *fp);
ZU_API int zuFGetColumn(char *buf, int col, FILE *fp);
ZU_API int zuFGetCSVNColumn(char *buf, int size, int col, FILE *fp);
ZU_API int zuSGetNColumn(char *buf, int size, int col, const char *line);
ZU_API int zuSGetColumn(char *buf, int col, const char *line);
ZU_API int zuSGetCSVNColumn(char *buf, int size, int col, const char *line);
/* Stores field 0 of line in buf and returns where the text after it begins, so that passing each
 * result back walks the fields; NULL when line is NULL or holds no further field. */
ZU_API char *zuSGetNextNColumn(char *buf, int size, const char *line);
ZU_API char *zuSGetNextCSVNColumn(char *buf, int size, const char *line);
/* Number of logical lines that hold a field in the named file ("-" is standard input); -1 when it
 * can't be opened. */
ZU_API int zuGetNumRow(const char *filename);
ZU_API int zuGetCSVNumRow(const char *filename);
/* Number of fields of the first such line; -1 when there is none or the file can't be opened. */
ZU_API int zuGetNumColumn(const char *filename);
ZU_API int zuGetCSVNumColumn(const char *filename);

ZU_END_DECLS

#endif /* ZU_FILE_H */
