/* zuBaseNumber.h: rounding, integer and fractional parts, remainder, factorial, next power of
 * two and a compact text form of a double. Pure functions without state: thread-safe. */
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

ZU_END_DECLS

#endif /* ZU_BASE_NUMBER_H */
