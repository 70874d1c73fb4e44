// UTF-8 file names to wide strings and the sample packing of the staged write paths.
// Pure conversions: no allocation, no encoder calls, no locale.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "APEIO.h"
#include "monkey_instance.h"

namespace zu_detail {

bool utf8ToWide(const char *utf8, wchar_t *out, size_t outCount) {
    if (out == nullptr || outCount == 0) return false;
    out[0] = L'\0';
    if (utf8 == nullptr) return false;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const size_t n = std::strlen(utf8);
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const size_t len = APE::DecodeUTF8Char(p + i, n - i, &cp);
        if (len == 0 || k + 1 >= outCount) {
            out[0] = L'\0';
            return false;  // not UTF-8, or too long for the buffer: refused, never cut
        }
        out[k++] = static_cast<wchar_t>(cp);
        i += len;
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
