// Byte reversal of C64 position containers (8 chars each), in place. Knows nothing of files.
#include <utility>

#include "zuFile.h"

extern "C" {

void zuSwapLongC64(char *data_c64, long length) {
    if (data_c64 == nullptr) return;
    for (long k = 0; k < length; ++k) {
        char *c = data_c64 + 8 * k;
        for (int i = 0; i < 4; ++i) std::swap(c[i], c[7 - i]);
    }
}

}  // extern "C"
