// APETag.h: the APEv2 tag editor. It reads the tags already at the end of a file (an APE tag and,
// when asked, an ID3v1 tag), lets the caller set, replace or remove items, and at Save writes one
// APEv2 tag (items and footer) in place of the old tags.
#ifndef APE_APETAG_H
#define APE_APETAG_H

#include <cstdint>
#include <string>
#include <vector>

#include "APEIO.h"

namespace APE {

// Results of the tag editor's calls: 0 is success.
enum TagResult {
    kTagSuccess = 0,
    kTagInvalidField = 1100,     // a null item name, or one that is not 2..255 printable ASCII characters
    kTagNoFile = 1101,           // no I/O object, or its file is not open
    kTagReadFailed = 1102,       // the existing tags could not be read (the file was left as it was)
    kTagWriteFailed = 1103,      // writing the new tag failed (the file is left without a tag)
    kTagTruncateFailed = 1104,   // an old tag could not be cut off (the file was left as it was)
    kTagTooLarge = 1105,         // the items exceed what an APEv2 tag can hold (256 MiB, 65536 items)
    kTagUnsupported = 1106,      // Save with bUseOldID3: ID3v1 tags are not written
};

// A short English description of a TagResult ("unknown result" for other values).
const char *GetTagResultText(int nResult);

// The kind of an item, as held in bits 1 and 2 of its flags.
enum TagItemType : uint32_t {
    kTagItemText = 0u,         // UTF-8 text
    kTagItemBinary = 1u << 1,  // raw bytes (cover art: file name, NUL, image bytes)
    kTagItemLocator = 2u << 1, // UTF-8 text naming an external resource
};
constexpr uint32_t kTagItemTypeMask = 3u << 1;

// One item of an APEv2 tag.
struct CAPETagItem {
    std::string key;     // 2..255 printable ASCII characters
    std::string value;   // UTF-8 text, or raw bytes for binary items
    uint32_t flags = 0;  // the item flags as stored (0: UTF-8 text)
};

// The rules the tag editor applies, for callers that build items themselves: a key an APEv2 tag
// may hold (2 to 255 printable ASCII characters, not ID3, TAG, OggS or MP+); keys compared as the
// editor compares them (ASCII case-insensitively); well-formed UTF-8; and text as the editor
// stores it (valid UTF-8 kept, anything else read as ISO 8859-1).
bool IsValidTagKey(const std::string &key);
bool TagKeysEqual(const std::string &a, const std::string &b);
bool IsValidUTF8(const std::string &text);
std::string TextToUTF8(const std::string &text);

class CAPETag {
public:
    // A tag editor on an opened file. bAnalyze: read the existing tags now (otherwise they are
    // read before the first change). bCheckForID3v1: also read (and on Save remove) an ID3v1 tag.
    // The editor does not own pIO, which must outlive it. A tag that is malformed is taken as no
    // tag (or as the items before the first malformed one).
    CAPETag(CIO *pIO, bool bAnalyze = true, bool bCheckForID3v1 = true);
    ~CAPETag();
    CAPETag(const CAPETag &) = delete;
    CAPETag &operator=(const CAPETag &) = delete;

    // Sets item pFieldName (matched case-insensitively) to pFieldValue; an empty or null value
    // removes the item. bAlreadyUTF8Encoded false: the value is in the local 8-bit encoding and is
    // converted to UTF-8 first (valid UTF-8 is kept as it is; other bytes are read as ISO 8859-1).
    // pListDelimiter: unused, kept for the call's shape. Returns kTagSuccess, kTagInvalidField, or
    // the error met while reading the existing tags (the item is set regardless).
    int SetFieldString(const wchar_t *pFieldName, const char *pFieldValue, bool bAlreadyUTF8Encoded,
                       const wchar_t *pListDelimiter = nullptr);
    // Sets item pFieldName to nBytes bytes taken as they are, with nFlags as its item flags
    // (kTagItemBinary for pictures and other data). No bytes remove the item. Returns as
    // SetFieldString does.
    int SetFieldBinary(const wchar_t *pFieldName, const void *pValue, size_t nBytes,
                       uint32_t nFlags = kTagItemBinary);
    // Removes item pFieldName (matched case-insensitively). *pRemoved (when given) tells whether
    // there was one. Returns kTagSuccess, kTagInvalidField or the error met while reading.
    int RemoveField(const wchar_t *pFieldName, bool *pRemoved = nullptr);
    // True when the file ended with an ID3v1 tag (always false when ID3v1 checking is off).
    bool HasID3v1();
    // The value of an item (UTF-8 for text items), or "" when it is not set.
    std::string GetFieldString(const wchar_t *pFieldName);
    // The items as they would be saved now (in no particular order).
    const std::vector<CAPETagItem> &GetItems();
    // Removes the old tags from the end of the file (repeatedly: an ID3v1 tag when ID3v1 checking
    // is on, then an APE tag with its header, until none is left) and appends the new one: items
    // sorted by stored size and then by key, and a footer. Nothing is appended when no item is
    // left. bUseOldID3 must be false: only APEv2 tags are written. Only tag bytes are ever cut off.
    // Returns kTagSuccess or one of the TagResult codes.
    int Save(bool bUseOldID3 = false);

    // *pStart receives the offset where the tags at the end of the file begin (the file's size
    // when it has none): the bytes Save and SaveCopy keep are the ones before it. Returns
    // kTagSuccess, kTagNoFile or kTagReadFailed.
    int GetTagsStart(int64_t *pStart);
    // Writes a copy of the file to pDest, which must be empty and open for writing: every byte
    // before the old tags (the same bytes Save would keep) and then the new tag, followed by an
    // ID3v1 tag made from the items (Title, Artist, Album, Year, Comment, Track, Genre, in
    // ISO 8859-1, cut to its fields) when bWriteID3v1. The source file is only read: a caller
    // that writes the copy under a temporary name and renames it into place never leaves a file
    // without its audio or its tag. Returns kTagSuccess, kTagReadFailed, kTagWriteFailed,
    // kTagNoFile or kTagTooLarge.
    int SaveCopy(CIO *pDest, bool bWriteID3v1);

private:
    int analyze();
    int tagsStart(int64_t *pStart);
    int removeTags(int64_t *pEnd);
    CIO *m_pIO;
    bool m_checkID3v1;
    bool m_analyzed = false;
    bool m_hadID3v1 = false;
    int m_analyzeResult = kTagSuccess;
    std::vector<CAPETagItem> m_items;
};

}  // namespace APE

#endif  // APE_APETAG_H
