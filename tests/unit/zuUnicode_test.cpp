// UTF-8 and 16-bit Unicode strings through the module: conversion both ways with measuring and
// cutting, repair of bad input, and the converter handles. The C library's iconv is the
// independent judge of the UTF-8 form of well-formed text.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

using U16 = std::vector<unsigned short>;
using Bytes = std::vector<unsigned char>;

// Both guards are non-zero, so an untouched guard cannot be mistaken for a terminator.
const unsigned short kGuard16 = 0x7E7E;
const unsigned char kGuard8 = 0x7E;

// Adds the terminating zero, so units({}) is a vector with one element. The expected U16 values
// that are compared with body() are written without it.
U16 units(std::initializer_list<unsigned> list) {
    U16 out;
    for (unsigned u : list) out.push_back(static_cast<unsigned short>(u));
    out.push_back(0);
    return out;
}

Bytes bytes(const std::string &s) {
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// The units before the terminator.
U16 body(const unsigned short *p) {
    // Runs until a zero unit, so the array must be terminated. The zero itself is left out of the
    // result.
    U16 out;
    while (*p != 0) out.push_back(*p++);
    return out;
}

std::string body(const unsigned char *p) { return std::string(reinterpret_cast<const char *>(p)); }

// Converts with iconv between two encodings; the input has no terminator.
std::string iconvAll(const char *to, const char *from, const std::string &in) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure with the value -1 cast to a handle, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv_open " << from << " -> " << to;
        return std::string();
    }
    // Four output bytes per input byte is ample for the use here, where four bytes of UCS-4 become
    // at most four of UTF-8.
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = &out[0];
    size_t ol = out.size();
    // ADD_FAILURE records the error without leaving the function, so the handle is still closed.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) ADD_FAILURE() << "iconv failed";
    iconv_close(cd);
    // iconv lowers `ol` by what it writes; what remains is the unused tail to cut off.
    out.resize(out.size() - ol);
    return out;
}

// UCS-4 in machine byte order: a conversion every C library build has without loadable modules.
const char *nativeUcs4() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return "UCS-4BE";
#else
    return "UCS-4LE";
#endif
}

// The 16-bit form of scalar values, straight from the definition of UTF-16.
U16 utf16Of(const std::vector<uint32_t> &cps) {
    // No terminator is added, so a caller can keep the plain units for comparison before appending
    // a zero.
    U16 out;
    for (uint32_t cp : cps) {
        if (cp < 0x10000) {
            out.push_back(static_cast<unsigned short>(cp));
        } else {
            // For 0x1F600 the offset is 0xF600. Its upper bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            out.push_back(static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<unsigned short>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

// Random scalar values: mostly ASCII, two- and three-byte characters and supplementary ones.
std::vector<uint32_t> randomScalars(std::mt19937 &rng, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = 0;
        // Each case covers one UTF-8 length from 1 to 4 bytes, with equal chance. Zero is left out
        // of the first range because it would end the string.
        switch (rng() % 4) {
        case 0: cp = 1 + rng() % 0x7F; break;
        case 1: cp = 0x80 + rng() % (0x800 - 0x80); break;
        case 2:
            // Draws again for 0xD800 to 0xDFFF: surrogates are not scalar values and have no
            // well-formed UTF-8 form to compare with.
            do cp = 0x800 + rng() % (0x10000 - 0x800);
            while (cp >= 0xD800 && cp <= 0xDFFF);
            break;
        default: cp = 0x10000 + rng() % (0x110000 - 0x10000); break;
        }
        out.push_back(cp);
    }
    return out;
}

std::string raw32(const std::vector<uint32_t> &cps) {
    std::string out(cps.size() * 4, '\0');
    // Copies the values in machine byte order, so the result has to be read under the name
    // nativeUcs4() returns.
    if (!cps.empty()) std::memcpy(&out[0], cps.data(), out.size());
    return out;
}

// ---- 16-bit to UTF-8 ----

TEST(Unicode16ToUTF8, MeasuresTheBytesNeeded) {
    struct Row { const char *name; U16 in; int want; };
    // The size includes the terminating byte: 1 + 2 + 3 for the first row's characters and 1 more
    // make 7. A high unit directly followed by a low one counts 4 bytes, while a surrogate in any
    // other position counts 3.
    const Row rows[] = {
        {"a e-acute hiragana", units({'a', 0xE9, 0x3042}), 7},
        {"empty", units({}), 1},
        {"boundaries of each length", units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}), 1 + 1 + 2 + 2 + 3 + 3},
        {"surrogate pair is one 4-byte character", units({0xD83D, 0xDE00}), 5},
        {"lone high surrogate", units({0xD83D, 'a'}), 5},
        {"lone low surrogate", units({0xDE00}), 4},
        {"low before high is two lone halves", units({0xDE00, 0xD83D}), 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zuUnicode16ToUTF8(r.in.data(), nullptr, 0), r.want);
        // A size of zero or less asks for measuring even when a buffer is given, so the result
        // must match the call with a null pointer.
        unsigned char one[1];
        EXPECT_EQ(zuUnicode16ToUTF8(r.in.data(), one, 0), r.want);
        EXPECT_EQ(zuUnicode16ToUTF8(r.in.data(), one, -5), r.want);
    }
    EXPECT_EQ(zuUnicode16ToUTF8(nullptr, nullptr, 0), -1);
    unsigned char buf[8];
    EXPECT_EQ(zuUnicode16ToUTF8(nullptr, buf, 8), -1);
}

