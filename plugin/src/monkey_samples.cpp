// UTF-8 file names to wide strings and the sample packing of the staged write paths.
// Pure conversions: no allocation, no encoder calls, no locale.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "monkey_instance.h"

namespace zu_detail {

bool utf8ToWide(const char *utf8, wchar_t *out, size_t outCount) {
    if (out == nullptr || outCount == 0) return false;
    out[0] = L'\0';
    if (utf8 == nullptr) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    size_t k = 0;
    while (*p != 0) {
        const unsigned c = *p;
        unsigned len;
        uint32_t cp;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            out[0] = L'\0';
            return false;  // a stray continuation byte, an overlong lead or F5..FF
        }
        for (unsigned i = 1; i < len; ++i) {
            const unsigned cc = p[i];  // the terminator fails this test, so nothing past it is read
            if ((cc & 0xC0u) != 0x80u) {
                out[0] = L'\0';
                return false;
            }
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || k + 1 >= outCount) {
            out[0] = L'\0';
            return false;
        }
        out[k++] = static_cast<wchar_t>(cp);
        p += len;
    }
    out[k] = L'\0';
    return true;
}

void packSamples24(const char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, in + 4 * i, sizeof v);  // the host's buffer need not be aligned
        out[3 * i] = static_cast<unsigned char>(v & 0xFFu);
        out[3 * i + 1] = static_cast<unsigned char>((v >> 8) & 0xFFu);
        out[3 * i + 2] = static_cast<unsigned char>((v >> 16) & 0xFFu);
    }
}

void packSamplesFloat(const char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; ++i) {
        double d;
        std::memcpy(&d, in + sizeof d * i, sizeof d);
        // Out of the float range the conversion is undefined in C++; give what IEEE rounding gives.
        float f;
        if (d > FLT_MAX)
            f = HUGE_VALF;
        else if (d < -FLT_MAX)
            f = -HUGE_VALF;
        else
            f = static_cast<float>(d);
        std::memcpy(out + 4 * i, &f, sizeof f);
    }
}

}  // namespace zu_detail
