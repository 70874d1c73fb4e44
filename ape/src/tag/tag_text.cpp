// Text helpers of the tag editor: UTF-8 validation and 8-bit to UTF-8 conversion.
// Works on byte strings only; it never consults the C locale.
#include "tag/tag_text.h"

#include <cstdint>

namespace APE {
namespace tag_detail {

bool isValidUTF8(const std::string &text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;  // a continuation byte, an overlong lead (C0, C1) or F5..FF
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const uint8_t cc = static_cast<uint8_t>(text[i + k]);
            if ((cc & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;  // overlong
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string latin1ToUTF8(const std::string &text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string localToUTF8(const std::string &text) {
    return isValidUTF8(text) ? text : latin1ToUTF8(text);
}

}  // namespace tag_detail
}  // namespace APE
