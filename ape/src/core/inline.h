// APE_ALWAYS_INLINE (APE_ALWAYS_INLINE_LAMBDA for lambdas): for the per-sample functions of the
// hot loops, which must not become calls.
// A macro only; no code.
#ifndef APE_CORE_INLINE_H
#define APE_CORE_INLINE_H

#if defined(__GNUC__) || defined(__clang__)
#define APE_ALWAYS_INLINE inline __attribute__((always_inline))
#define APE_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define APE_ALWAYS_INLINE inline
#define APE_ALWAYS_INLINE_LAMBDA
#endif

#endif
