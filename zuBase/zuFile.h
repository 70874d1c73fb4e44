/* zuFile.h: sample-file I/O, byte order, text lines, rows, columns and CSV. */
#ifndef ZU_FILE_H
#define ZU_FILE_H

#include <stdio.h>

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Sample files: sizes, skipping, shifting and byte order ------------------------------- */
/* Streams are the caller's (opened with zuOpenFile, closed with zuCloseFile) and are never closed
 * here. In every function length counts elements, not bytes. A swap argument that is non-zero
 * means the file's byte order is the opposite of the machine's: the bytes of each element are
 * reversed between file and memory; functions without one use the machine's order. File widths:
 * short 2, long and unsigned long 4 (whatever the width of long in memory), 24-bit 3, float 4,
 * double, long long and unsigned long long 8. No function keeps state: all are thread-safe on
 * distinct streams and buffers. */

/* Size of the named file in bytes less headsize, never below 0 and at most the largest long;
 * 0 when the size can't be had. A base name "-" or "stdin" means standard input (fstat of 0). */
ZU_API long zuGetFileSize(const char *filename, long headsize);
/* Number of logical lines (comments and empty lines skipped) whose first token begins with a
 * number ("12abc" counts); 0 when the file can't be opened. */
ZU_API long zuGetTextFileSize(const char *filename);
/* Positions fp headsize bytes from its start; a negative headsize does nothing. */
ZU_API void zuFSkipHeader(long headsize, FILE *fp);
/* Moves fp by len bytes from where it is. Returns len, or (with the sign of len) the bytes it
 * could move when the stream can't go that far; the stream stays there. */
ZU_API long zuFSkipByte(long len, FILE *fp);
/* Moves the elements of data by shift positions toward the end (shift > 0) or the start
 * (shift < 0); vacated positions become 0, and a shift of length or more clears the buffer. */
ZU_API void zuShiftShort(short *data, long length, long shift);
ZU_API void zuShiftLong(long *data, long length, long shift);
ZU_API void zuShiftFloat(float *data, long length, long shift);
ZU_API void zuShiftDouble(double *data, long length, long shift);
/* Reverses the samp_byte bytes of each of length elements in place; samp_byte 0 or 1 changes
 * nothing, and a samp_byte below 0 or above 16 does nothing (with a level-10 debug line). */
ZU_API void zuSwapByte(void *data, long length, int samp_byte);
/* Byte reversal of each element in place; a length of 0 or less does nothing. The long forms
 * reverse the 4 bytes of the 32-bit word each element holds (sign- or zero-extended where long is
 * wider). */
ZU_API void zuSwapShort(short *data, long length);
ZU_API void zuSwapLong(long *data, long length);
ZU_API void zuSwapLong32(long *data, long length);
ZU_API void zuSwapULong32(unsigned long *data, long length);
ZU_API void zuSwapFloat(float *data, long length);
ZU_API void zuSwapDouble(double *data, long length);
ZU_API void zuSwapLong64(long long *data, long length);
ZU_API void zuSwapULong64(unsigned long long *data, long length);
/* Reverses the 8 bytes of each of length C64 containers (8 chars each) in place; a length of 0
 * or less does nothing. */
ZU_API void zuSwapLongC64(char *data_c64, long length);

/* ---- Typed readers and writers -------------------------------------------------------------- */
/* All return a count of elements; a NULL data or fp, or a length of 0 or less, gives 0 and
 * touches nothing. Readers: a short read is no error; the count tells how many elements are real
 * and the rest of the buffer is set to 0, except that when not one whole element could be read a
 * block reader (Short, Long, Long32Direct, ULong32Direct, Long64, ULong64, Float, Double, INT16,
 * WORD) leaves the buffer as it was and returns 0, while the element readers (Long32, ULong32,
 * Long24, ULong24, LONG, ULONG) set all of it to 0. INT8 and BYTE never fill. 24-bit elements are
 * least significant byte first (most significant first when swapped); Long24 sign-extends, ULong24
 * zero-extends, the 24-bit writers keep the low 24 bits. Writers never change the caller's array
 * and stop at the first write that stdio does not take; the count is what it took. The Long32 and
 * ULong32 readers write level-100 debug lines ("fread failed", "length = .., ndata = .."), and so
 * do the Double readers under "zuFReadDoubleWeighted". Upper-case names are fixed-width integers
 * in the machine's order. */
