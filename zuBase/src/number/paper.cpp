// Paper sizes: one fixed table in millimetres (portrait), lookups by code and by dimensions, and
// the dimension text in millimetres or inches. Lookups take the first matching row.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zuBase.h"

// Translates paper codes to names and sizes, finds a code from measured dimensions, and formats
// sizes as text. Lookups by code go through one linear search, which returns a pointer to the
// table row, and the string functions hand that row to a shared formatter. The reverse lookup
// walks the same rows itself, upright first and then turned. The walks stop at the row whose code
// is 0, so a real size must never use that code.
#define ZU_PAPER_ROW(code, name, w, h) {code, const_cast<char *>(name), w, h}

extern "C" {

// Row order is part of the behaviour, because a lookup by dimensions stops at the first hit.
// Letter and ANSI A are both 216 x 279, so that size is reported as Letter; likewise 279 x 432 is
// Tabloid, not ANSI B. Moving rows changes these answers.
zuPaperSizeMapping zu_paper_size_mapping[] = {
    ZU_PAPER_ROW(0x01000000UL, "A0", 841, 1189),
    ZU_PAPER_ROW(0x01000001UL, "A1", 594, 841),
    ZU_PAPER_ROW(0x01000002UL, "A2", 420, 594),
    ZU_PAPER_ROW(0x01000003UL, "A3", 297, 420),
    ZU_PAPER_ROW(0x01000004UL, "A4", 210, 297),
    ZU_PAPER_ROW(0x01000005UL, "A5", 148, 210),
    ZU_PAPER_ROW(0x01000006UL, "A6", 105, 148),
    ZU_PAPER_ROW(0x0100000BUL, "2A0", 1189, 1682),
    ZU_PAPER_ROW(0x0100000CUL, "4A0", 1682, 2378),
    ZU_PAPER_ROW(0x02000000UL, "ISO B0", 1000, 1414),
    ZU_PAPER_ROW(0x02000001UL, "ISO B1", 707, 1000),
    ZU_PAPER_ROW(0x02000002UL, "ISO B2", 500, 707),
    ZU_PAPER_ROW(0x02000003UL, "ISO B3", 353, 500),
    ZU_PAPER_ROW(0x02000004UL, "ISO B4", 250, 353),
    ZU_PAPER_ROW(0x02000005UL, "ISO B5", 176, 250),
    ZU_PAPER_ROW(0x02000006UL, "ISO B6", 125, 176),
    ZU_PAPER_ROW(0x08000000UL, "JIS B0", 1030, 1456),
    ZU_PAPER_ROW(0x08000001UL, "JIS B1", 728, 1030),
    ZU_PAPER_ROW(0x08000002UL, "JIS B2", 515, 728),
    ZU_PAPER_ROW(0x08000003UL, "JIS B3", 364, 515),
    ZU_PAPER_ROW(0x08000004UL, "JIS B4", 257, 364),
    ZU_PAPER_ROW(0x08000005UL, "JIS B5", 182, 257),
    ZU_PAPER_ROW(0x08000006UL, "JIS B6", 128, 182),
    ZU_PAPER_ROW(0x00000010UL, "Letter", 216, 279),
    ZU_PAPER_ROW(0x80000010UL, "Government Letter", 203, 267),
    ZU_PAPER_ROW(0x00000020UL, "Legal", 216, 356),
    ZU_PAPER_ROW(0x00000040UL, "Tabloid", 279, 432),
    ZU_PAPER_ROW(0x00000080UL, "Japanese Hagaki", 100, 148),
    ZU_PAPER_ROW(0x00000100UL, "Statement", 140, 216),
    ZU_PAPER_ROW(0x00000200UL, "Quarto", 203, 254),
    ZU_PAPER_ROW(0x00000400UL, "Foolscap, Folio", 203, 330),
    ZU_PAPER_ROW(0x00000800UL, "Executive, Monarch", 184, 267),
    ZU_PAPER_ROW(0x10000004UL, "ANSI A", 216, 279),
    ZU_PAPER_ROW(0x10000003UL, "ANSI B", 279, 432),
    ZU_PAPER_ROW(0x10000002UL, "ANSI C", 432, 559),
    ZU_PAPER_ROW(0x10000001UL, "ANSI D", 559, 864),
    ZU_PAPER_ROW(0x10000000UL, "ANSI E", 864, 1118),
    ZU_PAPER_ROW(0x20000004UL, "Arch A", 229, 305),
    ZU_PAPER_ROW(0x20000003UL, "Arch B", 305, 457),
    ZU_PAPER_ROW(0x20000002UL, "Arch C", 457, 610),
    ZU_PAPER_ROW(0x20000001UL, "Arch D", 610, 914),
    ZU_PAPER_ROW(0x20000000UL, "Arch E", 914, 1219),
    ZU_PAPER_ROW(0x20000005UL, "Arch E1", 762, 1067),
    {0, nullptr, 0, 0},
};

}  // extern "C"

