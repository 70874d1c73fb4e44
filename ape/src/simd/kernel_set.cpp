// The kernel choice. Compiled without any instruction-set flag: it only probes the CPU and takes
// the addresses of the kernels the build has (APE_X86_KERNELS, APE_NEON_KERNELS,
// APE_ARM_CRC32_KERNEL from CMake).
#include "simd/kernel_set.h"

#include <atomic>

#if defined(APE_X86_KERNELS)
#include <cpuid.h>

#include "simd/crc32_simd.h"
#include "simd/nn_x86.h"
#include "simd/stage2_simd.h"
#elif defined(APE_NEON_KERNELS)
#include <sys/auxv.h>

#include "simd/crc32_simd.h"
#include "simd/nn_arm.h"
#include "simd/stage2_simd.h"
#ifndef HWCAP_NEON
// Fallback for headers that lack the macro: NEON is bit 12 of AT_HWCAP on 32-bit ARM Linux.
#define HWCAP_NEON (1 << 12)
#endif
#endif

namespace APE {
namespace {

#if defined(APE_X86_KERNELS)
// AVX-512 F, BW, DQ and VL, and an OS that saves the whole vector state on a context switch:
// OSXSAVE set, and XCR0 (XGETBV) enabling the SSE, AVX, opmask and both ZMM parts (bits 1, 2, 5,
// 6 and 7).
bool hasAvx512() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0xE6u) != 0xE6u) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const unsigned wanted = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    return (b & wanted) == wanted;
}
#endif

uint32_t probe() {
    uint32_t bits = 0;
#if defined(APE_X86_KERNELS)
    __builtin_cpu_init();
    bits |= kKernelNNSse2 | kKernelStage2DecodeSse2 | kKernelIntake16Sse2;  // part of x86-64
    if (__builtin_cpu_supports("sse4.1")) bits |= kKernelStage2Sse41;
    if (__builtin_cpu_supports("ssse3")) bits |= kKernelIntake24Ssse3;
    if (__builtin_cpu_supports("avx2")) bits |= kKernelNNAvx2;
    // its table takes the AVX2 kernels for the short orders
    if (__builtin_cpu_supports("avx2") && hasAvx512()) bits |= kKernelNNAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) bits |= kKernelDecodeAvx2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("sse4.1")) bits |= kKernelStage2Avx2;
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) bits |= kKernelCrc32Clmul;
#elif defined(APE_NEON_KERNELS) && defined(__ARM_NEON)
    // the whole build requires NEON (cmake/armhf.cmake; part of AArch64), the frame decoder's
    // stages 2 and 1 too
    bits |= kKernelNNNeon | kKernelStage2Neon | kKernelStage2DecodeNeon;
#elif defined(APE_NEON_KERNELS)
    if ((getauxval(AT_HWCAP) & HWCAP_NEON) != 0) bits |= kKernelNNNeon | kKernelStage2Neon;
#endif
#if defined(APE_NEON_KERNELS) && defined(APE_ARM_CRC32_KERNEL)
    // The CRC32 instructions, optional in ARMv8.0: the kernel's bits in the auxiliary vector
    // (HWCAP_CRC32 of AArch64's AT_HWCAP; HWCAP2_CRC32 of AT_HWCAP2 for 32-bit processes).
#if defined(__aarch64__)
    constexpr unsigned long kHwcapCrc32 = 1ul << 7;
    if ((getauxval(AT_HWCAP) & kHwcapCrc32) != 0) bits |= kKernelCrc32Arm;
#else
    constexpr unsigned long kHwcap2Crc32 = 1ul << 4;
    if ((getauxval(AT_HWCAP2) & kHwcap2Crc32) != 0) bits |= kKernelCrc32Arm;
#endif
#endif
    return bits;
}

std::atomic<uint32_t> g_defaultOff{0};

}  // namespace

uint32_t kernelsAvailable() {
    // The static local makes the probe run once, even when several threads make the first call
    // together.
    static const uint32_t bits = probe();
    return bits;
}

