// The input's song information read from its own structure: FLAC metadata blocks, RIFF/WAVE and
// AIFF chunks, and the ID3v2 tag such a chunk may hold. Every length is checked against what is
// left before it is used; a damaged block ends the reading with the items found so far.
#include "metadata.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tags {
namespace {

// readBlock refuses a longer length before it allocates, so a damaged size field cannot make the
// program reserve gigabytes.
constexpr uint64_t kMaxBlock = 256u * 1024u * 1024u;  // what one APEv2 tag can hold at most

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Moves n bytes forward, in steps a 32-bit off_t holds: a length near 4 GiB never seeks backwards.
bool skipForward(FILE *f, uint64_t n) {
    // A length of zero succeeds without a seek. The largest chunk, 0xFFFFFFFF bytes plus its pad
    // byte, is 2^32 bytes and takes four steps of 2^30. A stream that cannot seek gives false,
    // which makes the callers stop with what they have.
    while (n > 0) {
        const uint64_t step = n > (1u << 30) ? (1u << 30) : n;
        if (fseeko(f, static_cast<off_t>(step), SEEK_CUR) != 0) return false;
        n -= step;
    }
    return true;
}

// A short read counts as failure, whether the stream ended or an error occurred; the callers treat
// both as the end of the metadata.
bool readExactly(FILE *f, void *buf, size_t n) { return n == 0 || std::fread(buf, 1, n, f) == n; }

bool readBlock(FILE *f, uint64_t n, std::string *out) {
    if (n > kMaxBlock) return false;
    // The string gets its full size first, so the data is read straight into it. After a short
    // read it still has that size, with NULs at the end, so callers must not use it when the
    // result is false.
    out->assign(static_cast<size_t>(n), '\0');
    return readExactly(f, &(*out)[0], out->size());
}

uint32_t le32(const unsigned char *p) {
    // The upper bytes are widened to unsigned before the shift: as a plain int, a top byte of 0x80
    // or more would be shifted into the sign bit.
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t be32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// ID3v2 sizes carry seven bits in each byte, so that no size byte looks like the start of an MPEG
// sync. The bytes 00 00 02 01 give 2 * 128 + 1 = 257, and the largest value is 2^28 - 1.
uint32_t syncsafe(const unsigned char *p) {
    return static_cast<uint32_t>(p[0] & 0x7F) << 21 | static_cast<uint32_t>(p[1] & 0x7F) << 14 |
           static_cast<uint32_t>(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}
// The pointer is good only while the string is neither changed nor destroyed.
const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

std::string upper(std::string s) {
    // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 characters pass
    // through untouched.
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Text value with trailing NULs and blanks removed, as UTF-8.
std::string cleanText(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    // The trimming comes first, so padding from fixed-size fields never becomes part of the value.
    return APE::TextToUTF8(text);
}

// Adds a text value; a second value of a key already set joins it as the next list entry.
void addText(Items &items, const std::string &key, const std::string &raw, bool append) {
    const std::string value = cleanText(raw);
    // An empty key is how the name tables mark a field to be left out, so it is dropped here
    // without a message, as are values that are blank after cleaning and keys APEv2 does not
    // allow.
    if (key.empty() || value.empty() || !APE::IsValidTagKey(key)) return;
    for (APE::CAPETagItem &item : items) {
        if (!APE::TagKeysEqual(item.key, key)) continue;
        if (append && item.flags == APE::kTagItemText) {
            // An APEv2 text item holds a list as values separated by a NUL: a second artist "B"
            // after "A" makes the value "A", NUL, "B".
            item.value += '\0';
            item.value += value;
        } else {
            // Without append, or over an item that is not text, the new value takes the old one's
            // place in the list, so the order of the items stays the same and the last value wins.
            item = APE::CAPETagItem{key, value, APE::kTagItemText};
        }
        return;
    }
    items.push_back(APE::CAPETagItem{key, value, APE::kTagItemText});
}

// The APEv2 name of picture type n (the ID3v2 / FLAC picture types 0..20).
std::string pictureKey(uint32_t type) {
    static const char *const kNames[] = {
        "Other", "Icon", "Other Icon", "Front", "Back", "Leaflet", "Media", "Lead Artist", "Artist", "Conductor", "Band",
        "Composer", "Lyricist", "Recording Location", "During Recording", "During Performance", "Video Capture",
        "Fish", "Illustration", "Band Logotype", "Publisher Logotype"};
    // Type 3 gives "Cover Art (Front)". A type beyond the table, 21 or more, is named as "Other"
    // instead of reading past its end.
    return std::string("Cover Art (") + (type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "Other") + ")";
}

void addPicture(Items &items, uint32_t type, const std::string &mime, std::string data) {
    if (data.empty()) return;
    // The picture's own first bytes are looked at as well as the declared MIME type, so a PNG with
    // a missing or wrong type still gets the .png name. Whatever is not known as PNG is named
    // .jpg.
    const char *kind = imageKind(data);
    const std::string name = std::strcmp(kind, "PNG image") == 0 || mime == "image/png" ? "cover.png" : "cover.jpg";
    // A front cover is what players show: the first picture stands for it when no picture says so.
    std::string key = pictureKey(type);
    // A binary cover item is a file name, a NUL and then the image bytes; readers find the image
    // by that first NUL, so the name must not hold one.
    APE::CAPETagItem item{key, name + '\0' + data, APE::kTagItemBinary};
    // The first picture of a type is kept and later ones of the same type are dropped, as a tag
    // holds one item for each key.
    if (findItem(items, key) == nullptr) items.push_back(std::move(item));
}

// Track and disc as "n/N" when the total comes in a field of its own.
void joinTotal(Items &items, const char *key, const std::string &total) {
    // With Track "3" and a total of "12" the item becomes "3/12". A value that already has a
    // slash, such as "3/10", keeps its own total, and a total without a number adds no item.
    if (total.empty()) return;
    for (APE::CAPETagItem &item : items)
        if (APE::TagKeysEqual(item.key, key) && item.value.find('/') == std::string::npos) item.value += "/" + total;
}

// ---- FLAC -----------------------------------------------------------------------------------

void readVorbisComments(const std::string &block, Items &items) {
    const unsigned char *p = bytes(block);
    const size_t n = block.size();
    if (n < 4) return;
    // The sum is made in 64 bits: a vendor length of 0xFFFFFFFF would wrap to 3 in 32 bits and
    // pass the check below.
    const uint64_t vendor = 4 + static_cast<uint64_t>(le32(p));  // the vendor string
    // At least four bytes must follow the vendor string for the field count. From here on pos
    // never exceeds n, so n - pos cannot wrap below zero.
    if (vendor > n || n - vendor < 4) return;
    size_t pos = static_cast<size_t>(vendor);
    const uint32_t count = le32(p + pos);
    pos += 4;
    std::string trackTotal, discTotal;
    // The count comes from the file and is only an upper limit; the loop also ends when too few
    // bytes are left for another length.
    for (uint32_t i = 0; i < count && n - pos >= 4; ++i) {
        const size_t len = le32(p + pos);
        pos += 4;
        if (len > n - pos) return;
        const std::string field = block.substr(pos, len);
        pos += len;
        const size_t eq = field.find('=');
        // A field without "=" or with nothing before it has no name. Its bytes are already passed,
        // so the next field is still read from the right place.
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = upper(field.substr(0, eq));
        const std::string value = field.substr(eq + 1);
        if (name == "TRACKTOTAL" || name == "TOTALTRACKS") {
            trackTotal = cleanText(value);
            continue;
        }
        if (name == "DISCTOTAL" || name == "TOTALDISCS") {
            discTotal = cleanText(value);
            continue;
        }
        // The name goes in as it was spelled, not in upper case, because a field the table does
        // not know keeps that spelling as its key.
        const std::string key = keyForVorbisName(field.substr(0, eq));
        // Vorbis comments repeat a name to give several values, so these are joined rather than
        // replaced.
        addText(items, key, value, true);
    }
    // The totals are joined after the loop because a total may come before the number it belongs
    // to.
    joinTotal(items, "Track", trackTotal);
    joinTotal(items, "Disc", discTotal);
}

void readFlacPicture(const std::string &block, Items &items) {
    const unsigned char *p = bytes(block);
    const size_t n = block.size();
    size_t pos = 0;
    // Reads one string with a 32-bit big-endian length in front and moves pos past it; with a null
    // out the string is only skipped. The length is compared with the bytes left, not added to
    // pos, so a huge length cannot overflow the check.
    auto field = [&](std::string *out) {
        if (n - pos < 4) return false;
        const size_t len = be32(p + pos);
        pos += 4;
        if (len > n - pos) return false;
        if (out != nullptr) *out = block.substr(pos, len);
        pos += len;
        return true;
    };
    if (n < 4) return;
    const uint32_t type = be32(p);
    pos = 4;
    std::string mime, data;
    // The MIME type is kept and the description skipped. The four fixed numbers after them must be
    // there in full before pos moves over their 16 bytes.
    if (!field(&mime) || !field(nullptr) || n - pos < 16) return;
    pos += 16;  // width, height, depth, colours
    if (!field(&data)) return;
    addPicture(items, type, mime, std::move(data));
}

void readFlac(FILE *f, Items &items) {
    unsigned char h[4];
    for (;;) {
        if (!readExactly(f, h, 4)) return;
        const int type = h[0] & 0x7F;
        // The header is a last-block bit, a 7-bit type and a 24-bit big-endian length: 84 00 01 00
        // is the last block, of type 4, with 256 bytes.
        const uint32_t len = static_cast<uint32_t>(h[1]) << 16 | static_cast<uint32_t>(h[2]) << 8 | h[3];
        // Type 4 is the Vorbis comment block and type 6 a picture. The others are passed over
        // without being held in memory.
        if (type == 4 || type == 6) {
            std::string block;
            if (!readBlock(f, len, &block)) return;
            if (type == 4) readVorbisComments(block, items);
            else readFlacPicture(block, items);
        } else if (!skipForward(f, len)) {
            return;
        }
        // The audio frames follow the last block, so reading on would take sound data for block
        // headers.
        if ((h[0] & 0x80) != 0) return;  // the last metadata block
    }
}

// ---- ID3v2 ----------------------------------------------------------------------------------

// Text of ID3v2 encoding enc (0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8), in UTF-8.
std::string id3Text(const std::string &raw, int enc) {
    std::string out;
    if (enc == 0) {
        // Latin-1 bytes equal their Unicode code points. The cast keeps a byte such as 0xE9 from
        // becoming a negative number where char is signed.
        for (char c : raw) APE::AppendUTF8Char(out, static_cast<unsigned char>(c));
        return out;
    }
    if (enc == 3) return APE::TextToUTF8(raw);
    // An unknown encoding gives an empty text, which addText then drops.
    if (enc != 1 && enc != 2) return out;
    const unsigned char *p = bytes(raw);
    size_t i = 0;
    bool big = enc == 2;
    for (; i + 1 < raw.size(); i += 2) {
        uint32_t u = big ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
        if (u == 0xFEFF) continue;  // a byte order mark (each list entry may have one)
        // A mark that reads as 0xFFFE was taken in the wrong byte order: FE FF read as
        // little-endian gives this value, so the order is switched for the units that follow.
        if (u == 0xFFFE) {
            big = !big;
            continue;
        }
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
            const uint32_t lo = big ? (p[i + 2] << 8 | p[i + 3]) : (p[i + 3] << 8 | p[i + 2]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair into one character: D83C DFB5 gives 0x10000 + (0x3C <<
                // 10) + 0x3B5 = 0x1F3B5. The extra step over i skips the second half, which the
                // loop would otherwise meet as a lone surrogate.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                u = 0xFFFD;
            }
        } else if (u >= 0xD800 && u < 0xE000) {
            // A surrogate without its partner is no character and has no valid UTF-8 form, so the
            // replacement character stands for it.
            u = 0xFFFD;
        }
        APE::AppendUTF8Char(out, u);
    }
    return out;
}

// Splits an encoded string at its terminator (one NUL, two for UTF-16). Returns the part before
// and moves pos past the terminator (to the end when there is none).
std::string id3Part(const std::string &s, size_t &pos, int enc) {
    // pos must not be beyond the end of s, or substr throws; the callers check the size of the
    // data before they call.
    const size_t start = pos;
    if (enc == 1 || enc == 2) {
        // The search goes by whole two-byte units from the start. In the UTF-16 bytes 41 00 00 00
        // the terminator is the second unit; a search byte by byte would already stop at offset 1
        // and split the letter.
        size_t i = start;
        while (i + 1 < s.size() && !(s[i] == 0 && s[i + 1] == 0)) i += 2;
        if (i + 1 >= s.size()) {
            pos = s.size();
            return s.substr(start);
        }
        pos = i + 2;
        return s.substr(start, i - start);
    }
    const size_t nul = s.find('\0', start);
    if (nul == std::string::npos) {
        pos = s.size();
        return s.substr(start);
    }
    pos = nul + 1;
    return s.substr(start, nul - start);
}

std::string keyForFrame(const std::string &id) {
    // An empty key makes addText drop the frame: the encoder's name, the encoding person and the
    // length tell about the old file, not the song.
    static const struct {
        const char *id, *key;
    } kFrames[] = {
        {"TIT2", "Title"},     {"TPE1", "Artist"},    {"TALB", "Album"},     {"TPE2", "Album Artist"},
        {"TCOM", "Composer"},  {"TPE3", "Conductor"}, {"TEXT", "Lyricist"},  {"TCON", "Genre"},
        {"TYER", "Year"},      {"TDRC", "Year"},      {"TRCK", "Track"},     {"TPOS", "Disc"},
        {"TCOP", "Copyright"}, {"TPUB", "Publisher"}, {"TSRC", "ISRC"},      {"TBPM", "BPM"},
        {"TLAN", "Language"},  {"TIT3", "Subtitle"},  {"TIT1", "Grouping"},  {"TPE4", "Remixer"},
        {"TMOO", "Mood"},      {"TSSE", ""},          {"TENC", ""},          {"TLEN", ""},
    };
    for (const auto &f : kFrames)
        if (id == f.id) return f.key;
    return id;  // another text frame: under its own name
}

void readID3v2Frame(const std::string &id, const std::string &data, Items &items) {
    if (data.empty()) return;
    // The first byte of the text, comment and picture frames names their encoding, so the content
    // starts at offset 1.
    const int enc = static_cast<unsigned char>(data[0]);
    size_t pos = 1;
    if (id == "TXXX") {
        const std::string desc = id3Text(id3Part(data, pos, enc), enc);
        // ReplayGain names are put in upper case so that they have one spelling whatever program
        // wrote them; other descriptions keep theirs.
        std::string key = upper(desc).compare(0, 11, "REPLAYGAIN_") == 0 ? upper(desc) : desc;
        // This drops a description that names the encoder, like the encoder fields in the other
        // tables.
        if (APE::TagKeysEqual(key, "ENCODER")) return;
        addText(items, key, id3Text(data.substr(pos), enc), false);
    } else if (id == "COMM" || id == "USLT") {
        if (data.size() < 4) return;
        pos = 4;  // the language
        const std::string desc = id3Text(id3Part(data, pos, enc), enc);
        const std::string text = id3Text(data.substr(pos), enc);
        // Lyrics go under one key whatever their description says, while a comment with a
        // description is stored under that description, so it does not replace the plain comment.
        if (id == "USLT") addText(items, "Lyrics", text, false);
        else addText(items, desc.empty() ? std::string("Comment") : desc, text, false);
    } else if (id == "APIC") {
        // The MIME type is Latin-1 with a single NUL whatever encoding the frame names, hence the
        // fixed 0; the description after it does follow enc.
        const std::string mime = id3Part(data, pos, 0);
        if (pos >= data.size()) return;
        const uint32_t type = static_cast<unsigned char>(data[pos++]);
        id3Part(data, pos, enc);  // the description
        addPicture(items, type, mime, data.substr(pos));
    } else if (id[0] == 'T') {
        const std::string key = keyForFrame(id);
        // Version 2.4 lists several values separated by NULs.
        while (pos < data.size()) {
            // Each part is split off before it is decoded, since the width of the terminator
            // depends on the encoding. id3Part moves pos forward each time, so the loop ends.
            const std::string part = id3Text(id3Part(data, pos, enc), enc);
            addText(items, key, part, true);
        }
    }
}

std::string removeUnsync(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // Unsynchronisation puts a 00 after an FF, so FF 00 E0 goes back to FF E0. Just one zero
        // is skipped: FF 00 00 gives FF 00, where the second zero is real data.
        if (static_cast<unsigned char>(s[i]) == 0xFF && i + 1 < s.size() && s[i + 1] == 0) ++i;
    }
    return out;
}

void readID3v2(const std::string &tag, Items &items) {
    const unsigned char *p = bytes(tag);
    if (tag.size() < 10 || std::memcmp(p, "ID3", 3) != 0) return;
    const int version = p[3];
    const int flags = p[5];
    if (version != 3 && version != 4) return;  // 2.2 has three-letter frames: not read
    // The size in the header leaves out the 10 header bytes. It is cut to what the chunk holds, so
    // a tag that claims more is read as far as it goes.
    std::string body = tag.substr(10, std::min<size_t>(syncsafe(p + 6), tag.size() - 10));
    // In version 2.3 the whole body was changed after the frame sizes were set, so it must be
    // restored before any frame is found by its size. In version 2.4 the sizes count the changed
    // bytes, so each frame is restored on its own below.
    if (version == 3 && (flags & 0x80) != 0) body = removeUnsync(body);
    size_t pos = 0;
    if ((flags & 0x40) != 0 && body.size() >= 4) {  // an extended header
        const unsigned char *e = bytes(body);
        // The version 2.3 size leaves out its own four bytes, the version 2.4 size includes them
        // and is syncsafe.
        const uint64_t skip = version == 3 ? 4 + static_cast<uint64_t>(be32(e)) : syncsafe(e);
        if (skip > body.size()) return;
        pos = static_cast<size_t>(skip);
    }
    while (pos < body.size() && body.size() - pos >= 10) {
        const unsigned char *h = bytes(body) + pos;
        if (h[0] == 0) break;  // padding
        const std::string id = body.substr(pos, 4);
        // Version 2.4 frame sizes are syncsafe and those of 2.3 plain: the bytes 00 00 02 01 mean
        // 257 in the first and 513 in the second.
        const size_t size = version == 4 ? syncsafe(h + 4) : be32(h + 4);
        const int frameFlags = h[8] << 8 | h[9];
        pos += 10;
        if (size > body.size() - pos) break;
        std::string data = body.substr(pos, size);
        // pos moves on before the flags are looked at, so a frame passed over by continue still
        // leads to the next one.
        pos += size;
        if (version == 4) {
            if ((frameFlags & 0x000C) != 0) continue;  // compressed or encrypted
            if ((frameFlags & 0x0040) != 0 && !data.empty()) data.erase(0, 1);  // group id
            if ((frameFlags & 0x0002) != 0 || (flags & 0x80) != 0) data = removeUnsync(data);
            // The four bytes in front of the data give its length before unsynchronisation; they
            // are removed last because the group byte stands before them.
            if ((frameFlags & 0x0001) != 0) data.erase(0, std::min<size_t>(4, data.size()));
        } else {
            if ((frameFlags & 0x00C0) != 0) continue;  // compressed or encrypted
            if ((frameFlags & 0x0020) != 0 && !data.empty()) data.erase(0, 1);
        }
        readID3v2Frame(id, data, items);
    }
}

// ---- RIFF and AIFF --------------------------------------------------------------------------

std::string keyForInfo(const std::string &id) {
    static const struct {
        const char *id, *key;
    } kInfo[] = {
        {"INAM", "Title"},   {"IART", "Artist"},    {"IPRD", "Album"},    {"ICRD", "Year"},
        {"IGNR", "Genre"},   {"ICMT", "Comment"},   {"ICOP", "Copyright"}, {"ITRK", "Track"},
        {"IPRT", "Track"},   {"IMUS", "Composer"},  {"IWRI", "Lyricist"}, {"IENG", "Engineer"},
        {"ILNG", "Language"}, {"ISFT", ""},
    };
    for (const auto &f : kInfo)
        if (id == f.id) return f.key;
    return id;
}

void readInfoList(const std::string &list, Items &items) {
    const unsigned char *p = bytes(list);
    // The first four bytes are the list type "INFO". An odd last entry without its pad byte can
    // put pos one past the end, so pos is compared with the size before the subtraction.
    for (size_t pos = 4; pos < list.size() && list.size() - pos >= 8;) {
        const std::string id = list.substr(pos, 4);
        const size_t size = le32(p + pos + 4);
        pos += 8;
        if (size > list.size() - pos) break;
        // An entry that maps to a key already read replaces it, as a list here holds one value for
        // each name.
        addText(items, keyForInfo(id), list.substr(pos, size), false);
        pos += size + (size & 1);
    }
}

void readChunks(FILE *f, bool riff, Items &items) {
    unsigned char c[8];
    // The two sources are gathered apart so that their order in the file does not decide which one
    // wins.
    Items info, id3;
    while (readExactly(f, c, 8)) {
        const std::string id(reinterpret_cast<const char *>(c), 4);
        // RIFF stores its sizes little-endian and AIFF big-endian; the wrong order would send the
        // reader far off at the first chunk.
        const uint32_t size = riff ? le32(c + 4) : be32(c + 4);
        const bool wanted = (riff && id == "LIST") || id == "id3 " || id == "ID3 " ||
                            (!riff && (id == "NAME" || id == "AUTH" || id == "(c) " || id == "ANNO"));
        if (wanted) {
            std::string data;
            if (!readBlock(f, size, &data)) break;
            if (id == "LIST" && data.compare(0, 4, "INFO") == 0) readInfoList(data, info);
            else if (id == "id3 " || id == "ID3 ") readID3v2(data, id3);
            else if (id == "NAME") addText(info, "Title", data, false);
            else if (id == "AUTH") addText(info, "Artist", data, false);
            else if (id == "(c) ") addText(info, "Copyright", data, false);
            else if (id == "ANNO") addText(info, "Comment", data, true);
            // Chunks start at even offsets, so an odd size is followed by a pad byte outside the
            // count; left unread, it would shift the headers that follow.
            if ((size & 1) != 0 && std::fgetc(f) == EOF) break;
        } else {
            // A writer that could not go back to fill in the size leaves 0 or all ones. Where the
            // audio ends is then unknown, and so is the place of any chunk after it.
            if (riff && id == "data" && (size == 0 || size == 0xFFFFFFFFu)) break;  // length left open
            // The sum is 64-bit so that an odd size of 0xFFFFFFFF plus its pad byte does not wrap
            // to zero. Seeking beyond the end of a file may succeed; the next header read then
            // ends the loop.
            if (!skipForward(f, static_cast<uint64_t>(size) + (size & 1))) break;
        }
    }
    // The ID3 chunk, the richer of the two, wins where both name a key.
    for (APE::CAPETagItem &item : info) items.push_back(std::move(item));
    for (APE::CAPETagItem &item : id3) putItem(items, std::move(item));
}

}  // namespace

// Unlike addText, this replaces the whole item, value and flags, and neither cleans the text nor
// checks the key.
void putItem(Items &items, APE::CAPETagItem item) {
    for (APE::CAPETagItem &existing : items) {
        if (APE::TagKeysEqual(existing.key, item.key)) {
            existing = std::move(item);
            return;
        }
    }
    items.push_back(std::move(item));
}

// The pointer goes into the list itself and is void once items are added or removed. Null means no
// item has the key.
const APE::CAPETagItem *findItem(const Items &items, const std::string &key) {
    for (const APE::CAPETagItem &item : items)
        if (APE::TagKeysEqual(item.key, key)) return &item;
    return nullptr;
}

// Decides by the signature at the start of the data. An unknown kind gives an empty string, never
// null, so the result can go straight to strcmp.
const char *imageKind(const std::string &data) {
    if (data.size() >= 3 && std::memcmp(data.data(), "\xFF\xD8\xFF", 3) == 0) return "JPEG image";
    if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return "PNG image";
    return "";
}

std::string keyForVorbisName(const std::string &name) {
    static const struct {
        const char *name, *key;
    } kNames[] = {
        {"TITLE", "Title"},         {"ARTIST", "Artist"},           {"ALBUM", "Album"},
        {"ALBUMARTIST", "Album Artist"}, {"ALBUM ARTIST", "Album Artist"}, {"DATE", "Year"},
        {"YEAR", "Year"},           {"GENRE", "Genre"},             {"COMMENT", "Comment"},
        {"DESCRIPTION", "Comment"}, {"COPYRIGHT", "Copyright"},     {"COMPOSER", "Composer"},
        {"CONDUCTOR", "Conductor"}, {"LYRICIST", "Lyricist"},       {"PERFORMER", "Performer"},
        {"PUBLISHER", "Publisher"}, {"ORGANIZATION", "Publisher"},  {"LABEL", "Publisher"},
        {"ISRC", "ISRC"},           {"CATALOGNUMBER", "Catalog"},   {"BARCODE", "EAN/UPC"},
        {"LANGUAGE", "Language"},   {"LYRICS", "Lyrics"},           {"UNSYNCEDLYRICS", "Lyrics"},
        {"BPM", "BPM"},             {"GROUPING", "Grouping"},       {"SUBTITLE", "Subtitle"},
        {"TRACKNUMBER", "Track"},   {"DISCNUMBER", "Disc"},         {"REMIXER", "Remixer"},
        {"MOOD", "Mood"},           {"ENCODER", ""},                {"ENCODED-BY", ""},
        {"METADATA_BLOCK_PICTURE", ""}, {"COVERART", ""},
    };
    // Vorbis field names are compared without regard to case, so "Artist" and "ARTIST" meet the
    // same entry.
    const std::string up = upper(name);
    for (const auto &n : kNames)
        if (up == n.name) return n.key;
    if (up.compare(0, 11, "REPLAYGAIN_") == 0) return up;
    return name;  // any other field under its own name
}

Items readInputMetadata(const std::string &path) {
    // A file that cannot be opened gives an empty list, the same as a file without metadata.
    File f(std::fopen(path.c_str(), "rb"));
    return f ? readInputMetadata(f.get()) : Items();
}

Items readInputMetadata(FILE *stream) {
    Items items;
    unsigned char h[12];
    // Four bytes are read first because a FLAC stream's first block follows right after its
    // marker; the other eight are taken only for RIFF and AIFF, whose form type is at offset 8.
    if (!readExactly(stream, h, 4)) return items;
    if (std::memcmp(h, "ID3", 3) == 0) {  // an ID3v2 tag in front of a FLAC stream
        unsigned char rest[6];
        if (!readExactly(stream, rest, 6)) return items;
        // The fourth byte read above was the tag's major version, so rest holds the revision, the
        // flags and the four size bytes. Flag 0x10 announces a 10-byte footer that the size leaves
        // out. This tag is skipped and its items are not read.
        const uint64_t skip = syncsafe(rest + 2) + ((rest[1] & 0x10) != 0 ? 10u : 0u);
        if (!skipForward(stream, skip) || !readExactly(stream, h, 4)) return items;
    }
    if (std::memcmp(h, "fLaC", 4) == 0) {
        readFlac(stream, items);
        return items;
    }
    if (!readExactly(stream, h + 4, 8)) return items;
    const bool riff = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
    // AIFC, the compressed form of AIFF, has the same chunk layout and is read the same way.
    const bool aiff = std::memcmp(h, "FORM", 4) == 0 && (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0);
    if (riff || aiff) readChunks(stream, riff, items);
    return items;
}

}  // namespace tags