// Adding or removing a size means changing this count as well. The end row is one of the 44 and
// has to stay last, since the searches have no other bound.
static_assert(sizeof(zu_paper_size_mapping) / sizeof(zu_paper_size_mapping[0]) == 44, "43 sizes and the end row");

namespace {

// The result points into the global table itself, so callers must neither free it nor change it.
// An unknown code gives NULL.
zuPaperSizeMapping *findRow(zuPaperSize code) {
    if (code == 0) return nullptr;
    for (zuPaperSizeMapping *row = zu_paper_size_mapping; row->paper_size != 0; ++row)
        if (row->paper_size == code) return row;
    return nullptr;
}

// Bit 0x20 is masked off before comparing, so 0x10 and 0x30 are landscape. Other values are not,
// including 0x11, where a further bit is set.
bool isLandscape(zuPaperOrientation o) { return (o & ~static_cast<zuPaperOrientation>(0x20)) == 0x10; }

// Prints a whole number when v lies within 0.1 of one, otherwise one decimal rounded half up. The
// tolerance absorbs the table's whole millimetres: 279 mm is 10.98 inches and prints as 11, while
// 216 mm is 8.504 inches and prints as 8.5.
void formatNumber(double v, char *out, size_t size) {
    const double c = std::floor(v + 0.5);
    if (std::fabs(v - c) < 0.1)
        std::snprintf(out, size, "%.0f", c);
    else
        std::snprintf(out, size, "%.1f", std::floor(v * 10.0 + 0.5) / 10.0);
}

}  // namespace

