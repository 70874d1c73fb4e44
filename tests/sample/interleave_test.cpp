// Interleaving and de-interleaving through the module: layouts, frame counts, elements left
// alone, and element sizes from 1 to beyond the fixed ones.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "zuFile.h"

namespace {

// Element i of a buffer of samp_byte-byte elements, filled with recognisable bytes.
std::string elem(char tag, int index, int samp_byte) {
    std::string e;
    for (int b = 0; b < samp_byte; ++b) e.push_back(static_cast<char>(tag + index * 16 + b));
    return e;
}

}  // namespace

TEST(SampleInterleave, ChannelBlocksToFrames) {
    // L0 L1 L2 R0 R1 R2 -> L0 R0 L1 R1 L2 R2, for several element sizes.
    for (int sb : {1, 2, 3, 4, 5, 8, 12}) {
        SCOPED_TRACE(sb);
        std::string d;
        for (int k = 0; k < 3; ++k) d += elem('L', k, sb);
        for (int k = 0; k < 3; ++k) d += elem('R', k, sb);
        std::string expect;
        for (int k = 0; k < 3; ++k) expect += elem('L', k, sb) + elem('R', k, sb);
        std::string i(6 * sb, '.');
        EXPECT_EQ(_zuInterleaveData(&d[0], 6, &i[0], 6, 2, sb), 6);
        EXPECT_EQ(i, expect);
        std::string back(6 * sb, '.');
        EXPECT_EQ(_zuDeinterleaveData(&i[0], 6, &back[0], 6, 2, sb), 6);
        EXPECT_EQ(back, d);
        // A shorter interleaved buffer: two frames, the rest untouched.
        std::string i4(6 * sb, '.');
        EXPECT_EQ(_zuInterleaveData(&d[0], 6, &i4[0], 4, 2, sb), 4);
        EXPECT_EQ(i4, expect.substr(0, 4 * sb) + std::string(2 * sb, '.'));
    }
}

TEST(SampleInterleave, BlockSizeComesFromTheChannelBufferAndSpareElementsStayAlone) {
    // dlength 7 with two channels: blocks of 3, the seventh element is never read or written.
    std::string d = "abcABC!";
    std::string i(6, '.');
    EXPECT_EQ(_zuInterleaveData(&d[0], 7, &i[0], 6, 2, 1), 6);
    EXPECT_EQ(i, "aAbBcC");
    std::string back = "......?";
    EXPECT_EQ(_zuDeinterleaveData(&i[0], 6, &back[0], 7, 2, 1), 6);
    EXPECT_EQ(back, "abcABC?");
    // Three channels, a channel buffer of 10 (blocks of 3, one spare) and 7 interleaved: F = 2.
    std::string d3 = "abcABC123#";
    std::string i3(7, '.');
    EXPECT_EQ(_zuInterleaveData(&d3[0], 10, &i3[0], 7, 3, 1), 6);
    EXPECT_EQ(i3, "aA1bB2.");
    std::string back3(10, '.');
    EXPECT_EQ(_zuDeinterleaveData(&i3[0], 7, &back3[0], 10, 3, 1), 6);
    EXPECT_EQ(back3, "ab.AB.12..");
}

TEST(SampleInterleave, NothingCopiedBelowOneFrameOrOutsideTheRange) {
    std::string d = "abcd", i = "....";
    struct Row { long dlength, ilength; int channels, samp_byte; };
    for (const Row &r : {Row{1, 4, 2, 1}, Row{4, 1, 2, 1}, Row{0, 0, 1, 1}, Row{-4, 4, 1, 1}, Row{4, 4, 0, 1},
                         Row{4, 4, -2, 1}, Row{4, 4, 1, 0}, Row{4, 4, 1, -1}, Row{4, 4, 5, 1}, Row{LONG_MIN, 4, 1, 1}}) {
        SCOPED_TRACE(std::to_string(r.dlength) + "/" + std::to_string(r.ilength) + "/" + std::to_string(r.channels) +
                     "/" + std::to_string(r.samp_byte));
        EXPECT_EQ(_zuInterleaveData(&d[0], r.dlength, &i[0], r.ilength, r.channels, r.samp_byte), 0);
        EXPECT_EQ(_zuDeinterleaveData(&i[0], r.ilength, &d[0], r.dlength, r.channels, r.samp_byte), 0);
    }
    EXPECT_EQ(_zuInterleaveData(nullptr, 4, &i[0], 4, 1, 1), 0);
    EXPECT_EQ(_zuDeinterleaveData(&i[0], 4, nullptr, 4, 1, 1), 0);
    EXPECT_EQ(d, "abcd");
    EXPECT_EQ(i, "....");
    // One channel is a plain copy.
    EXPECT_EQ(_zuInterleaveData(&d[0], 4, &i[0], 4, 1, 1), 4);
    EXPECT_EQ(i, "abcd");
}
