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

class CAPETag {
public:
    // A tag editor on an opened file. bAnalyze: read the existing tags now (otherwise they are
    // read before the first change). bCheckForID3v1: also read (and on Save remove) an ID3v1 tag.
    // The editor does not own pIO.
    CAPETag(CIO *pIO, bool bAnalyze = true, bool bCheckForID3v1 = true);
    ~CAPETag();
    CAPETag(const CAPETag &) = delete;
    CAPETag &operator=(const CAPETag &) = delete;

    // Sets item pFieldName (matched case-insensitively) to pFieldValue; an empty or null value
    // removes the item. bAlreadyUTF8Encoded false: the value is in the local 8-bit encoding and is
    // converted to UTF-8 first. pListDelimiter: unused, kept for the call's shape.
    int SetFieldString(const wchar_t *pFieldName, const char *pFieldValue, bool bAlreadyUTF8Encoded,
                       const wchar_t *pListDelimiter = nullptr);
    // The UTF-8 value of an item, or "" when it is not set.
    std::string GetFieldString(const wchar_t *pFieldName);
    // Removes the old tags from the file and appends the new one (nothing when no item is left).
    // bUseOldID3 must be false: only APEv2 tags are written.
    int Save(bool bUseOldID3 = false);

private:
    struct Item {
        std::string key;    // ASCII
        std::string value;  // UTF-8 text or raw bytes
        uint32_t flags;
    };
    int analyze();
    CIO *m_pIO;
    bool m_checkID3v1;
    bool m_analyzed = false;
    std::vector<Item> m_items;
};

}  // namespace APE

#endif  // APE_APETAG_H
