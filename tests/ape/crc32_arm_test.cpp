// The ARMv8 CRC32-instruction kernel against the tables: check values, every length, alignment
// and start value, updates in pieces; granted exactly where the CPU reports the instructions, and
// forced off by its bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "simd/kernel_set.h"
#include "zu_random.h"

#if defined(__aarch64__) || defined(__arm__)
#include <sys/auxv.h>
#endif

namespace {

// The kernel of this build and CPU alone, or nullptr.
APE::Crc32Kernel armKernel() {
    if ((APE::kernelsAvailable() & APE::kKernelCrc32Arm) == 0) return nullptr;
    return APE::selectKernels(APE::kAllKernels & ~APE::kKernelCrc32Arm).crc32;
}

}  // namespace

TEST(ApeCrc32Arm, GrantedExactlyWhereTheCpuReportsTheInstructions) {
#if ZU_EXPECT_SIMD && defined(__aarch64__)
    const bool cpu = (getauxval(AT_HWCAP) & (1ul << 7)) != 0;  // HWCAP_CRC32
#elif ZU_EXPECT_SIMD && defined(__arm__)
    const bool cpu = (getauxval(AT_HWCAP2) & (1ul << 4)) != 0;  // HWCAP2_CRC32
#else
    const bool cpu = false;  // not an ARM build with kernels: the bit is never granted
#endif
    EXPECT_EQ((APE::kernelsAvailable() & APE::kKernelCrc32Arm) != 0, cpu);
    const APE::Crc32Kernel k = armKernel();
    EXPECT_EQ(k != nullptr, cpu);
    if (k != nullptr) {
        EXPECT_NE(k, &APE::crc32UpdateTable);
        EXPECT_EQ(APE::selectKernels().crc32, k) << "the default set takes the instructions";
    }
    // Forced off (every other kernel left on), the kernel is gone; on ARM the tables remain.
    const APE::KernelSet off = APE::selectKernels(APE::kKernelCrc32Arm);
    EXPECT_EQ(off.bits & APE::kKernelCrc32Arm, 0u);
    if (k != nullptr) {
        EXPECT_EQ(off.crc32, &APE::crc32UpdateTable);
    }
}

TEST(ApeCrc32Arm, EqualsTheTablesAtEveryLengthAlignmentAndStart) {
    const APE::Crc32Kernel k = armKernel();
    if (k == nullptr) GTEST_SKIP() << "no CRC32-instruction kernel in this build or on this CPU";
    // The standard check value and 1 MiB of zeros (Python's zlib.crc32).
    EXPECT_EQ(k(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>("123456789"), 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_EQ(k(0xFFFFFFFFu, zeros.data(), zeros.size()) ^ 0xFFFFFFFFu, 0xA738EA1Cu);

    zutest::Random g{4242};
    const std::vector<uint8_t> master = g.bytes(70000);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (size_t n : {127u, 128u, 129u, 1000u, 4111u, 65537u}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t align = 0; align < 8; ++align) {
            // The data ends with the buffer, so that a read past the end shows under AddressSanitizer.
            std::vector<uint8_t> buf(align + n, uint8_t(0x5A));
            if (n > 0) std::memcpy(buf.data() + align, master.data() + align, n);
            const uint8_t *p = buf.data() + align;
            for (uint32_t start : {0xFFFFFFFFu, 0u, g.next32()}) {
                const uint32_t want = APE::crc32UpdateTable(start, p, n), got = k(start, p, n);
                if (got != want) {
                    ADD_FAILURE() << "length " << n << " alignment " << align << " start " << std::hex << start << ": "
                                  << got << " != " << want;
                    return;
                }
            }
        }
    }
    // In pieces of every small length and some long ones, as the frame coder feeds it.
    uint32_t viaKernel = 0xFFFFFFFFu;
    size_t at = 0;
    while (at < master.size()) {
        const uint32_t r = g.next32();
        size_t len = (r >> 28) < 12 ? (r >> 8) % 40 : (r >> 8) % 9000;
        if (len > master.size() - at) len = master.size() - at;
        viaKernel = k(viaKernel, master.data() + at, len);
        at += len;
    }
    EXPECT_EQ(viaKernel, APE::crc32UpdateTable(0xFFFFFFFFu, master.data(), master.size()));
}
