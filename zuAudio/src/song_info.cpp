// Clearing, copying and comparing the song records under their masks. Printing is in
// song_show.cpp; nothing here allocates or writes outside the records it is given.
#include <cstddef>
#include <cstring>

#include "song_layout.h"
#include "zuWave.h"

namespace {

using zu_detail::SongBytes;

// Clears, copies and compares the two song record layouts, which have the same size and share the
// offsets of their common fields. Both comparisons start with eqBasic, which reads either record
// as raw bytes through SongBytes; the extended one then checks its additional fields. Masks are
// compared before values, and a value counts only if its bit is set in the first record. A null
// record makes each function return ZU_FALSE before anything is read or written.
constexpr uint32_t kBasicMask = 0xFFF;
// Covers album artist up to track total. Disc, disc total and tempo lie above it, so a difference
// in those bits alone does not make two records unequal.
constexpr uint32_t kExtendedAgreeMask = 0x3F000;  // bits 0x1000 to 0x20000

// Ties a mask bit to a byte offset from the start of the record, so one loop can serve fields of
// different array sizes.
struct StringField {
    uint32_t bit;
    size_t offset;
};

// Equal as strings up to their NUL, read within the record.
bool sameString(const SongBytes &a, const SongBytes &b, size_t offset) {
    // Comparing lengths first keeps memcmp within both strings. Bytes after the NUL do not count,
    // so leftovers from a longer earlier value make no difference.
    const size_t la = a.strLen(offset);
    return la == b.strLen(offset) && std::memcmp(a.str(offset), b.str(offset), la) == 0;
}

bool eqBasic(const SongBytes &a, const SongBytes &b) {
    // Track is missing here because it is a number; it is compared separately below. These 11
    // strings and track make up the 12 bits of kBasicMask.
    static const StringField kFields[] = {
        {ZU_SONG_TITLE_MASK, offsetof(zuSongInfo, title)},
        {ZU_SONG_ARTIST_MASK, offsetof(zuSongInfo, artist)},
        {ZU_SONG_ALBUM_MASK, offsetof(zuSongInfo, album)},
        {ZU_SONG_GENRE_MASK, offsetof(zuSongInfo, genre)},
        {ZU_SONG_RELEASE_MASK, offsetof(zuSongInfo, release)},
        {ZU_SONG_COPYRIGHT_MASK, offsetof(zuSongInfo, copyright)},
        {ZU_SONG_ENGINEER_MASK, offsetof(zuSongInfo, engineer)},
        {ZU_SONG_SOURCE_MASK, offsetof(zuSongInfo, source)},
        {ZU_SONG_SOFTWARE_MASK, offsetof(zuSongInfo, software)},
        {ZU_SONG_SUBJECT_MASK, offsetof(zuSongInfo, subject)},
        {ZU_SONG_COMMENT_MASK, offsetof(zuSongInfo, comment)},
    };
    const uint32_t mask = a.u32(offsetof(zuSongInfo, info_mask));
    // XOR leaves the bits that differ: masks 0x003 and 0x001 give 0x002, so the records are
    // unequal. Past this line the basic bits of a also hold for b.
    if (((mask ^ b.u32(offsetof(zuSongInfo, info_mask))) & kBasicMask) != 0) return false;
    if ((mask & ZU_SONG_TRACK_MASK) != 0 &&
        a.i32(offsetof(zuSongInfo, track)) != b.i32(offsetof(zuSongInfo, track)))
        return false;
    for (const StringField &f : kFields) {
        if ((mask & f.bit) != 0 && !sameString(a, b, f.offset)) return false;
    }
    return true;
}

// Only a view: nothing is copied, so the record must outlive the result.
SongBytes bytesOf(const void *record) { return SongBytes{static_cast<const unsigned char *>(record)}; }

}  // namespace

