// Conversion between C strings and Pascal strings (a length byte, then up to 255 bytes, no NUL).
// Every move allows overlapping source and destination; NULL pointers make a call do nothing.
#include <cstring>

#include "zuBase.h"

namespace {
const size_t kPascalMax = 255;
}  // namespace

extern "C" {

void zuStrPToC(const unsigned char *in_p, char *out_c) {
    if (in_p == nullptr || out_c == nullptr) return;
    const size_t n = in_p[0];
    std::memmove(out_c, in_p + 1, n);
    out_c[n] = '\0';
}

void zuStrCToP(const char *in_c, unsigned char *out_p) {
    if (in_c == nullptr || out_p == nullptr) return;
    const size_t n = strnlen(in_c, kPascalMax);
    std::memmove(out_p + 1, in_c, n);
    out_p[0] = static_cast<unsigned char>(n);
}

void zuCopyPStr(const unsigned char *source, unsigned char *dest) {
    if (source == nullptr || dest == nullptr) return;
    std::memmove(dest, source, static_cast<size_t>(source[0]) + 1);
}

void zuCatPStr(unsigned char *target, const unsigned char *source) {
    if (target == nullptr || source == nullptr) return;
    const size_t have = target[0];
    const size_t room = kPascalMax - have;
    const size_t n = source[0] < room ? source[0] : room;
    if (n == 0) return;
    std::memmove(target + 1 + have, source + 1, n);
    target[0] = static_cast<unsigned char>(have + n);
}

}  // extern "C"
