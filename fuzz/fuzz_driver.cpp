// A stand-in for a fuzzing engine under ctest: feeds LLVMFuzzerTestOneInput every file named on
// the command line (directories: their regular files, in name order), then a bounded number of
// seeded mutations of those inputs. Deterministic; never times anything. Not linked into the module.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// Runs the target over stored inputs first and mutated copies afterwards. The arguments are
// expanded to a list of files, each file is read, handed to the target and kept in a pool, and
// each mutation starts from a copy of a pool entry, so the pool itself never changes. All random
// choices come from one generator, whose state runs on from one mutation to the next. A mutation
// can therefore be repeated only by running from the start with the same seed, length limit and
// inputs in the same order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Returns false if the file can't be opened or a read fails. out is cleared only after the open,
// so it keeps its old content when that fails.
bool readFile(const std::string &path, Bytes &out) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    out.clear();
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before fclose.
    const bool ok = std::ferror(fp) == 0;
    std::fclose(fp);
    return ok;
}

// The regular files a path names: itself, or the files of a directory in name order.
bool collect(const std::string &path, std::vector<std::string> &files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        // Skips "." and ".." along with hidden files.
        if (e->d_name[0] == '.') continue;
        const std::string full = path + "/" + e->d_name;
        // stat follows symbolic links, so a link to a regular file counts. Subdirectories are left
        // out, not descended into.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(full);
    }
    closedir(dir);
    // readdir gives no fixed order; without the sort a seed would pick different inputs on
    // different machines.
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
    return true;
}

// splitmix64: small, seeded, the same on every platform.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns 0 for n = 0 instead of dividing by zero. That 0 is no valid index into an empty
    // buffer, so callers test for empty first.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// Bytes that mean something to text parsers, offered more often than random ones.
const uint8_t kInteresting[] = {'\\', '#', '"', '\'', '\n', '\r', ' ', '\t', ',', ';', 'n', 0,
                                0x80, 0xBF, 0xC3, 0xE3, 0xFF, '-', '+', '|', '@', '<', '>'};

// One byte in three is arbitrary, the others come from the table above.
uint8_t someByte(Rng &rng) {
    if (rng.below(3) == 0) return static_cast<uint8_t>(rng.next());
    return kInteresting[rng.below(sizeof kInteresting)];
}

// Applies one to four edits to b in place. On an empty b the flip, overwrite, erase and duplicate
// cases do nothing; an insertion or a splice can make it grow again.
void mutate(Bytes &b, const std::vector<Bytes> &pool, Rng &rng, size_t max_len) {
    const int steps = 1 + static_cast<int>(rng.below(4));
    for (int s = 0; s < steps; ++s) {
        switch (rng.below(6)) {
        case 0:  // flip a bit
            if (!b.empty()) b[rng.below(b.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1:  // overwrite a byte
            if (!b.empty()) b[rng.below(b.size())] = someByte(rng);
            break;
        case 2: {  // insert a run of bytes
            // size + 1 positions, so that a run can also be appended at the end.
            const size_t at = rng.below(b.size() + 1);
            const size_t n = 1 + rng.below(8);
            Bytes run;
            for (size_t i = 0; i < n; ++i) run.push_back(someByte(rng));
            b.insert(b.begin() + static_cast<long>(at), run.begin(), run.end());
            break;
        }
        case 3:  // erase a range
            if (!b.empty()) {
                const size_t at = rng.below(b.size());
                // The bound keeps at + n within the buffer: with 10 bytes and at = 7, n is 1 to 3
                // and the erased range ends at 10 at the latest.
                const size_t n = 1 + rng.below(std::min<size_t>(16, b.size() - at));
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            }
            break;
        case 4:  // duplicate a range (long lines, repeated syntax)
            if (!b.empty()) {
                const size_t at = rng.below(b.size());
                const size_t n = 1 + rng.below(std::min<size_t>(256, b.size() - at));
                // The range is copied out first, because a vector may not insert a range of its
                // own elements into itself.
                const Bytes piece(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                const size_t to = rng.below(b.size() + 1);
                b.insert(b.begin() + static_cast<long>(to), piece.begin(), piece.end());
            }
            break;
        default:  // splice in part of another input
            if (!pool.empty()) {
                const Bytes &other = pool[rng.below(pool.size())];
                if (!other.empty()) {
                    const size_t at = rng.below(other.size());
                    const size_t n = 1 + rng.below(other.size() - at);
                    const size_t to = rng.below(b.size() + 1);
                    b.insert(b.begin() + static_cast<long>(to), other.begin() + static_cast<long>(at),
                             other.begin() + static_cast<long>(at + n));
                }
            }
            break;
        }
        // Cutting after each step, not once at the end, keeps repeated duplications and splices
        // from building on an oversized buffer.
        if (b.size() > max_len) b.resize(max_len);
    }
}

int usage(const char *prog) {
    std::fprintf(stderr, "usage: %s [--mutations N] [--seed S] [--max-len L] PATH...\n", prog);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    long mutations = 0;
    uint64_t seed = 1;
    size_t max_len = 4096;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without a value fails this test and lands in the next branch, which prints the
        // usage.
        if ((arg == "--mutations" || arg == "--seed" || arg == "--max-len") && i + 1 < argc) {
            const char *v = argv[++i];
            char *end = nullptr;
            const unsigned long long n = std::strtoull(v, &end, 10);
            // Refuses a value without digits and one with anything after them, such as "10x".
            if (end == v || *end != '\0') return usage(argv[0]);
            if (arg == "--mutations") mutations = static_cast<long>(n);
            if (arg == "--seed") seed = n;
            if (arg == "--max-len") max_len = static_cast<size_t>(n);
        } else if (arg.rfind("--", 0) == 0) {
            return usage(argv[0]);
        } else if (!collect(arg, files)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], arg.c_str());
            return 1;
        }
    }

    std::vector<Bytes> pool;
    for (const std::string &f : files) {
        Bytes b;
        if (!readFile(f, b)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], f.c_str());
            return 1;
        }
        std::fprintf(stderr, "input %s (%zu bytes)\n", f.c_str(), b.size());
        // An empty input is passed as a null pointer with size 0, whatever data() would return for
        // an empty vector.
        LLVMFuzzerTestOneInput(b.empty() ? nullptr : b.data(), b.size());
        pool.push_back(std::move(b));
    }
    Rng rng{seed};
    for (long m = 0; m < mutations; ++m) {
        // With no stored inputs each mutation starts from an empty buffer, which only the
        // insertion case can fill.
        Bytes b = pool.empty() ? Bytes{} : pool[rng.below(pool.size())];
        mutate(b, pool, rng, max_len);
        LLVMFuzzerTestOneInput(b.empty() ? nullptr : b.data(), b.size());
    }
    std::fprintf(stderr, "%zu inputs and %ld mutations (seed %llu) ran\n", files.size(), mutations,
                 static_cast<unsigned long long>(seed));
    return 0;
}
