// Runs the tag fuzz target without a fuzzing engine: over every file of a directory, then over a
// fixed number of deterministic mutations of them. Used by ctest; libFuzzer is for longer runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Replays saved inputs through the linked target, then feeds it mutated copies of them. main sorts
// the names, runs the files unchanged, and builds each mutation from a fresh copy of an input with
// one to four calls to mutate. One generator with a fixed seed serves the whole run, so a mutation
// depends on all the draws before it. The target's return value is ignored: a failure shows as an
// abort, and the closing message is reached only without one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Xorshift generator. The state must not be zero, because shifts and XORs would then give zero for
// ever.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    size_t below(size_t n) { return n == 0 ? 0 : next() % n; }
};

// Bytes past the end are dropped and the length stays the same: at size - 2 only the two low bytes
// are written.
void putLE32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + static_cast<size_t>(i) < s.size(); ++i)
        s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

void mutate(std::string &s, Rng &rng) {
    const uint32_t interesting[] = {0, 1, 2, 31, 32, 33, 127, 128, 999, 1000, 2000, 2001, 65535, 65536, 65537,
                                    0x10000020u, 0x10000021u, 0x20000000u, 0x40000000u, 0x80000000u, 0xA0000000u,
                                    0xC0000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(s.size())};
    switch (rng.below(7)) {
        case 0:
            if (!s.empty()) s[rng.below(s.size())] ^= static_cast<char>(1u << rng.below(8));
            break;
        case 1:
            if (!s.empty()) s[rng.below(s.size())] = static_cast<char>(rng.next());
            break;
        case 2:
            if (s.size() > 1) {
                // Mostly near the end, where the footers are.
                const size_t back = std::min(s.size() - 1, rng.below(200));
                // With 1000 bytes and back at 199 the write starts at 800. The other branch starts
                // at 1 or later and so spares the option byte.
                putLE32(s, rng.below(2) ? s.size() - 1 - back : 1 + rng.below(s.size() - 1),
                        interesting[rng.below(sizeof interesting / sizeof interesting[0])]);
            }
            break;
        case 3:
            // The min serves the empty string, where 1 + below(0) is 1 but only position 0 exists.
            s.insert(std::min(s.size(), 1 + rng.below(s.size())), rng.below(2) ? "APETAGEX" : "TAG");
            break;
        case 4:
            if (s.size() > 1) s.resize(1 + rng.below(s.size()));
            break;
        case 5:
            if (s.size() > 2) {
                // The block starts after the option byte and is clipped at the end; it is then
                // appended or doubled in place.
                const size_t from = 1 + rng.below(s.size() - 1), n = std::min<size_t>(rng.below(64), s.size() - from);
                s.insert(rng.below(2) ? s.size() : from, s.substr(from, n));
            }
            break;
        default:
            if (!s.empty()) s[0] = static_cast<char>(rng.next());  // the option byte
            break;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input dir> <mutations>\n", argv[0]);
        return 2;
    }
    std::vector<std::string> names;
    if (DIR *d = opendir(argv[1])) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name).rfind("README", 0) != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    // An empty directory must not pass as a success, and the modulo by inputs.size() below needs
    // at least one input.
    if (names.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> inputs;
    for (const std::string &name : names) {
        std::ifstream f(std::string(argv[1]) + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        inputs.push_back(ss.str());
        // Printed before the run, so that an abort in this loop leaves the name of its input as
        // the last one shown.
        std::fprintf(stderr, "input %s (%zu bytes)\n", name.c_str(), inputs.back().size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(inputs.back().data()), inputs.back().size());
    }
    const long mutations = std::strtol(argv[2], nullptr, 10);
    Rng rng;
    for (long i = 0; i < mutations; ++i) {
        std::string s = inputs[static_cast<size_t>(i) % inputs.size()];
        const size_t rounds = 1 + rng.below(4);
        for (size_t r = 0; r < rounds; ++r) mutate(s, rng);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    std::printf("%zu inputs and %ld mutations ran cleanly\n", inputs.size(), mutations);
    return 0;
}
