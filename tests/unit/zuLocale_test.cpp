// Locale names, language and charset identification and UTF-8 scanning, through the module's
// exported functions. The built-in alias table is read here too, to check its shape row by row.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "zuBase.h"
#include "zuString.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// Compares the alias table, compiled in as rows of two strings, with the answers the module gives
// for the same names. The table tests come first: they pin the shape and counts of the rows, then
// send every alias through the lookup functions, with idOf and charsetOf cutting the expected
// answer out of the canonical name. The later tests use literal cases for equality, truncation,
// refusal and null input. The last group covers byte classification and the character search that
// relies on the difference between lead and continuation bytes. The tests share no changing state,
// so their order does not matter.
struct Row {
    const char *alias;
    const char *canonical;
};

// The rows the module is built with (the same source file, not a copy).
const Row kTable[] = {
#include "locale/locale_alias.inc"
};
const size_t kRows = sizeof kTable / sizeof kTable[0];

// "C", or language_TERRITORY.charset: two lower-case letters, '_', two capitals, '.', a charset.
bool isCanonicalForm(const std::string &n) {
    if (n == "C") return true;
    // The size test has to come first, because it makes the reads at 2 and 5 valid. Seven is the
    // shortest possible length: "en_US." has six characters and no charset, so it is refused.
    if (n.size() < 7 || n[2] != '_' || n[5] != '.') return false;
    // The casts matter: the ctype functions are undefined for a negative char other than EOF.
    if (!std::islower(static_cast<unsigned char>(n[0])) || !std::islower(static_cast<unsigned char>(n[1]))) return false;
    if (!std::isupper(static_cast<unsigned char>(n[3])) || !std::isupper(static_cast<unsigned char>(n[4]))) return false;
    // The charset starts at index 6, just after the dot; a second dot or an '@' in it makes the
    // name non-canonical.
    for (size_t i = 6; i < n.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(n[i])) && n[i] != '-') return false;
    }
    return true;
}

// "ja_JP.SJIS" gives "ja". "C" has no language part, and the module is expected to answer "en" for
// it.
std::string idOf(const std::string &canonical) {
    return canonical == "C" ? "en" : canonical.substr(0, canonical.find('_'));
}
// "ja_JP.eucJP" gives "eucJP"; "C" has no dot and stands for an empty charset, which is still a
// successful answer.
std::string charsetOf(const std::string &canonical) {
    return canonical == "C" ? "" : canonical.substr(canonical.rfind('.') + 1);
}

// ---- the table ----

TEST(LocaleAliasTable, ShapeAndInvariants) {
    // The counts here are pinned to the included table, so adding or removing a row means updating
    // this number and the group sizes below.
    ASSERT_EQ(kRows, 357u);
    // A set for each alias tells two kinds of repetition apart: an identical row collapses into
    // one entry, while a second canonical name would make the set grow to two.
    std::map<std::string, std::set<std::string>> canonicalsOfAlias;
    std::map<std::string, int> groupSize;
    for (const Row &r : kTable) {
        SCOPED_TRACE(r.alias);
        ASSERT_NE(r.alias, nullptr);
        ASSERT_NE(r.canonical, nullptr);
        EXPECT_GT(std::strlen(r.alias), 0u);
        EXPECT_TRUE(isCanonicalForm(r.canonical)) << r.canonical;
        canonicalsOfAlias[r.alias].insert(r.canonical);
        // This counts rows and not distinct aliases, so the repeated row counts twice in its
        // group.
        ++groupSize[r.canonical];
    }
    // One alias stands in two rows; no alias stands for two canonical names.
    EXPECT_EQ(canonicalsOfAlias.size(), kRows - 1);
    for (const auto &entry : canonicalsOfAlias) EXPECT_EQ(entry.second.size(), 1u) << entry.first;
    EXPECT_EQ(groupSize.size(), 100u);
    // An alias that is also a canonical name is its own alias.
    std::set<std::string> selfNamed;
    for (const auto &entry : canonicalsOfAlias) {
        // count() looks without inserting; operator[] would add the alias as a new group and make
        // the test true for all later lookups of it.
        if (groupSize.count(entry.first) != 0) {
            EXPECT_EQ(*entry.second.begin(), entry.first);
            selfNamed.insert(entry.first);
        }
    }
    EXPECT_EQ(selfNamed, (std::set<std::string>{"ja_JP.eucJP", "ja_JP.SJIS"}));
    // Here operator[] is harmless, since the number of groups has already been checked. A
    // canonical name that is gone from the table reads as 0 and fails.
    EXPECT_EQ(groupSize["C"], 5);
    EXPECT_EQ(groupSize["en_US.ISO8859-1"], 15);
    EXPECT_EQ(groupSize["ja_JP.eucJP"], 10);
    EXPECT_EQ(groupSize["en_US.utf"], 4);
    EXPECT_EQ(groupSize["ja_JP.utf8"], 2);
}

