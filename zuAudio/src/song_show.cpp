// Printing a song record, one line per present field, through the console rule. It never reads
// past the end of the record, even when the host left a string field unterminated.
#include <cstddef>
#include <cstring>

#include "song_layout.h"
#include "zuBase.h"
#include "zuInternal.h"
#include "zuWave.h"

namespace {

using zu_detail::SongBytes;

// A string field copied out of the record up to its NUL (or the record's end), so that it can
// be printed with a plain "%s".
struct FieldText {
    char text[zu_detail::kSongInfoSize + 1];
    FieldText(const SongBytes &record, size_t offset) {
        const size_t n = record.strLen(offset);
        std::memcpy(text, record.str(offset), n);
        text[n] = '\0';
    }
};

}  // namespace

extern "C" {

zuBool zuShowSongInfoV2(zuSongInfoV2 *song_info, const char *indent, FILE *fp) {
    if (song_info == nullptr) return ZU_FALSE;
    const uint32_t mask = song_info->info_mask;
    zuDebug(10, "zuShowSongInfoV2", "song_info->info_mask = %ld\n", static_cast<long>(mask));
    if (fp == nullptr) fp = zugetstderr();
    if (fp == nullptr) return ZU_TRUE;  // no stream to print on

    const SongBytes rec{reinterpret_cast<const unsigned char *>(song_info)};
    auto indentPiece = [&]() {
        if (indent != nullptr) zu_detail::consolePrintf(fp, "%s", indent);
    };
    auto text = [&](uint32_t bit, const char *format, size_t offset) {
        if ((mask & bit) == 0) return;
        const FieldText field(rec, offset);
        indentPiece();
        zu_detail::consolePrintf(fp, format, field.text);
    };
    const long track = song_info->track;
    const long track_total = song_info->track_total;
    const long disc = song_info->disc;
    const long disc_total = song_info->disc_total;
    const long tempo = song_info->tempo;

    text(ZU_SONG_TITLE_MASK, "Title: %s\n", offsetof(zuSongInfoV2, title));
    text(ZU_SONG_ARTIST_MASK, "Artist: %s\n", offsetof(zuSongInfoV2, artist));
    text(ZU_SONG_ALBUM_ARTIST_MASK, "Album Artist: %s\n", offsetof(zuSongInfoV2, album_artist));
    text(ZU_SONG_ALBUM_MASK, "Album: %s\n", offsetof(zuSongInfoV2, album));
    text(ZU_SONG_GENRE_MASK, "Genre: %s\n", offsetof(zuSongInfoV2, genre));
    text(ZU_SONG_RELEASE_MASK, "Release: %s\n", offsetof(zuSongInfoV2, release));
    if ((mask & ZU_SONG_TRACK_MASK) != 0) {
        indentPiece();
        if ((mask & ZU_SONG_TRACK_TOTAL_MASK) != 0)
            zu_detail::consolePrintf(fp, "Track: %ld / %ld\n", track, track_total);
        else
            zu_detail::consolePrintf(fp, "Track: %ld\n", track);
    }
    if ((mask & ZU_SONG_DISC_MASK) != 0) {
        indentPiece();
        if ((mask & ZU_SONG_DISC_TOTAL_MASK) != 0)
            zu_detail::consolePrintf(fp, "Disc: %ld / %ld\n", disc, disc_total);
        else
            zu_detail::consolePrintf(fp, "Disc: %ld\n", disc);
    }
    if ((mask & ZU_SONG_TEMPO_MASK) != 0) {
        indentPiece();
        zu_detail::consolePrintf(fp, "Tempo: %ld\n", tempo);
    }
    text(ZU_SONG_COMPOSER_MASK, "Composer: %s\n", offsetof(zuSongInfoV2, composer));
    text(ZU_SONG_LYRICIST_MASK, "Lyricist: %s\n", offsetof(zuSongInfoV2, lyricist));
    text(ZU_SONG_PRODUCER_MASK, "Producer: %s\n", offsetof(zuSongInfoV2, producer));
    text(ZU_SONG_COPYRIGHT_MASK, "Copyright: %s\n", offsetof(zuSongInfoV2, copyright));
    text(ZU_SONG_ENGINEER_MASK, "Engineer: %s\n", offsetof(zuSongInfoV2, engineer));
    text(ZU_SONG_ISRC_MASK, "ISRC: %s\n", offsetof(zuSongInfoV2, isrc));
    text(ZU_SONG_SOFTWARE_MASK, "Software: %s\n", offsetof(zuSongInfoV2, software));
    text(ZU_SONG_SUBJECT_MASK, "Subject: %s\n", offsetof(zuSongInfoV2, subject));
    text(ZU_SONG_COMMENT_MASK, "Comment: %s\n", offsetof(zuSongInfoV2, comment));
    return ZU_TRUE;
}

zuBool zuShowSongInfo(zuSongInfo *song_info, const char *indent, FILE *fp) {
    if (song_info == nullptr) return ZU_FALSE;
    // The same bytes read through the extended layout, whose shared offsets are identical.
    zuSongInfoV2 as_v2;
    std::memcpy(&as_v2, song_info, sizeof as_v2);
    return zuShowSongInfoV2(&as_v2, indent, fp);
}

}  // extern "C"
