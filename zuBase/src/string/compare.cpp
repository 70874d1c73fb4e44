// ASCII case-insensitive comparison and blank tests. Only 'A'..'Z' are folded, whatever the
// process locale, so UTF-8 bytes compare as themselves; nothing here allocates or reports.
#include "zuBase.h"

namespace {

int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (c | 0x20) : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The shared walk; limit < 0 means no limit.
int caseCompare(const char *s1, const char *s2, long limit) {
    if (s1 == nullptr || s2 == nullptr) return (s1 == nullptr ? 0 : 1) - (s2 == nullptr ? 0 : 1);
    const auto *a = reinterpret_cast<const unsigned char *>(s1);
    const auto *b = reinterpret_cast<const unsigned char *>(s2);
    for (long i = 0; limit < 0 || i < limit; ++i) {
        if (a[i] == 0 || b[i] == 0) return a[i] - b[i];
        const int d = fold(a[i]) - fold(b[i]);
        if (d != 0) return d;
    }
    return 0;
}

}  // namespace

extern "C" {

int zuStrCaseCmp(const char *s1, const char *s2) { return caseCompare(s1, s2, -1); }

int zuStrNCaseCmp(const char *s1, const char *s2, int n) {
    if (n <= 0) return 0;
    return caseCompare(s1, s2, n);
}

int zuStrWhite(const char *string) {
    if (string == nullptr || string[0] == '\0') return 0;
    for (const char *p = string; *p != '\0'; ++p) {
        if (!isBlank(*p)) return 0;
    }
    return 1;
}

char *zuSkipWhite(const char *string) {
    if (string == nullptr) return nullptr;
    while (isBlank(*string)) ++string;
    return const_cast<char *>(string);
}

}  // extern "C"
