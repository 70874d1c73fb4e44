// Bounded copy and append into fixed-size buffers (the size counts the NUL, text is cut), and
// append into a new allocation. Nothing here reports: bad arguments give the documented result.
#include <cstdint>
#include <cstring>

#include "zuBase.h"
#include "zuMemory.h"

extern "C" {

char *zuStrCopy(char *dest, int destsize, const char *src) {
    if (dest == nullptr || destsize < 1) return nullptr;
    if (src == nullptr) src = "";
    // Never look further into src than the buffer can take; src and dest may overlap.
    const size_t n = strnlen(src, static_cast<size_t>(destsize - 1));
    std::memmove(dest, src, n);
    dest[n] = '\0';
    return dest;
}

char *zuStrCat(char *dest, int destsize, const char *src) {
    if (dest == nullptr) return nullptr;
    if (src == nullptr || src[0] == '\0' || destsize < 1) return dest;
    const size_t used = strnlen(dest, static_cast<size_t>(destsize));
    if (used == static_cast<size_t>(destsize)) {
        // dest already fills its buffer: no room, but keep it terminated within destsize.
        dest[destsize - 1] = '\0';
        return dest;
    }
    zuStrCopy(dest + used, destsize - static_cast<int>(used), src);
    return dest;
}

char *xzuStrCat(const char *orig, const char *src) {
    if (orig == nullptr || orig[0] == '\0') return xzuStrClone(src);
    if (src == nullptr) src = "";
    const size_t a = std::strlen(orig);
    const size_t b = std::strlen(src);
    if (a + b + 1 > static_cast<size_t>(INT32_MAX)) return nullptr;  // beyond what xzuMalloc can ask for
    char *out = xzuMalloc(static_cast<int>(a + b + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, orig, a);
    std::memcpy(out + a, src, b + 1);
    return out;
}

}  // extern "C"
