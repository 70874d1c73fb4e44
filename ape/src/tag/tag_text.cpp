// Text helpers of the tag editor: UTF-8 validation and 8-bit to UTF-8 conversion.
// Works on byte strings only; it never consults the C locale.
#include "tag/tag_text.h"

#include "APEIO.h"

#include <cstdint>

namespace APE {
namespace tag_detail {

bool isValidUTF8(const std::string &text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const size_t len = DecodeUTF8Char(p + i, n - i, nullptr);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string latin1ToUTF8(const std::string &text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) AppendUTF8Char(out, static_cast<uint8_t>(ch));
    return out;
}

std::string localToUTF8(const std::string &text) {
    return isValidUTF8(text) ? text : latin1ToUTF8(text);
}

}  // namespace tag_detail
}  // namespace APE
