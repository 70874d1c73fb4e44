// decode_bench: decodes .ape files frame by frame, as a player reads them, a number of times
// each and prints the decoder's PCM MB/s (best and median of the runs). A run that fails to
// decode is reported and the program exits 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode_timer.h"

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
            const double s = bench::decodeSeconds(name, "decode_bench", &bytes);
            if (s < 0) return 1;
            mbs.push_back(bytes / 1e6 / s);
        }
        std::sort(mbs.begin(), mbs.end());
        std::printf("%s: decode best %8.2f MB/s  median %8.2f MB/s  (%d runs)\n", f, mbs.back(), mbs[mbs.size() / 2],
                    repeat);
    }
    return 0;
}