KernelSet selectKernels(uint32_t off) {
    const uint32_t on = kernelsAvailable() & ~off;
    KernelSet k{NNKernels{nnDotScalar, nnDotAdaptScalar, nullptr, nullptr, nullptr, nullptr, nullptr, "scalar"},
                Stage2Kernels{stage2EncodeScalar, stage2EncodePairScalar, "scalar"}, crc32UpdateTable, 0, stereoIntake16Scalar, stereoIntake24Scalar};
#if defined(APE_X86_KERNELS)
    if (on & kKernelNNAvx512) {
        k.nn = NNKernels{nnDotAvx512, nnDotAdaptAvx512, nnChainAvx512, nnChainPairAvx512, nnChainDecodeAvx512,
                         nnChainDecodePairAvx512, nnChainDecodeCascadeAvx512, "avx512"};
        k.bits |= kKernelNNAvx512;
    } else if (on & kKernelNNAvx2) {
        k.nn = NNKernels{nnDotAvx2, nnDotAdaptAvx2, nnChainAvx2, nnChainPairAvx2, nnChainDecodeAvx2,
                         nnChainDecodePairAvx2, nnChainDecodeCascadeAvx2, "avx2"};
        k.bits |= kKernelNNAvx2;
    } else if (on & kKernelNNSse2) {
        k.nn = NNKernels{nnDotSse2, nnDotAdaptSse2, nullptr, nullptr, nullptr, nullptr, nullptr, "sse2"};
        k.bits |= kKernelNNSse2;
    }
    if (on & kKernelStage2Avx2) {
        k.stage2 = Stage2Kernels{stage2EncodeSse41, stage2EncodePairAvx2, "avx2"};
        k.bits |= kKernelStage2Avx2;
    } else if (on & kKernelStage2Sse41) {
        k.stage2 = Stage2Kernels{stage2EncodeSse41, stage2EncodePairSse41, "sse4.1"};
        k.bits |= kKernelStage2Sse41;
    }
    if (on & kKernelCrc32Clmul) {
        k.crc32 = crc32UpdateClmul;
        k.bits |= kKernelCrc32Clmul;
    }
    if (on & kKernelIntake16Sse2) {
        k.intake16 = stereoIntake16Sse2;
        k.bits |= kKernelIntake16Sse2;
    }
    if (on & kKernelIntake24Ssse3) {
        k.intake24 = stereoIntake24Ssse3;
        k.bits |= kKernelIntake24Ssse3;
    }
    k.bits |= on & (kKernelStage2DecodeSse2 | kKernelDecodeAvx2);  // in the frame decoder: the bits alone
#elif defined(APE_NEON_KERNELS)
    if (on & kKernelNNNeon) {
        k.nn = NNKernels{nnDotNeon, nnDotAdaptNeon, nnChainNeon, nnChainPairNeon, nnChainDecodeNeon,
                         nnChainDecodePairNeon, nullptr, "neon"};
        k.bits |= kKernelNNNeon;
    }
    if (on & kKernelStage2Neon) {
        k.stage2 = Stage2Kernels{stage2EncodeNeon, stage2EncodePairNeon, "neon"};
        k.bits |= kKernelStage2Neon;
    }
    k.bits |= on & kKernelStage2DecodeNeon;  // in the frame decoder: the bit alone
#if defined(APE_ARM_CRC32_KERNEL)
    if (on & kKernelCrc32Arm) {
        k.crc32 = crc32UpdateArm;
        k.bits |= kKernelCrc32Arm;
    }
#endif
#else
    (void)on;
#endif
    return k;
}

// Relaxed order is enough because the mask stands alone and publishes no other data. A KernelSet
// already returned keeps its kernels when the mask changes later.
uint32_t defaultKernelsOff() { return g_defaultOff.load(std::memory_order_relaxed); }
void setDefaultKernelsOff(uint32_t off) { g_defaultOff.store(off, std::memory_order_relaxed); }
KernelSet defaultKernels() { return selectKernels(defaultKernelsOff()); }

}  // namespace APE
