// CRC-32: check values from independent implementations, the carry-less-multiply kernel's
// constants recomputed from the polynomial, and the kernel against the tables at every length,
// alignment and kind of data, whole and in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "simd/crc32_simd.h"
#include "simd/kernel_set.h"
#include "zu_random.h"

namespace {

// x^e mod P in the usual order (bit i = coefficient of x^i), P = 0x104C11DB7.
uint64_t xPowModP(unsigned e) {
    const uint64_t P = 0x104C11DB7u;
    uint64_t r = 1;
    for (unsigned i = 0; i < e; ++i) {
        r <<= 1;
        if (r >> 32) r ^= P;
    }
    return r;
}

// The polynomial a of degree < w with its bits in reverse order.
uint64_t reverse(uint64_t a, int w) {
    uint64_t r = 0;
    for (int i = 0; i < w; ++i)
        if ((a >> i) & 1) r |= uint64_t(1) << (w - 1 - i);
    return r;
}

// The kernel's fold constant for x^e: the remainder reversed in 33 bits (bit j holds x^(32-j)).
uint64_t foldConstant(unsigned e) { return reverse(xPowModP(e), 33); }

std::vector<uint8_t> makeData(int pattern, size_t n, uint32_t seed) {
    if (pattern == 0) return zutest::Random(seed).bytes(n);
    return std::vector<uint8_t>(n, pattern == 1 ? 0xFF : 0x00);
}

const char *patternName(int pattern) { return pattern == 0 ? "random" : pattern == 1 ? "all 0xFF" : "all zero"; }

// The kernel of this build and CPU, or nullptr (then the tables are all there is to test).
APE::Crc32Kernel clmulKernel() {
    const APE::Crc32Kernel k = (APE::kernelsAvailable() & APE::kKernelCrc32Clmul)
                                   ? APE::selectKernels(APE::kAllKernels & ~APE::kKernelCrc32Clmul).crc32
                                   : nullptr;
#if defined(__x86_64__) && ZU_EXPECT_SIMD
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
        EXPECT_NE(k, nullptr) << "carry-less-multiply kernel expected on this CPU";
    }
#endif
    return k;
}

}  // namespace

TEST(ApeCrc32, MatchesIndependentCheckValues) {
    // CRC-32("123456789") is the polynomial's standard check value; the other two were computed
    // with Python's zlib.crc32: 4096 bytes (31 i + 7) mod 256, and 1 MiB of zeros.
    std::vector<uint8_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(31 * i + 7);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    struct Row {
        const char *name;
        const uint8_t *p;
        size_t n;
        uint32_t crc;
    } rows[] = {{"123456789", reinterpret_cast<const uint8_t *>("123456789"), 9, 0xCBF43926u},
                {"ramp", ramp.data(), ramp.size(), 0x5D1C4EE3u},
                {"zeros", zeros.data(), zeros.size(), 0xA738EA1Cu}};
    const APE::Crc32Kernel k = clmulKernel();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(APE::crc32(r.p, r.n), r.crc);
        EXPECT_EQ(APE::crc32UpdateTable(0xFFFFFFFFu, r.p, r.n) ^ 0xFFFFFFFFu, r.crc);
        if (k != nullptr) {
            EXPECT_EQ(k(0xFFFFFFFFu, r.p, r.n) ^ 0xFFFFFFFFu, r.crc);
        }
    }
}

