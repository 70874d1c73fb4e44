// ID3v1 tags read into APE items, with the standard genre list.
// Reading only: ID3v1 tags are never written (the editor removes them on save).
#include "tag/tag_id3v1.h"

#include <cstring>
#include <string>

#include "APEIO.h"
#include "tag/tag_format.h"
#include "tag/tag_text.h"

namespace APE {
namespace tag_detail {

namespace {

// The position of a name is its genre number, so the order is part of the format: id3v1GenreName
// indexes the table with the tag byte, and buildID3v1 writes back the index of the name it
// matches. Moving an entry would change the meaning of existing tags.
const char *const kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
    "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue",
    "Salsa", "Thrash Metal", "Anime", "JPop", "SynthPop",
};
// A comma lost between two names would join them into one string and shift every later number; the
// count catches that.
static_assert(sizeof kGenres / sizeof kGenres[0] == 148, "the ID3v1 genre list has 148 names");

// A fixed-width ID3v1 text field: up to the first NUL, trailing blanks removed, in UTF-8.
std::string field(const uint8_t *p, size_t width) {
    // The NUL is looked for before blanks are trimmed, so "Abc  " followed by a NUL and leftover
    // bytes gives "Abc". A field filled to its width has no NUL, hence the bound.
    size_t n = 0;
    while (n < width && p[n] != 0) ++n;
    while (n > 0 && p[n - 1] == ' ') --n;
    return localToUTF8(std::string(reinterpret_cast<const char *>(p), n));
}

void addText(std::vector<CAPETagItem> &items, const char *key, std::string value) {
    // Nothing here looks for an existing key; id3v1Items passes each key once.
    if (!value.empty()) items.push_back(CAPETagItem{key, std::move(value), 0});
}

// The text of item key (any case), "" when absent or not text.
std::string textOf(const std::vector<CAPETagItem> &items, const char *key) {
    // An item of the right name but another type is passed over, so binary data never reaches a
    // text field.
    for (const CAPETagItem &item : items)
        if ((item.flags & kTagItemTypeMask) == kTagItemText && keyEquals(item.key, key)) return item.value;
    return std::string();
}

// UTF-8 text in ISO 8859-1, at most width bytes (one byte per character); characters beyond
// U+00FF and bytes that are not UTF-8 become '?'.
void putLatin1(uint8_t *dest, size_t width, const std::string &utf8) {
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    size_t out = 0;
    // Bytes not reached keep the zeros buildID3v1 filled in. A value that fills the field gets no
    // terminator.
    for (size_t i = 0; i < utf8.size() && out < width;) {
        uint32_t cp = 0;
        size_t len = DecodeUTF8Char(p + i, utf8.size() - i, &cp);
        // A malformed byte is stepped over singly, which keeps the loop moving and costs one '?'.
        if (len == 0) {
            len = 1;
            cp = '?';
        }
        // U+00E9, two bytes in UTF-8, becomes the single byte E9, while U+20AC becomes '?'. NUL is
        // replaced too, since a zero would end the field when it is read back.
        dest[out++] = cp <= 0xFF && cp != 0 ? static_cast<uint8_t>(cp) : static_cast<uint8_t>('?');
        i += len;
    }
}

}  // namespace

std::vector<uint8_t> buildID3v1(const std::vector<CAPETagItem> &items) {
    std::vector<uint8_t> tag(kID3v1Bytes, 0);
    std::memcpy(tag.data(), "TAG", 3);
    putLatin1(tag.data() + 3, 30, textOf(items, "Title"));
    putLatin1(tag.data() + 33, 30, textOf(items, "Artist"));
    putLatin1(tag.data() + 63, 30, textOf(items, "Album"));
    putLatin1(tag.data() + 93, 4, textOf(items, "Year"));
    // Comment stops at 28 bytes so that byte 125 stays zero, which in ID3v1.1 marks byte 126 as
    // the track number.
    putLatin1(tag.data() + 97, 28, textOf(items, "Comment"));
    const std::string track = textOf(items, "Track");
    unsigned number = 0;
    // "7/12" stops at the slash and gives 7. "300" ends the loop once past 255, so a long run of
    // digits cannot overflow, and byte 126 stays zero.
    for (size_t i = 0; i < track.size() && track[i] >= '0' && track[i] <= '9' && number <= 255; ++i)
        number = number * 10 + static_cast<unsigned>(track[i] - '0');
    if (number >= 1 && number <= 255) tag[126] = static_cast<uint8_t>(number);
    const std::string genre = textOf(items, "Genre");
    // 255 lies outside the table, so an unmatched genre reads back as "Undefined".
    tag[127] = 255;
    for (unsigned n = 0; n < sizeof kGenres / sizeof kGenres[0]; ++n)
        if (!genre.empty() && keyEquals(genre, kGenres[n])) tag[127] = static_cast<uint8_t>(n);
    return tag;
}

bool isID3v1(const uint8_t *p) { return std::memcmp(p, "TAG", 3) == 0; }

const char *id3v1GenreName(unsigned n) {
    return n < sizeof kGenres / sizeof kGenres[0] ? kGenres[n] : "Undefined";
}

// Track and Genre always yield an item, even from a blank tag: a zero byte 126 gives "0", which
// buildID3v1 turns back into zero.
std::vector<CAPETagItem> id3v1Items(const uint8_t *p) {
    std::vector<CAPETagItem> items;
    addText(items, "Title", field(p + 3, 30));
    addText(items, "Artist", field(p + 33, 30));
    addText(items, "Album", field(p + 63, 30));
    addText(items, "Year", field(p + 93, 4));
    addText(items, "Comment", field(p + 97, 28));
    addText(items, "Track", std::to_string(static_cast<unsigned>(p[126])));
    addText(items, "Genre", id3v1GenreName(p[127]));
    return items;
}

}  // namespace tag_detail
}  // namespace APE
