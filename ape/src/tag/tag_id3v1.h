// tag_id3v1.h: the ID3v1 tag (the last 128 bytes of a file, starting with "TAG") turned into the
// APE items that carry the same fields. Pure functions on memory; never opens files.
#ifndef APE_TAG_ID3V1_H
#define APE_TAG_ID3V1_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "APETag.h"

namespace APE {
namespace tag_detail {

constexpr size_t kID3v1Bytes = 128;

// True when the 128 bytes at p start with "TAG".
bool isID3v1(const uint8_t *p);

// The items of the ID3v1 tag at p (128 bytes): Title, Artist, Album, Year and Comment (text up to
// the first NUL, trailing blanks removed, converted to UTF-8; empty fields give no item), Track
// (byte 126 in decimal) and Genre (the name of byte 127, or "Undefined").
std::vector<CAPETagItem> id3v1Items(const uint8_t *p);

// An ID3v1.1 tag (128 bytes) holding the items Title, Artist, Album, Year, Comment, Track and
// Genre: text in ISO 8859-1 (other characters as '?'), cut to the width of its field; the track
// number (the n of "n/N") when it is 1..255; the genre's number when its name is one of the
// standard names (any case), else 255.
std::vector<uint8_t> buildID3v1(const std::vector<CAPETagItem> &items);

// The name of ID3v1 genre number n: one of the 148 standard names, "Undefined" for any other.
const char *id3v1GenreName(unsigned n);

}  // namespace tag_detail
}  // namespace APE

#endif  // APE_TAG_ID3V1_H
