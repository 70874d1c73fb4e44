// The tags the editor writes, read back by readers we did not write: python3-mutagen, ffprobe
// and TagLib, on a real .ape file, with non-ASCII text. A missing reader fails these tests. The
// readers run natively also when these tests run under an emulator.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "APEIO.h"
#include "APETag.h"
#include "memory_io.h"
#include "tag_test_util.h"
#include "zu_test_support.h"

using namespace zutest;

namespace {

// One case shared by the three tests that read a file back: writeScenario builds the file from
// oldTags and calls, and each test compares what its reader prints with stored.
struct Scenario {
    const char *name;
    std::string oldTags;  // what follows the audio before the editor runs
    Items calls;          // SetFieldString calls in order
    // Passed to each SetFieldString call. With false, the first scenario expects values that are
    // already UTF-8 to stay as they are, and the lone Latin-1 byte E9 in the title to come back as
    // C3 A9.
    bool utf8Flag;
    // The order matters to the ffprobe test. In both scenarios it rises with key plus value bytes,
    // not with the order of the calls: Track 5+1=6, Year 4+4=8, Title 5+5=10, and the Japanese
    // album last at 5+24=29.
    Items stored;         // the items the readers must find, in stored order
};

// Some inputs must leave no item: the empty Genre of the first scenario is missing from its stored
// list. In the second, Title comes from the call and replaces both old titles, Custom survives
// from the old APE tag, and the other items come from the ID3v1 tag, where genre 17 is Rock.
std::vector<Scenario> scenarios() {
    return {
        {"song record, unflagged values, accents, Japanese, Latin-1",
         "",
         {{"Artist", "Art\xC3\xA9 Ist"},
          {"Album", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\xAB\xE3\x83\x90\xE3\x83\xA0"},
          {"Title", "Caf\xE9"},
          {"Genre", ""},
          {"Year", "2024"},
          {"Copyright", "(c) me"},
          {"Comment", "\xC3\xBC \xC3\xB6 \xC3\xA4 \xE2\x80\x94 \xE9\x9F\xB3\xE6\xA5\xBD"},
          {"Track", "7"}},
         false,
         {{"Track", "7"},
          {"Year", "2024"},
          {"Title", "Caf\xC3\xA9"},
          {"Artist", "Art\xC3\xA9 Ist"},
          {"Copyright", "(c) me"},
          {"Comment", "\xC3\xBC \xC3\xB6 \xC3\xA4 \xE2\x80\x94 \xE9\x9F\xB3\xE6\xA5\xBD"},
          {"Album", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\xAB\xE3\x83\x90\xE3\x83\xA0"}}},
        {"old ape tag with header and ID3v1 replaced",
         apeTag({{{"Custom", "survives"}, {"Title", "Old"}}, true, 2000, 0x80000000u}) +
             id3v1("Id3 Title", "Id3 Artist", "Id3 Album", "1999", "", 5, 17),
         {{"Title", "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F"}},
         true,
         {{"Track", "5"},
          {"Year", "1999"},
          {"Genre", "Rock"},
          {"Album", "Id3 Album"},
          {"Custom", "survives"},
          {"Title", "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F"},
          {"Artist", "Id3 Artist"}}},
    };
}

// Writes the scenario's file through the calls the plug-in makes; returns its path.
std::string writeScenario(const TempDir &dir, const Scenario &s) {
    const std::string path = dir.file("tagged.ape");
    writeFile(path, minimalApeFile() + s.oldTags);
    APE::CStdLibFileIO io;
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_EQ(io.Open(wide(path).c_str(), false), 0);
    {
        // The inner block ends the life of tag before io is closed, since tag was given a pointer
        // to io.
        APE::CAPETag tag(&io, false, true);
        for (const auto &kv : s.calls) EXPECT_EQ(tag.SetFieldString(wide(kv.first).c_str(), kv.second.c_str(), s.utf8Flag, nullptr), 0);
        EXPECT_EQ(tag.Save(false), 0);
    }
    EXPECT_EQ(io.Close(), 0);
    return path;
}

// Lines "key<TAB>hex" into items.
Items parseHexLines(const std::string &out) {
    Items items;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        // A last line without a newline still counts: nl becomes the end of the text, and pos = nl
        // + 1 then ends the loop.
        if (nl == std::string::npos) nl = out.size();
        const std::string line = out.substr(pos, nl - pos);
        const size_t tab = line.find('\t');
        // Lines without a tab are skipped. A tab with nothing after it gives an item with an empty
        // value.
        if (tab != std::string::npos) items.emplace_back(line.substr(0, tab), fromHex(line.substr(tab + 1)));
        pos = nl + 1;
    }
    return items;
}

// A JSON string starting at s[pos] == '"'; pos ends after the closing quote.
bool jsonString(const std::string &s, size_t &pos, std::string *out) {
    // On a false return, out may hold part of the string and pos may have moved, so callers must
    // stop there.
    out->clear();
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    while (pos < s.size()) {
        const char c = s[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (pos >= s.size()) return false;
        const char e = s[pos++];
        switch (e) {
            case 'n': *out += '\n'; break;
            case 't': *out += '\t'; break;
            case 'r': *out += '\r'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'u': {
                // Reads the four hex digits at pos and steps over them; with fewer than four
                // characters left it fails and pos stays.
                auto hex4 = [&](uint32_t *v) {
                    if (pos + 4 > s.size()) return false;
                    *v = static_cast<uint32_t>(std::stoul(s.substr(pos, 4), nullptr, 16));
                    pos += 4;
                    return true;
                };
                uint32_t c1 = 0, c2 = 0;
                if (!hex4(&c1)) return false;
                if (c1 >= 0xD800 && c1 < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
                    pos += 2;
                    if (!hex4(&c2)) return false;
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                APE::AppendUTF8Char(*out, c1);
                break;
            }
            // A quote, backslash or slash after the backslash stands for itself.
            default: *out += e; break;
        }
    }
    // The text ended before the closing quote.
    return false;
}

// The "tags" object of ffprobe's JSON output, in the order printed.
Items ffprobeTags(const std::string &json) {
    Items items;
    // The first match is enough because the ffprobe command asks for the format's tags alone.
    size_t pos = json.find("\"tags\"");
    if (pos == std::string::npos) return items;
    pos = json.find('{', pos);
    if (pos == std::string::npos) return items;
    ++pos;
    for (;;) {
        while (pos < json.size() && std::isspace(static_cast<unsigned char>(json[pos]))) ++pos;
        // The end of the object and the end of the text both stop the loop. Malformed text stops
        // it too, and the items read so far are returned, so the caller's comparison shows what is
        // missing.
        if (pos >= json.size() || json[pos] == '}') break;
        std::string key, value;
        if (!jsonString(json, pos, &key)) break;
        pos = json.find(':', pos);
        if (pos == std::string::npos) break;
        ++pos;
        while (pos < json.size() && std::isspace(static_cast<unsigned char>(json[pos]))) ++pos;
        if (!jsonString(json, pos, &value)) break;
        items.emplace_back(key, value);
        while (pos < json.size() && (std::isspace(static_cast<unsigned char>(json[pos])) || json[pos] == ',')) ++pos;
    }
    return items;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

void requireReader(const std::string &path, const char *what) {
    // A fatal failure here leaves only this helper: the calling test is marked failed, but its
    // body goes on.
    ASSERT_FALSE(path.empty() || path.find("NOTFOUND") != std::string::npos)
        << what << " was not found when the tests were configured; install it (scripts/install-deps.sh)";
}

TEST(ApeTagReaders, MutagenReadsExactlyTheItemsSet) {
    requireReader(ZU_TAG_PYTHON3, "python3 (with python3-mutagen)");
    for (const Scenario &s : scenarios()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const std::string path = writeScenario(dir, s);
        // The script sits inside double quotes on the shell command line, so its Python strings
        // use single quotes. Printing hex keeps non-ASCII values independent of the locale and
        // keeps line breaks in a value from splitting a line.
        const std::string script =
            "import sys, mutagen.apev2\n"
            "t = mutagen.apev2.APEv2(sys.argv[1])\n"
            "for k, v in t.items(): print(k + '\\t' + str(v).encode('utf-8').hex())\n";
        std::string out;
        // mutagen raises an exception when it finds no APE tag, so Python's exit status is then
        // not 0.
        ASSERT_EQ(runCommand(std::string(ZU_TAG_PYTHON3) + " -c \"" + script + "\" " + quoted(path), &out), 0) << out;
        EXPECT_EQ(sortedByKey(parseHexLines(out)), sortedByKey(s.stored)) << out;
    }
}

TEST(ApeTagReaders, FfprobeReadsTheItemsInStoredOrder) {
    requireReader(ZU_TAG_FFPROBE, "ffprobe");
    for (const Scenario &s : scenarios()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const std::string path = writeScenario(dir, s);
        std::string out;
        ASSERT_EQ(runCommand(std::string(ZU_TAG_FFPROBE) + " -v error -show_entries format_tags -of json " + quoted(path),
                             &out),
                  0)
            << out;
        // Compared unsorted, so this is the test that checks the stored order as well as the
        // contents.
        EXPECT_EQ(ffprobeTags(out), s.stored) << out;
    }
}

TEST(ApeTagReaders, TagLibReadsExactlyTheItemsSet) {
    requireReader(ZU_TAG_TAGLIB_READER, "TagLib (libtag1-dev, pkg-config taglib)");
    for (const Scenario &s : scenarios()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const std::string path = writeScenario(dir, s);
        std::string out;
        // Status 3 matters for the second scenario, whose file starts out with an ID3v1 tag that
        // saving must remove.
        ASSERT_EQ(runCommand(std::string(ZU_TAG_TAGLIB_READER) + " " + quoted(path), &out), 0)
            << "exit 2: no APE tag found, 3: an ID3v1 tag is left\n" << out;
        EXPECT_EQ(sortedByKey(parseHexLines(out)), sortedByKey(s.stored)) << out;
    }
}

// The genre names against mutagen's list, index by index, after folding case and punctuation.
// The few spellings where the lists differ are listed here.
TEST(ApeTagReaders, Id3v1GenreNamesFollowTheStandardList) {
    requireReader(ZU_TAG_PYTHON3, "python3 (with python3-mutagen)");
    std::string out;
    ASSERT_EQ(runCommand(std::string(ZU_TAG_PYTHON3) +
                             " -c \"from mutagen._constants import GENRES\n"
                             "for g in GENRES[:148]: print('x\\t' + g.encode('utf-8').hex())\"",
                         &out),
              0);
    // The key x is only a filler, since parseHexLines drops lines without a tab. The genre's index
    // is its position in the list.
    const Items theirs = parseHexLines(out);
    // Must be fatal: the loop below indexes this list with g up to 147.
    ASSERT_EQ(theirs.size(), 148u);
    // Keeps only letters and digits, in lower case, so that Hip-Hop and Hip Hop both become
    // hiphop.
    auto fold = [](const std::string &s) {
        std::string f;
        for (char c : s)
            if (std::isalnum(static_cast<unsigned char>(c))) f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return f;
    };
    // Each entry replaces mutagen's name at that index as the expected one; both sides are still
    // folded.
    const std::pair<int, const char *> spelling[] = {
        {40, "AlternRock"}, {59, "Gangsta"}, {67, "Psychadelic"}, {85, "Bebob"}, {123, "A capella"}};
    // Covers each value the one-byte genre field can hold; 148 to 255 have no name in the list and
    // must read as Undefined.
    for (int g = 0; g < 256; ++g) {
        SCOPED_TRACE(g);
        MemoryIO io(audioBytes(10) + id3v1("", "", "", "", "", 1, g));
        APE::CAPETag tag(&io, true, true);
        const std::string ours = tag.GetFieldString(L"Genre");
        if (g >= 148) {
            EXPECT_EQ(ours, "Undefined");
            continue;
        }
        std::string expected = theirs[static_cast<size_t>(g)].second;
        for (const auto &sp : spelling)
            if (sp.first == g) expected = sp.second;
        EXPECT_EQ(fold(ours), fold(expected)) << ours << " / " << theirs[static_cast<size_t>(g)].second;
    }
}

}  // namespace