extern "C" {

zuBool zuInitSongInfo(zuSongInfo *song_info) {
    if (song_info == nullptr) return ZU_FALSE;
    // Zero bytes form a valid empty record. Two records cleared this way compare equal, since no
    // mask bit asks for a field.
    std::memset(song_info, 0, sizeof *song_info);
    return ZU_TRUE;
}

zuBool zuInitSongInfoV2(zuSongInfoV2 *song_info) {
    if (song_info == nullptr) return ZU_FALSE;
    std::memset(song_info, 0, sizeof *song_info);
    return ZU_TRUE;
}

zuBool zuCopySongInfo(zuSongInfo *dest_info, zuSongInfo *src_info) {
    if (dest_info == nullptr || src_info == nullptr) return ZU_FALSE;
    // memmove because the records may overlap, which memcpy does not allow.
    std::memmove(dest_info, src_info, sizeof *dest_info);
    return ZU_TRUE;
}

zuBool zuCopySongInfoV2(zuSongInfoV2 *dest_info, zuSongInfoV2 *src_info) {
    if (dest_info == nullptr || src_info == nullptr) return ZU_FALSE;
    std::memmove(dest_info, src_info, sizeof *dest_info);
    return ZU_TRUE;
}

zuBool zuEqSongInfo(zuSongInfo *info1, zuSongInfo *info2) {
    if (info1 == nullptr || info2 == nullptr) return ZU_FALSE;
    return eqBasic(bytesOf(info1), bytesOf(info2)) ? ZU_TRUE : ZU_FALSE;
}

zuBool zuEqSongInfoV2(zuSongInfoV2 *info1, zuSongInfoV2 *info2) {
    if (info1 == nullptr || info2 == nullptr) return ZU_FALSE;
    const SongBytes a = bytesOf(info1);
    const SongBytes b = bytesOf(info2);
    if (!eqBasic(a, b)) return ZU_FALSE;
    // Only the first record's mask selects fields from here on. With a disc bit set only in info1,
    // the disc numbers are still compared; with it set only in info2, they are ignored. Swapping
    // the arguments can therefore change the result.
    const uint32_t mask = info1->info_mask;
    if (((mask ^ info2->info_mask) & kExtendedAgreeMask) != 0) return ZU_FALSE;

    // Holds a pointer to member instead of an offset, since these numbers exist only in the
    // extended layout and can be read through its type.
    struct NumberField {
        uint32_t bit;
        zuLong32 zuSongInfoV2::*field;
    };
    static const NumberField kNumbers[] = {
        {ZU_SONG_TRACK_TOTAL_MASK, &zuSongInfoV2::track_total},
        {ZU_SONG_DISC_MASK, &zuSongInfoV2::disc},
        {ZU_SONG_DISC_TOTAL_MASK, &zuSongInfoV2::disc_total},
        {ZU_SONG_TEMPO_MASK, &zuSongInfoV2::tempo},
    };
    for (const NumberField &f : kNumbers) {
        if ((mask & f.bit) != 0 && info1->*f.field != info2->*f.field) return ZU_FALSE;
    }
    // These offsets lie inside the basic layout's longer strings: album_artist at 424 falls within
    // the 128 bytes of genre at 392. They are valid only for extended records.
    static const StringField kStrings[] = {
        {ZU_SONG_ALBUM_ARTIST_MASK, offsetof(zuSongInfoV2, album_artist)},
        {ZU_SONG_PRODUCER_MASK, offsetof(zuSongInfoV2, producer)},
        {ZU_SONG_COMPOSER_MASK, offsetof(zuSongInfoV2, composer)},
        {ZU_SONG_LYRICIST_MASK, offsetof(zuSongInfoV2, lyricist)},
        {ZU_SONG_ISRC_MASK, offsetof(zuSongInfoV2, isrc)},
    };
    for (const StringField &f : kStrings) {
        if ((mask & f.bit) != 0 && !sameString(a, b, f.offset)) return ZU_FALSE;
    }
    return ZU_TRUE;
}

}  // extern "C"
