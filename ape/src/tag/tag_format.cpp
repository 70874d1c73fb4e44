// APEv2 tag bytes: footer validation, item block parsing and the building of a new tag.
// Works on memory buffers only; reading and writing the file is the editor's job.
#include "tag/tag_format.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "tag/tag_text.h"

namespace APE {
namespace tag_detail {

namespace {

// Turns APEv2 tag bytes into items and back. Once a footer passes its checks, its count can bound
// the walk over the item block, which yields items whose keys are unique regardless of case.
// buildTag goes the other way, writing sorted items ahead of a footer laid out at the offsets
// parseFooter reads. Key comparison and the duplicate index use the same case folding, so they
// agree on which keys are equal.
const char kPreamble[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};

// Each byte is widened before its shift, since a top byte of 0x80 or more shifted as int would
// reach the sign bit. D0 07 00 00 reads as 0x07D0, which is 2000.
uint32_t readLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void appendLE32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Stored size of an item: value size, flags, key, its NUL, value.
uint64_t itemBytes(const CAPETagItem &item) { return 8u + item.key.size() + 1u + item.value.size(); }

}  // namespace

bool hasTagPreamble(const uint8_t *p) { return std::memcmp(p, kPreamble, sizeof kPreamble) == 0; }

bool parseFooter(const uint8_t *p, Footer *out) {
    if (!hasTagPreamble(p)) return false;
    Footer f;
    f.version = readLE32(p + 8);
    f.size = readLE32(p + 12);
    f.count = readLE32(p + 16);
    f.flags = readLE32(p + 20);
    // size is compared with 32 before the subtraction, so the unsigned difference cannot wrap.
    // *out stays untouched on failure.
    if (f.version > kTagVersion || f.count > kMaxItemCount || f.size < kFooterBytes ||
        f.size - kFooterBytes > kMaxItemBytes || (f.flags & kFlagIsHeader) != 0)
        return false;
    *out = f;
    return true;
}

bool isValidKey(const std::string &key) {
    if (key.size() < 2 || key.size() > 255) return false;
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative, so below
    // 0x20, or above 0x7E.
    for (char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    for (const char *reserved : {"ID3", "TAG", "OggS", "MP+"})
        if (keyEquals(key, reserved)) return false;
    return true;
}

bool keyEquals(const std::string &a, const std::string &b) { return keyCompare(a, b) == 0; }

int keyCompare(const std::string &a, const std::string &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(lowerASCII(a[i]));
        const unsigned char cb = static_cast<unsigned char>(lowerASCII(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one key is a prefix of the other, the shorter sorts first: "Art" before "Artist".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void putItem(std::vector<CAPETagItem> &items, CAPETagItem item) {
    for (CAPETagItem &existing : items) {
        if (keyEquals(existing.key, item.key)) {
            // The new item takes over the old position but brings its own key spelling, value and
            // flags.
            existing = std::move(item);
            return;
        }
    }
    items.push_back(std::move(item));
}

std::vector<CAPETagItem> parseItems(const uint8_t *p, size_t n, uint32_t count, bool textToUTF8) {
    std::vector<CAPETagItem> items;
    std::unordered_map<std::string, size_t> index;  // lower-case key -> position in items
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // pos never exceeds n, so n - pos cannot wrap.
        if (n - pos < 8) break;
        const uint32_t valueSize = readLE32(p + pos);
        const uint32_t flags = readLE32(p + pos + 4);
        const size_t keyStart = pos + 8;
        const void *nul = std::memchr(p + keyStart, 0, n - keyStart);
        if (nul == nullptr) break;
        const size_t keyEnd = static_cast<size_t>(static_cast<const uint8_t *>(nul) - p);
        const size_t valueStart = keyEnd + 1;
        // The size comes from the data, so it is compared with the room left; adding it to
        // valueStart first could overflow a 32-bit size_t.
        if (valueSize > n - valueStart) break;
        pos = valueStart + valueSize;

        CAPETagItem item;
        item.key.assign(reinterpret_cast<const char *>(p + keyStart), keyEnd - keyStart);
        item.value.assign(reinterpret_cast<const char *>(p + valueStart), valueSize);
        item.flags = flags;
        // pos has already moved past this item, so skipping it does not stop the walk. An empty
        // value is dropped before the index is consulted and so cannot replace an earlier item of
        // the same key.
        if (!isValidKey(item.key) || item.value.empty()) continue;
        if (textToUTF8 && (flags & kItemTypeMask) == 0) item.value = localToUTF8(item.value);
        // A tag may hold 65536 items: find duplicates through the index, not by scanning.
        std::string lower = item.key;
        for (char &c : lower) c = lowerASCII(c);
        // emplace leaves an existing entry alone, and found.first then gives the earlier position.
        // With Title, Artist, TITLE the third item overwrites items[0] and two items remain.
        const auto found = index.emplace(std::move(lower), items.size());
        if (found.second) items.push_back(std::move(item));
        else items[found.first->second] = std::move(item);
    }
    return items;
}

bool buildTag(const std::vector<CAPETagItem> &items, std::vector<uint8_t> *out) {
    out->clear();
    if (items.empty()) return true;
    if (items.size() > kMaxItemCount) return false;
    uint64_t total = 0;
    for (const CAPETagItem &item : items) total += itemBytes(item);
    // Passing this limit also means that every size cast to 32 bits below fits.
    if (total > kMaxItemBytes) return false;

    std::vector<const CAPETagItem *> order;
    order.reserve(items.size());
    for (const CAPETagItem &item : items) order.push_back(&item);
    std::sort(order.begin(), order.end(), [](const CAPETagItem *a, const CAPETagItem *b) {
        // std::sort is not stable, so equal sizes need the key comparison to give a repeatable
        // order.
        const uint64_t sa = itemBytes(*a), sb = itemBytes(*b);
        if (sa != sb) return sa < sb;
        return keyCompare(a->key, b->key) < 0;
    });

    out->reserve(static_cast<size_t>(total) + kFooterBytes);
    for (const CAPETagItem *item : order) {
        appendLE32(*out, static_cast<uint32_t>(item->value.size()));
        appendLE32(*out, item->flags);
        out->insert(out->end(), item->key.begin(), item->key.end());
        out->push_back(0);
        out->insert(out->end(), item->value.begin(), item->value.end());
    }
    out->insert(out->end(), kPreamble, kPreamble + sizeof kPreamble);
    appendLE32(*out, kTagVersion);
    // One item with key "Title" and value "Abc" takes 8 + 5 + 1 + 3 = 17 bytes, so size is 49.
    appendLE32(*out, static_cast<uint32_t>(total + kFooterBytes));
    appendLE32(*out, static_cast<uint32_t>(items.size()));
    appendLE32(*out, kFlagHasFooter);
    // Eight zero bytes complete the footer: 8 of preamble, 16 of fields and these 8 make 32.
    out->insert(out->end(), 8, 0);
    return true;
}

}  // namespace tag_detail
}  // namespace APE