TEST(LocaleAliasTable, EveryRowAnswersThroughTheModule) {
    for (const Row &r : kTable) {
        SCOPED_TRACE(r.alias);
        EXPECT_TRUE(zuEqLanguage(r.alias, r.canonical));
        // Equality must hold in both directions, whichever argument is the alias.
        EXPECT_TRUE(zuEqLanguage(r.canonical, r.alias));
        char id[16], charset[32];
        ASSERT_TRUE(zuGetLanguageId(r.alias, id, sizeof id));
        // idOf returns a std::string, so this compares the text and not the address of the array.
        EXPECT_EQ(id, idOf(r.canonical));
        ASSERT_TRUE(zuGetLanguageCharset(r.alias, charset, sizeof charset));
        EXPECT_EQ(charset, charsetOf(r.canonical));
        // Only two canonical names are also aliases, so this requires the module to recognise
        // names from the canonical column as well.
        ASSERT_TRUE(zuGetLanguageCharset(r.canonical, charset, sizeof charset));
        EXPECT_EQ(charset, charsetOf(r.canonical));
    }
}

TEST(LocaleAliasTable, SampleRows) {
    // These pairs are written out so that a changed table row is noticed; the test above takes its
    // expectations from the table and would follow the change. An alias may lead to another
    // territory, as "zh_CN.big5" does to "zh_TW.eucTW".
    const Row sample[] = {
        {"English_United-States.437", "C"},   {"POSIX-UTF2", "C"},
        {"Cextend.en", "en_US.ISO8859-1"},    {"ISO-8859-15", "en_US.ISO8859-15"},
        {"GER_DE.8859.in", "de_DE.ISO8859-1"}, {"ee", "ee_EE.ISO8859-4"},
        {"universal.utf8@ucs4", "en_US.utf"}, {"c-french.iso885915", "fr_CA.ISO8859-15"},
        {"Japanese-EUC", "ja_JP.eucJP"},      {"ja_JP.ISO-2022-JP", "ja_JP.JIS7"},
        {"Japanese_Japan.932", "ja_JP.SJIS"}, {"sk_sK.iso88592", "sk_SK.ISO8859-2"},
        {"zh_CN.big5", "zh_TW.eucTW"},        {"zh_CN", "zh_CN.GBK"},
        {"th_TH.tis620", "th_TH.TACTIS"},     {"english.iso885915", "en_EN.ISO8859-15"},
        {"ja_JP.UTF-8", "ja_JP.utf8"},        {"sh_SP", "sh_YU.ISO8859-2"},
    };
    for (const Row &s : sample) {
        SCOPED_TRACE(s.alias);
        bool found = false;
        // Both strings must match within one row, and the comparison is case-sensitive.
        for (const Row &r : kTable) found = found || (std::strcmp(r.alias, s.alias) == 0 && std::strcmp(r.canonical, s.canonical) == 0);
        EXPECT_TRUE(found);
        // And the same answer from the module, without the table.
        char charset[32];
        ASSERT_TRUE(zuGetLanguageCharset(s.alias, charset, sizeof charset));
        EXPECT_EQ(charset, charsetOf(s.canonical));
    }
}

