// APE_ALWAYS_INLINE: for the per-sample functions of the hot loops, which must not become calls.
// A macro only; no code.
#ifndef APE_CORE_INLINE_H
#define APE_CORE_INLINE_H

#if defined(__GNUC__) || defined(__clang__)
#define APE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define APE_ALWAYS_INLINE inline
#endif

#endif