TEST(ApeCrc32, ClmulConstantsArePowersOfXModP) {
    // The reflected polynomial of the tables, back in the usual order, is P.
    EXPECT_EQ((uint64_t(1) << 32) | reverse(0xEDB88320u, 32), 0x104C11DB7u);
    using C = APE::Crc32ClmulConstants;
    EXPECT_EQ(C::x544, foldConstant(4 * 128 + 32));
    EXPECT_EQ(C::x480, foldConstant(4 * 128 - 32));
    EXPECT_EQ(C::x160, foldConstant(128 + 32));
    EXPECT_EQ(C::x96, foldConstant(128 - 32));
    EXPECT_EQ(C::x64, foldConstant(64));
    EXPECT_EQ(C::poly, reverse(0x104C11DB7u, 33));
    // mu = floor(x^64 / P) by long division; then mu P + (x^64 mod P) = x^64.
    uint64_t rem[2] = {0, 1};  // x^64 as two words
    uint64_t mu = 0;
    for (int i = 64; i >= 32; --i) {
        const bool set = i == 64 ? (rem[1] & 1) != 0 : ((rem[0] >> i) & 1) != 0;
        if (!set) continue;
        mu |= uint64_t(1) << (i - 32);
        const uint64_t sub = 0x104C11DB7u;
        if (i == 64) {
            rem[1] ^= 1;
            rem[0] ^= sub << 32;
        } else {
            rem[0] ^= sub << (i - 32);
        }
    }
    EXPECT_EQ(rem[1], 0u);
    EXPECT_EQ(rem[0], xPowModP(64));
    EXPECT_EQ(C::mu, reverse(mu, 33));
}

TEST(ApeCrc32, ClmulKernelEqualsTablesAtEveryLengthAndAlignment) {
    const APE::Crc32Kernel k = clmulKernel();
    if (k == nullptr) GTEST_SKIP() << "no carry-less-multiply kernel in this build or on this CPU";
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {511u, 512u, 513u, 1000u, 4111u, 65537u, 300001u, (3u << 20) + 7u}) lengths.push_back(n);
    zutest::Random g{12345};
    for (int pattern = 0; pattern < 3; ++pattern) {
        const std::vector<uint8_t> master = makeData(pattern, (3u << 20) + 32, 99u + uint32_t(pattern));
        for (size_t n : lengths) {
            for (size_t align = 0; align < 16; ++align) {
                // The data at p = (16-byte aligned block) + align, ending with the buffer, so that
                // a read past the end shows under AddressSanitizer.
                std::vector<uint8_t> buf(align + n, uint8_t(0x5A));
                if (n > 0) std::memcpy(buf.data() + align, master.data() + align, n);
                const uint8_t *p = buf.data() + align;
                const uint32_t starts[] = {0xFFFFFFFFu, 0u, g.next32()};
                for (uint32_t start : starts) {
                    const uint32_t want = APE::crc32UpdateTable(start, p, n);
                    const uint32_t got = k(start, p, n);
                    if (got != want) {
                        ADD_FAILURE() << patternName(pattern) << " length " << n << " alignment " << align
                                      << " start " << std::hex << start << ": " << got << " != " << want;
                        return;
                    }
                }
                if (n > 300 && pattern != 0) break;  // long uniform runs: one alignment tells all
            }
        }
    }
}

TEST(ApeCrc32, UpdatesInPiecesEqualTheWhole) {
    const std::vector<uint8_t> data = makeData(0, 1 << 20, 7);
    const uint32_t whole = APE::crc32UpdateTable(0xFFFFFFFFu, data.data(), data.size());
    const APE::Crc32Kernel chosen = APE::selectKernels().crc32;  // what encoders and decoders take
    EXPECT_EQ(chosen(0xFFFFFFFFu, data.data(), data.size()), whole);
    const APE::Crc32Kernel k = clmulKernel();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Pieces below, at and above the kernel's minimum and lane sizes, and some long ones.
        zutest::Random g{uint32_t(round) + 1};
        uint32_t viaUpdate = 0xFFFFFFFFu, viaKernel = 0xFFFFFFFFu, viaTable = 0xFFFFFFFFu;
        size_t at = 0;
        while (at < data.size()) {
            const uint32_t r = g.next32();
            size_t len = (r >> 28) < 12 ? (r >> 8) % 150 : (r >> 8) % 40000;
            if (len > data.size() - at) len = data.size() - at;
            viaUpdate = chosen(viaUpdate, data.data() + at, len);
            viaTable = APE::crc32UpdateTable(viaTable, data.data() + at, len);
            if (k != nullptr) viaKernel = k(viaKernel, data.data() + at, len);
            at += len;
        }
        EXPECT_EQ(viaUpdate, whole);
        EXPECT_EQ(viaTable, whole);
        if (k != nullptr) {
            EXPECT_EQ(viaKernel, whole);
        }
    }
}