// ---- language functions ----

TEST(EqLanguage, Cases) {
    struct Case { const char *a; const char *b; zuBool want; };
    // Names are equal when they lead to the same canonical name, as "en_US" and "en" do. A name
    // that is not known equals only the identical text: "xx" and "yy" both fail the lookup, yet
    // that must not make them equal. Null equals null but not "C".
    const Case cases[] = {
        {"ja_JP.UTF-8", "ja_JP.utf8", ZU_TRUE}, {"japanese", "ja_JP.SJIS", ZU_TRUE},
        {"POSIX", "C", ZU_TRUE},                {"en_US", "en", ZU_TRUE},
        {"ja", "ja_JP.utf8", ZU_FALSE},         {"en_US.UTF-8", "univ.utf8", ZU_TRUE},
        {"unknown", "unknown", ZU_TRUE},        {"", "", ZU_TRUE},
        {"unknown", "C", ZU_FALSE},             {"C", "unknown", ZU_FALSE},
        {"", "C", ZU_FALSE},                    {"xx", "yy", ZU_FALSE},
        {"posix", "C", ZU_FALSE},  // case counts
        {"en_US", "en_GB", ZU_FALSE},           {"ja_JP.JIS", "ja_JP.jis7", ZU_TRUE},
        {nullptr, nullptr, ZU_TRUE},            {nullptr, "C", ZU_FALSE},
        {"C", nullptr, ZU_FALSE},
    };
    for (const Case &c : cases) {
        // Building a std::string from a null pointer is undefined, so the trace puts a placeholder
        // in its place.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(zuEqLanguage(c.a, c.b), c.want);
    }
}

