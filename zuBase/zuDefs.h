/* zuDefs.h: shared types and macros of the zu libraries.
 * Every public header includes this one; it declares no functions. */
#ifndef ZU_DEFS_H
#define ZU_DEFS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZU_BEGIN_DECLS extern "C" {
#define ZU_END_DECLS }
#else
#define ZU_BEGIN_DECLS
#define ZU_END_DECLS
#endif

/* Marks a function or global that the module exports. Every exported declaration starts with it,
 * on one line up to the opening parenthesis (functions) or the semicolon (globals). */
#if defined(__GNUC__)
#define ZU_API __attribute__((visibility("default")))
#else
#define ZU_API
#endif

/* printf-style argument checking for the variadic functions. */
#if defined(__GNUC__)
#define ZU_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZU_PRINTF_LIKE(fmt, args)
#endif

/* Yes/no results and flags. Where a result must be exactly true it is ZU_TRUE (1). */
typedef int zuBool;
#define ZU_TRUE 1
#define ZU_FALSE 0

/* A `long` field of a record shared with the host: 32 bits on every platform, so that the
 * record keeps its layout on 64-bit builds too. Function signatures keep plain `long`. */
typedef int32_t zuLong32;

#endif /* ZU_DEFS_H */
