// Fields of blank-separated and comma-separated lines from strings and streams, iteration over the
// fields of a string, and row and column counts of files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuBase.h"
#include "zuFile.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"
#include "text_test_util.h"

using texttest::Stream;

namespace {

// Checks how one logical line is split into fields, how those fields are walked, and how the rows
// and columns of a file are counted. A table of FieldCase rows drives _zuGetNColumn twice, from a
// string and from a Stream holding the same text, and both must agree. Later tests cover the
// stream forms, which move on by one logical line per call, the byte offset behind a field, and
// the zuSGetNext forms, which hand back the pointer to pass in next. The last test writes small
// files into a temporary directory and counts them.
struct FieldCase {
    const char *name;
    const char *line;
    const char *delim;  // null: blank and tab
    // Zero-based: in "a  b\tc" index 1 is "b" and index 3 is already beyond the last field.
    int col;
    // Return value: the number of fields on the whole line, not the index found. "a  b\tc" gives 3
    // for index 1 and for index 2; -1 means the field does not exist.
    int result;
    // Text after quotes and escapes are resolved. "" goes with -1 but also with an empty quoted
    // field, so only the result tells the two apart.
    const char *field;
    // Buffer size with the terminating zero counted in, so 4 leaves "abc" of "abcdef". It stands
    // last so that rows may omit it.
    int size = 192;
};

TEST(GetNColumn, FieldsOfStrings) {
    const FieldCase cases[] = {
        {"runs of blanks and tabs count as one", "a  b\tc", nullptr, 1, 3, "b"},
        {"the last field", "a  b\tc", nullptr, 2, 3, "c"},
        {"a field beyond the last", "a  b\tc", nullptr, 3, -1, ""},
        {"leading and trailing separators", "  a b  ", nullptr, 0, 2, "a"},
        {"CSV: no empty field between commas", "a,,b", ",", 1, 2, "b"},
        {"CSV: an empty quoted field exists", "a,\"\",b", ",", 1, 3, ""},
        {"CSV: the blank belongs to the field", "a, b", ",", 1, 2, " b"},
        {"CSV: an apostrophe runs to the end of the line", "it's,b", ",", 0, 1, "its,b"},
        {"CSV: a doubled quote closes and reopens", "\"a\"\"b\"", ",", 0, 1, "ab"},
        {"an escaped blank joins the field", "a\\ b", nullptr, 0, 1, "a b"},
        {"backslash-n is LF", "a\\nb c", nullptr, 0, 2, "a\nb"},
        {"an escaped backslash escapes nothing", "a\\\\ b", nullptr, 0, 2, "a\\"},
        {"quoted trailing blanks of the last field go", "a \"b  \"", nullptr, 1, 2, "b"},
        {"quoted blanks of an inner field stay", "a \"b  \" c", nullptr, 1, 3, "b  "},
        {"a quoted separator is text", "\"a b\" c", nullptr, 0, 2, "a b"},
        {"size 4 cuts to three characters", "abcdef g", nullptr, 0, 2, "abc", 4},
        {"size 2 keeps one", "abc", nullptr, 0, 1, "a", 2},
        {"text after an empty quote is kept", "\"\"abc d", nullptr, 0, 2, "abc"},
        {"a comment ends the line", "a b # c d", nullptr, 1, 2, "b"},
        {"a comment line before the fields", "# c\n\n  a b", nullptr, 1, 2, "b"},
        {"only the first logical line counts", "a\nb c", nullptr, 1, -1, ""},
        {"continuation joins physical lines", "a\\\nb c", nullptr, 0, 2, "ab"},
        {"continuation over CR LF", "a\\\r\nb c", nullptr, 0, 2, "ab"},
        {"CR LF ends the line", "a\r\nb", nullptr, 1, -1, ""},
        {"an unclosed quote swallows separators and line ends", "a \"b c\nd", nullptr, 1, 2, "b c\nd"},
        {"a comment right after text lets the next line continue the field", "ab#c\nde f", nullptr, 0,
         2, "abde"},
        {"a delimiter set", "a;b:c", ";:", 2, 3, "c"},
        {"with a delimiter set blanks are text", "a b;c", ";", 0, 2, "a b"},
        {"a trail byte never escapes", "\xC3\xA9\\ x", nullptr, 0, 1, "\xC3\xA9 x"},
        {"an empty line holds no field", "", nullptr, 0, -1, ""},
        {"a comment-only line holds no field", "# x", nullptr, 0, -1, ""},
        {"a negative index", "a b", nullptr, -1, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 'X' and not terminated, so the string comparison holds only if the call
        // writes the terminating zero itself, also when it returns -1.
        std::vector<char> buf(static_cast<size_t>(c.size), 'X');
        EXPECT_EQ(_zuGetNColumn(buf.data(), c.size, c.col, nullptr, c.delim, c.line, nullptr), c.result);
        EXPECT_STREQ(buf.data(), c.field);
        // The same line read from a stream gives the same field.
        Stream s(c.line);
        std::vector<char> fbuf(static_cast<size_t>(c.size), 'X');
        // The last two arguments choose the source: here the line is null and the stream is read,
        // above it was the other way round.
        EXPECT_EQ(_zuGetNColumn(fbuf.data(), c.size, c.col, nullptr, c.delim, nullptr, s.get()), c.result);
        EXPECT_STREQ(fbuf.data(), c.field);
    }
}

TEST(GetNColumn, PublicFormsAndNullSources) {
    char buf[192];
    EXPECT_EQ(zuSGetColumn(buf, 1, "x y z"), 3);
    EXPECT_STREQ(buf, "y");
    // Here the size comes before the index: two bytes hold one character and the zero, so "xy" is
    // cut to "x" while the count stays 1.
    EXPECT_EQ(zuSGetNColumn(buf, 2, 0, "xy"), 1);
    EXPECT_STREQ(buf, "x");
    // Only the comma separates in the CSV form, so "x y" is field 0 and "z" is field 1 of 2.
    EXPECT_EQ(zuSGetCSVNColumn(buf, sizeof buf, 1, "x y,z"), 2);
    EXPECT_STREQ(buf, "z");
    EXPECT_EQ(zuSGetColumn(buf, 0, nullptr), -1);
    EXPECT_EQ(zuFGetColumn(buf, 0, nullptr), -1);
    // With neither a line nor a stream there is nothing to read, which gives -1 like a missing
    // field.
    EXPECT_EQ(_zuGetNColumn(buf, sizeof buf, 0, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(GetNColumn, StreamsGiveOneLogicalLinePerCall) {
    // Four logical lines with fields: CR LF, a lone CR and LF each end one, and the empty, comment
    // and blank lines after "f" are skipped. The last line spans three physical ones: the
    // continuation makes "gh", the quotes keep "i\nj" together, and "k" is the third field.
    Stream s("a b\r\nc d e\rf\n\n# note\n  \t\ng\\\nh \"i\nj\" k\n");
    char buf[192];
    const int want_count[] = {2, 3, 1, 3};
    const char *want_last[] = {"b", "e", "f", "k"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zuFGetColumn(buf, 0, s.get()), want_count[i]);
    }
    // All lines are used up, so the end of the stream also reads as -1.
    EXPECT_EQ(zuFGetColumn(buf, 0, s.get()), -1);
    // The same stream walked for the last field of each line.
    Stream t("a b\r\nc d e\rf\n\n# note\n  \t\ng\\\nh \"i\nj\" k\n");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The index of the last field is the count minus one, for example 2 for "c d e". The
        // returned count must match the first pass.
        EXPECT_EQ(zuFGetNColumn(buf, sizeof buf, want_count[i] - 1, t.get()), want_count[i]);
        EXPECT_STREQ(buf, want_last[i]);
    }
    // A field beyond the last still consumes its line.
    Stream u("a b\nc d e\n");
    EXPECT_EQ(zuFGetNColumn(buf, sizeof buf, 5, u.get()), -1);
    EXPECT_STREQ(buf, "");
    // Had the failed call left "a b" unread, this would return it. Reading "c d e" as a single
    // field also shows that blanks do not split in the CSV form.
    EXPECT_EQ(zuFGetCSVNColumn(buf, sizeof buf, 0, u.get()), 1);
    EXPECT_STREQ(buf, "c d e");
}

// The offset passes the field and one separator, but never the end of the string in these cases.
// In "x  y" the field ends at 1 and the offset is 2, on the second blank; in "a" it is 1, the
// length. Quotes and backslashes count as bytes of the line, so "\"a b\" c" gives 6.
TEST(GetNColumn, OffsetPointsPastTheFieldAndOneMore) {
    struct Case {
        const char *line;
        int col;
        int offset;
    } cases[] = {
        {"x  y", 0, 2}, {" y", 0, 2}, {"\"a b\" c", 0, 6}, {"a\\ b c", 0, 5}, {"ab,cd", 1, 5}, {"a", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        char buf[192];
        // A value no row expects, so an offset that was not written shows up as a mismatch.
        int offset = -7;
        EXPECT_GE(_zuGetNColumn(buf, sizeof buf, c.col, &offset, ",", c.line, nullptr), 1);
        int offset_blank = -7;
        _zuGetNColumn(buf, sizeof buf, c.col, &offset_blank, nullptr, c.line, nullptr);
        // Both separators are tried for each line, and the one that fits is compared: the comma
        // result if the line has a comma, else the blank result. For "ab,cd" the blank call finds
        // no field 1, and its outcome is ignored.
        EXPECT_EQ(std::string(c.line).find(',') == std::string::npos ? offset_blank : offset, c.offset);
    }
}

// Every field zuSGetNextNColumn (or the CSV form) walks from `line`.
std::vector<std::string> walk(const char *line, bool csv, int size = 192) {
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<size_t>(size));
    // The limit of 100 fields ends the loop should a call return a pointer that does not advance.
    for (const char *p = line; p != nullptr && out.size() < 100;) {
        p = csv ? zuSGetNextCSVNColumn(buf.data(), size, p) : zuSGetNextNColumn(buf.data(), size, p);
        if (p != nullptr) out.emplace_back(buf.data());
    }
    return out;
}

TEST(SGetNextNColumn, WalksTheFieldsOfAString) {
    const char *line = "x  y";
    char buf[16];
    const char *p = zuSGetNextNColumn(buf, sizeof buf, line);
    // The pointer stands on the second blank, not on "y"; the next call skips that blank as a
    // leading separator.
    EXPECT_EQ(p, line + 2);
    EXPECT_STREQ(buf, "x");
    const char *q = zuSGetNextNColumn(buf, sizeof buf, p);
    // Now at the terminating zero. This is still a valid pointer, since "y" was found; only the
    // next call, which finds no field, returns null.
    EXPECT_EQ(q, line + 4);
    EXPECT_STREQ(buf, "y");
    EXPECT_EQ(zuSGetNextNColumn(buf, sizeof buf, q), nullptr);
    EXPECT_EQ(zuSGetNextNColumn(buf, sizeof buf, nullptr), nullptr);

    using V = std::vector<std::string>;
    EXPECT_EQ(walk("a \"b c\" 'd' e\\ f", false), (V{"a", "b c", "d", "e f"}));
    EXPECT_EQ(walk("a,b c,,\"d,e\"", true), (V{"a", "b c", "d,e"}));
    // A field cut by a small buffer is still walked past as a whole.
    EXPECT_EQ(walk("abcdef gh", false, 4), (V{"abc", "gh"}));
}

TEST(SGetNextCSVNColumn, ReportsEachStepAtLevel80) {
    const zutest::DebugLevel debug(80);
    zutest::LogCapture log;
    char buf[16];
    const char *p = zuSGetNextCSVNColumn(buf, sizeof buf, "a,b");
    EXPECT_EQ(zuSGetNextCSVNColumn(buf, sizeof buf, ""), nullptr);
    EXPECT_STREQ(p, "b");
    const auto records = log.records();
    // ASSERT rather than EXPECT, because the lines below index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "zuSGetNextCSVNColumn");
    // Two fields in the line, and the offset 2 of a length of 3 is where "b" begins.
    EXPECT_EQ(records[0].text, "ncol = 2, offset = 2 / 3, line = a,b");
    EXPECT_EQ(records[1].text, "failed: ncol = -1, offset = 0 / 0, line = ");
}

TEST(NumRowAndColumn, CountLogicalLinesAndFieldsOfFiles) {
    zutest::TempDir dir;
    const std::string data = dir.file("data.txt");
    zutest::writeFile(data, "# header comment\n\n1 2 3\n  \n4 5\n6 \"7 8\" 9 10\n");
    EXPECT_EQ(zuGetNumRow(data.c_str()), 3);
    // The column count comes from the first logical line with fields, "1 2 3". It is not the
    // maximum, as the last row has four: 6, "7 8", 9 and 10.
    EXPECT_EQ(zuGetNumColumn(data.c_str()), 3);

    const std::string csv = dir.file("data.csv");
    zutest::writeFile(csv, "a, b,c\r\n\r\n# x\r\n\"d,e\",f\r\ng\r\n");
    // The rows start with "a", "d,e" and "g"; the empty line and the comment do not count, and CR
    // LF is one line end.
    EXPECT_EQ(zuGetCSVNumRow(csv.c_str()), 3);
    EXPECT_EQ(zuGetCSVNumColumn(csv.c_str()), 3);
    EXPECT_EQ(zuGetNumColumn(csv.c_str()), 2);  // blank-separated: "a," and "b,c"

    const std::string empty = dir.file("empty.txt");
    zutest::writeFile(empty, "# nothing\n\n");
    // A readable file without fields has 0 rows, but no first row to take columns from, hence -1
    // below. A file that cannot be opened gives -1 for both.
    EXPECT_EQ(zuGetNumRow(empty.c_str()), 0);
    EXPECT_EQ(zuGetNumColumn(empty.c_str()), -1);

    const std::string missing = dir.file("missing.txt");
    EXPECT_EQ(zuGetNumRow(missing.c_str()), -1);
    EXPECT_EQ(zuGetCSVNumRow(missing.c_str()), -1);
    EXPECT_EQ(zuGetNumColumn(missing.c_str()), -1);
    EXPECT_EQ(zuGetCSVNumColumn(missing.c_str()), -1);
    EXPECT_EQ(zuGetNumRow(nullptr), -1);
}

}  // namespace
