// Splitting setup lines into name and value with zuSScanNSetup and zuSScanSetup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuFile.h"

namespace {

// Feeds a table of setup lines to the bounded scanner and compares the return code, name and value
// of each row, then tries null or zero-sized arguments and the wrapper that takes no sizes. The
// expected code is 2 for a name with a value, 1 for a name alone and -1 when the line gives no
// name. Rows that leave out the last two fields scan into buffers of 128 and 512 bytes; the rows
// that set them check where the text is cut.
struct ScanCase {
    const char *name;
    const char *line;
    int result;
    const char *want_name;
    const char *want_value;
    int namelen = 128;
    int valuelen = 512;
};

TEST(SScanNSetup, SplitsNameAndValue) {
    const ScanCase cases[] = {
        {"name and value", "name value", 2, "name", "value"},
        {"leading blanks, folded and trailing blanks", " \t name   a \t b  ", 2, "name", "a b"},
        {"a name alone", "name", 1, "name", ""},
        {"a name, blanks and a comment", "name   # comment", 1, "name", ""},
        {"a comment line", "# comment", -1, "", ""},
        {"an empty line", "", -1, "", ""},
        {"a blank line", " \t ", -1, "", ""},
        {"backslash-n is LF in the value", "key a\\nb", 2, "key", "a\nb"},
        {"backslash-n is n in the name", "a\\nb val", 2, "anb", "val"},
        {"an escaped # stays", "na\\#me va\\#l # gone", 2, "na#me", "va#l"},
        {"an escaped blank joins the name", "two\\ words value", 2, "two words", "value"},
        {"an escaped tab is a space", "k a\\\tb", 2, "k", "a b"},
        {"quote characters stay", "key \"quoted   value\"", 2, "key", "\"quoted value\""},
        {"an escaped backslash", "k a\\\\b", 2, "k", "a\\b"},
        {"an escaped trailing blank is removed", "k a\\ ", 2, "k", "a"},
        {"a blank after an escaped backslash stays", "k a\\\\ ", 2, "k", "a\\ "},
        {"at least one character stays", "k \\ ", 2, "k", " "},
        {"a blank after a multibyte character", "k \xC3\xA9 x", 2, "k", "\xC3\xA9 x"},
        {"the scan ends at a line end", "name v1\nother v2", 2, "name", "v1"},
        {"CR LF ends it too", "name v\r\nx", 2, "name", "v"},
        {"leading empty lines are skipped", "\n\r\nname v", 2, "name", "v"},
        {"a comment line before the name", "# c\nname v", 2, "name", "v"},
        {"continuation in the name", "na\\\nme v", 2, "name", "v"},
        {"continuation inside the value", "k a \\\n b", 2, "k", "a b"},
        {"value cut to valuelen-1", "k abcdef", 2, "k", "abc", 128, 4},
        {"value cut before trailing blanks go", "k ab   cd", 2, "k", "ab", 128, 4},
        {"name cut to namelen-1", "abcdef x", 2, "abc", "x", 4, 512},
        {"name alone cut", "abcdef", 1, "abc", "", 4, 512},
        {"one-byte buffers", "abc def", 2, "", "", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffers start full of 'X' with no NUL, so the empty strings expected beside a result
        // of -1 or 1 can only have been written by the scanner.
        std::vector<char> name(static_cast<size_t>(c.namelen), 'X'), value(static_cast<size_t>(c.valuelen), 'X');
        // A size counts the terminating NUL: with valuelen 4, "abcdef" comes back as "abc". "ab
        // cd" folds to "ab cd", is cut to "ab " and then loses its trailing blank, giving "ab".
        EXPECT_EQ(zuSScanNSetup(c.line, name.data(), c.namelen, value.data(), c.valuelen), c.result);
        EXPECT_STREQ(name.data(), c.want_name);
        EXPECT_STREQ(value.data(), c.want_value);
    }
}

TEST(SScanNSetup, NullLineAndBuffers) {
    char name[8] = "X", value[8] = "X";
    // Without a line to scan, both buffers must still be terminated, so a caller that ignores the
    // -1 reads empty strings.
    EXPECT_EQ(zuSScanNSetup(nullptr, name, 8, value, 8), -1);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(zuSScanNSetup("a b", nullptr, 8, value, 8), -1);
    EXPECT_EQ(zuSScanNSetup("a b", name, 8, nullptr, 8), -1);
    EXPECT_EQ(zuSScanNSetup("a b", name, 0, value, 8), -1);
}

TEST(SScanSetup, UsesBuffersOf128And8192) {
    std::string long_name(200, 'n');
    std::string long_value(9000, 'v');
    std::vector<char> name(128), value(8192);
    // No sizes are passed, so the caller must supply 128 and 8192 bytes. Both inputs are longer
    // than that, and one byte of each buffer goes to the NUL, which leaves 127 and 8191
    // characters.
    EXPECT_EQ(zuSScanSetup((long_name + " " + long_value).c_str(), name.data(), value.data()), 2);
    EXPECT_EQ(std::string(name.data()), long_name.substr(0, 127));
    EXPECT_EQ(std::string(value.data()), long_value.substr(0, 8191));
    EXPECT_EQ(zuSScanSetup("only", name.data(), value.data()), 1);
    EXPECT_STREQ(name.data(), "only");
}

}  // namespace
