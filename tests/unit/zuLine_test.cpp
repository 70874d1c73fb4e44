// Logical and raw line readers, the escaping writers, and the round trip from zuFPutLine through
// zuFGetNLine and zuSScanNSetup, all through the module's exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuFile.h"
#include "zu_debug_level.h"
#include "zu_random.h"
#include "zu_test_support.h"
#include "text_test_util.h"

using texttest::Stream;

namespace {

// Every logical line zuFGetNLine gives for `input` with a buffer of `size` bytes.
std::vector<std::string> readLines(const std::string &input, int size) {
    Stream s(input);
    std::vector<std::string> lines;
    // Exactly `size` bytes, with no slack behind the length the reader is told.
    std::vector<char> buf(static_cast<size_t>(size));
    // Ends the loop even if the reader never reports the end of the input.
    for (int guard = 0; guard < 10000; ++guard) {
        const int n = zuFGetNLine(buf.data(), size, s.get());
        if (n == -1) {
            // At the end the buffer is emptied too, so it does not keep the line before.
            EXPECT_STREQ(buf.data(), "");
            break;
        }
        // Zero is a valid result, as with size 1 where nothing but the terminator fits; only -1
        // means the end.
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
        lines.emplace_back(buf.data(), static_cast<size_t>(n));
    }
    return lines;
}

using Lines = std::vector<std::string>;

// `want` holds all the lines up to the end of the input, so a surplus or missing line fails the
// case as well.
struct LineCase {
    const char *name;
    std::string input;
    int size;
    Lines want;
};

// A comment ends the line only after a closed token. In "a b  # second" a blank precedes the #, so
// the line ends there with its blanks kept; in "ab#c" the token is still open, so the comment is
// dropped and "de" from the next physical line joins on as "abde".
TEST(FGetNLine, WalksCommentsQuotesEscapesAndLineEnds) {
    const LineCase cases[] = {
        {"blank lines and comments: blanks stay, reading stops after a closed token",
         "  # first\n\na b  # second\nnext\n", 192, {"  a b  ", "next"}},
        {"continuation joins without a blank", "ab\\\ncd\n", 192, {"abcd"}},
        {"escapes are kept as written", "x\\#y\n", 192, {"x\\#y"}},
        {"a double-quoted stretch keeps its LF", "\"a\nb\"\nc\n", 192, {"\"a\nb\"", "c"}},
        {"an apostrophe opens a stretch that runs on", "it's # x\ny", 192, {"it's # x\ny"}},
        {"a # inside quotes is text", "\"a # b\" c # d\n", 192, {"\"a # b\" c "}},
        {"CR LF ends a line", "a b\r\nc\r\n", 192, {"a b", "c"}},
        {"a lone CR ends a line", "a\rb\rc", 192, {"a", "b", "c"}},
        {"a CR ends the line even inside quotes", "\"a\rb\"", 192, {"\"a", "b\""}},
        {"continuation over CR LF", "ab\\\r\ncd\r\n", 192, {"abcd"}},
        {"continuation over a lone CR", "ab\\\rcd\r", 192, {"abcd"}},
        {"blank-only lines are skipped, their blanks kept", "   \n\t\nx\n", 192, {"   \tx"}},
        {"a comment right after a token does not end the line", "ab#c\nde\n", 192, {"abde"}},
        {"a comment-only file holds no line", "# only\n#two", 192, {}},
        {"comment at end of file without line end", "a b #c", 192, {"a b "}},
        {"last line without line end", "one\ntwo", 192, {"one", "two"}},
        {"an escaped backslash does not continue the line", "a\\\\\nb\n", 192, {"a\\\\", "b"}},
        {"a backslash after a trail byte still continues", "\xC3\xA9\\\nx\n", 192, {"\xC3\xA9x"}},
        {"a trail byte is never escaped: the # after it starts a comment", "a\\\x80#c\nd\n", 192,
         {"a\\\x80" "d"}},
        {"size 4 keeps three characters and loses the fourth", "abcdef\n", 4, {"abc", "ef"}},
        {"size 1 gives empty lines", "ab\n", 1, {"", ""}},
        {"empty input", "", 192, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readLines(c.input, c.size), c.want);
    }
}

// The pieces zuFGetNLine gives for one plain physical line: size-1 characters per call, the
// character after them lost, the rest read by the following calls.
Lines cutPieces(std::string rest, int size) {
    // For "abcdef" and size 4, keep is 3: "abc" is taken, d is dropped, and "ef" is short enough
    // to be the last piece.
    Lines out;
    const size_t keep = static_cast<size_t>(size - 1);
    // A line of exactly size-1 characters is not cut, hence the strict comparison.
    while (rest.size() > keep) {
        out.push_back(rest.substr(0, keep));
        rest = rest.substr(keep + 1);
    }
    // A line of exactly `size` characters leaves nothing after the lost one. The reader skips the
    // bare line end that remains, so no empty piece is expected: "abcd" with size 4 gives only
    // "abc".
    if (!rest.empty()) out.push_back(rest);
    return out;
}

TEST(FGetNLine, LinesAtAndAroundTheBufferSize) {
    for (int size : {2, 3, 192, 512}) {
        // Starts at 1 because an empty line is skipped by the reader and would give no piece. For
        // size 2 the lengths are 1 to 4.
        for (int len = std::max(1, size - 2); len <= size + 2; ++len) {
            SCOPED_TRACE("size " + std::to_string(size) + ", length " + std::to_string(len));
            std::string line;
            // Changing letters make a shifted or repeated character visible, which a run of one
            // letter would hide.
            for (int i = 0; i < len; ++i) line.push_back(static_cast<char>('a' + i % 26));
            Lines want = cutPieces(line, size);
            // The following line is cut by the same rule: with size 2, "next" becomes "n" and "x",
            // with size 3 "ne" and "t". It also shows that the long line did not run into it.
            const Lines next = cutPieces("next", size);
            want.insert(want.end(), next.begin(), next.end());
            EXPECT_EQ(readLines(line + "\nnext\n", size), want);
        }
    }
    // The setup reader's 512-byte buffer: 511 characters fit, 512 lose the last one.
    EXPECT_EQ(readLines(std::string(511, 'x') + "\n", 512), Lines{std::string(511, 'x')});
    // 513 characters: the 512th, the last x, is the lost one, and the y after it starts the next
    // piece.
    EXPECT_EQ(readLines(std::string(512, 'x') + "y\n", 512), (Lines{std::string(511, 'x'), "y"}));
}

TEST(FGetNLine, DefaultAndStandardInputForms) {
    const std::string long_line(300, 'q');
    Stream s(long_line + "\n");
    char buf[400];
    // zuFGetLine takes no size; 191 characters are what a 192-byte buffer holds, so a caller must
    // supply at least 192 bytes.
    EXPECT_EQ(zuFGetLine(buf, s.get()), 191);
    EXPECT_EQ(std::string(buf), long_line.substr(0, 191));

    // The module's standard input is shared by all tests in the process, so the old stream is kept
    // and put back at the end, before `in` goes out of scope.
    FILE *saved_in = zugetstdin();
    Stream in("first line\n  second\n");
    zusetstdio(in.get(), zugetstdout(), zugetstderr());
    EXPECT_EQ(zuGetLine(buf), 10);
    EXPECT_STREQ(buf, "first line");
    // Five bytes hold four characters, and the two leading blanks count among them.
    EXPECT_EQ(zuGetNLine(buf, 5), 4);
    EXPECT_STREQ(buf, "  se");
    // With no standard input set, the reader reports the end, just as zuFGetNLine does for a null
    // stream.
    zusetstdio(nullptr, zugetstdout(), zugetstderr());
    EXPECT_EQ(zuGetLine(buf), -1);
    EXPECT_EQ(zuFGetNLine(buf, 10, nullptr), -1);
    zusetstdio(saved_in, zugetstdout(), zugetstderr());
}

TEST(FGetNLine, ReportsQuotationsAtLevel60) {
    const zutest::DebugLevel debug(60);
    zutest::LogCapture log;
    // The quotes are reported in the log and still stay in the line.
    EXPECT_EQ(readLines("'a' b\n", 192), Lines{"'a' b"});
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "zuFGetNLine");
    EXPECT_EQ(records[0].text, "quotation ' started");
    EXPECT_EQ(records[1].text, "quotation ' finished");
}

