// tag_test_util.h: building blocks of the tag tests: tag and ID3v1 bytes made by hand, a small
// reader of the tag at the end of a file (written here, apart from the editor), a minimal valid
// .ape file for readers that need audio in front of the tag, and a command runner.
#ifndef ZU_TESTS_APE_TAG_UTIL_H
#define ZU_TESTS_APE_TAG_UTIL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zutest {

using Items = std::vector<std::pair<std::string, std::string>>;  // key, value, in stored order

std::string le32(uint32_t v);
std::string fromHex(const std::string &hex);   // whitespace ignored
std::string toHex(const std::string &bytes);

// A tag with the items in the given order: optional header, items (flags 0), footer.
// version, footerFlags, countOverride (-1: the real count) and sizeDelta let tests break it.
struct TagSpec {
    Items items;
    bool header = false;
    uint32_t version = 2000;
    uint32_t footerFlags = 0x40000000u;
    int64_t countOverride = -1;
    int64_t sizeDelta = 0;
};
std::string apeTag(const TagSpec &spec);

// A 128-byte ID3v1 tag; text fields are cut to their width.
std::string id3v1(const std::string &title, const std::string &artist, const std::string &album,
                  const std::string &year, const std::string &comment, int track, int genre);

// Some bytes standing for audio, with no tag-like content (no "TAG", no "APETAGEX").
std::string audioBytes(size_t n);

// The tag at the end of file as this reader sees it: footer-only layout, flags 0x40000000,
// version 2000, footer's size and count consistent with the items. Returns false (with a reason
// in *why) when the end of file is not such a tag. *tagStart: offset of the first item.
bool readFooterTag(const std::string &file, Items *items, size_t *tagStart, std::string *why);

// A complete, decodable mono 16-bit .ape file holding one block (233108 bytes).
std::string minimalApeFile();

// Runs a shell command; returns its exit status (-1 when it could not run) and its stdout.
int runCommand(const std::string &command, std::string *out);

// The items sorted by key (for readers that do not keep the stored order).
Items sortedByKey(Items items);

// A wide copy of an ASCII or UTF-8 key (the keys are ASCII).
std::wstring wide(const std::string &ascii);

}  // namespace zutest

#endif  // ZU_TESTS_APE_TAG_UTIL_H
