// decode_bench: decodes .ape files frame by frame, as a player reads them, a number of times
// each and prints the decoder's PCM MB/s (best and median of the runs). When the official tools
// are there (bench/official_sdk.h) the official decoder decodes the same file in runs
// interleaved with ours, and official/ours of the best and the median times follows. With
// --test ZU_DEMO it also times, as whole processes, `zu_demo -t FILE` against the official
// tool's full verify (`mac FILE -V`), each with --threads N when given. A run that fails is
// reported and the program exits 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode_timer.h"
#include "official_sdk.h"

namespace {

const char kUsage[] =
    "usage: decode_bench [--repeat N] [--sdk DIR|none] [--test ZU_DEMO [--threads N]] FILE.ape...\n"
    "The official decoder runs beside ours when its tools are in --sdk DIR, $ZU_APE_SDK or\n"
    "../shared/tools/ape-sdk beside the source tree (--sdk none: not run).\n";

void ratio(const std::vector<double> &official, const std::vector<double> &ours) {
    std::printf("  official/ours x%.2f (median x%.2f)", bench::best(official) / bench::best(ours),
                bench::median(official) / bench::median(ours));
}

}  // namespace

int main(int argc, char **argv) {
    int repeat = 5;
    int threads = 0;  // 0: each program's default
    const char *sdkOption = nullptr;
    std::string zuDemo;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--sdk") == 0 && i + 1 < argc) {
            sdkOption = argv[++i];
        } else if (std::strcmp(argv[i], "--test") == 0 && i + 1 < argc) {
            zuDemo = argv[++i];
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] == '-') {
            std::fputs(kUsage, stderr);
            return 1;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string sdk = bench::officialSdkDir(sdkOption);
    for (const char *f : files) {
        const std::wstring name(f, f + std::strlen(f));
        std::vector<double> ours, official;
        double bytes = 0;
        for (int r = 0; r < repeat; ++r) {
            const double s = bench::decodeSeconds(name, "decode_bench", &bytes);
            if (s < 0) return 1;
            ours.push_back(s);
            if (!sdk.empty()) {
                // Decoded to /dev/null: the decoding alone, as ours.
                const double o = bench::toolSeconds({sdk + "/ape-sdk-decode", f, "/dev/null"}, "decode_bench");
                if (o < 0) return 1;
                official.push_back(o);
            }
        }
        std::printf("%s: decode best %8.2f MB/s  median %8.2f MB/s  (%d runs)", f, bytes / 1e6 / bench::best(ours),
                    bytes / 1e6 / bench::median(ours), repeat);
        if (!official.empty()) ratio(official, ours);
        std::printf("\n");
        if (!zuDemo.empty()) {
            std::vector<double> test, verify;
            std::vector<std::string> ourArgs = {zuDemo}, theirArgs = {sdk + "/mac", f, "-V"};
            if (threads > 0) {
                ourArgs.insert(ourArgs.end(), {"-threads", std::to_string(threads)});
                theirArgs.push_back("-threads=" + std::to_string(threads));
            }
            ourArgs.insert(ourArgs.end(), {"-t", f});
            for (int r = 0; r < repeat; ++r) {
                const double s = bench::processSeconds(ourArgs, "decode_bench");
                if (s < 0) return 1;
                test.push_back(s);
                if (!sdk.empty()) {
                    const double o = bench::processSeconds(theirArgs, "decode_bench");
                    if (o < 0) return 1;
                    verify.push_back(o);
                }
            }
            std::printf("%s: zu_demo -t best %7.3f s  median %7.3f s", f, bench::best(test), bench::median(test));
            if (!verify.empty()) {
                std::printf("  mac -V best %7.3f s", bench::best(verify));
                ratio(verify, test);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
