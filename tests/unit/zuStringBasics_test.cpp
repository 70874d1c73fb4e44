// Bounded copy and append, case-insensitive comparison, blanks, escaping and Pascal strings,
// through the module's exported functions. Buffers carry guard bytes to catch any overrun.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuMemory.h"

namespace {

// The tables in this file never use this character, so a guard that still holds it was not
// overwritten by copied text. It is 0x7E, the fill value that the Pascal string tests write out as
// a number.
const char kGuard = '~';
const int kGuardBytes = 16;

// A destination of `size` bytes (at least one, for the null-returning cases) followed by guards.
struct Buffer {
    // The whole block starts as guard bytes, then `initial` and its terminator are laid over the
    // front. The caller must keep initial.size() + 1 within `size`, or the setup itself damages
    // the guards. With size 8 and "abcd", bytes 0 to 4 are written and 5 to 7 keep the fill value.
    // A size of zero or less with no initial text writes nothing, so the block then holds no
    // terminator.
    explicit Buffer(int size, const std::string &initial = std::string())
        : size_(size), bytes_(static_cast<size_t>(std::max(size, 1) + kGuardBytes), kGuard) {
        if (!initial.empty() || size > 0) std::memcpy(bytes_.data(), initial.c_str(), initial.size() + 1);
    }
    char *data() { return bytes_.data(); }
    // Reads up to the first NUL, so call it only when the block is known to hold one.
    std::string text() const { return std::string(bytes_.data()); }
    bool guardsIntact() const {
        // Starts at max(size_, 0) and not at the allocation's max(size, 1). For a size of 0 or -1
        // the one placeholder byte therefore counts as a guard too, and a single stray write is
        // noticed.
        for (size_t i = static_cast<size_t>(std::max(size_, 0)); i < bytes_.size(); ++i) {
            if (bytes_[i] != kGuard) return false;
        }
        return true;
    }
    int size_;
    std::vector<char> bytes_;
};

// ---- zuStrCopy / zuStrCat / xzuStrCat ----

TEST(StrCopy, CutsAtSizeAndTerminates) {
    struct Row { const char *name; int size; const char *src; const char *want; };
    // `size` counts the terminator, so at most size - 1 bytes of text survive: "abcdef" into 4
    // keeps "abc". The cut goes by bytes, so size 3 keeps 'a' and the lone lead byte 0xE3 of the
    // three-byte character.
    const Row rows[] = {
        {"fits with room", 8, "abc", "abc"},
        {"exact fit", 4, "abc", "abc"},
        {"one short", 4, "abcd", "abc"},
        {"six into four", 4, "abcdef", "abc"},
        {"size one", 1, "abcdef", ""},
        {"empty source", 4, "", ""},
        {"null source", 4, nullptr, ""},
        {"cuts inside a multibyte character bytewise", 3, "a\xE3\x81\x82", "a\xE3"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Buffer b(r.size);
        // The constructor left a NUL at byte 0. Overwriting all `size` bytes removes it, so the
        // terminator found later can only come from zuStrCopy. The fill stops short of the guards.
        std::memset(b.data(), 'z', static_cast<size_t>(r.size));  // stale content, unterminated
        EXPECT_EQ(zuStrCopy(b.data(), r.size, r.src), b.data());
        EXPECT_EQ(b.text(), r.want);
        EXPECT_TRUE(b.guardsIntact());
    }
}

TEST(StrCopy, RefusesNullOrNonPositiveSizeTouchingNothing) {
    EXPECT_EQ(zuStrCopy(nullptr, 8, "abc"), nullptr);
    for (int size : {0, -1, -100}) {
        SCOPED_TRACE(size);
        // The array has no terminator, which is why the check below builds its string with an
        // explicit length of 4.
        char buf[4] = {'x', 'y', 'z', 'w'};
        EXPECT_EQ(zuStrCopy(buf, size, "abc"), nullptr);
        EXPECT_EQ(std::string(buf, 4), "xyzw");
    }
}

TEST(StrCopy, OverlappingTailMovesDown) {
    char buf[16] = "0123456789";
    // Source and destination share memory, so the bytes have to move in an order that does not
    // overwrite unread ones. The six characters and their NUL land at 0 to 6, and the old "789"
    // stays behind the terminator, where the comparison does not look.
    EXPECT_EQ(zuStrCopy(buf, sizeof buf, buf + 4), buf);
    EXPECT_STREQ(buf, "456789");
}

TEST(StrCopy, UnterminatedSourceIsReadOnlyUpToTheBuffer) {
    const char src[4] = {'a', 'b', 'c', 'd'};  // no NUL: only destsize-1 bytes may be read
    char buf[4];
    EXPECT_EQ(zuStrCopy(buf, 4, src), buf);
    EXPECT_STREQ(buf, "abc");
}

TEST(StrCat, AppendsWithinTheBuffer) {
    struct Row { const char *name; int size; const char *dest; const char *src; const char *want; };
    // `size` is the whole destination buffer, not the room left in it. "abcd" in 8 bytes leaves 8
    // - 4 - 1 = 3 bytes for text, hence "abcdefg"; in 5 bytes it leaves 0 and the text stays as it
    // was.
    const Row rows[] = {
        {"six onto four in eight", 8, "abcd", "efghij", "abcdefg"},
        {"fits whole", 16, "abcd", "efghij", "abcdefghij"},
        {"exact fit", 11, "abcd", "efghij", "abcdefghij"},
        {"one short", 10, "abcd", "efghij", "abcdefghi"},
        {"no room left", 5, "abcd", "efghij", "abcd"},
        {"empty destination", 4, "", "efghij", "efg"},
        {"size one", 1, "", "efghij", ""},
        {"null source", 8, "abcd", nullptr, "abcd"},
        {"empty source", 8, "abcd", "", "abcd"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Buffer b(r.size, r.dest);
        EXPECT_EQ(zuStrCat(b.data(), r.size, r.src), b.data());
        EXPECT_EQ(b.text(), r.want);
        EXPECT_TRUE(b.guardsIntact());
    }
}

TEST(StrCat, BadDestinationOrSize) {
    EXPECT_EQ(zuStrCat(nullptr, 8, "abc"), nullptr);
    for (int size : {0, -3}) {
        SCOPED_TRACE(size);
        char buf[8] = "abcd";
        // Unlike zuStrCopy, which returns null for such a size, zuStrCat hands back the
        // destination with its text unchanged. Only a null destination gives null.
        EXPECT_EQ(zuStrCat(buf, size, "xyz"), buf);
        EXPECT_STREQ(buf, "abcd");
    }
}

TEST(StrCat, DestinationAlreadyFillingItsBufferIsTerminatedInside) {
    // "abcdef" held in what the caller says is a 4-byte buffer: nothing appended, nothing read or
    // written past byte 3, and the result ends within the buffer.
    char buf[8] = "abcdef";
    EXPECT_EQ(zuStrCat(buf, 4, "xyz"), buf);
    EXPECT_STREQ(buf, "abc");
}

TEST(XStrCat, NewAllocationOfBoth) {
    struct Row { const char *name; const char *orig; const char *src; const char *want; };
    const Row rows[] = {
        {"both", "abc", "def", "abcdef"},
        {"null orig", nullptr, "def", "def"},
        {"empty orig", "", "def", "def"},
        {"empty src", "abc", "", "abc"},
        {"null src", "abc", nullptr, "abc"},
        {"both empty", "", "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        char *s = xzuStrCat(r.orig, r.src);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, r.want);
        // The result must be a separate block even when one operand is empty, because it is
        // released with _xzuFree while the operands here are string literals.
        EXPECT_NE(s, r.orig);
        EXPECT_NE(s, r.src);
        _xzuFree(s);
    }
    EXPECT_EQ(xzuStrCat(nullptr, nullptr), nullptr);
    // A null second operand gives null unless the first one has text: "abc" with null yields a
    // copy of "abc", but "" with null yields null. Two empty strings still yield an allocated
    // empty string.
    EXPECT_EQ(xzuStrCat("", nullptr), nullptr);
}

// ---- comparison and blanks ----

TEST(StrCaseCmp, FoldsOnlyAsciiLetters) {
    struct Row { const char *name; const char *a; const char *b; int want; };
    // `want` is the exact difference of the first unequal bytes, taken as unsigned and folded to
    // lower case: "Z" against "a" gives 'z' - 'a' = 25. Against a terminator the byte is not
    // folded, so "AB" with "abC" gives -67 for 'C' and not -99 for 'c'. The bracket and backquote
    // rows sit just outside the letter ranges, where a sloppy range test would fold too much.
    const Row rows[] = {
        {"ABC abc", "ABC", "abc", 0},
        {"prefix", "ab", "abc", -'c'},
        {"longer first", "abc", "ab", 'c'},
        {"upper prefix ends unfolded", "AB", "abC", -'C'},
        {"brackets are not folded", "[", "{", '[' - '{'},
        {"at and backquote", "@", "`", '@' - '`'},
        {"folded difference", "Z", "a", 'z' - 'a'},
        {"bytes count unsigned", "\xC3", "a", 0xC3 - 'a'},
        {"latin-1 letters not folded", "\xC9", "\xE9", 0xC9 - 0xE9},
        {"empty both", "", "", 0},
        {"empty first", "", "a", -'a'},
        {"utf-8 equal", "\xE6\x9B\xB2", "\xE6\x9B\xB2", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zuStrCaseCmp(r.a, r.b), r.want);
    }
}

TEST(StrCaseCmp, NullSortsFirst) {
    EXPECT_EQ(zuStrCaseCmp(nullptr, nullptr), 0);
    // Null and the empty string are distinct here, null being the smaller. Only the sign is
    // checked, so callers should not rely on a particular value.
    EXPECT_LT(zuStrCaseCmp(nullptr, ""), 0);
    EXPECT_GT(zuStrCaseCmp("", nullptr), 0);
    EXPECT_EQ(zuStrNCaseCmp(nullptr, nullptr, 3), 0);
    EXPECT_LT(zuStrNCaseCmp(nullptr, "a", 3), 0);
}

TEST(StrNCaseCmp, StopsAfterNPairs) {
    struct Row { const char *name; const char *a; const char *b; int n; int want; };
    // A terminator takes part as one of the n pairs. "UTF-8" and "utf" are equal over 3 pairs, but
    // the fourth pairs '-' with NUL and gives '-'. With n of 100 the comparison ends at the common
    // terminator, and with n of zero or less no pair is looked at.
    const Row rows[] = {
        {"UTF-8 utf 3", "UTF-8", "utf", 3, 0},
        {"UTF-8 utf 4", "UTF-8", "utf", 4, '-'},
        {"UTF-8 utf 2", "UTF-8", "utf", 2, 0},
        {"differs inside n", "abX", "abY", 3, 'x' - 'y'},
        {"differs after n", "abX", "abY", 2, 0},
        {"n beyond both ends", "abc", "ABC", 100, 0},
        {"n one", "b", "a", 1, 1},
        {"n zero", "a", "b", 0, 0},
        {"n negative", "a", "b", -5, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zuStrNCaseCmp(r.a, r.b, r.n), r.want);
    }
}

TEST(StrWhite, OnlyBlanksAndTabs) {
    struct Row { const char *name; const char *s; int want; };
    // The result is 1 only for a string that has at least one character and consists of blanks and
    // tabs, so empty and null both give 0.
    const Row rows[] = {
        {"blank tab blank", " \t ", 1}, {"one blank", " ", 1},   {"empty", "", 0},
        {"null", nullptr, 0},           {"blank a blank", " a ", 0}, {"line feed", " \n", 0},
        {"leading word", "a  ", 0},     {"trailing word", "  a", 0}, {"nbsp is not blank", "\xC2\xA0", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zuStrWhite(r.s), r.want);
    }
}

TEST(SkipWhite, PointsPastLeadingBlanks) {
    struct Row { const char *name; const char *s; size_t skip; };
    const Row rows[] = {
        {"none", "abc", 0}, {"blanks and tabs", " \t \tabc ", 4}, {"all blank", " \t ", 3},
        {"empty", "", 0},   {"line feed stops", "\n a", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Compares addresses, not text: the result must point into the caller's own string. For "
        // \t " the offset is 3, which is the terminator. The null case stands apart below because
        // r.s + r.skip needs a real string.
        EXPECT_EQ(zuSkipWhite(r.s), r.s + r.skip);
    }
    EXPECT_EQ(zuSkipWhite(nullptr), nullptr);
}

// ---- escaping ----

struct EscapeRow {
    const char *name;
    int size;
    const char *in;
    // The bytes that take a backslash. An empty or null list is refused when escaping, but when
    // unescaping it means that any byte may lose its backslash.
    const char *list;
    // Backslashes inserted or removed, depending on the direction, or -1 when the arguments are
    // refused.
    int want_count;
    const char *want;  // ignored when want_count is -1
};

TEST(ConvertToEscapedString, InsertsBackslashesWithinTheBuffer) {
    // A backslash and the byte it protects are written together or not at all. With size 3, "a\"b"
    // has room for one more byte after 'a', so the pair is dropped and the count stays 0. A listed
    // continuation byte is left alone, since a backslash there would split a character; a listed
    // lead byte gets its backslash in front of the whole character.
    const EscapeRow rows[] = {
        {"quote", 16, "a\"b", "\"\\", 1, "a\\\"b"},
        {"backslash listed", 16, "a\\b", "\"\\", 1, "a\\\\b"},
        {"backslash not listed", 16, "a\\\"b", "\"", 1, "a\\\\\"b"},
        {"nothing listed present", 16, "abc", "\"", 0, "abc"},
        {"several", 16, "\"x\"", "\"", 2, "\\\"x\\\""},
        {"exact fit", 5, "a\"b", "\"", 1, "a\\\"b"},
        {"one short", 4, "a\"b", "\"", 1, "a\\\""},
        {"no room for the escaped byte", 3, "a\"b", "\"", 0, "a"},
        {"cut after an escape", 4, "\"bc", "\"", 1, "\\\"b"},
        {"plain text cut", 3, "abcdef", "\"", 0, "ab"},
        {"size one", 1, "a\"b", "\"", 0, ""},
        {"continuation byte never escaped", 16, "\xC3\xA9", "\xA9", 0, "\xC3\xA9"},
        {"lead byte may be escaped", 16, "\xC3\xA9", "\xC3", 1, "\\\xC3\xA9"},
        {"empty text", 16, "", "\"", -1, nullptr},
        {"empty list", 16, "a\"b", "", -1, nullptr},
        {"null text", 16, nullptr, "\"", -1, nullptr},
        {"null list", 16, "a\"b", nullptr, -1, nullptr},
        {"size zero", 0, "a\"b", "\"", -1, nullptr},
        {"size negative", -1, "a\"b", "\"", -1, nullptr},
    };
    for (const EscapeRow &r : rows) {
        SCOPED_TRACE(r.name);
        Buffer b(r.size, "");
        const int got = zuConvertToEscapedString(b.data(), r.size, r.in, r.list);
        EXPECT_EQ(got, r.want_count);
        // Rows with size 0 or -1 leave the block without a terminator, so text() may not be called
        // for them.
        if (r.want_count >= 0) {
            EXPECT_EQ(b.text(), r.want);
        }
        EXPECT_TRUE(b.guardsIntact());
    }
    EXPECT_EQ(zuConvertToEscapedString(nullptr, 16, "a", "a"), -1);
}

TEST(ConvertFromEscapedString, RemovesBackslashesBeforeListedBytes) {
    // The size limits the output, not the input: four input bytes with one backslash removed fit
    // in 4 with the terminator. A backslash that stays does not use up the byte after it. In a\\"b
    // with only the quote listed, the first backslash stays because an unlisted backslash follows,
    // and the second goes because a quote follows.
    const EscapeRow rows[] = {
        {"quote", 16, "a\\\"b", "\"\\", 1, "a\"b"},
        {"backslash pair", 16, "a\\\\b", "\"\\", 1, "a\\b"},
        {"unlisted byte keeps its backslash", 16, "a\\qb", "\"", 0, "a\\qb"},
        {"null list takes any byte", 16, "a\\qb", nullptr, 1, "aqb"},
        {"empty list takes any byte", 16, "a\\qb", "", 1, "aqb"},
        {"final backslash stays", 16, "ab\\", nullptr, 0, "ab\\"},
        {"final backslash stays with a list", 16, "ab\\", "\"", 0, "ab\\"},
        {"unlisted backslash before listed", 16, "a\\\\\"b", "\"", 1, "a\\\"b"},
        {"exact fit", 4, "a\\\"b", "\"", 1, "a\"b"},
        {"one short", 3, "a\\\"b", "\"", 1, "a\""},
        {"size one", 1, "a\\\"b", "\"", 0, ""},
        {"continuation byte after backslash stays", 16, "\\\xA9", "\xA9", 0, "\\\xA9"},
        {"empty text", 16, "", "\"", -1, nullptr},
        {"null text", 16, nullptr, "\"", -1, nullptr},
        {"size zero", 0, "a", "\"", -1, nullptr},
    };
    for (const EscapeRow &r : rows) {
        SCOPED_TRACE(r.name);
        Buffer b(r.size, "");
        const int got = zuConvertFromEscapedString(b.data(), r.size, r.in, r.list);
        EXPECT_EQ(got, r.want_count);
        if (r.want_count >= 0) {
            EXPECT_EQ(b.text(), r.want);
        }
        EXPECT_TRUE(b.guardsIntact());
    }
    EXPECT_EQ(zuConvertFromEscapedString(nullptr, 16, "a", "a"), -1);
}

TEST(EscapedString, RoundTripsGeneratedText) {
    // Text and lists drawn from a small alphabet rich in the bytes that matter: backslash, quote,
    // blanks, and lead and continuation bytes of UTF-8.
    static const char kAlphabet[] = "ab \"\\'\t\xC3\xA9\xE3\x81\x82\x80\xBF";
    // The length is passed explicitly, less the literal's own NUL; a NUL drawn into the text would
    // end it early at c_str().
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    std::mt19937 rng(20240601u);
    for (int iter = 0; iter < 2000; ++iter) {
        std::string text, list;
        // Both lengths start at 1 because an empty text or list is answered with -1.
        const size_t tlen = 1 + rng() % 24;
        for (size_t i = 0; i < tlen; ++i) text += alphabet[rng() % alphabet.size()];
        const size_t llen = 1 + rng() % 4;
        for (size_t i = 0; i < llen; ++i) list += alphabet[rng() % alphabet.size()];
        SCOPED_TRACE("iteration " + std::to_string(iter));
        // The longest text is 24 bytes, so with each one escaped it needs 24 * 2 + 1 = 49 bytes
        // and is not cut.
        char escaped[64];
        const int added = zuConvertToEscapedString(escaped, sizeof escaped, text.c_str(), list.c_str());
        ASSERT_GE(added, 0);
        ASSERT_EQ(std::strlen(escaped), text.size() + static_cast<size_t>(added));
        char back[64];
        const int removed = zuConvertFromEscapedString(back, sizeof back, escaped, list.c_str());
        // This holds even where the text has its own unlisted backslash. With only the quote
        // listed, \" becomes \\" and the way back drops just the second backslash.
        EXPECT_EQ(removed, added);
        EXPECT_EQ(std::string(back), text);
    }
}

// ---- Pascal strings ----

TEST(PascalStrings, ConvertBothWays) {
    unsigned char p[256];
    zuStrCToP("hello", p);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(std::memcmp(p + 1, "hello", 5), 0);

    char c[256];
    std::memset(c, 'x', sizeof c);
    zuStrPToC(p, c);
    EXPECT_STREQ(c, "hello");

    zuStrCToP("", p);
    EXPECT_EQ(p[0], 0);
    zuStrPToC(p, c);
    EXPECT_STREQ(c, "");

    const std::string longText(300, 'q');
    // A length byte holds at most 255, so the 300 characters are cut. The last one lands at index
    // 255, and index 256 must still hold the fill value.
    std::vector<unsigned char> big(256 + kGuardBytes, 0x7E);
    zuStrCToP(longText.c_str(), big.data());
    EXPECT_EQ(big[0], 255);
    EXPECT_EQ(big[255], 'q');
    EXPECT_EQ(big[256], 0x7E);
}

TEST(PascalStrings, InPlaceConversionsOverlap) {
    char buf[16] = "abc";
    // The text shifts up by one to make room for the length byte, and 'c' takes the place of the
    // old terminator. Writing the length first would destroy 'a' before it is moved.
    zuStrCToP(buf, reinterpret_cast<unsigned char *>(buf));
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), 3);
    EXPECT_EQ(std::string(buf + 1, 3), "abc");
    zuStrPToC(reinterpret_cast<unsigned char *>(buf), buf);
    EXPECT_STREQ(buf, "abc");
}

TEST(PascalStrings, CopyAndCatCapAt255) {
    unsigned char a[256], b[256];
    zuStrCToP("abc", a);
    std::memset(b, 0x7E, sizeof b);
    zuCopyPStr(a, b);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(std::memcmp(b + 1, "abc", 3), 0);
    // Only the length byte and the three characters are copied, not the whole 256-byte array.
    EXPECT_EQ(b[4], 0x7E);

    zuStrCToP("de", a);
    // The destination comes first here, whereas zuCopyPStr and the two conversions take the source
    // first.
    zuCatPStr(b, a);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(std::memcmp(b + 1, "abcde", 5), 0);

    // Length 10 onto length 250: 5 bytes appended, length 255.
    unsigned char t[256], s[256];
    zuStrCToP(std::string(250, 't').c_str(), t);
    zuStrCToP("0123456789", s);
    zuCatPStr(t, s);
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(std::memcmp(t + 251, "01234", 5), 0);
    zuCatPStr(t, s);  // full: nothing changes
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(t[255], '4');

    // Appending a string to itself.
    zuStrCToP("xy", a);
    // Source and destination share the length byte, so the number of bytes to append must come
    // from the old value 2. The copies go to positions 3 and 4.
    zuCatPStr(a, a);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(std::memcmp(a + 1, "xyxy", 4), 0);
}

TEST(PascalStrings, NullPointersDoNothing) {
    // Each call below pairs one null pointer with one valid argument. The valid buffers are
    // compared afterwards with these starting contents.
    unsigned char p[8] = {2, 'a', 'b', 0x7E, 0x7E, 0x7E, 0x7E, 0x7E};
    char c[4] = {'x', 'x', 'x', 'x'};
    zuStrPToC(nullptr, c);
    zuStrPToC(p, nullptr);
    zuStrCToP(nullptr, p);
    zuStrCToP("zz", nullptr);
    zuCopyPStr(nullptr, p);
    zuCopyPStr(p, nullptr);
    zuCatPStr(nullptr, p);
    zuCatPStr(p, nullptr);
    EXPECT_EQ(std::string(c, 4), "xxxx");
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 'a');
    EXPECT_EQ(p[3], 0x7E);
}

}  // namespace
