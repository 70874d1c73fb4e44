// help_internal.h: what the help sources share: the help stream and bounded formatting.
// Private to zuBase/src/help.
#ifndef ZU_HELP_INTERNAL_H
#define ZU_HELP_INTERNAL_H

#include <cstdarg>
#include <cstdio>

#include "zuBase.h"

namespace zu_detail {
namespace help {

// Sizes of the texts built here: short texts, and the file part and left part of a line.
constexpr int kTextSize = 192;
constexpr int kLineSize = 256;

// The stream help text goes to: the standard-output slot, or the process's standard output
// while the slot is empty (which the console rule turns into log records).
inline FILE *helpStream() {
    FILE *fp = zugetstdout();
    return fp != nullptr ? fp : stdout;
}

inline bool isEmpty(const char *s) { return s == nullptr || s[0] == '\0'; }

// snprintf into a fixed buffer where cutting the text is the intended result.
void formatCut(char *buf, int size, const char *format, ...) ZU_PRINTF_LIKE(3, 4);

}  // namespace help
}  // namespace zu_detail

#endif  // ZU_HELP_INTERNAL_H
