/* zuWave.h: song and wave information records, and playing a file through an external command. */
#ifndef ZU_WAVE_H
#define ZU_WAVE_H

#include <stdio.h>

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Song and wave information records ----------------------------------------------------
 * Flat records shared with the host and copied byte for byte. Their layout is fixed on every
 * platform: the `long` fields of the host's record are 32-bit integers here (zuLong32), the mask
 * an unsigned 32-bit integer. Strings are NUL-terminated and stored inside the record. */

/* Which fields of a song record hold data. 0x001 to 0x800 form the basic mask; the rest exist
 * only in the extended record. */
#define ZU_SONG_TRACK_MASK        0x000001
#define ZU_SONG_TITLE_MASK        0x000002
#define ZU_SONG_ARTIST_MASK       0x000004
#define ZU_SONG_ALBUM_MASK        0x000008
#define ZU_SONG_GENRE_MASK        0x000010
#define ZU_SONG_RELEASE_MASK      0x000020
#define ZU_SONG_COPYRIGHT_MASK    0x000040
#define ZU_SONG_ENGINEER_MASK     0x000080
#define ZU_SONG_SOURCE_MASK       0x000100
#define ZU_SONG_SOFTWARE_MASK     0x000200
#define ZU_SONG_SUBJECT_MASK      0x000400
#define ZU_SONG_COMMENT_MASK      0x000800
#define ZU_SONG_ALBUM_ARTIST_MASK 0x001000
#define ZU_SONG_COMPOSER_MASK     0x002000
#define ZU_SONG_LYRICIST_MASK     0x004000
#define ZU_SONG_PRODUCER_MASK     0x008000
#define ZU_SONG_ISRC_MASK         0x010000
#define ZU_SONG_TRACK_TOTAL_MASK  0x020000
#define ZU_SONG_DISC_MASK         0x040000
#define ZU_SONG_DISC_TOTAL_MASK   0x080000
#define ZU_SONG_TEMPO_MASK        0x100000

/* Song metadata, 1416 bytes. */
typedef struct {
    uint32_t info_mask;   /* offset 0 */
    zuLong32 track;       /* 4 */
    char title[128];      /* 8 */
    char artist[128];     /* 136 */
    char album[128];      /* 264 */
    char genre[128];      /* 392 */
    char release[128];    /* 520 */
    char copyright[128];  /* 648 */
    char engineer[128];   /* 776 */
    char source[128];     /* 904 */
    char software[128];   /* 1032 */
    char subject[128];    /* 1160 */
    char comment[128];    /* 1288 */
} zuSongInfo;

/* The extended song record, 1416 bytes: every field it shares with zuSongInfo keeps its offset,
 * so one buffer can be read as either. */
typedef struct {
    uint32_t info_mask;     /* offset 0 */
    zuLong32 track;         /* 4 */
    char title[128];        /* 8 */
    char artist[128];       /* 136 */
    char album[128];        /* 264 */
    char genre[32];         /* 392 */
    char album_artist[96];  /* 424 */
    char release[48];       /* 520 */
    char producer[64];      /* 568 */
    zuLong32 track_total;   /* 632 */
    zuLong32 disc;          /* 636 */
    zuLong32 disc_total;    /* 640 */
    zuLong32 tempo;         /* 644 */
    char copyright[128];    /* 648 */
    char engineer[128];     /* 776 */
    char source[48];        /* 904 */
    char composer[80];      /* 952 */
    char software[48];      /* 1032 */
    char lyricist[80];      /* 1080 */
    char subject[104];      /* 1160 */
    char isrc[24];          /* 1264 */
    char comment[128];      /* 1288 */
} zuSongInfoV2;

/* A wave format, 224 bytes. */
typedef struct {
    char file_type[32];    /* offset 0: file type name */
    char file_desc[128];   /* 32: file type description */
    char file_filter[32];  /* 160: file name filter */
    int buffer_size;       /* 192 */
    zuLong32 header_size;  /* 196 */
    int samp_bit;          /* 200: bits per sample */
    int num_channel;       /* 204 */
    double samp_rate;      /* 208: Hz */
    zuLong32 bit_rate;     /* 216 */
    zuLong32 length;       /* 220 */
} zuWaveInfo;

/* Every function returns ZU_FALSE, touching nothing, when a record argument is NULL. None of them
 * allocates; they are thread-safe on distinct records. */

