// metadata.h: the song information an input file carries beyond what libsndfile hands over, read
// from the file's own blocks and chunks (FLAC comment and picture blocks, WAV LIST/INFO, AIFF
// text chunks, ID3v2 in an "id3 " chunk) and named with the APEv2 keys players read.
#ifndef ZU_HOST_METADATA_H
#define ZU_HOST_METADATA_H

#include <cstdio>
#include <string>
#include <vector>

#include "APETag.h"

namespace tags {

using Items = std::vector<APE::CAPETagItem>;

// The items of the input file at path, mapped to APEv2 keys (the table is in the README): text
// in UTF-8 (bytes that are not UTF-8 read as ISO 8859-1), several values of one key joined by
// NUL as APEv2 lists them, pictures as binary "Cover Art (...)" items (file name, NUL, image).
// Empty when the file is of another kind or holds none. Never reads the audio.
Items readInputMetadata(const std::string &path);
// The same from an open stream, read from its current position.
Items readInputMetadata(FILE *file);

// The APEv2 key for a FLAC/Vorbis comment field name ("" for names that are dropped).
std::string keyForVorbisName(const std::string &name);

// Adds item to items, replacing an item of the same key (any case).
void putItem(Items &items, APE::CAPETagItem item);
// The item of key (any case), or null.
const APE::CAPETagItem *findItem(const Items &items, const std::string &key);


// "JPEG image", "PNG image" or "" from the first bytes of data.
const char *imageKind(const std::string &data);

}  // namespace tags

#endif  // ZU_HOST_METADATA_H