extern "C" {

// A4 gives "210 x 297 mm" without options, "210x297mm" when compact and "210 mm x 297 mm" with a
// unit on each side. Text that does not fit is cut by snprintf and still terminated. With a NULL
// row or an unusable buffer nothing is written.
void getPaperDimensionString(zuPaperSizeMapping *mapping, unsigned long options, char *buf, int buf_size) {
    if (mapping == nullptr || buf == nullptr || buf_size < 1) return;
    const bool compact = (options & ZU_PAPER_STRING_COMPACT) != 0;
    const bool inch = (options & ZU_PAPER_STRING_INCH) != 0;
    const char *unit;
    // The no-unit option wins over the other unit choices, and the inch mark counts only together
    // with the inch option.
    if ((options & ZU_PAPER_STRING_NO_UNIT) != 0)
        unit = "";
    else if (inch)
        unit = (options & ZU_PAPER_STRING_INCH_MARK) != 0 ? "\"" : compact ? "in" : " in";
    else
        unit = compact ? "mm" : " mm";
    double w = mapping->width_mm;
    double h = mapping->height_mm;
    if (inch) {
        w /= 25.4;
        h /= 25.4;
    }
    char ws[64];
    char hs[64];
    formatNumber(w, ws, sizeof ws);
    formatNumber(h, hs, sizeof hs);
    const size_t n = static_cast<size_t>(buf_size);
    // The unit text carries its own leading space, so the formats put none before it and leave no
    // stray space when the unit is empty.
    if ((options & ZU_PAPER_STRING_UNIT_EACH) != 0)
        std::snprintf(buf, n, compact ? "%s%sx%s%s" : "%s%s x %s%s", ws, unit, hs, unit);
    else
        std::snprintf(buf, n, compact ? "%sx%s%s" : "%s x %s%s", ws, hs, unit);
}

// Either output pointer may be NULL. For an unknown code both outputs keep their old values, so
// the result must be checked before they are used.
zuBool zuGetPaperDimensions(zuPaperSize paper_size, zuPaperOrientation paper_orientation, double *width_mm,
                            double *height_mm) {
    const zuPaperSizeMapping *row = findRow(paper_size);
    if (row == nullptr) return ZU_FALSE;
    const bool swap = isLandscape(paper_orientation);
    if (width_mm != nullptr) *width_mm = swap ? row->height_mm : row->width_mm;
    if (height_mm != nullptr) *height_mm = swap ? row->width_mm : row->height_mm;
    return ZU_TRUE;
}

// A known code returns true even without a usable buffer, so a call with a NULL buffer tests
// whether a code exists. With dimensions, A4 becomes "A4 (210 x 297 mm)".
zuBool zuGetPaperSizeString(zuPaperSize paper_size, unsigned long options, char *buf, int buf_size) {
    zuPaperSizeMapping *row = findRow(paper_size);
    if (row == nullptr) return ZU_FALSE;
    if (buf == nullptr || buf_size < 1) return ZU_TRUE;
    zuStrCopy(buf, buf_size, row->name);
    if ((options & ZU_PAPER_STRING_DIMENSION) != 0) {
        zuStrCat(buf, buf_size, " (");
        // The dimensions are written directly behind the text so far. This relies on buf holding a
        // terminated string within buf_size, which leaves at least one byte for the formatter.
        const int used = static_cast<int>(std::strlen(buf));
        getPaperDimensionString(row, options, buf + used, buf_size - used);
        zuStrCat(buf, buf_size, ")");
    }
    return ZU_TRUE;
}

// The result tells only whether the code is known; it is true even when the formatter writes
// nothing for lack of a buffer.
zuBool zuGetPaperDimensionString(zuPaperSize paper_size, unsigned long options, char *buf, int buf_size) {
    zuPaperSizeMapping *row = findRow(paper_size);
    if (row == nullptr) return ZU_FALSE;
    getPaperDimensionString(row, options, buf, buf_size);
    return ZU_TRUE;
}

// Sizes are rounded to whole millimetres first: 210.06 x 296.93 becomes 210 x 297 and is found as
// A4. Without a match, or with a NaN dimension, the result is false and the outputs stay
// untouched.
zuBool zuGetPaperFromDimensions(double width_mm, double height_mm, zuPaperSize *paper_size,
                                zuPaperOrientation *paper_orientation) {
    const double w = std::floor(width_mm + 0.5);
    const double h = std::floor(height_mm + 0.5);
    // The whole table is tried upright before any row is turned, so a portrait match near the end
    // beats a landscape match near the start. 297 x 210 fails the first pass and is A4 landscape
    // in the second.
    for (int pass = 0; pass < 2; ++pass) {
        const bool landscape = pass == 1;
        for (const zuPaperSizeMapping *row = zu_paper_size_mapping; row->paper_size != 0; ++row) {
            const double rw = landscape ? row->height_mm : row->width_mm;
            const double rh = landscape ? row->width_mm : row->height_mm;
            // Both sides are whole numbers here, so a difference below 2 means at most 1 mm in
            // each direction.
            if (std::fabs(w - rw) < 2.0 && std::fabs(h - rh) < 2.0) {
                if (paper_size != nullptr) *paper_size = row->paper_size;
                if (paper_orientation != nullptr)
                    *paper_orientation = landscape ? ZU_PAPER_ORIENTATION_LANDSCAPE : ZU_PAPER_ORIENTATION_PORTRAIT;
                return ZU_TRUE;
            }
        }
    }
    return ZU_FALSE;
}

}  // extern "C"
