// CAPETag: the tag editor. Reads the tags at the end of a file, keeps the items in memory, and on
// Save cuts the old tags off and appends the new one. The tag bytes themselves are built and
// parsed in tag_format.cpp; this file only moves them between the file and the item list.
#include "APETag.h"

#include <algorithm>
#include <cstring>

#include "tag/tag_format.h"
#include "tag/tag_id3v1.h"
#include "tag/tag_text.h"

namespace APE {

using tag_detail::Footer;
using tag_detail::kFooterBytes;
using tag_detail::kID3v1Bytes;

bool IsValidTagKey(const std::string &key) { return tag_detail::isValidKey(key); }
bool TagKeysEqual(const std::string &a, const std::string &b) { return tag_detail::keyEquals(a, b); }
bool IsValidUTF8(const std::string &text) { return tag_detail::isValidUTF8(text); }
std::string TextToUTF8(const std::string &text) { return tag_detail::localToUTF8(text); }

namespace {

// Reads exactly n bytes at pos. A short read is a failure: the caller knows the file is longer.
bool readAt(CIO *io, int64_t pos, void *buf, size_t n) {
    if (io->Seek(pos, SeekFileBegin) != kIOSuccess) return false;
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        const unsigned int chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(n);
        unsigned int got = 0;
        if (io->Read(p, chunk, &got) != kIOSuccess || got == 0) return false;
        p += got;
        n -= got;
    }
    return true;
}

// An APE tag that ends at a given offset of the file.
struct ApeTagSpan {
    bool found = false;
    int64_t start = 0;      // first byte of the tag: its header when there is one, else its first item
    int64_t itemStart = 0;  // first byte of its items
    Footer footer;
};

// Looks for an APE tag whose footer ends at end. A footer that fails the validity rules, or that
// claims more bytes than lie before it, is no tag. The header is taken into the span only when
// the footer announces one and it is really there, so that no byte of audio is ever counted in.
bool findApeTag(CIO *io, int64_t end, ApeTagSpan *span) {
    *span = ApeTagSpan();
    if (end < static_cast<int64_t>(kFooterBytes)) return true;
    uint8_t block[kFooterBytes];
    if (!readAt(io, end - static_cast<int64_t>(kFooterBytes), block, sizeof block)) return false;
    Footer footer;
    if (!tag_detail::parseFooter(block, &footer) || footer.size > end) return true;
    span->found = true;
    span->footer = footer;
    span->itemStart = end - footer.size;
    span->start = span->itemStart;
    if ((footer.flags & tag_detail::kFlagHasHeader) != 0 &&
        span->itemStart >= static_cast<int64_t>(kFooterBytes)) {
        if (!readAt(io, span->itemStart - static_cast<int64_t>(kFooterBytes), block, sizeof block)) return false;
        if (tag_detail::hasTagPreamble(block)) span->start -= static_cast<int64_t>(kFooterBytes);
    }
    return true;
}

// Looks for an ID3v1 tag in the last 128 bytes before end; *found tells, block receives it.
bool findID3v1(CIO *io, int64_t end, bool *found, uint8_t *block) {
    *found = false;
    if (end < static_cast<int64_t>(kID3v1Bytes)) return true;
    if (!readAt(io, end - static_cast<int64_t>(kID3v1Bytes), block, kID3v1Bytes)) return false;
    *found = tag_detail::isID3v1(block);
    return true;
}

// The ASCII key for a wide item name, or "" when the name is not a valid key.
std::string keyFromWide(const wchar_t *name) {
    std::string key;
    if (name == nullptr) return key;
    for (const wchar_t *p = name; *p != 0; ++p) {
        const uint32_t c = static_cast<uint32_t>(*p);
        if (c < 0x20 || c > 0x7E || key.size() > 255) return std::string();
        key += static_cast<char>(c);
    }
    return tag_detail::isValidKey(key) ? key : std::string();
}

}  // namespace

const char *GetTagResultText(int nResult) {
    switch (static_cast<TagResult>(nResult)) {
        case kTagSuccess: return "success";
        case kTagInvalidField: return "invalid item name";
        case kTagNoFile: return "no open file";
        case kTagReadFailed: return "cannot read the existing tags";
        case kTagWriteFailed: return "cannot write the tag";
        case kTagTruncateFailed: return "cannot remove the old tag";
        case kTagTooLarge: return "tag too large";
        case kTagUnsupported: return "ID3v1 tags are not written";
    }
    return "unknown result";
}

CAPETag::CAPETag(CIO *pIO, bool bAnalyze, bool bCheckForID3v1) : m_pIO(pIO), m_checkID3v1(bCheckForID3v1) {
    if (bAnalyze) analyze();
}

