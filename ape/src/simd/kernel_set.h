// The codec's one kernel choice: the NN-filter, stage-2, CRC-32 and read-loop kernels for this
// build and CPU, picked once (the CPU is probed on first use) and carried by each encoder and
// decoder.
// The reference kernels (core/) stay below this choice; one mask forces any SIMD kernel off,
// for tests and fuzzing. Every choice gives the same bytes.
#ifndef APE_SIMD_KERNEL_SET_H
#define APE_SIMD_KERNEL_SET_H

#include <cstdint>

#include "core/crc32.h"
#include "core/nn_kernels.h"
#include "core/stage2.h"

namespace APE {

// One bit per SIMD kernel.
enum KernelBit : uint32_t {
    kKernelNNSse2 = 1u << 0,
    kKernelNNAvx2 = 1u << 1,
    kKernelNNNeon = 1u << 2,
    kKernelStage2Sse41 = 1u << 3,
    kKernelStage2Avx2 = 1u << 4,
    kKernelStage2Neon = 1u << 5,
    kKernelCrc32Clmul = 1u << 6,
    kKernelStage2DecodeSse2 = 1u << 7,  // the decoder's stages 2 and 1 (simd/stage2_decode_sse2.h)
    kKernelDecodeAvx2 = 1u << 8,        // the frame decoder's loops and stages 2 and 1 for AVX2 and BMI2
    kKernelStage2DecodeNeon = 1u << 9,  // the decoder's stages 2 and 1 (simd/stage2_decode_neon.h)
    kKernelNNAvx512 = 1u << 10,         // the NN filters' long orders in AVX-512 (F, BW, DQ, VL)
    kKernelCrc32Arm = 1u << 11,         // CRC-32 with the ARMv8 CRC32 instructions
    kKernelIntake16Sse2 = 1u << 12,     // the encoder's read loop of 16-bit stereo frames
    kKernelIntake24Ssse3 = 1u << 13,    // the encoder's read loop of 24-bit stereo frames
};
constexpr uint32_t kAllKernels = (1u << 14) - 1;

struct KernelSet {
    NNKernels nn;
    Stage2Kernels stage2;
    Crc32Kernel crc32;  // the contract of crc32UpdateTable
    uint32_t bits;      // the SIMD kernels in the set (KernelBit)
    // the encoder's read loops of 16- and 24-bit stereo frames (stage 1 in them)
    StereoIntakeKernel intake16, intake24;
};

// The SIMD kernels this build has and this CPU runs.
uint32_t kernelsAvailable();

// The fastest set of the available kernels that are not in off; selectKernels(kAllKernels) is the
// reference set (scalar NN and stage-2 kernels, CRC tables).
KernelSet selectKernels(uint32_t off = 0);

// The set the codec's encoders and decoders take: selectKernels(defaultKernelsOff()). The mask
// is process-wide (0 at start) so that tests and fuzzers can run the whole codec on any subset.
KernelSet defaultKernels();
uint32_t defaultKernelsOff();
void setDefaultKernelsOff(uint32_t off);

}  // namespace APE

#endif
