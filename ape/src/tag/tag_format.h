// tag_format.h: the APEv2 tag as bytes: footer fields, parsing an item block, and building the
// item block and footer of a new tag. Pure functions on memory; never opens files.
#ifndef APE_TAG_FORMAT_H
#define APE_TAG_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "APETag.h"

namespace APE {
namespace tag_detail {

constexpr size_t kFooterBytes = 32;
constexpr uint32_t kTagVersion = 2000;
constexpr uint32_t kMaxItemCount = 65536;
constexpr uint32_t kMaxItemBytes = 256u * 1024u * 1024u;  // size - 32 of a tag we accept or write
constexpr uint32_t kFlagHasHeader = 1u << 31;
constexpr uint32_t kFlagHasFooter = 1u << 30;             // what we write: footer only
constexpr uint32_t kFlagIsHeader = 1u << 29;
constexpr uint32_t kItemTypeMask = 3u << 1;                // 0 text, 1 binary, 2 external link

// The fields of a 32-byte footer (or header) block.
struct Footer {
    uint32_t version = 0;
    uint32_t size = 0;    // items + footer, not the header
    uint32_t count = 0;
    uint32_t flags = 0;
};

// Reads the 32 bytes at p into *out. True when they form a footer we accept: "APETAGEX", version
// at most 2000, at most 65536 items, 32 <= size and size - 32 <= 256 MiB, and not flagged
// "is header".
bool parseFooter(const uint8_t *p, Footer *out);

// True when p (32 bytes) starts with "APETAGEX".
bool hasTagPreamble(const uint8_t *p);

// A key we read and write: 2 to 255 printable ASCII characters, and not one of the names the
// APEv2 format reserves (ID3, TAG, OggS, MP+).
bool isValidKey(const std::string &key);

// ASCII case-insensitive equality and ordering of keys.
bool keyEquals(const std::string &a, const std::string &b);
int keyCompare(const std::string &a, const std::string &b);

// Adds item to items, replacing an item of the same key (any case).
void putItem(std::vector<CAPETagItem> &items, CAPETagItem item);

// Parses up to count items from the item block [p, p + n). Stops at the first item whose header,
// key or value does not fit (the items before it are kept); items with an invalid key or an empty
// value are skipped. A later item replaces an earlier one of the same key. textToUTF8: convert the
// text values (tags of version 1000 hold 8-bit text).
std::vector<CAPETagItem> parseItems(const uint8_t *p, size_t n, uint32_t count, bool textToUTF8);

// The bytes of a tag holding items: the items sorted by stored size, then by key, then a footer
// (version 2000, flags "has footer"). Returns false, leaving *out empty, when the tag would exceed
// the limits parseFooter accepts. No items give an empty tag (no bytes at all).
bool buildTag(const std::vector<CAPETagItem> &items, std::vector<uint8_t> *out);

}  // namespace tag_detail
}  // namespace APE

#endif  // APE_TAG_FORMAT_H
