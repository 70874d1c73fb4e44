// Speed of the encoder's stage 1 + stage 2 (8/16/24-bit path) with each built kernel, on the
// X/Y signals of a 16-bit stereo WAV file, frame by frame as the encoder runs them. Figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/stage2.h"
#include "simd/kernel_set.h"

// Loads the whole file, finds its samples and splits each stereo pair into a difference Y and a
// middle value X, all before the clock starts. Then it runs stage 1 on both signals and the pair
// encoder on the results, frame by frame, for each kernel the machine offers. The frame buffers
// and outputs are shared by all kernels and overwritten on each pass. The fastest of five passes
// is printed.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stage2_bench FILE.wav (16-bit stereo PCM)\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "stage2_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    for (size_t got; (got = std::fread(buf, 1, sizeof(buf), f)) > 0;) file.insert(file.end(), buf, buf + got);
    std::fclose(f);
    // The "data" chunk of a RIFF file (no further checks: a benchmark, not a reader).
    size_t pos = 12, data = 0, bytes = 0;
    while (pos + 8 <= file.size()) {
        const uint32_t len = uint32_t(file[pos + 4]) | uint32_t(file[pos + 5]) << 8 | uint32_t(file[pos + 6]) << 16 |
                             uint32_t(file[pos + 7]) << 24;
        if (std::memcmp(&file[pos], "data", 4) == 0) {
            data = pos + 8;
            // A declared length that runs past the end of the file is cut to the bytes present.
            bytes = std::min<size_t>(len, file.size() - data);
            break;
        }
        // RIFF chunks are padded to an even size: a length of 5 moves on by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
    const size_t blocks = bytes / 4;
    if (data == 0 || blocks == 0) {
        std::fprintf(stderr, "stage2_bench: no audio data in %s\n", argv[1]);
        return 1;
    }
    std::vector<int32_t> X(blocks), Y(blocks);
    for (size_t z = 0; z < blocks; ++z) {
        const uint8_t *p = &file[data + 4 * z];
        const int32_t c0 = int16_t(uint16_t(p[0] | p[1] << 8)), c1 = int16_t(uint16_t(p[2] | p[3] << 8));
        // The halving truncates toward zero: c0 = 10 and c1 = 5 give Y = -5, Y / 2 = -2 and X = 8.
        Y[z] = c1 - c0;
        X[z] = c0 + Y[z] / 2;
    }
    constexpr size_t kFrame = 73728, kFront = 8;
    // The elements in front of each frame keep the pointer to aX's frame less one, used below,
    // inside the array.
    std::vector<int32_t> aX(kFront + kFrame, 0), aY(kFront + kFrame, 0), eX(blocks), eY(blocks);
    for (uint32_t bit : {0u, uint32_t(APE::kKernelStage2Sse41), uint32_t(APE::kKernelStage2Avx2),
                         uint32_t(APE::kKernelStage2Neon)}) {
        // Bit 0 names no kernel and always runs; the others are skipped where the machine lacks
        // them.
        if (bit != 0 && (APE::kernelsAvailable() & bit) == 0) continue;
        const APE::Stage2Kernels k = APE::selectKernels(APE::kAllKernels & ~bit).stage2;
        double best = 1e9;
        for (int rep = 0; rep < 5; ++rep) {
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t b = 0; b < blocks; b += kFrame) {
                const size_t n = std::min(kFrame, blocks - b);
                APE::stage1Block(&X[b], aX.data() + kFront, n);
                APE::stage1Block(&Y[b], aY.data() + kFront, n);
                // The first three arguments pair Y with X one block earlier, the next three X with
                // Y of the same block.
                k.encodePair(aY.data() + kFront, aX.data() + kFront - 1, &eY[b], aX.data() + kFront,
                             aY.data() + kFront, &eX[b], n);
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::printf("%-7s %.4f s  %6.2f ns per block (best of 5)\n", k.name, best, best / double(blocks) * 1e9);
    }
    return 0;
}