ZU_API long zuFReadShort(short *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong(long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong32Direct(long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadULong32Direct(unsigned long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong32(long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadULong32(unsigned long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong24(long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadULong24(unsigned long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong64(long long *data, long length, int swap, FILE *fp);
ZU_API long zuFReadULong64(unsigned long long *data, long length, int swap, FILE *fp);
/* The values read times weight (in single precision for float). */
ZU_API long zuFReadFloatWeighted(float *data, long length, float weight, int swap, FILE *fp);
ZU_API long zuFReadFloat(float *data, long length, int swap, FILE *fp);
ZU_API long zuFReadDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFReadDouble(double *data, long length, int swap, FILE *fp);
ZU_API long zuFReadINT8(signed char *data, long length, FILE *fp);
ZU_API long zuFReadBYTE(unsigned char *data, long length, FILE *fp);
ZU_API long zuFReadINT16(short *data, long length, FILE *fp);
ZU_API long zuFReadWORD(unsigned short *data, long length, FILE *fp);
ZU_API long zuFReadLONG(long *data, long length, FILE *fp);
ZU_API long zuFReadULONG(unsigned long *data, long length, FILE *fp);

ZU_API long zuFWriteShort(short *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteLong(long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteLong32Direct(long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteULong32Direct(unsigned long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteLong32(long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteULong32(unsigned long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteLong24(long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteULong24(unsigned long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteLong64(long long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteULong64(unsigned long long *data, long length, int swap, FILE *fp);
/* data[k] * weight is written (in single precision for float), reversed when swap is set. */
ZU_API long zuFWriteFloatWeighted(float *data, long length, float weight, int swap, FILE *fp);
ZU_API long zuFWriteFloat(float *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFWriteDouble(double *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteINT8(signed char *data, long length, FILE *fp);
ZU_API long zuFWriteBYTE(unsigned char *data, long length, FILE *fp);
ZU_API long zuFWriteINT16(short *data, long length, FILE *fp);
ZU_API long zuFWriteWORD(unsigned short *data, long length, FILE *fp);
ZU_API long zuFWriteLONG(long *data, long length, FILE *fp);
ZU_API long zuFWriteULONG(unsigned long *data, long length, FILE *fp);

/* ---- 8-bit, u-law and A-law; conversion to and from double -------------------------------- */
/* The readers of this group read one sample after another: when the first can't be read they
 * return 0 and leave the buffer as it was; every later sample that can't be read is stored as 0
 * and not counted. Counts as above; a NULL data or a length of 0 or less gives 0, and a bit depth
 * below 16 gives -1 from the Bit functions (nothing read or written). */

/* G.711 u-law (bias 132) and A-law (even bits inverted) codes and 16-bit samples. The encoders
 * take any int: beyond the 16-bit range they give the largest code of the input's sign. */
ZU_API int zuULaw2Linear(unsigned char u_val);
ZU_API int zuALaw2Linear(unsigned char a_val);
ZU_API unsigned char zuLinear2ULaw(int pcm_val);
ZU_API unsigned char zuLinear2ALaw(int pcm_val);
ZU_API unsigned char zuALaw2ULaw(unsigned char aval);
ZU_API unsigned char zuULaw2ALaw(unsigned char uval);
/* One byte per sample: unsigned 8-bit ((c - 128) * 256), signed 8-bit (c * 256), u-law, A-law;
 * the writers take v / 256 (truncated) + 128 or v / 256, or the law's code. */
ZU_API long zuFReadByte(short *data, long length, FILE *fp);
ZU_API long zuFReadSignedByte(short *data, long length, FILE *fp);
ZU_API long zuFReadULaw(short *data, long length, FILE *fp);
ZU_API long zuFReadALaw(short *data, long length, FILE *fp);
ZU_API long zuFWriteByte(short *data, long length, FILE *fp);
ZU_API long zuFWriteSignedByte(short *data, long length, FILE *fp);
ZU_API long zuFWriteULaw(short *data, long length, FILE *fp);
ZU_API long zuFWriteALaw(short *data, long length, FILE *fp);
/* File samples of 2 (Short), 4 (Long, Long32), 3 (Long24) bytes as signed integers or 4-byte
 * floats to doubles times weight (1 without Weighted). Long32 also writes the level-100 lines of
 * zuFReadLong32 for each element. */
ZU_API long zuFReadShortToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFReadLongToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFReadLong32ToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFReadLong24ToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFReadFloatToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFReadShortToDouble(double *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLongToDouble(double *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong32ToDouble(double *data, long length, int swap, FILE *fp);
ZU_API long zuFReadLong24ToDouble(double *data, long length, int swap, FILE *fp);
ZU_API long zuFReadFloatToDouble(double *data, long length, int swap, FILE *fp);
/* data[k] * weight rounded (floor of x + 0.5) to a 32-bit integer whose low 2, 4 or 3 bytes are
 * written: no clipping, values beyond the sample's range wrap. Not-a-number writes 0; beyond the
 * 32-bit range (infinities included) the integer saturates. The Float forms write floats. */
ZU_API long zuFWriteDoubleToShortWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToLongWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToLong32Weighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToLong24Weighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToFloatWeighted(double *data, long length, double weight, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToShort(double *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToLong(double *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToLong32(double *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToLong24(double *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToFloat(double *data, long length, int swap, FILE *fp);
/* The file format by bit depth: 64 and above double, 33 to 63 float, 32 4-byte, 24 to 31 3-byte,
 * 16 to 23 2-byte integers; below 16 refused with -1. The forms with max scale by the depth's
 * full-scale factor: a full-scale integer reads as max and max writes as full scale; float and
 * double samples are multiplied by max when read and divided by it (1 when max is 0) when
 * written. */
ZU_API long zuFReadBitToDoubleWeighted(double *data, long length, double weight, int samp_bit, int swap, FILE *fp);
ZU_API long zuFReadBitToDouble(double *data, long length, double max, int samp_bit, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToBitWeighted(double *data, long length, double weight, int samp_bit, int swap, FILE *fp);
ZU_API long zuFWriteDoubleToBit(double *data, long length, double max, int samp_bit, int swap, FILE *fp);
/* Reads a frame of length samples that begins with -shift zeros when shift is negative (at most
 * length of them); a shift of 0 or more reads the whole frame. Returns the samples read plus the
 * leading zeros, -1 for a depth below 16 (the zeros already set), 0 for a NULL data. */
ZU_API long zuFReadFrameBit(double *data, long length, long shift, double max, int samp_bit, int swap, FILE *fp);
/* 32-bit words (their 4 bytes reversed first when swap is set) times 1/65536 (Long32) or 1/256
 * (Long24), rounded, written as 16-bit samples in the machine's order. */
ZU_API long zuFWriteLong32ToShort(long *data, long length, int swap, FILE *fp);
ZU_API long zuFWriteLong24ToShort(long *data, long length, int swap, FILE *fp);

/* ---- Interleaving --------------------------------------------------------------------------- */
/* Between interleaved buffers (frame after frame, one element of each channel per frame) and
 * channel-blocked ones (dlength / num_channel elements per channel, the rest unused), samp_byte
 * bytes per element copied as they are. F = min(dlength, ilength) / num_channel frames are
 * converted; the result is F * num_channel elements written, 0 when F is below 1 or num_channel or
 * samp_byte is 0 or less (nothing copied). The source comes first. */
ZU_API long _zuInterleaveData(char *ddata, long dlength, char *idata, long ilength, int num_channel, int samp_byte);
ZU_API long _zuDeinterleaveData(char *idata, long ilength, char *ddata, long dlength, int num_channel, int samp_byte);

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
