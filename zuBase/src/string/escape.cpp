// Escaping a chosen set of bytes with a backslash, and undoing it, into fixed-size buffers.
// UTF-8 continuation bytes are never escaped, so a multibyte character is never split.
#include <cstring>

#include "zuBase.h"
#include "zuString.h"

namespace {

const char kBackslash = '\\';

bool inList(const char *charlist, char c) {
    return c != '\0' && charlist != nullptr && std::strchr(charlist, c) != nullptr;
}

}  // namespace

extern "C" {

int zuConvertToEscapedString(char *escaped, int bufsize, const char *string, const char *charlist) {
    if (escaped == nullptr || bufsize < 1 || string == nullptr || charlist == nullptr ||
        string[0] == '\0' || charlist[0] == '\0') {
        return -1;
    }
    const int last = bufsize - 1;  // index of the NUL when the buffer is full
    int j = 0;
    int count = 0;
    int prev = 0;
    for (const char *p = string; *p != '\0' && j < last; ++p) {
        const char c = *p;
        if (zuIsMBTailCandidate(prev, static_cast<unsigned char>(c))) {
            prev = 0;
        } else {
            if (inList(charlist, c)) {
                // The backslash and its byte go together or not at all: a lone backslash at the
                // end would change what the next unescape gives back.
                if (j + 1 >= last) break;
                escaped[j++] = kBackslash;
                ++count;
            }
            prev = static_cast<unsigned char>(c);
        }
        escaped[j++] = c;
    }
    escaped[j] = '\0';
    return count;
}

int zuConvertFromEscapedString(char *string, int bufsize, const char *escaped, const char *charlist) {
    if (string == nullptr || bufsize < 1 || escaped == nullptr || escaped[0] == '\0') return -1;
    const bool anyByte = (charlist == nullptr || charlist[0] == '\0');
    const int last = bufsize - 1;
    int j = 0;
    int count = 0;
    int prev = 0;
    const char *p = escaped;
    while (*p != '\0' && j < last) {
        char out = *p;
        if (out == kBackslash && !zuIsMBTailCandidate(prev, static_cast<unsigned char>(out))) {
            const char next = p[1];
            // The escaper never puts a backslash before a continuation byte, so one found there
            // was in the text itself and stays.
            const bool escapable = anyByte ? next != '\0'
                                           : inList(charlist, next) &&
                                                 !zuIsMBTailCandidate(0, static_cast<unsigned char>(next));
            if (escapable) {
                out = next;
                ++p;
                ++count;
            }
        }
        ++p;
        string[j++] = out;
        prev = zuIsMBTailCandidate(prev, static_cast<unsigned char>(out)) ? 0 : static_cast<unsigned char>(out);
    }
    string[j] = '\0';
    return count;
}

}  // extern "C"
