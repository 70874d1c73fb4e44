// Byte classification of UTF-8 text and searches that skip continuation bytes. Pure byte logic:
// no locale, no allocation, no reporting.
#include "zuString.h"

namespace {

bool isContinuation(int c) { return (c & 0xC0) == 0x80; }

// The byte value c asks for, or -1 when no byte can equal it: bytes compare as 0..255, so a
// negative c (or one above 0xFF) matches nothing, and the terminating 0 is never a match.
int wantedByte(int c) { return (c > 0 && c <= 0xFF) ? c : -1; }

}  // namespace

extern "C" {

zuBool zuIsUTF8First(int c, int *continuation) {
    const int b = c & 0xFF;
    int follow;
    if (b < 0x80) {
        follow = 0;
    } else if (b < 0xC0) {
        return ZU_FALSE;
    } else if (b < 0xE0) {
        follow = 1;
    } else if (b < 0xF0) {
        follow = 2;
    } else if (b < 0xF8) {
        follow = 3;
    } else if (b < 0xFC) {
        follow = 4;
    } else {
        follow = 5;
    }
    if (continuation != nullptr) *continuation = follow;
    return ZU_TRUE;
}

zuBool zuIsMBTailCandidate(int prev_c, int c) {
    (void)prev_c;
    return isContinuation(c) ? ZU_TRUE : ZU_FALSE;
}

char *zuStrChr(const char *str, int c) {
    const int want = wantedByte(c);
    if (str == nullptr || want < 0) return nullptr;
    for (const auto *p = reinterpret_cast<const unsigned char *>(str); *p != 0; ++p) {
        if (*p == want && !isContinuation(*p)) return const_cast<char *>(reinterpret_cast<const char *>(p));
    }
    return nullptr;
}

char *zuStrRChr(const char *str, int c) {
    const int want = wantedByte(c);
    if (str == nullptr || want < 0) return nullptr;
    const unsigned char *found = nullptr;
    for (const auto *p = reinterpret_cast<const unsigned char *>(str); *p != 0; ++p) {
        if (*p == want && !isContinuation(*p)) found = p;
    }
    return const_cast<char *>(reinterpret_cast<const char *>(found));
}

}  // extern "C"
