/* zuBaseNumber.h: rounding, integer and fractional parts, remainder, factorial, next power of
 * two, a compact text form of a double, sample words by bit depth with the conversions of
 * whole buffers between them and doubles, and paper sizes. Functions without state (the paper
 * table is fixed): thread-safe. */
#ifndef ZU_BASE_NUMBER_H
#define ZU_BASE_NUMBER_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* floor(x + 0.5): halves go toward positive infinity (2.5 gives 3, -2.5 gives -2). */
ZU_API double zuRound(double x);
/* The integer part of x, truncated toward zero (as modf gives it). */
ZU_API double zuFix(double x);
/* x minus its integer part, with the sign of x (zuFrac(-2.7) is -0.7). */
ZU_API double zuFrac(double x);
/* x - zuFix(x / y) * y: the remainder has the sign of x. y = 0 gives not-a-number. */
ZU_API double zuRem(double x, double y);
/* n! in `long` arithmetic, wrapping when it does not fit (above 12 where long has 32 bits);
 * 1 for n < 1. */
ZU_API long zuFactorial(int n);
/* The smallest exponent k >= 1 with 2^k >= n (the exponent, not the power): 1 for any n up to 2,
 * 10 for 1024, 11 for 1025. */
ZU_API long zuNextPow2(long n);
/* Writes x as short text into buf of bufsize bytes (including the NUL; cut to bufsize - 1 bytes
 * as snprintf cuts): six decimals at most with trailing zeros dropped ("0.5", "12", "3.141593"),
 * or a mantissa and exponent when |x| >= 1e4 or |x| < 1e-3 ("1.2345e4", "9.9e-4"); 0 gives "0".
 * Nothing is written when buf is NULL or bufsize < 1. */
ZU_API void zuNFtos(char *buf, int bufsize, double x);
/* zuNFtos(buf, 192, x): buf must hold 192 bytes. */
ZU_API void zuFtos(char *buf, double x);

/* ---- Sample words by bit depth ----------------------------------------------------------------
 * A bit depth samp_bit selects the word that holds one sample in memory: up to 23 a signed 16-bit
 * integer, 24 to 32 a signed 32-bit integer (a 24-bit sample sits in its low bits), 33 to 63 a
 * 32-bit float, 64 and above a 64-bit double. Buffers hold length words each; length counts
 * samples. Every conversion returns length, or 0 (converting nothing) when length < 1 or a buffer
 * is NULL. Rounding to an integer is floor(v + 0.5) with saturation at the 32-bit range
 * (not-a-number gives 0); a 16-bit word keeps the low 16 bits of that integer. Each computation
 * of a full-scale factor writes the level-50 debug line "factor = %f" under
 * "zuGetDoubleNormalizeFactor". Buffers may have any alignment. */

/* Bytes of the word of samp_bit as stored by the sample files: 2 up to 23, 4 for 24 to 33, 8 from
 * 34; *float_flag (when not NULL) tells whether it is floating point (33 and above). */
ZU_API int zuGetBitByte(int samp_bit, zuBool *float_flag);
/* The full-scale value of the integer word, to which 1.0 is scaled: 128 for 8 to 15 bits, 32768
 * for 16 to 23, 2^23 for 24 to 31, 2^31 for 32, and 1 below 8 and above 32. */
ZU_API double zuGetBitNormalizeFactor(int samp_bit);
/* idata[k] * weight into the word of samp_bit, without clipping: a value beyond a 16-bit word
 * wraps in its low bits. For a double word and a weight of exactly 1 the doubles are copied. */
ZU_API long zuConvertDoubleToBitWeighted(double *idata, long length, void *odata, int samp_bit, double weight);
/* The same with weight = factor / max: -max to max map to the word's full scale (floating-point
 * words are divided by max). */
ZU_API long zuConvertDoubleToBit(double *idata, long length, void *odata, int samp_bit, double max);
/* As zuConvertDoubleToBitWeighted, with each value limited before rounding: to -32768..32767 up to
 * 23 bits (whatever the factor), -2^23..2^23-1 for 24 to 31, the 32-bit range for 32, and -1..1 for
 * floating-point words (except the unchanged copy of doubles with a weight of 1). */
ZU_API long zuConvertDoubleToClippedBitWeighted(double *idata, long length, void *odata, int samp_bit, double weight);
ZU_API long zuConvertDoubleToClippedBit(double *idata, long length, void *odata, int samp_bit, double max);
/* Words of samp_bit (16-bit integers sign-extended) to doubles times weight; with
 * weight = max / factor a full-scale word comes back as max. */
