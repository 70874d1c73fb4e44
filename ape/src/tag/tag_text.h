// tag_text.h: text helpers of the tag editor: UTF-8 validation and the conversion of 8-bit text
// to UTF-8. Pure functions on byte strings; no files, no locale.
#ifndef APE_TAG_TEXT_H
#define APE_TAG_TEXT_H

#include <string>

namespace APE {
namespace tag_detail {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(const std::string &text);

// Each byte taken as an ISO 8859-1 character, spelt in UTF-8.
std::string latin1ToUTF8(const std::string &text);

// Text in the local 8-bit encoding, spelt in UTF-8. The local encoding on the platforms we run on
// is UTF-8, so text that is valid UTF-8 is returned unchanged; anything else cannot have come
// from that encoding and is taken as ISO 8859-1 (what 8-bit tag text usually is).
std::string localToUTF8(const std::string &text);

}  // namespace tag_detail
}  // namespace APE

#endif  // APE_TAG_TEXT_H