// Here # and quotes are plain text, and an empty line is returned as a line where zuFGetNLine
// would skip it. Only the backslash before the line end is special: it joins 'c and d. LF, CR LF
// and a lone CR each end one line.
TEST(FGetNString, ReadsRawLinesWithContinuationOnly) {
    Stream s("a # b\n\n'c\\\nd\r\ne\rlast");
    char buf[64];
    const char *want[] = {"a # b", "", "'cd", "e", "last"};
    for (const char *w : want) {
        SCOPED_TRACE(w);
        ASSERT_EQ(zuFGetNString(buf, sizeof buf, s.get()), buf);
        EXPECT_STREQ(buf, w);
    }
    // The end is told by the null result, not by the empty buffer, since an empty line leaves the
    // buffer empty too.
    EXPECT_EQ(zuFGetNString(buf, sizeof buf, s.get()), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zuFGetNString(buf, sizeof buf, nullptr), nullptr);
}

TEST(FGetNString, CutsAtTheBufferAndReportsAtLevel80) {
    Stream s("abcdef\n");
    char buf[4];
    zutest::LogCapture log;
    {
        // The inner scope raises the debug level for this one read only.
        const zutest::DebugLevel debug(80);
        ASSERT_EQ(zuFGetNString(buf, 4, s.get()), buf);
    }
    EXPECT_STREQ(buf, "abc");
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records()[0].tag, "zuFGetNString");
    // The fourth character, d, is the one that no longer fits beside the terminator. It has been
    // read and is lost, so the stream goes on at "ef".
    EXPECT_EQ(log.records()[0].text, "exceed size: pos = 4 / 4");
    EXPECT_EQ(s.rest(), "ef\n");

    FILE *saved_in = zugetstdin();
    Stream in("x\\\ny\n");
    zusetstdio(in.get(), zugetstdout(), zugetstderr());
    char big[16];
    EXPECT_EQ(zuGetNString(big, sizeof big), big);
    EXPECT_STREQ(big, "xy");
    zusetstdio(saved_in, zugetstdout(), zugetstderr());
}

