// Compile-time checks of the two song records' layouts, and the byte-level field access that
// reads either record through the offsets they share. Private to zuAudio's sources.
#ifndef ZU_AUDIO_SONG_LAYOUT_H
#define ZU_AUDIO_SONG_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zuWave.h"

#define ZU_SONG_AT(type, field, off) \
    static_assert(offsetof(type, field) == (off), #type "." #field " keeps its offset")

static_assert(sizeof(zuSongInfo) == 1416, "zuSongInfo is shared with the host: 1416 bytes");
static_assert(sizeof(zuSongInfoV2) == 1416, "zuSongInfoV2 is shared with the host: 1416 bytes");
static_assert(sizeof(zuSongInfo::info_mask) == 4 && sizeof(zuSongInfo::track) == 4,
              "the host's long fields are 32 bits");
ZU_SONG_AT(zuSongInfo, info_mask, 0);
ZU_SONG_AT(zuSongInfo, track, 4);
ZU_SONG_AT(zuSongInfo, title, 8);
ZU_SONG_AT(zuSongInfo, artist, 136);
ZU_SONG_AT(zuSongInfo, album, 264);
ZU_SONG_AT(zuSongInfo, genre, 392);
ZU_SONG_AT(zuSongInfo, release, 520);
ZU_SONG_AT(zuSongInfo, copyright, 648);
ZU_SONG_AT(zuSongInfo, engineer, 776);
ZU_SONG_AT(zuSongInfo, source, 904);
ZU_SONG_AT(zuSongInfo, software, 1032);
ZU_SONG_AT(zuSongInfo, subject, 1160);
ZU_SONG_AT(zuSongInfo, comment, 1288);
ZU_SONG_AT(zuSongInfoV2, info_mask, 0);
ZU_SONG_AT(zuSongInfoV2, track, 4);
ZU_SONG_AT(zuSongInfoV2, title, 8);
ZU_SONG_AT(zuSongInfoV2, artist, 136);
ZU_SONG_AT(zuSongInfoV2, album, 264);
ZU_SONG_AT(zuSongInfoV2, genre, 392);
ZU_SONG_AT(zuSongInfoV2, album_artist, 424);
ZU_SONG_AT(zuSongInfoV2, release, 520);
ZU_SONG_AT(zuSongInfoV2, producer, 568);
ZU_SONG_AT(zuSongInfoV2, track_total, 632);
ZU_SONG_AT(zuSongInfoV2, disc, 636);
ZU_SONG_AT(zuSongInfoV2, disc_total, 640);
ZU_SONG_AT(zuSongInfoV2, tempo, 644);
ZU_SONG_AT(zuSongInfoV2, copyright, 648);
ZU_SONG_AT(zuSongInfoV2, engineer, 776);
ZU_SONG_AT(zuSongInfoV2, source, 904);
ZU_SONG_AT(zuSongInfoV2, composer, 952);
ZU_SONG_AT(zuSongInfoV2, software, 1032);
ZU_SONG_AT(zuSongInfoV2, lyricist, 1080);
ZU_SONG_AT(zuSongInfoV2, subject, 1160);
ZU_SONG_AT(zuSongInfoV2, isrc, 1264);
ZU_SONG_AT(zuSongInfoV2, comment, 1288);
#undef ZU_SONG_AT

namespace zu_detail {

constexpr size_t kSongInfoSize = sizeof(zuSongInfo);

// A song record seen as its 1416 bytes, so that a buffer can be read through either layout.
// A string field is read up to its NUL but never past the end of the record: a field the host
// left unterminated runs on into the next field, as a plain string read would, and stops there.
struct SongBytes {
    const unsigned char *base;

    uint32_t u32(size_t offset) const {
        uint32_t v;
        std::memcpy(&v, base + offset, sizeof v);
        return v;
    }
    int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    const char *str(size_t offset) const { return reinterpret_cast<const char *>(base + offset); }
    size_t strLen(size_t offset) const {
        const void *nul = std::memchr(base + offset, 0, kSongInfoSize - offset);
        return nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char *>(nul) - (base + offset))
                              : kSongInfoSize - offset;
    }
};

}  // namespace zu_detail

#endif  // ZU_AUDIO_SONG_LAYOUT_H
