// Length, bounded copy and clone of 16-bit Unicode strings (zero-terminated unsigned short units).
// Units are moved as they are: nothing here looks at surrogates or byte order.
#include <cstring>

#include "zuMemory.h"
#include "zuString.h"

extern "C" {

int zuUnicode16Length(const unsigned short *unicode) {
    if (unicode == nullptr) return 0;
    int n = 0;
    while (unicode[n] != 0) ++n;
    return n;
}

unsigned short *zuUnicode16Copy(unsigned short *dest, int destlen, const unsigned short *src) {
    if (dest == nullptr || destlen < 1) return nullptr;
    int n = 0;
    if (src != nullptr) {
        while (n < destlen - 1 && src[n] != 0) ++n;  // never reads past what dest can take
        std::memmove(dest, src, static_cast<size_t>(n) * sizeof *dest);
    }
    dest[n] = 0;
    return dest;
}

unsigned short *xzuUnicode16Clone(const unsigned short *unicode) {
    const int n = zuUnicode16Length(unicode);
    const size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(unsigned short);
    auto *copy = reinterpret_cast<unsigned short *>(xzuMalloc(static_cast<int>(bytes)));
    if (copy == nullptr) return nullptr;
    if (n > 0) std::memcpy(copy, unicode, static_cast<size_t>(n) * sizeof *copy);
    copy[n] = 0;
    return copy;
}

}  // extern "C"
