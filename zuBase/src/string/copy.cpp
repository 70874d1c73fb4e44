// Bounded copy and append into fixed-size buffers: the size counts the NUL, text is cut.
#include <cstring>

#include "zuBase.h"

extern "C" {

char *zuStrCopy(char *dest, int destsize, const char *src) {
    if (dest == nullptr || destsize < 1) return nullptr;
    if (src == nullptr) src = "";
    size_t n = std::strlen(src);
    if (n > static_cast<size_t>(destsize - 1)) n = static_cast<size_t>(destsize - 1);
    std::memmove(dest, src, n);
    dest[n] = '\0';
    return dest;
}

char *zuStrCat(char *dest, int destsize, const char *src) {
    if (dest == nullptr) return nullptr;
    if (destsize < 1 || src == nullptr) return dest;
    const void *nul = std::memchr(dest, '\0', static_cast<size_t>(destsize));
    if (nul == nullptr) return dest;  // not terminated within destsize: nothing can be appended
    const size_t used = static_cast<size_t>(static_cast<const char *>(nul) - dest);
    zuStrCopy(dest + used, destsize - static_cast<int>(used), src);
    return dest;
}

}  // extern "C"