/* Clears all 224 bytes, then sets num_channel 1, samp_bit 16, samp_rate 8000.0. ZU_TRUE. */
ZU_API zuBool zuInitWaveInfo(zuWaveInfo *wave_info);
/* Copies the whole record byte for byte; the two may overlap. ZU_TRUE. */
ZU_API zuBool zuCopyWaveInfo(zuWaveInfo *dest_info, zuWaveInfo *src_info);
/* Clears all 1416 bytes: empty mask, track 0, every string empty. ZU_TRUE. */
ZU_API zuBool zuInitSongInfo(zuSongInfo *song_info);
ZU_API zuBool zuInitSongInfoV2(zuSongInfoV2 *song_info);
/* Copies all 1416 bytes, the mask included; the two may overlap. ZU_TRUE. */
ZU_API zuBool zuCopySongInfo(zuSongInfo *dest_info, zuSongInfo *src_info);
ZU_API zuBool zuCopySongInfoV2(zuSongInfoV2 *dest_info, zuSongInfoV2 *src_info);
/* ZU_TRUE when the basic masks (0xFFF) agree and every field present in info1's mask is equal
 * (track as a number, strings up to their NUL). Fields whose bit is clear are not compared. */
ZU_API zuBool zuEqSongInfo(zuSongInfo *info1, zuSongInfo *info2);
/* zuEqSongInfo on the basic part, then the extended masks must agree in 0x3F000 (disc, disc
 * total and tempo bits need not) and every extended field present in info1's mask must be equal. */
ZU_API zuBool zuEqSongInfoV2(zuSongInfoV2 *info1, zuSongInfoV2 *info2);
/* Prints one line per present field ("Title: ...", "Artist: ...", ...; source is never printed),
 * each preceded by indent when it is non-NULL. fp NULL means the error stream slot (zugetstderr);
 * when that is NULL too nothing is printed. The process's standard output and error become
 * system-log records under the tag "printf", one per piece. Returns ZU_TRUE.
 * zuShowSongInfo reads its record as the extended one (the offsets are the same). */
ZU_API zuBool zuShowSongInfo(zuSongInfo *song_info, const char *indent, FILE *fp);
ZU_API zuBool zuShowSongInfoV2(zuSongInfoV2 *song_info, const char *indent, FILE *fp);

/* ---- Playing a file through an external command ---------------------------------------------
 * The command is built from the template set with zuSetPlayCommand: %F, %W and %s stand for the
 * file name as one single-quoted shell word (the template does not quote them), %C for the
 * channel count (needed for more than one channel), %H for the rate in Hz ("%.0f"), %K in kHz
 * ("%.2f"); "%%" gives '%', a '%' before any other character is dropped, and a backslash drops
 * itself and the character after it. Without a template, and with zuPlayFileUseDatLink(ZU_TRUE),
 * the data-link player runs "naplay -f native -o stereo|mono -s RATE 'FILE'". A template or
 * command of 1024 bytes or more (the terminator included) is refused, never cut. The state is
 * process-wide and unlocked: set it up before playing. */

/* A player: builds and runs the command; async ZU_TRUE runs it on a command thread. */
typedef zuBool (*zuPlayFunc)(const char *filename, int num_channel, double samp_rate, zuBool async);

ZU_API extern zuBool zu_play_use_dat_link;
ZU_API extern char zu_play_command[1024];
ZU_API extern zuPlayFunc zu_play_func;

ZU_API void zuPlayFileUseDatLink(zuBool flag);
/* Has no effect. */
ZU_API void zuPlayFileUseWav(zuBool flag);
/* Sets the template and installs the template player. ZU_FALSE for NULL, "" or a template that
 * does not fit the 1024-byte buffer (the previous one then stays). */
ZU_API zuBool zuSetPlayCommand(const char *format);
/* Play with the player in use (installing the data-link player when its flag is exactly ZU_TRUE
 * and none is set) and wait: ZU_TRUE when the command's status is 0. */
ZU_API zuBool zuPlayFile(const char *filename, int num_channel, double samp_rate);
/* The same on a command thread: ZU_TRUE once the thread is started. */
ZU_API zuBool zuPlayFileAsync(const char *filename, int num_channel, double samp_rate);
/* The template player and the data-link player. */
ZU_API zuBool zuPlayFile_Option(const char *filename, int num_channel, double samp_rate, zuBool async);
ZU_API zuBool zuPlayRawFile_DatLink(const char *filename, int num_channel, double samp_rate, zuBool async);
/* Runs command: on a command thread when async is exactly ZU_TRUE, else with system (ZU_TRUE for
 * status 0). */
ZU_API zuBool zuPlayFile_Exec(const char *command, zuBool async);

ZU_END_DECLS

#endif /* ZU_WAVE_H */
