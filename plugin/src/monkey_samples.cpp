// UTF-8 file names to wide strings and the sample packing of the staged write paths.
// Pure conversions: no allocation, no encoder calls, no locale.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "APEIO.h"
#include "MACLib.h"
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

namespace zu_detail {

void floatWavHeader(const APE::WAVEFORMATEX &wfe, uint8_t out[kFloatWavHeaderBytes]) {
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    std::memcpy(out, "RIFF\0\0\0\0WAVEfmt ", 16);
    put32(16, 18);
    put16(20, wfe.wFormatTag);
    put16(22, wfe.nChannels);
    put32(24, wfe.nSamplesPerSec);
    put32(28, wfe.nAvgBytesPerSec);
    put16(32, wfe.nBlockAlign);
    put16(34, wfe.wBitsPerSample);
    put16(36, 0);  // no extension
    std::memcpy(out + 38, "fact\4\0\0\0\0\0\0\0data\0\0\0\0", 20);
}

}  // namespace zu_detail