TEST(Unicode16ToUTF8, WritesWholeCharactersThatFit) {
    struct Row { const char *name; U16 in; int size; std::string want; };
    // A character is written only if the terminator still fits after it. 'x' and a surrogate pair
    // need 1 + 4 + 1 = 6 bytes, so size 5 keeps just "x". Some literals are split in two because a
    // following 'a' would be read as another digit of the hex escape.
    const Row rows[] = {
        {"hiragana into 3", units({0x3042}), 3, ""},
        {"hiragana into 4", units({0x3042}), 4, "\xE3\x81\x82"},
        {"abcd into 4", units({'a', 'b', 'c', 'd'}), 4, "abc"},
        {"abcd exact fit", units({'a', 'b', 'c', 'd'}), 5, "abcd"},
        {"size one", units({'a'}), 1, ""},
        {"two-byte does not split", units({'a', 0xE9}), 3, "a"},
        {"surrogate pair", units({0xD83D, 0xDE00}), 16, "\xF0\x9F\x98\x80"},
        {"surrogate pair does not split", units({'x', 0xD83D, 0xDE00}), 5, "x"},
        {"surrogate pair exact fit", units({'x', 0xD83D, 0xDE00}), 6, "x\xF0\x9F\x98\x80"},
        {"lone high surrogate kept as 3 bytes", units({0xD800, 'a'}), 16, "\xED\xA0\x80" "a"},
        {"lone low surrogate", units({0xDFFF}), 16, "\xED\xBF\xBF"},
        {"last of the plane", units({0xDBFF, 0xDFFF}), 16, "\xF4\x8F\xBF\xBF"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Bytes buf(static_cast<size_t>(r.size) + 8, kGuard8);
        const int got = zuUnicode16ToUTF8(r.in.data(), buf.data(), r.size);
        // The result is the number of bytes written with the terminator, not the size the whole
        // text would need.
        EXPECT_EQ(got, static_cast<int>(r.want.size()) + 1);
        EXPECT_EQ(body(buf.data()), r.want);
        for (size_t i = static_cast<size_t>(r.size); i < buf.size(); ++i) ASSERT_EQ(buf[i], kGuard8) << i;
    }
}

// ---- UTF-8 to 16-bit ----

TEST(UTF8ToUnicode16, ConvertsAndRepairs) {
    struct Row { const char *name; std::string in; int size; U16 want; };
    // Sizes are in bytes: 5 rounds down to two units, one character and the terminator. A lead
    // byte fixes how many bytes are consumed before they are judged, so 0xF0 swallows "ABC" and
    // leaves one blank and 'd'. Only the low six bits of a continuation byte count: 0xC3 with 'A'
    // (0x41) gives 0xC0 + 1 = 0xC1. A sequence cut off by the end of the string yields nothing,
    // not a blank.
    const Row rows[] = {
        {"hiragana into 4 bytes", "\xE3\x81\x82", 4, {0x3042}},
        {"hiragana into 2 bytes", "\xE3\x81\x82", 2, {}},
        {"odd size rounds down", "abc", 5, {'a'}},
        {"exact fit", "abc", 8, {'a', 'b', 'c'}},
        {"one short", "abcd", 8, {'a', 'b', 'c'}},
        {"empty", "", 2, {}},
        {"two-byte", "\xC3\xA9", 4, {0xE9}},
        {"four-byte becomes a surrogate pair", "\xF0\x9F\x98\x80", 6, {0xD83D, 0xDE00}},
        {"surrogate pair does not split", "a\xF0\x9F\x98\x80", 6, {'a'}},
        {"four-byte above the last plane is a blank", "\xF4\x90\x80\x80" "b", 16, {0x20, 'b'}},
        {"overlong four-byte is a blank", "\xF0\x80\x80\x80" "b", 16, {0x20, 'b'}},
        {"four-byte with bad continuation is a blank", "\xF0" "ABCd", 16, {0x20, 'd'}},
        {"five-byte is a blank", "\xF8\x88\x80\x80\x80" "z", 16, {0x20, 'z'}},
        {"six-byte is a blank", "\xFC\x84\x80\x80\x80\x80" "z", 16, {0x20, 'z'}},
        {"FF takes five more", "\xFF" "12345z", 16, {0x20, 'z'}},
        {"stray continuation dropped", "a\x80" "b", 16, {'a', 'b'}},
        {"continuation top bits not examined", "\xC3" "A", 16, {0xC1}},
        {"cut two-byte at the end", "a\xC3", 16, {'a'}},
        {"cut three-byte at the end", "a\xE3\x81", 16, {'a'}},
        {"cut four-byte at the end", "a\xF0\x9F\x98", 16, {'a'}},
        {"cesu-style halves stay units", "\xED\xA0\xBD\xED\xB8\x80", 16, {0xD83D, 0xDE00}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes in = bytes(r.in);
        // With an odd size the last byte belongs to no whole unit, so the guards begin right after
        // the rounded-down count.
        const size_t nunits = static_cast<size_t>(r.size) / 2;
        U16 buf(nunits + 4, kGuard16);
        const int got = zuUTF8ToUnicode16(in.data(), buf.data(), r.size);
        EXPECT_EQ(got, static_cast<int>(r.want.size() + 1) * 2);
        EXPECT_EQ(body(buf.data()), r.want);
        for (size_t i = nunits; i < buf.size(); ++i) ASSERT_EQ(buf[i], kGuard16) << i;
    }
}

TEST(UTF8ToUnicode16, MeasuresAndRejectsNull) {
    struct Row { const char *name; std::string in; int want; };
    // Still bytes, terminator included: 'a' and 'b' survive the stray byte, so three units make 6.
    // Repairs are counted as they would be written.
    const Row rows[] = {
        {"a stray b", "a\x80" "b", 6},
        {"empty", "", 2},
        {"hiragana", "\xE3\x81\x82", 4},
        {"four-byte is two units", "\xF0\x9F\x98\x80", 6},
        {"five-byte is one blank", "\xF8\x88\x80\x80\x80", 4},
        {"cut character counts nothing", "a\xE3\x81", 4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes in = bytes(r.in);
        // Either a null buffer or a size of zero is enough to ask for measuring; the 100 given
        // here does not matter.
        EXPECT_EQ(zuUTF8ToUnicode16(in.data(), nullptr, 100), r.want);
        unsigned short one[1];
        EXPECT_EQ(zuUTF8ToUnicode16(in.data(), one, 0), r.want);
    }
    EXPECT_EQ(zuUTF8ToUnicode16(nullptr, nullptr, 0), -1);
    unsigned short buf[4];
    EXPECT_EQ(zuUTF8ToUnicode16(nullptr, buf, 8), -1);
}

TEST(UTF8ToUnicode16, OneByteBufferHoldsNothingAndIsNotWritten) {
    const Bytes in = bytes("abc");
    unsigned short buf[2] = {kGuard16, kGuard16};
    // A positive size means converting, not measuring. One byte cannot hold even the terminator,
    // so the result is 0, which no measuring call returns for a valid string.
    EXPECT_EQ(zuUTF8ToUnicode16(in.data(), buf, 1), 0);
    EXPECT_EQ(buf[0], kGuard16);
}

TEST(UTF8ToUnicode16, DebugLinesAtLevel80) {
    const Bytes in = bytes("a\x80" "b");
    unsigned short buf[8];
    {
        // The level and the capture last until the closing brace, so the second block starts with
        // its own pair.
        const zutest::DebugLevel level(80);
        zutest::LogCapture log;
        EXPECT_EQ(zuUTF8ToUnicode16(in.data(), buf, sizeof buf), 6);
        const auto recs = log.records();
        // An assertion that leaves the test, because the lines below index the first two records.
        ASSERT_EQ(recs.size(), 2u) << log.raw();
        EXPECT_EQ(recs[0].priority, 'I');
        EXPECT_EQ(recs[0].tag, "zuUTF8ToUnicode16");
        EXPECT_EQ(recs[0].text, "!!!!!! c = 80");
        EXPECT_EQ(recs[1].tag, "zuUTF8ToUnicode16");
        // Counts output units with the terminator: 'a', 'b' and zero. The stray 0x80 gets a line
        // of its own but no unit.
        EXPECT_EQ(recs[1].text, "buf_index = 3");
        EXPECT_EQ(log.raw(), "I/zuUTF8ToUnicode16: !!!!!! c = 80\nI/zuUTF8ToUnicode16: buf_index = 3\n");

        // Empties the capture so that the next comparison sees only the measuring call, which must
        // log the same two lines as the real conversion.
        log.clear();
        EXPECT_EQ(zuUTF8ToUnicode16(in.data(), nullptr, 0), 6);
        EXPECT_EQ(log.raw(), "I/zuUTF8ToUnicode16: !!!!!! c = 80\nI/zuUTF8ToUnicode16: buf_index = 3\n");
    }
    {
        // One below the threshold: the same input, stray byte included, must leave no output.
        const zutest::DebugLevel level(79);
        zutest::LogCapture log;
        zuUTF8ToUnicode16(in.data(), buf, sizeof buf);
        EXPECT_EQ(log.raw(), "");
    }
}

// ---- round trips ----

TEST(UnicodeRoundTrip, AgreesWithIconvOnGeneratedText) {
    std::mt19937 rng(0x5eed);
    for (int iter = 0; iter < 300; ++iter) {
        SCOPED_TRACE("iteration " + std::to_string(iter));
        // The length runs from 0 to 39, so the empty string is among the cases.
        const auto cps = randomScalars(rng, rng() % 40);
        const std::string utf8 = iconvAll("UTF-8", nativeUcs4(), raw32(cps));
        U16 utf16 = utf16Of(cps);
        // Taken before the terminator is appended, since body() returns units without it.
        const U16 want16 = utf16;
        utf16.push_back(0);
        const Bytes in8 = bytes(utf8);

        const int need16 = zuUTF8ToUnicode16(in8.data(), nullptr, 0);
        ASSERT_EQ(need16, static_cast<int>(utf16.size() * 2));
        U16 out16(utf16.size());
        // The buffer is exactly as large as the measuring call asked for. Getting the same number
        // back shows that both modes count alike and that nothing was cut.
        ASSERT_EQ(zuUTF8ToUnicode16(in8.data(), out16.data(), need16), need16);
        EXPECT_EQ(body(out16.data()), want16);

        const int need8 = zuUnicode16ToUTF8(utf16.data(), nullptr, 0);
        ASSERT_EQ(need8, static_cast<int>(utf8.size()) + 1);
        Bytes out8(static_cast<size_t>(need8));
        ASSERT_EQ(zuUnicode16ToUTF8(utf16.data(), out8.data(), need8), need8);
        EXPECT_EQ(body(out8.data()), utf8);
    }
}

TEST(UnicodeRoundTrip, ArbitraryUnitsSurviveThroughUTF8) {
    // Any unit sequence, lone and misordered surrogates included, comes back unchanged.
    std::mt19937 rng(77);
    // Values on both sides of each change in encoded length and of the surrogate ranges. The
    // modulus 11 below is the number of entries and must change with the list.
    const unsigned interesting[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    for (int iter = 0; iter < 500; ++iter) {
        SCOPED_TRACE("iteration " + std::to_string(iter));
        U16 in;
        const size_t n = rng() % 30;
        for (size_t i = 0; i < n; ++i) {
            // Both branches avoid zero, which would end the sequence early.
            unsigned u = (rng() % 2) ? interesting[rng() % 11] : 1 + rng() % 0xFFFF;
            in.push_back(static_cast<unsigned short>(u));
        }
        const U16 want = in;
        in.push_back(0);
        const int need8 = zuUnicode16ToUTF8(in.data(), nullptr, 0);
        Bytes utf8(static_cast<size_t>(need8));
        ASSERT_EQ(zuUnicode16ToUTF8(in.data(), utf8.data(), need8), need8);
        const int need16 = zuUTF8ToUnicode16(utf8.data(), nullptr, 0);
        // A lone surrogate travels as a three-byte sequence and comes back as the same unit, and a
        // proper pair travels as one four-byte character. The unit count is therefore the same as
        // at the start, terminator included.
        ASSERT_EQ(need16, static_cast<int>(in.size() * 2));
        U16 back(in.size());
        ASSERT_EQ(zuUTF8ToUnicode16(utf8.data(), back.data(), need16), need16);
        EXPECT_EQ(body(back.data()), want);
    }
}

TEST(UnicodeRoundTrip, EveryBufferSizeGivesAPrefixOfWholeCharacters) {
    std::mt19937 rng(4242);
    const auto cps = randomScalars(rng, 24);
    const std::string utf8 = iconvAll("UTF-8", nativeUcs4(), raw32(cps));
    U16 utf16 = utf16Of(cps);
    utf16.push_back(0);
    const Bytes in8 = bytes(utf8);

    // Character boundaries from the scalars themselves.
    std::vector<size_t> bounds8{0}, bounds16{0};
    // Each list starts with 0, for a buffer that holds only the terminator, and then gains the end
    // offset of each character in bytes or in units.
    for (uint32_t cp : cps) {
        bounds8.push_back(bounds8.back() + (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4));
        bounds16.push_back(bounds16.back() + (cp < 0x10000 ? 1 : 2));
    }
    // Starts at 1 because 0 would mean measuring. The whole text first fits at utf8.size() + 1, so
    // the last round has a byte to spare.
    for (int size = 1; size <= static_cast<int>(utf8.size()) + 2; ++size) {
        SCOPED_TRACE("utf-8 buffer of " + std::to_string(size));
        Bytes buf(static_cast<size_t>(size) + 4, kGuard8);
        const int got = zuUnicode16ToUTF8(utf16.data(), buf.data(), size);
        size_t want = 0;
        // The offsets ascend, so the last match is the largest prefix that leaves room for the
        // terminator. Conversion has to stop at the first character that does not fit; skipping it
        // for a shorter one later would break the prefix.
        for (size_t b : bounds8) {
            if (b + 1 <= static_cast<size_t>(size)) want = b;
        }
        EXPECT_EQ(got, static_cast<int>(want) + 1);
        EXPECT_EQ(body(buf.data()), utf8.substr(0, want));
        EXPECT_EQ(buf[static_cast<size_t>(size)], kGuard8);
    }
    // Steps through odd byte counts too, which must give the same text as the even count below
    // them.
    for (int size = 1; size <= static_cast<int>(utf16.size()) * 2 + 2; ++size) {
        SCOPED_TRACE("16-bit buffer of " + std::to_string(size));
        const size_t cap = static_cast<size_t>(size) / 2;
        U16 buf(cap + 4, kGuard16);
        const int got = zuUTF8ToUnicode16(in8.data(), buf.data(), size);
        // Reached only with size 1, where not even a terminator is written and body() would have
        // nothing to stop at.
        if (cap == 0) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(buf[0], kGuard16);
            continue;
        }
        size_t want = 0;
        for (size_t b : bounds16) {
            if (b + 1 <= cap) want = b;
        }
        EXPECT_EQ(got, static_cast<int>(want + 1) * 2);
        EXPECT_EQ(body(buf.data()), U16(utf16.begin(), utf16.begin() + static_cast<long>(want)));
        EXPECT_EQ(buf[cap], kGuard16);
    }
}

TEST(UnicodeRoundTrip, RandomBytesNeverOverrun) {
    // Garbage in exact-size heap blocks (the sanitizer build sees any read past the end): the
    // measured size equals the converted size, and the output is terminated in bounds.
    std::mt19937 rng(9);
    for (int iter = 0; iter < 1000; ++iter) {
        SCOPED_TRACE("iteration " + std::to_string(iter));
        const size_t n = rng() % 20;
        std::unique_ptr<unsigned char[]> in(new unsigned char[n + 1]);
        // Draws from 1 to 255, so the only zero is the terminator in the last byte of the block.
        for (size_t i = 0; i < n; ++i) in[i] = static_cast<unsigned char>(1 + rng() % 255);
        in[n] = 0;
        const int need = zuUTF8ToUnicode16(in.get(), nullptr, 0);
        // Even input that yields no characters needs one unit for the terminator.
        ASSERT_GE(need, 2);
        ASSERT_EQ(need % 2, 0);
        std::unique_ptr<unsigned short[]> out(new unsigned short[static_cast<size_t>(need / 2)]);
        ASSERT_EQ(zuUTF8ToUnicode16(in.get(), out.get(), need), need);
        EXPECT_EQ(out[static_cast<size_t>(need / 2 - 1)], 0);
        // Agrees with the measured size only if the first zero unit in the output is its last one.
        EXPECT_EQ(zuUnicode16Length(out.get()), need / 2 - 1);
    }
}

// ---- 16-bit strings ----

TEST(Unicode16String, LengthCopyAndClone) {
    const U16 five = units({'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(zuUnicode16Length(five.data()), 5);
    EXPECT_EQ(zuUnicode16Length(units({}).data()), 0);
    EXPECT_EQ(zuUnicode16Length(nullptr), 0);

    struct Row { const char *name; int destlen; const unsigned short *src; U16 want; };
    const U16 empty = units({});
    // `destlen` counts units, not bytes as in the conversions: 3 keeps two characters and the
    // terminator. A null source is treated as an empty string.
    const Row rows[] = {
        {"keeps two of five", 3, five.data(), {'a', 'b'}},
        {"exact fit", 6, five.data(), {'a', 'b', 'c', 'd', 'e'}},
        {"one short", 5, five.data(), {'a', 'b', 'c', 'd'}},
        {"size one", 1, five.data(), {}},
        {"null source", 4, nullptr, {}},
        {"empty source", 4, empty.data(), {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        U16 buf(static_cast<size_t>(r.destlen) + 4, kGuard16);
        EXPECT_EQ(zuUnicode16Copy(buf.data(), r.destlen, r.src), buf.data());
        EXPECT_EQ(body(buf.data()), r.want);
        for (size_t i = static_cast<size_t>(r.destlen); i < buf.size(); ++i) ASSERT_EQ(buf[i], kGuard16);
    }
    unsigned short keep[2] = {kGuard16, kGuard16};
    EXPECT_EQ(zuUnicode16Copy(nullptr, 4, five.data()), nullptr);
    // A length of zero or less leaves no room for a terminator, so the copy is refused with null
    // and the buffer stays untouched.
    EXPECT_EQ(zuUnicode16Copy(keep, 0, five.data()), nullptr);
    EXPECT_EQ(zuUnicode16Copy(keep, -1, five.data()), nullptr);
    EXPECT_EQ(keep[0], kGuard16);

    unsigned short *c = xzuUnicode16Clone(five.data());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, five.data());
    EXPECT_EQ(body(c), U16(five.begin(), five.end() - 1));
    // The clone belongs to the caller. The cast is there because _xzuFree is called with a char
    // pointer.
    _xzuFree(reinterpret_cast<char *>(c));
    // Cloning null gives an allocated empty string, not null, so this result has to be freed as
    // well.
    c = xzuUnicode16Clone(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], 0);
    _xzuFree(reinterpret_cast<char *>(c));
}

// ---- converters ----

TEST(Converter, NoneIsAvailable) {
    // The cast gives the null entry the same type as the literals; a bare nullptr would keep the
    // compiler from deducing the list's element type.
    for (const char *code : {"UTF-8", "SJIS", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(code != nullptr ? code : "(null)");
        const char *s = zuGetSupportedEncoding(code);
        // The answer is an empty string and not null for each code, the null one included.
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
        // Each code is tried on both sides, so even a request from "UTF-8" to "UTF-8" yields no
        // handle.
        EXPECT_EQ(zuOpenConverter(code, "UTF-8"), nullptr);
        EXPECT_EQ(zuOpenConverter("UTF-8", code), nullptr);
    }
    EXPECT_EQ(zuOpenConverter(nullptr, nullptr), nullptr);
    EXPECT_EQ(xzuConvert(nullptr, "text"), nullptr);
    EXPECT_EQ(xzuConvert(nullptr, nullptr), nullptr);
    zuCloseConverter(nullptr);
    // A handle made the way the library makes blocks is released (the leak checker would see it).
    zuCloseConverter(reinterpret_cast<zuConverter>(xzuMalloc(static_cast<int>(sizeof(int)))));
}

}  // namespace
