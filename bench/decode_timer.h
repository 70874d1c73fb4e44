// The benchmarks' decoder timing: a file decoded frame by frame into one frame's buffer, as a
// player reads it.
#ifndef ZU_BENCH_DECODE_TIMER_H
#define ZU_BENCH_DECODE_TIMER_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "APEDecompress.h"
#include "MACLib.h"

namespace bench {

// The seconds one decoding of the file took, or -1 on a failure (reported under the program's
// name); pcmBytes, when given, receives the PCM bytes the file holds.
inline double decodeSeconds(const std::wstring &name, const char *program, double *pcmBytes = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    APE::CAPEDecompress dec;
    int rc = dec.Open(name.c_str());
    const APE::APEFileInfo &info = dec.GetInfo();
    std::vector<unsigned char> pcm(size_t(info.blocksPerFrame) * size_t(info.blockAlign));
    for (int64_t at = 0; rc == 0 && at < info.totalBlocks; at += info.blocksPerFrame)
        rc = dec.GetData(at, std::min<int64_t>(info.blocksPerFrame, info.totalBlocks - at), pcm.data());
    if (rc != 0) {
        std::fprintf(stderr, "%s: decoding failed: %s\n", program, APE::GetErrorText(rc));
        return -1;
    }
    if (pcmBytes != nullptr) *pcmBytes = double(info.totalBlocks) * info.blockAlign;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench

#endif
