// decode_bench: decodes .ape files frame by frame, as a player reads them, a number of times
// each and prints the decoder's PCM MB/s (best and median of the runs) with the kernel set in
// use. A run that fails to decode is reported and the program exits 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "APEDecompress.h"
#include "MACLib.h"

namespace {

// The seconds one decoding of the file took (-1 on a failure); pcmBytes: the PCM it gave.
double decodeOnce(const std::wstring &name, double &pcmBytes) {
    const auto t0 = std::chrono::steady_clock::now();
    APE::CAPEDecompress dec;
    int rc = dec.Open(name.c_str());
    const APE::APEFileInfo &info = dec.GetInfo();
    std::vector<unsigned char> pcm(size_t(info.blocksPerFrame) * size_t(info.blockAlign));
    for (int64_t at = 0; rc == 0 && at < info.totalBlocks; at += info.blocksPerFrame)
        rc = dec.GetData(at, std::min<int64_t>(info.blocksPerFrame, info.totalBlocks - at), pcm.data());
    if (rc != 0) {
        std::fprintf(stderr, "decode_bench: decoding failed: %s\n", APE::GetErrorText(rc));
        return -1;
    }
    pcmBytes = double(info.totalBlocks) * info.blockAlign;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
    int repeat = 5;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: decode_bench [--repeat N] FILE.ape...\n");
            return 1;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: decode_bench [--repeat N] FILE.ape...\n");
        return 1;
    }
    for (const char *f : files) {
        const std::wstring name(f, f + std::strlen(f));
        std::vector<double> mbs;
        for (int r = 0; r < repeat; ++r) {
            double bytes = 0;
            const double s = decodeOnce(name, bytes);
            if (s < 0) return 1;
            mbs.push_back(bytes / 1e6 / s);
        }
        std::sort(mbs.begin(), mbs.end());
        std::printf("%s: decode best %8.2f MB/s  median %8.2f MB/s  (%d runs)\n", f, mbs.back(), mbs[mbs.size() / 2],
                    repeat);
    }
    return 0;
}