// The result points to where the next call should start: after "ab" and its LF that is offset 3,
// after "cd" the terminator at offset 5. Starting at the terminator gives null, which ends a loop
// over the lines.
TEST(SGetNString, WalksTheLinesOfAString) {
    const char *text = "ab\ncd";
    char buf[16];
    const char *rest = zuSGetNString(buf, sizeof buf, text);
    EXPECT_EQ(rest, text + 3);
    EXPECT_STREQ(buf, "ab");
    const char *end = zuSGetNString(buf, sizeof buf, rest);
    EXPECT_EQ(end, text + 5);
    EXPECT_STREQ(buf, "cd");
    EXPECT_EQ(zuSGetNString(buf, sizeof buf, end), nullptr);
    EXPECT_EQ(zuSGetNString(buf, sizeof buf, nullptr), nullptr);

    // The offsets count what was consumed, not what was stored. "abcd" with size 3 stores "ab",
    // loses c and goes on at offset 3; the continuation case stores two characters but consumes
    // five.
    struct Case {
        const char *name, *text;
        int size;
        const char *line;
        int rest;  // offset of the result, -1 for null
    } cases[] = {
        {"CR LF is one line end", "a\r\nb", 16, "a", 3},
        {"lone CR", "a\rb", 16, "a", 2},
        {"continuation", "a\\\nb\nc", 16, "ab", 5},
        {"an empty line is a line", "\nx", 16, "", 1},
        {"a full buffer loses the last character read", "abcd\n", 3, "ab", 3},
        {"nothing but a continuation", "\\\n", 16, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> b(static_cast<size_t>(c.size));
        const char *r = zuSGetNString(b.data(), c.size, c.text);
        EXPECT_EQ(r, c.rest < 0 ? nullptr : c.text + c.rest);
        // When null is expected, the buffer contents are not compared.
        if (r != nullptr) {
            EXPECT_STREQ(b.data(), c.line);
        }
    }
}

TEST(PutLine, EscapesWhatTheReadersWouldTakeForSyntax) {
    Stream s;
    // Eight characters go in; the apostrophe, the # and the LF each cost one more, which makes 11.
    // The LF is written as a backslash and an n, so the text stays on one physical line.
    EXPECT_EQ(zuFPutLine("it's #1\n", s.get()), 11);
    EXPECT_EQ(s.contents(), "it\\'s \\#1\\n");
    Stream t;
    // Twelve bytes plus three backslashes make 15. The tab and the two bytes of the accented
    // letter are written as they are.
    EXPECT_EQ(zuFPutLine("say \"a\\b\"\t\xC3\xA9", t.get()), 15);
    EXPECT_EQ(t.contents(), "say \\\"a\\\\b\\\"\t\xC3\xA9");
    EXPECT_EQ(zuFPutLine(nullptr, t.get()), -1);
    EXPECT_EQ(zuFPutLine("x", nullptr), -1);

    // An escape pair is written whole or not at all: a"b in 4 bytes keeps the escaped quote and
    // drops the b, but in 3 bytes the pair has no room after the a and is left out.
    struct Case {
        const char *input;
        int size;
        const char *line;
    } cases[] = {
        {"a\"b", 16, "a\\\"b"}, {"a\"b", 5, "a\\\"b"}, {"a\"b", 4, "a\\\""},
        {"a\"b", 3, "a"},       {"a\nb", 4, "a\\n"},   {"", 1, ""},
        {"abc", 1, ""},         {"abc", 3, "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " in " + std::to_string(c.size));
        // The X filling makes a missing terminator show up in the string comparison.
        std::vector<char> b(static_cast<size_t>(c.size), 'X');
        // The count is the length of what was stored, not the length the uncut text would need.
        EXPECT_EQ(zuSPutLine(c.input, b.data(), c.size), static_cast<int>(std::strlen(c.line)));
        EXPECT_STREQ(b.data(), c.line);
    }
    char b[4];
    EXPECT_EQ(zuSPutLine(nullptr, b, 4), -1);
    EXPECT_EQ(zuSPutLine("a", nullptr, 4), -1);
}

TEST(PutString, EnclosesOnlyWhereABlankOrEmptyTextNeedsIt) {
    // A blank or tab calls for quotes, an LF does not and is written raw. Text already between a
    // matching pair of quotes is only escaped, while one with just an opening quote is enclosed
    // like any other text with a blank.
    struct Case {
        const char *input, *written;
    } cases[] = {
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"ab", "ab"},
        {"a\tb", "\"a\tb\""},
        {"\"x y\"", "\\\"x y\\\""},
        {"'x y'", "\\'x y\\'"},
        {"\"x y", "\"\\\"x y\""},
        {"a#b\nc", "a\\#b\nc"},
        {"back\\slash it's", "\"back\\\\slash it\\'s\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Stream s;
        EXPECT_EQ(zuFPutString(c.input, s.get()), static_cast<int>(std::strlen(c.written)));
        EXPECT_EQ(s.contents(), c.written);
        // The string writer has to give the same text and the same count as the stream writer.
        char b[64];
        EXPECT_EQ(zuSPutString(c.input, b, sizeof b), static_cast<int>(std::strlen(c.written)));
        EXPECT_STREQ(b, c.written);
    }
    EXPECT_EQ(zuFPutString(nullptr, stdout), -1);
    EXPECT_EQ(zuFPutString("a", nullptr), -1);
    char b[8];
    EXPECT_EQ(zuSPutString(nullptr, b, 8), -1);
    EXPECT_EQ(zuSPutString("a", nullptr, 8), -1);
}

TEST(PutString, BufferSizesCutAndKeepTheClosingQuote) {
    // Room for the closing quote is set aside first. "a b" in 5 bytes loses the b but stays
    // enclosed, in 3 bytes only the two quotes are left, and in 2 bytes not even those fit with
    // the terminator. Without quotes an escape pair is again kept whole: "a#" in 3 bytes gives
    // "a".
    struct Case {
        const char *input;
        int size;
        const char *line;
    } cases[] = {
        {"a b", 6, "\"a b\""}, {"a b", 5, "\"a \""}, {"a b", 3, "\"\""}, {"a b", 2, ""},
        {"", 3, "\"\""},       {"", 2, ""},          {"ab", 2, "a"},     {"a#", 3, "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " in " + std::to_string(c.size));
        std::vector<char> b(static_cast<size_t>(c.size), 'X');
        EXPECT_EQ(zuSPutString(c.input, b.data(), c.size), static_cast<int>(std::strlen(c.line)));
        EXPECT_STREQ(b.data(), c.line);
    }
}

// --- Round trips: zuFPutLine -> setup line -> zuFGetNLine -> zuSScanNSetup ----------------------

// What a value comes back as: blanks folded to one space, leading and trailing ones dropped; a
// trailing run after a backslash keeps one blank.
std::string folded(const std::string &text) {
    std::string out;
    // True when a blank run follows some text. The space is written only once another character
    // arrives, which drops leading and trailing runs: "  a \t b " becomes "a b".
    bool pending = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t') {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(ch);
    }
    // The exception for a trailing run: a text ending in a backslash and two blanks comes back
    // with the backslash and one blank.
    if (pending && !out.empty() && out.back() == '\\') out.push_back(' ');
    return out;
}

// At most 24 pieces, none longer than 4 bytes once escaped, so a written text has at most 96 bytes
// and fits the 512-byte buffers with its key. The lone \x80, the double backslash and the plain n
// test how a backslash pairs with what follows it. The result may be empty.
std::string randomText(zutest::Random &rng) {
    static const char *const pieces[] = {"a", "Z", "0", " ", "  ", "\t", "#", "\"", "'", "\\", "\n",
                                         "=", ",", "\xC3\xA9", "\xE3\x81\x82", "\x80", "\\\\", "n"};
    std::string out;
    for (int i = rng.uniform(0, 24); i > 0; --i) out += pieces[rng.below(sizeof pieces / sizeof pieces[0])];
    return out;
}

TEST(LineRoundTrip, FixedValuesComeBackUnchanged) {
    const char *values[] = {"plain", "it's #1", "say \"hi\"", "C:\\dir\\", "two\nlines", "back\\",
                            "\\#", "a\\ b", "\xC3\xA9t\xC3\xA9 \\ #", "'", "\\n literally"};
    for (const char *v : values) {
        SCOPED_TRACE(v);
        Stream s;
        // The key and its blank are written directly; only the value goes through the escaping
        // writer.
        fputs("key ", s.get());
        zuFPutLine(v, s.get());
        fputs("\nother 1\n", s.get());
        // C requires a repositioning between writing to a stream and reading from it.
        std::rewind(s.get());
        char line[512], name[128], value[512];
        ASSERT_GT(zuFGetNLine(line, sizeof line, s.get()), 0);
        // Two means that both a name and a value were found.
        EXPECT_EQ(zuSScanNSetup(line, name, sizeof name, value, sizeof value), 2);
        EXPECT_STREQ(name, "key");
        // Compared without folded(): the fixed values hold only single inner blanks, so folding
        // would not change them.
        EXPECT_EQ(std::string(value), v);
        ASSERT_GT(zuFGetNLine(line, sizeof line, s.get()), 0);
        // An unescaped quote or final backslash in the value would have pulled this line into the
        // one before.
        EXPECT_STREQ(line, "other 1");
    }
}

TEST(LineRoundTrip, GeneratedTextsReadBackFolded) {
    // The seed is fixed, so the number in a failure message leads back to the same text on the
    // next run.
    zutest::Random rng(20240501u);
    Stream s;
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        texts.push_back(randomText(rng));
        std::fprintf(s.get(), "k%d ", i);
        // All the texts share one stream, so a text that breaks out of its line also upsets the
        // lines after it.
        ASSERT_GE(zuFPutLine(texts.back().c_str(), s.get()), 0);
        std::fputc('\n', s.get());
    }
    std::rewind(s.get());
    char line[512], name[128], value[512];
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i) + ": [" + texts[i] + "]");
        ASSERT_GT(zuFGetNLine(line, sizeof line, s.get()), 0);
        const std::string want = folded(texts[i]);
        // A text that folds to nothing leaves a line with only the key: the scan then counts 1 and
        // the value is empty.
        EXPECT_EQ(zuSScanNSetup(line, name, sizeof name, value, sizeof value), want.empty() ? 1 : 2);
        EXPECT_EQ(std::string(name), "k" + std::to_string(i));
        EXPECT_EQ(std::string(value), want);
    }
    // Nothing may be left over: each text has used up exactly one logical line.
    EXPECT_EQ(zuFGetNLine(line, sizeof line, s.get()), -1);
}

TEST(LineRoundTrip, SPutLineWritesWhatFPutLineWrites) {
    zutest::Random rng(7u);
    for (int i = 0; i < 500; ++i) {
        const std::string text = randomText(rng);
        SCOPED_TRACE(text);
        Stream s;
        const int n = zuFPutLine(text.c_str(), s.get());
        char line[512];
        // The buffer is large enough for any text from randomText, so cutting plays no part and
        // the counts must agree.
        EXPECT_EQ(zuSPutLine(text.c_str(), line, sizeof line), n);
        EXPECT_EQ(std::string(line), s.contents());
    }
}

}  // namespace