TEST(GetLanguageId, Cases) {
    struct Case { const char *lang; int size; zuBool ok; const char *want; };
    // The size includes the terminator: "ja" fits in 3, is cut to "j" in 2, and "C" in 1 gives an
    // empty string, all of them successes. A size of zero or less is a failure.
    const Case cases[] = {
        {"POSIX", 16, ZU_TRUE, "en"},       {"en_US.UTF-8", 16, ZU_TRUE, "en"},
        {"ja_JP.UTF-8", 16, ZU_TRUE, "ja"}, {"japanese", 16, ZU_TRUE, "ja"},
        {"chinese-t", 16, ZU_TRUE, "zh"},   {"ja", 3, ZU_TRUE, "ja"},
        {"ja", 2, ZU_TRUE, "j"},            {"C", 1, ZU_TRUE, ""},
        {"unknown", 16, ZU_FALSE, nullptr}, {"", 16, ZU_FALSE, nullptr},
        {nullptr, 16, ZU_FALSE, nullptr},   {"ja", 0, ZU_FALSE, nullptr},
        {"ja", -1, ZU_FALSE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(null)") + " size " + std::to_string(c.size));
        char buf[20];
        // The fill makes stray writes visible. The array is larger than the biggest size passed,
        // 16, so the byte just past the stated size can be read.
        std::memset(buf, '~', sizeof buf);
        EXPECT_EQ(zuGetLanguageId(c.lang, buf, c.size), c.ok);
        if (c.ok) {
            EXPECT_STREQ(buf, c.want);
        } else {
            // A refused call must leave the caller's buffer as it was.
            EXPECT_EQ(buf[0], '~');
        }
        // This is the first byte beyond the stated size. The max turns size -1 into index 0, where
        // the fill must also have survived.
        EXPECT_EQ(buf[std::max(c.size, 0)], '~');
    }
    EXPECT_FALSE(zuGetLanguageId("ja", nullptr, 16));
}

TEST(GetLanguageCharset, Cases) {
    struct Case { const char *lang; int size; zuBool ok; const char *want; };
    // The charset comes from the canonical name and not from the text after the dot: "ja_JP.UTF-8"
    // gives "utf8" but "en_US.UTF-8" gives "utf", and "unknown.UTF-8" fails altogether. With size
    // 4, "ISO8859-1" is cut to "ISO".
    const Case cases[] = {
        {"C", 16, ZU_TRUE, ""},                {"POSIX", 1, ZU_TRUE, ""},
        {"ja_JP.UTF-8", 16, ZU_TRUE, "utf8"},  {"en_US.UTF-8", 16, ZU_TRUE, "utf"},
        {"japanese", 16, ZU_TRUE, "SJIS"},     {"en", 16, ZU_TRUE, "ISO8859-1"},
        {"en", 4, ZU_TRUE, "ISO"},             {"th_TH", 16, ZU_TRUE, "TACTIS"},
        {"unknown.UTF-8", 16, ZU_FALSE, nullptr}, {"", 16, ZU_FALSE, nullptr},
        {nullptr, 16, ZU_FALSE, nullptr},      {"ja", 0, ZU_FALSE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(null)") + " size " + std::to_string(c.size));
        char buf[20];
        std::memset(buf, '~', sizeof buf);
        // The return value is what separates the empty charset of "C" from a name that was not
        // found.
        EXPECT_EQ(zuGetLanguageCharset(c.lang, buf, c.size), c.ok);
        if (c.ok) {
            EXPECT_STREQ(buf, c.want);
        } else {
            EXPECT_EQ(buf[0], '~');
        }
        EXPECT_EQ(buf[std::max(c.size, 0)], '~');
    }
    EXPECT_FALSE(zuGetLanguageCharset("ja", nullptr, 16));
}

TEST(IsUTFLang, CasesAndDebugLine) {
    struct Case { const char *lang; zuBool want; };
    // Both canonical spellings, "utf" and "utf8", have to count as UTF.
    const Case cases[] = {
        {"en_US.UTF-8", ZU_TRUE}, {"ja_JP.UTF8", ZU_TRUE}, {"univ.utf8", ZU_TRUE},
        {"C", ZU_FALSE},          {"ja_JP.SJIS", ZU_FALSE}, {"unknown", ZU_FALSE},
        {"", ZU_FALSE},           {nullptr, ZU_FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(null)");
        EXPECT_EQ(zuIsUTFLang(c.lang), c.want);
    }
    // The level is raised and the capture opened after the loop, so the log holds nothing but the
    // two calls below.
    const zutest::DebugLevel level(80);
    zutest::LogCapture log;
    EXPECT_TRUE(zuIsUTFLang("ja_JP.UTF-8"));
    EXPECT_FALSE(zuIsUTFLang("unknown"));  // no charset: no line
    EXPECT_EQ(log.raw(), "I/zuIsUTFLang: charset = utf8\n");
}

TEST(IsJapaneseLang, Cases) {
    struct Case { const char *lang; zuBool want; };
    // Beginning with "ja" is not enough: the two JIS names are expected to be refused.
    const Case cases[] = {
        {"ja", ZU_TRUE},           {"japanese", ZU_TRUE},   {"ja_JP.UTF-8", ZU_TRUE},
        {"ja_JP.eucJP", ZU_TRUE},  {"Japanese_Japan.932", ZU_TRUE},
        {"ja.JIS", ZU_FALSE},      {"ja_JP.jis7", ZU_FALSE}, {"ko", ZU_FALSE},
        {"C", ZU_FALSE},           {"", ZU_FALSE},           {nullptr, ZU_FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(null)");
        EXPECT_EQ(zuIsJapaneseLang(c.lang), c.want);
    }
}

// ---- UTF-8 scanning ----

TEST(IsUTF8First, EveryByte) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // The number of bytes that follow a lead byte, or -1 for a continuation byte: 0xE6 gives
        // 2, 0x9B gives -1. The old five- and six-byte forms count too, and 0xFE and 0xFF fall in
        // with the latter.
        int want;
        if (c < 0x80) want = 0;
        else if (c < 0xC0) want = -1;
        else if (c < 0xE0) want = 1;
        else if (c < 0xF0) want = 2;
        else if (c < 0xF8) want = 3;
        else if (c < 0xFC) want = 4;
        else want = 5;
        // 99 is no valid count, so finding it afterwards shows that a refused byte left the output
        // alone.
        int follow = 99;
        EXPECT_EQ(zuIsUTF8First(c, &follow), want >= 0 ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(follow, want >= 0 ? want : 99);
        EXPECT_EQ(zuIsUTF8First(c, nullptr), want >= 0 ? ZU_TRUE : ZU_FALSE);
        // Only the low byte counts: a signed char and a wider int give the same answer.
        EXPECT_EQ(zuIsUTF8First(static_cast<signed char>(c), nullptr), want >= 0 ? ZU_TRUE : ZU_FALSE);
        // Adding 0x300 leaves the low byte as it is: 0x41 becomes 0x341 and must still be classed
        // as 0x41.
        EXPECT_EQ(zuIsUTF8First(c + 0x300, nullptr), want >= 0 ? ZU_TRUE : ZU_FALSE);
        // The tail test is the exact opposite of the first-byte test, and the preceding character
        // given as first argument does not change it.
        EXPECT_EQ(zuIsMBTailCandidate(0, c), want < 0 ? ZU_TRUE : ZU_FALSE);
        EXPECT_EQ(zuIsMBTailCandidate('x', static_cast<signed char>(c)), want < 0 ? ZU_TRUE : ZU_FALSE);
    }
}

TEST(StrChr, SkipsContinuationBytes) {
    // "曲名." : E6 9B B2 E5 90 8D 2E
    const char *word = "\xE6\x9B\xB2\xE5\x90\x8D.";
    // Two three-byte characters come before the dot, hence offset 6.
    EXPECT_EQ(zuStrChr(word, '.'), word + 6);
    EXPECT_EQ(zuStrRChr(word, '.'), word + 6);
    // The byte 0x9B is in the string, but inside a character, so it must not be found.
    EXPECT_EQ(zuStrChr(word, 0x9B), nullptr);
    EXPECT_EQ(zuStrRChr(word, 0x8D), nullptr);
    EXPECT_EQ(zuStrChr(word, 0xE5), word + 3);  // a lead byte is found
    // Bytes count as 0..255: the same byte passed as a negative value (a signed char) is no match.
    EXPECT_EQ(zuStrChr(word, static_cast<signed char>(0xE5)), nullptr);
    EXPECT_EQ(zuStrRChr(word, static_cast<signed char>(0xE6)), nullptr);
    // Where char is signed, 0xFF reads as -1, and a comparison of plain chars would match here.
    EXPECT_EQ(zuStrChr("\xFF", -1), nullptr);
    EXPECT_EQ(zuStrRChr(word, 0xE6), word);

    struct Case { const char *s; int c; int first; int last; };
    // first and last are offsets, with -1 for not found. 0x161 has the low byte of 'a', so finding
    // it in "abc" would mean that the argument had been cut to a byte.
    const Case cases[] = {
        {"a/b/c", '/', 1, 3}, {"abc", '/', -1, -1}, {"", 'a', -1, -1}, {"abc", 0, -1, -1},
        {"/", '/', 0, 0},     {"abc", 0x161, -1, -1}, {"abc", -300, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.c));
        EXPECT_EQ(zuStrChr(c.s, c.c), c.first < 0 ? nullptr : c.s + c.first);
        EXPECT_EQ(zuStrRChr(c.s, c.c), c.last < 0 ? nullptr : c.s + c.last);
        // The C library agrees only in this range: strchr finds the terminator for 0 and converts
        // its argument to char, so it would find 'a' for 0x161.
        if (c.c > 0 && c.c < 0x80) {
            EXPECT_EQ(zuStrChr(c.s, c.c), std::strchr(c.s, c.c));
            EXPECT_EQ(zuStrRChr(c.s, c.c), std::strrchr(c.s, c.c));
        }
    }
    EXPECT_EQ(zuStrChr(nullptr, 'a'), nullptr);
    EXPECT_EQ(zuStrRChr(nullptr, 'a'), nullptr);
}

}  // namespace