ZU_API long zuConvertBitToDoubleWeighted(void *idata, long length, double *odata, int samp_bit, double weight);
ZU_API long zuConvertBitToDouble(void *idata, long length, double *odata, int samp_bit, double max);
/* The implementations behind the six entry points above, with the word buffer typed char *. */
ZU_API long _zuConvertDoubleToBitWeighted(double *idata, long length, char *odata, int samp_bit, double weight);
ZU_API long _zuConvertDoubleToBit(double *idata, long length, char *odata, int samp_bit, double max);
ZU_API long _zuConvertDoubleToClippedBitWeighted(double *idata, long length, char *odata, int samp_bit, double weight);
ZU_API long _zuConvertDoubleToClippedBit(double *idata, long length, char *odata, int samp_bit, double max);
ZU_API long _zuConvertBitToDoubleWeighted(char *idata, long length, double *odata, int samp_bit, double weight);
ZU_API long _zuConvertBitToDouble(char *idata, long length, double *odata, int samp_bit, double max);

/* ---- Paper sizes: a fixed table of standard sizes in millimetres (portrait). ---- */

/* A size code: the family in the high byte (0x01 ISO A, 0x02 ISO B, 0x08 JIS B, 0x10 ANSI, 0x20
 * architectural), the member in the low bits; the North American sizes are single bits from 0x10
 * to 0x800. 0 ends the table. */
typedef unsigned long zuPaperSize;
/* 0 portrait, 0x10 landscape; bit 0x20 is ignored (0x30 is landscape too). */
typedef unsigned long zuPaperOrientation;

#define ZU_PAPER_ORIENTATION_PORTRAIT  0x00UL
#define ZU_PAPER_ORIENTATION_LANDSCAPE 0x10UL

/* Options of the dimension text. */
#define ZU_PAPER_STRING_UNIT_EACH   0x001UL /* the unit after each number */
#define ZU_PAPER_STRING_INCH_MARK   0x002UL /* inches shown with a double quote */
#define ZU_PAPER_STRING_NO_UNIT     0x004UL
#define ZU_PAPER_STRING_COMPACT     0x008UL /* no blanks around 'x' nor before the unit */
#define ZU_PAPER_STRING_DIMENSION   0x040UL /* zuGetPaperSizeString: "(dimensions)" after the name */
#define ZU_PAPER_STRING_INCH        0x100UL /* inches instead of millimetres */

typedef struct {
    zuPaperSize paper_size;
    char *name;
    double width_mm;
    double height_mm;
} zuPaperSizeMapping;

/* 43 sizes in a fixed order, then the row of code 0 with a NULL name. Lookups take the first
 * matching row ("Letter" before "ANSI A", "Tabloid" before "ANSI B"). */
ZU_API extern zuPaperSizeMapping zu_paper_size_mapping[];

/* Every output pointer may be NULL (not written). Each function gives ZU_FALSE for an unknown
 * code. Texts are cut to buf_size bytes. */
/* The dimensions in the orientation: landscape swaps the portrait width and height. */
ZU_API zuBool zuGetPaperDimensions(zuPaperSize paper_size, zuPaperOrientation paper_orientation, double *width_mm, double *height_mm);
/* The name, with ZU_PAPER_STRING_DIMENSION followed by " (" dimension text ")". */
ZU_API zuBool zuGetPaperSizeString(zuPaperSize paper_size, unsigned long options, char *buf, int buf_size);
/* The dimension text of the size: "210 x 297 mm", "8.3 x 11.7 in", ... (see the options). */
ZU_API zuBool zuGetPaperDimensionString(zuPaperSize paper_size, unsigned long options, char *buf, int buf_size);
/* The dimension text of one table row (nothing for a NULL row or buffer). */
ZU_API void getPaperDimensionString(zuPaperSizeMapping *mapping, unsigned long options, char *buf, int buf_size);
/* The first size within 2 mm of the rounded dimensions, portrait (0) before landscape (0x10). */
ZU_API zuBool zuGetPaperFromDimensions(double width_mm, double height_mm, zuPaperSize *paper_size, zuPaperOrientation *paper_orientation);

ZU_END_DECLS

#endif /* ZU_BASE_NUMBER_H */
