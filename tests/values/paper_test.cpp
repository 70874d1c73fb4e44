// Paper sizes: the table, dimensions in either orientation, the dimension and name texts with
// their options, and the size that matches given dimensions.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "zuBase.h"

namespace {

constexpr zuPaperSize kA4 = 0x01000004UL;
constexpr zuPaperSize kLetter = 0x10UL;

// Refusal becomes the text "<false>", so one string comparison checks both the status and the
// result. buf_size is passed on as given and must not exceed the 64 bytes of buf; smaller values
// test the cutting.
std::string dims(zuPaperSize size, unsigned long options, int buf_size = 64) {
    char buf[64];
    // With this fill, a missing terminator would show up as trailing z characters.
    std::memset(buf, 'z', sizeof buf);
    if (zuGetPaperDimensionString(size, options, buf, buf_size) != ZU_TRUE) return "<false>";
    return buf;
}

}  // namespace

TEST(PaperSizes, TableHoldsFortyThreeSizesThenTheEnd) {
    std::set<zuPaperSize> codes;
    int n = 0;
    // Code 0 ends the table, so no real size may use it. The set drops repeated codes, which makes
    // its count of 43 below the proof that the codes are unique.
    while (zu_paper_size_mapping[n].paper_size != 0) {
        codes.insert(zu_paper_size_mapping[n].paper_size);
        EXPECT_NE(zu_paper_size_mapping[n].name, nullptr);
        // Table entries are stored upright, and the strict comparison also rules out square sizes,
        // for which an orientation could not be told from the dimensions.
        EXPECT_LT(zu_paper_size_mapping[n].width_mm, zu_paper_size_mapping[n].height_mm);
        ++n;
    }
    EXPECT_EQ(n, 43);
    EXPECT_EQ(codes.size(), 43u);
    EXPECT_EQ(zu_paper_size_mapping[43].name, nullptr);
    EXPECT_EQ(zu_paper_size_mapping[43].width_mm, 0.0);
    EXPECT_STREQ(zu_paper_size_mapping[0].name, "A0");
    EXPECT_STREQ(zu_paper_size_mapping[23].name, "Letter");
    EXPECT_EQ(zu_paper_size_mapping[24].paper_size, 0x80000010UL);
    EXPECT_STREQ(zu_paper_size_mapping[42].name, "Arch E1");
}

TEST(PaperSizes, DimensionsInEitherOrientation) {
    // Bit 16 alone does not decide the swap: 48 (16 + 32) gives 297 by 210, but 17 (16 + 1) stays
    // upright, as does 32.
    struct Case {
        zuPaperOrientation o;
        double w, h;
    } cases[] = {{0, 210, 297}, {16, 297, 210}, {48, 297, 210}, {32, 210, 297}, {17, 210, 297}};
    for (const auto &c : cases) {
        double w = -1, h = -1;
        EXPECT_EQ(zuGetPaperDimensions(kA4, c.o, &w, &h), ZU_TRUE);
        EXPECT_EQ(w, c.w) << c.o;
        EXPECT_EQ(h, c.h) << c.o;
    }
    double w = -1;
    // The height pointer may be null; the width is still delivered.
    EXPECT_EQ(zuGetPaperDimensions(0x20000005UL, 0, &w, nullptr), ZU_TRUE);
    EXPECT_EQ(w, 762);
}

TEST(PaperSizes, DimensionTexts) {
    // The rows show the option bits at work: 0x100 converts to inches, 0x001 repeats the unit
    // after the first number, 0x002 writes the inch mark, 0x004 drops the unit and 0x008 drops the
    // spaces. For A4 in inches, 210 / 25.4 = 8.27 becomes 8.3 and 297 / 25.4 = 11.69 becomes 11.7.
    struct Case {
        zuPaperSize size;
        unsigned long options;
        const char *want;
    } cases[] = {
        {kA4, 0x000, "210 x 297 mm"},
        {kA4, 0x008, "210x297mm"},
        {kA4, 0x001, "210 mm x 297 mm"},
        {kA4, 0x009, "210mmx297mm"},
        {kA4, 0x004, "210 x 297"},
        {kA4, 0x100, "8.3 x 11.7 in"},
        {kLetter, 0x100, "8.5 x 11 in"},  // 10.98 is within 0.1 of 11
        {kA4, 0x102, "8.3 x 11.7\""},
        {kA4, 0x10A, "8.3x11.7\""},
        {kA4, 0x108, "8.3x11.7in"},
        {kA4, 0x101, "8.3 in x 11.7 in"},
        {kA4, 0x104, "8.3 x 11.7"},
        {kA4, 0x002, "210 x 297 mm"},  // the inch mark only with inches
        {0x00000080UL, 0x100, "4 x 5.8 in"},     // 3.94 is within 0.1 of 4
        {0x10000000UL, 0x100, "34 x 44 in"},
    };
    for (const auto &c : cases) EXPECT_EQ(dims(c.size, c.options), c.want) << std::hex << c.options;
    // Six bytes leave room for five characters and the terminator.
    EXPECT_EQ(dims(kA4, 0, 6), "210 x");
    EXPECT_EQ(dims(0x12345UL, 0), "<false>");
    EXPECT_EQ(dims(0, 0), "<false>");
    // A mapping built by hand reaches widths that the table lacks. 100.04 and 99.95 are both
    // within 0.1 of 100 and print as 100, while 100.15 below is too far away and keeps one
    // decimal, 100.2.
    zuPaperSizeMapping odd = {1, const_cast<char *>("odd"), 100.04, 99.95};
    char buf[32];
    getPaperDimensionString(&odd, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "100 x 100 mm");
    odd.width_mm = 100.15;
    getPaperDimensionString(&odd, 0x8, buf, sizeof buf);
    EXPECT_STREQ(buf, "100.2x100mm");
    // Null arguments must simply be tolerated. There is no result to compare, so these two calls
    // fail only by crashing.
    getPaperDimensionString(nullptr, 0, buf, sizeof buf);
    getPaperDimensionString(&odd, 0, nullptr, 10);
}