CAPETag::~CAPETag() = default;

int CAPETag::analyze() {
    if (m_analyzed) return m_analyzeResult;
    m_analyzed = true;
    m_hadID3v1 = false;
    m_items.clear();
    if (m_pIO == nullptr) return m_analyzeResult = kTagNoFile;
    const int64_t size = m_pIO->GetSize();
    if (size < 0) return m_analyzeResult = kTagNoFile;

    // An APE tag at the very end wins over "TAG" 128 bytes before the end: those three bytes may
    // just as well be text inside the APE tag's items.
    int64_t end = size;
    ApeTagSpan ape;
    if (!findApeTag(m_pIO, end, &ape)) return m_analyzeResult = kTagReadFailed;
    std::vector<CAPETagItem> items;
    if (!ape.found && m_checkID3v1) {
        uint8_t block[kID3v1Bytes];
        bool found = false;
        if (!findID3v1(m_pIO, end, &found, block)) return m_analyzeResult = kTagReadFailed;
        if (found) {
            m_hadID3v1 = true;
            items = tag_detail::id3v1Items(block);
            end -= static_cast<int64_t>(kID3v1Bytes);
            if (!findApeTag(m_pIO, end, &ape)) return m_analyzeResult = kTagReadFailed;
        }
    }
    if (ape.found) {
        std::vector<uint8_t> block(ape.footer.size - kFooterBytes);
        if (!block.empty() && !readAt(m_pIO, ape.itemStart, block.data(), block.size()))
            return m_analyzeResult = kTagReadFailed;
        const bool textIs8Bit = ape.footer.version < tag_detail::kTagVersion;
        std::vector<CAPETagItem> apeItems =
            tag_detail::parseItems(block.data(), block.size(), ape.footer.count, textIs8Bit);
        // The APE items replace the ID3v1 fields of the same name (at most seven of those).
        for (CAPETagItem &id3 : items) {
            bool replaced = false;
            for (const CAPETagItem &item : apeItems) replaced = replaced || tag_detail::keyEquals(item.key, id3.key);
            if (!replaced) apeItems.push_back(std::move(id3));
        }
        items = std::move(apeItems);
    }
    m_items = std::move(items);
    return m_analyzeResult = kTagSuccess;
}

int CAPETag::SetFieldString(const wchar_t *pFieldName, const char *pFieldValue, bool bAlreadyUTF8Encoded,
                            const wchar_t *pListDelimiter) {
    const std::string key = keyFromWide(pFieldName);
    if (key.empty()) return kTagInvalidField;
    const int result = analyze();
    std::string value = pFieldValue != nullptr ? pFieldValue : "";
    if (value.empty()) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (tag_detail::keyEquals(it->key, key)) {
                m_items.erase(it);
                break;
            }
        }
    } else {
        CAPETagItem item{key, bAlreadyUTF8Encoded ? std::move(value) : tag_detail::localToUTF8(value), 0};
        tag_detail::putItem(m_items, std::move(item));
    }
    return result;
}

int CAPETag::SetFieldBinary(const wchar_t *pFieldName, const void *pValue, size_t nBytes, uint32_t nFlags) {
    const std::string key = keyFromWide(pFieldName);
    if (key.empty()) return kTagInvalidField;
    const int result = analyze();
    if (pValue == nullptr || nBytes == 0) {
        RemoveField(pFieldName);
        return result;
    }
    CAPETagItem item{key, std::string(static_cast<const char *>(pValue), nBytes), nFlags};
    tag_detail::putItem(m_items, std::move(item));
    return result;
}

int CAPETag::RemoveField(const wchar_t *pFieldName, bool *pRemoved) {
    if (pRemoved != nullptr) *pRemoved = false;
    const std::string key = keyFromWide(pFieldName);
    if (key.empty()) return kTagInvalidField;
    const int result = analyze();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (tag_detail::keyEquals(it->key, key)) {
            m_items.erase(it);
            if (pRemoved != nullptr) *pRemoved = true;
            break;
        }
    }
    return result;
}

bool CAPETag::HasID3v1() {
    analyze();
    return m_hadID3v1;
}

std::string CAPETag::GetFieldString(const wchar_t *pFieldName) {
    const std::string key = keyFromWide(pFieldName);
    if (key.empty()) return std::string();
    analyze();
    for (const CAPETagItem &item : m_items)
        if (tag_detail::keyEquals(item.key, key)) return item.value;
    return std::string();
}

const std::vector<CAPETagItem> &CAPETag::GetItems() {
    analyze();
    return m_items;
}

