// The MD5 of the file checksum against md5sum (coreutils) over lengths around the block and
// padding boundaries and a long run, fed in pieces of several sizes: every step of every round,
// the partial-block buffer and the padding each have to agree with a digest we did not compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ape_test_util.h"
#include "core/md5.h"
#include "zu_test_support.h"

namespace {

std::string hex(const uint8_t d[16]) {
    std::string s;
    char b[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

TEST(ApeMd5, AgreesWithMd5sumAcrossBlockAndPaddingBoundaries) {
    int status = 0;
    apetest::runCapture("md5sum --version >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "md5sum is not installed";
    zutest::TempDir dir;
    const std::string path = dir.file("m.bin");
    // bytes from a 32-bit LCG: no period a block would line up with
    uint32_t x = 12345;
    apetest::Bytes all(size_t(1) << 20);
    for (uint8_t &b : all) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096 + 17, all.size()};
    const size_t pieces[] = {1, 7, 64, 100, 65536};
    for (size_t len : lengths) {
        const apetest::Bytes msg(all.begin(), all.begin() + long(len));
        apetest::writeBytes(path, msg);
        const apetest::Bytes out = apetest::runCapture("md5sum " + apetest::shellQuote(path), &status);
        ASSERT_EQ(status, 0);
        ASSERT_GE(out.size(), 32u);
        const std::string want(out.begin(), out.begin() + 32);
        for (size_t piece : pieces) {
            if (piece == 1 && len > 4096 + 17) continue;  // byte by byte only where it stays quick
            APE::MD5 md5;
            for (size_t o = 0; o < len; o += piece) md5.update(msg.data() + o, std::min(piece, len - o));
            uint8_t d[16];
            md5.final(d);
            EXPECT_EQ(hex(d), want) << "length " << len << ", pieces of " << piece;
        }
    }
}

}  // namespace