TEST(PaperSizes, NameTexts) {
    char buf[64];
    ASSERT_EQ(zuGetPaperSizeString(kA4, 0, buf, sizeof buf), ZU_TRUE);
    EXPECT_STREQ(buf, "A4");
    ASSERT_EQ(zuGetPaperSizeString(kA4, 0x040, buf, sizeof buf), ZU_TRUE);
    EXPECT_STREQ(buf, "A4 (210 x 297 mm)");
    // 0x148 combines 0x040 for the dimensions in brackets, 0x100 for inches and 0x008 for no
    // spaces.
    ASSERT_EQ(zuGetPaperSizeString(0x00000400UL, 0x148, buf, sizeof buf), ZU_TRUE);
    EXPECT_STREQ(buf, "Foolscap, Folio (8x13in)");
    // Cut to the buffer at every size, always terminated.
    const std::string full = "A4 (210 x 297 mm)";
    // The full text has 17 characters, so the sizes run from 1, with room for the terminator only,
    // to 18, where it fits whole. At each size the text must end inside the limit, leave the byte
    // just past it alone, and be a prefix of the full text.
    for (int size = 1; size <= static_cast<int>(full.size()) + 1; ++size) {
        std::memset(buf, 'z', sizeof buf);
        ASSERT_EQ(zuGetPaperSizeString(kA4, 0x040, buf, size), ZU_TRUE);
        EXPECT_LT(std::strlen(buf), static_cast<size_t>(size));
        EXPECT_EQ(buf[size], 'z') << size;
        EXPECT_EQ(full.compare(0, std::strlen(buf), buf), 0) << size << ": " << buf;
    }
    // A null buffer is not an error here as long as the size code is known.
    EXPECT_EQ(zuGetPaperSizeString(kA4, 0x040, nullptr, 10), ZU_TRUE);
    EXPECT_EQ(zuGetPaperSizeString(0x12345UL, 0, buf, sizeof buf), ZU_FALSE);
}

TEST(PaperSizes, FromDimensions) {
    struct Case {
        double w, h;
        zuPaperSize size;
        zuPaperOrientation o;
    } cases[] = {
        {211.4, 296.2, kA4, 0},
        {297, 210, kA4, 16},
        {216, 279, kLetter, 0},          // Letter comes before ANSI A
        {279, 216, kLetter, 16},
        {279, 432, 0x40UL, 0},           // Tabloid before ANSI B
        {432, 279, 0x40UL, 16},
        {208.6, 297, kA4, 0},            // rounds to 209: within 2 mm
        {1682, 2378, 0x0100000CUL, 0},
    };
    // Dimensions are rounded to whole millimetres first and must then be less than 2 mm off. 211.4
    // becomes 211 and matches A4, whereas 211.6 becomes 212 and is refused in the next loop. Where
    // two sizes fit, the earlier table entry wins, so table order matters.
    for (const auto &c : cases) {
        zuPaperSize size = 0;
        zuPaperOrientation o = 99;
        ASSERT_EQ(zuGetPaperFromDimensions(c.w, c.h, &size, &o), ZU_TRUE) << c.w << " x " << c.h;
        EXPECT_EQ(size, c.size) << c.w << " x " << c.h;
        EXPECT_EQ(o, c.o) << c.w << " x " << c.h;
    }
    for (auto [w, h] : {std::pair<double, double>{300, 300}, {211.6, 297}, {212, 297}, {0, 0}}) {
        // The 7s must survive, since a failed search leaves both outputs unwritten.
        zuPaperSize size = 7;
        zuPaperOrientation o = 7;
        EXPECT_EQ(zuGetPaperFromDimensions(w, h, &size, &o), ZU_FALSE) << w << " x " << h;
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(o, 7u);
    }
    EXPECT_EQ(zuGetPaperFromDimensions(210, 297, nullptr, nullptr), ZU_TRUE);
}

TEST(PaperSizes, UnknownCodes) {
    double w = -1, h = -1;
    // Code 0 is the table's end marker and must not be found as a size. 0x80000000 is a bit of the
    // code that follows Letter, so a partial match on bits is not enough.
    for (zuPaperSize code : {0UL, 0x12345UL, 0x01000007UL, 0x80000000UL}) {
        EXPECT_EQ(zuGetPaperDimensions(code, 0, &w, &h), ZU_FALSE);
        EXPECT_EQ(w, -1);
        char buf[8] = "keep";
        EXPECT_EQ(zuGetPaperSizeString(code, 0x40, buf, sizeof buf), ZU_FALSE);
        EXPECT_EQ(zuGetPaperDimensionString(code, 0, buf, sizeof buf), ZU_FALSE);
        EXPECT_STREQ(buf, "keep");
    }
}
