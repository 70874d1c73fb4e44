// Runs the ape_decode fuzz target without a fuzzing engine: over every file of the given
// directories, then over deterministic mutations of them (bit flips, byte runs, truncations,
// splices), a bounded number per file. Used by ctest; libFuzzer does the long runs.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

std::vector<uint8_t> readAll(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t next(uint32_t &s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    long mutations = 0;
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
            mutations = std::atol(argv[++i]);
            continue;
        }
        for (const std::string &f : filesIn(argv[i])) {
            inputs.push_back(readAll(f));
            LLVMFuzzerTestOneInput(inputs.back().data(), inputs.back().size());
        }
    }
    std::printf("ran %zu stored inputs\n", inputs.size());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    uint32_t seed = 0x1234567u;
    for (long m = 0; m < mutations; ++m) {
        std::vector<uint8_t> in = inputs[next(seed) % inputs.size()];
        if (in.empty()) continue;
        const int edits = 1 + int(next(seed) % 4);
        for (int e = 0; e < edits && !in.empty(); ++e) {
            const size_t at = next(seed) % in.size();
            switch (next(seed) % 5) {
            case 0: in[at] ^= uint8_t(1u << (next(seed) % 8)); break;
            case 1: in[at] = uint8_t(next(seed)); break;
            case 2: in.resize(at); break;
            case 3:
                for (size_t k = at; k < in.size() && k < at + 8; ++k) in[k] = 0xFF;
                break;
            default: {  // copy a run from elsewhere (splices seek entries, headers, frames)
                const size_t from = next(seed) % in.size();
                for (size_t k = 0; k < 16 && at + k < in.size() && from + k < in.size(); ++k) in[at + k] = in[from + k];
                break;
            }
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("ran %ld mutations\n", mutations);
    return 0;
}
