// tags.h: the host's own tag items. The plug-in writes the song record's eight fields when it
// closes a file; the host then adds, through the codec library's tag editor, what the record
// cannot carry: everything else the input holds, -tag items, cover art and ReplayGain. It also
// edits and lists the tags of existing .ape files, always through a new file renamed into place.
#ifndef ZU_HOST_TAGS_H
#define ZU_HOST_TAGS_H

#include <string>

#include "cli.h"
#include "host.h"

namespace tags {

// Checks -tag, -tag-from-file, -remove-tag and -picture before any file is touched. False with
// *error set when one of them cannot be used.
bool checkOptions(const cli::Settings &s, std::string *error);

// True when the input is for this module: every input with -list-tags, and a .ape input given
// with -tag, -tag-from-file, -remove-tag or -picture (its tag is edited in place).
bool isTagCommand(const cli::Settings &s, const std::string &input);
// Lists or edits the tag of the .ape file input; one line per file, errors on standard error.
bool tagCommand(const cli::Settings &s, const std::string &input);

// The source to encode from, standing in for src (which it takes over): it remembers the input
// path for its metadata and, with -replay-gain, measures the loudness of the samples read until
// the first rewind.
host::Source *track(const cli::Settings &s, const std::string &input, host::Source *src);

// After the plug-in has closed the file at path (not yet under its final name): adds the host's
// items to the tag the plug-in wrote. False with *error set on failure.
bool finishFile(const std::string &path, host::Source *src, const cli::Settings &s, std::string *error);
// The file of src now lives at output: it takes part in the album gain of this run.
void committed(const std::string &output, host::Source *src);
// With -replay-gain: the album gain and peak over the files of this run written into each.
bool finishRun(const cli::Settings &s);

}  // namespace tags

#endif  // ZU_HOST_TAGS_H