// Cuts the tags off the end of the file: everything from where tagsStart finds them begin.
// *pEnd receives the new end of the file.
int CAPETag::removeTags(int64_t *pEnd) {
    const int64_t size = m_pIO->GetSize();
    if (size < 0) return kTagReadFailed;
    int64_t start = size;
    const int found = tagsStart(&start);
    if (found != kTagSuccess) return found;
    if (start != size) {
        if (m_pIO->Seek(start, SeekFileBegin) != kIOSuccess || m_pIO->SetEOF() != kIOSuccess)
            return kTagTruncateFailed;
        if (m_pIO->GetSize() != start) return kTagTruncateFailed;
    }
    *pEnd = start;
    return kTagSuccess;
}

// Where the tags at the end of the file begin: round after round, an APE tag (or an ID3v1 tag)
// ending where the last round's began, until a round finds none.
int CAPETag::tagsStart(int64_t *pStart) {
    int64_t size = m_pIO->GetSize();
    if (size < 0) return kTagReadFailed;
    for (;;) {
        int64_t cut = size;
        ApeTagSpan ape;
        if (!findApeTag(m_pIO, size, &ape)) return kTagReadFailed;
        if (ape.found) {
            cut = ape.start;
        } else if (m_checkID3v1) {
            uint8_t block[kID3v1Bytes];
            bool found = false;
            if (!findID3v1(m_pIO, size, &found, block)) return kTagReadFailed;
            if (found) cut = size - static_cast<int64_t>(kID3v1Bytes);
        }
        if (cut == size) break;
        size = cut;
    }
    *pStart = size;
    return kTagSuccess;
}

int CAPETag::GetTagsStart(int64_t *pStart) {
    if (m_pIO == nullptr) return kTagNoFile;
    return tagsStart(pStart);
}

int CAPETag::SaveCopy(CIO *pDest, bool bWriteID3v1) {
    if (m_pIO == nullptr || pDest == nullptr) return kTagNoFile;
    const int analyzed = analyze();
    if (analyzed != kTagSuccess) return analyzed;
    std::vector<uint8_t> bytes;
    if (!tag_detail::buildTag(m_items, &bytes)) return kTagTooLarge;
    if (bWriteID3v1) {
        const std::vector<uint8_t> id3 = tag_detail::buildID3v1(m_items);
        bytes.insert(bytes.end(), id3.begin(), id3.end());
    }
    int64_t end = 0;
    const int found = tagsStart(&end);
    if (found != kTagSuccess) return found;

    auto writeAll = [pDest](const uint8_t *p, size_t n) {
        while (n > 0) {
            const unsigned int chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(n);
            unsigned int written = 0;
            if (pDest->Write(p, chunk, &written) != kIOSuccess || written != chunk) return false;
            p += chunk;
            n -= chunk;
        }
        return true;
    };
    if (pDest->Seek(0, SeekFileBegin) != kIOSuccess) return kTagWriteFailed;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(end, int64_t{1} << 20)));
    for (int64_t pos = 0; pos < end;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(end - pos, static_cast<int64_t>(buffer.size())));
        if (!readAt(m_pIO, pos, buffer.data(), n)) return kTagReadFailed;
        if (!writeAll(buffer.data(), n)) return kTagWriteFailed;
        pos += static_cast<int64_t>(n);
    }
    if (!writeAll(bytes.data(), bytes.size()) || pDest->Flush() != kIOSuccess) return kTagWriteFailed;
    return pDest->GetSize() == end + static_cast<int64_t>(bytes.size()) ? kTagSuccess : kTagWriteFailed;
}

int CAPETag::Save(bool bUseOldID3) {
    if (bUseOldID3) return kTagUnsupported;
    if (m_pIO == nullptr) return kTagNoFile;
    const int analyzed = analyze();
    if (analyzed != kTagSuccess) return analyzed;

    // Build first: a tag that cannot be written must not cost the file its old one.
    std::vector<uint8_t> bytes;
    if (!tag_detail::buildTag(m_items, &bytes)) return kTagTooLarge;

    int64_t end = 0;
    const int removed = removeTags(&end);
    if (removed != kTagSuccess) return removed;
    if (bytes.empty()) return m_pIO->Flush() == kIOSuccess ? kTagSuccess : kTagWriteFailed;

    unsigned int written = 0;
    if (m_pIO->Seek(end, SeekFileBegin) == kIOSuccess &&
        m_pIO->Write(bytes.data(), static_cast<unsigned int>(bytes.size()), &written) == kIOSuccess &&
        written == bytes.size() && m_pIO->Flush() == kIOSuccess)
        return kTagSuccess;
    // Leave no half-written tag behind: cut back to where the audio ends.
    if (m_pIO->Seek(end, SeekFileBegin) == kIOSuccess) m_pIO->SetEOF();
    return kTagWriteFailed;
}

}  // namespace APE
