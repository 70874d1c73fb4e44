// ape_bench: encodes a WAV file (or a generated signal of a given length) at each compression
// level and thread count through IAPECompress and prints PCM MB/s, the compression ratio, the
// peak memory, the speed-up over one thread and whether the file is the one thread's, byte for
// byte; then decodes the file and prints the decoder's PCM MB/s beside it. Each run is a child
// process of its own, so every peak-memory figure is that run's. A WAV's samples are read into
// memory first and handed over in 4 KB calls; only Start..Finish is timed. When the official
// tools are there (bench/official_sdk.h) the official encoder runs on the same samples with the
// same thread count, interleaved with ours, and the ratio official/ours of those times follows.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MACLib.h"
#include "decode_timer.h"
#include "official_sdk.h"

namespace {

struct Input {
    int channels = 2, bits = 16, rate = 44100;
    std::string path;           // WAV mode: the file, its samples read from dataOffset
    off_t dataOffset = 0;
    uint64_t dataBytes = 0;
    std::vector<unsigned char> data;  // WAV mode: the samples, read before any run
    double seconds = 0;         // generated mode: length
};

uint32_t le(const unsigned char *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool readWav(const char *path, Input &in) {
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "ape_bench: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // Chunk headers are read one by one up to the data chunk, whose samples are read whole.
    unsigned char riff[12], ch[8];
    if (std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "ape_bench: %s is not a RIFF WAVE file\n", path);
        std::fclose(f);
        return false;
    }
    bool fmt = false;
    while (std::fread(ch, 1, 8, f) == 8) {
        const uint32_t size = le(ch + 4, 4);
        if (std::memcmp(ch, "fmt ", 4) == 0 && size >= 16) {
            unsigned char b[16];
            if (std::fread(b, 1, 16, f) != 16) break;
            in.channels = int(le(b + 2, 2));
            in.rate = int(le(b + 4, 4));
            in.bits = int(le(b + 14, 2));
            fmt = true;
            if (fseeko(f, off_t(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            struct stat st;
            in.path = path;
            in.dataOffset = ftello(f);
            in.dataBytes = size;
            if (fstat(fileno(f), &st) == 0 && uint64_t(st.st_size - in.dataOffset) < size)
                in.dataBytes = uint64_t(st.st_size - in.dataOffset);  // a cut file: what is there
            in.data.resize(size_t(in.dataBytes));
            const bool read = std::fread(in.data.data(), 1, in.data.size(), f) == in.data.size();
            std::fclose(f);
            if (!read) std::fprintf(stderr, "ape_bench: cannot read %s\n", path);
            return fmt && read;
        } else if (fseeko(f, off_t(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    std::fclose(f);
    std::fprintf(stderr, "ape_bench: %s has no fmt and data chunk\n", path);
    return false;
}

long peakKB() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long residentKB() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Generated input: a sweep with a little noise, made in 1 s chunks so the input itself takes
// no memory that grows with the length.
void makeChunk(std::vector<unsigned char> &out, size_t first, size_t blocks, int rate) {
    out.resize(blocks * 4);
    uint32_t s = uint32_t(first * 2654435761u) | 1;
    for (size_t i = 0; i < blocks; ++i) {
        const double t = double(first + i) / rate;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const double v = 0.5 * std::sin(2 * 3.14159265 * (200 + 50 * std::sin(t)) * t) + double(int(s % 2001) - 1000) / 40000;
        const int16_t l = int16_t(v * 32767), r = int16_t(v * 30000);
        out[4 * i] = uint8_t(l);
        out[4 * i + 1] = uint8_t(uint16_t(l) >> 8);
        out[4 * i + 2] = uint8_t(r);
        out[4 * i + 3] = uint8_t(uint16_t(r) >> 8);
    }
}

// What a run reports to the parent through a pipe.
constexpr size_t kChunkBytes = 4096;

struct RunResult {
    double seconds = 0;
    uint64_t digest = 0;  // FNV-1a of the whole output file
    double bytes = 0, fileBytes = 0;
    double decodeSeconds = 0;
    long peak = 0, encoderKB = 0;
};

uint64_t fileDigest(const std::string &path) {
    uint64_t h = 0xcbf29ce484222325ull;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        unsigned char b[65536];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0)
            for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
        std::fclose(f);
    }
    return h;
}

// One encode; its figures go to the parent through reportFd.
int runLevel(const Input &in, int level, int threads, const std::string &outPath, int reportFd) {
    std::unique_ptr<APE::IAPECompress> enc(APE::CreateIAPECompress(nullptr));
    if (enc->SetNumberOfThreads(threads) != 0) {
        std::fprintf(stderr, "ape_bench: %d threads refused\n", threads);
        return 1;
    }
    APE::WAVEFORMATEX w;
    APE::FillWaveFormatEx(&w, 1, in.rate, in.bits, in.channels);
    std::wstring name(outPath.begin(), outPath.end());
    const long before = residentKB();
    const auto t0 = std::chrono::steady_clock::now();
    int rc = enc->Start(name.c_str(), &w, false, -1, level, nullptr, -1, 0);
    double bytes = 0;
    if (rc == 0 && in.seconds > 0) {
        std::vector<unsigned char> chunk;
        const size_t total = size_t(in.seconds * in.rate);
        for (size_t at = 0; at < total && rc == 0; at += size_t(in.rate)) {
            makeChunk(chunk, at, std::min<size_t>(size_t(in.rate), total - at), in.rate);
            rc = enc->AddData(chunk.data(), int64_t(chunk.size()));
            bytes += double(chunk.size());
        }
    } else if (rc == 0) {
        // In the plug-in's pattern of 4 KB calls (the official encoder's runs take the same).
        const size_t n = in.data.size();
        for (size_t at = 0; at < n && rc == 0; at += kChunkBytes)
            rc = enc->AddData(in.data.data() + at, int64_t(std::min<size_t>(kChunkBytes, n - at)));
        bytes = double(n);
    }
    if (rc == 0) rc = enc->Finish(nullptr, 0, 0);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        std::fprintf(stderr, "ape_bench: level %d failed: %s\n", level, APE::GetErrorText(rc));
        return 1;
    }
    const long encoderKB = peakKB() - before;
    const double decodeSec = bench::decodeSeconds(name, "ape_bench");
    if (decodeSec < 0) return 1;
    struct stat st;
    stat(outPath.c_str(), &st);
    RunResult r;
    r.seconds = sec;
    r.digest = fileDigest(outPath);
    r.bytes = bytes;
    r.fileBytes = double(st.st_size);
    r.peak = peakKB();
    r.encoderKB = encoderKB;
    r.decodeSeconds = decodeSec;
    return write(reportFd, &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1;
}

void printRun(int level, int threads, const RunResult &r) {
    std::printf("level %d, %d thread%s: %8.2f MB/s  ratio %6.2f %%  %7.3f s  peak %6ld KB (encoder %6ld KB)  decode %8.2f MB/s",
                level, threads, threads == 1 ? " " : "s", r.bytes / 1e6 / r.seconds, 100.0 * r.fileBytes / r.bytes,
                r.seconds, r.peak, r.encoderKB, r.bytes / 1e6 / r.decodeSeconds);
}

// One run of ours in a child process: its figures, or false when it failed.
bool runChild(const Input &in, int level, int threads, const std::string &out, RunResult &r) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        _exit(runLevel(in, level, threads, out, fds[1]));
    }
    close(fds[1]);
    const bool got = read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return got && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The official encoder on the raw samples, as ours runs (unknown length, 4 KB calls): the
// seconds it prints for Start..Finish, or -1.
double runOfficial(const std::string &sdk, const std::string &raw, const Input &in, int level, int threads,
                   const std::string &out) {
    return bench::toolSeconds({sdk + "/ape-sdk-encode", raw, out, std::to_string(level), std::to_string(in.bits),
                               std::to_string(in.channels), std::to_string(in.rate), "0",
                               std::to_string(kChunkBytes), std::to_string(threads)},
                              "ape_bench");
}

}  // namespace

int main(int argc, char **argv) {
    Input in;
    std::vector<int> levels, threadCounts;
    int repeat = 1;  // runs of each case; the fastest is reported
    const char *wav = nullptr;
    const char *sdkOption = nullptr;
    std::string out = "/tmp/ape_bench_" + std::to_string(getpid()) + ".ape";
    bool keep = false;  // an output named with --out is kept
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--level") && i + 1 < argc) {
            levels.push_back(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threadCounts.push_back(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            in.seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
            keep = true;
        } else if (!std::strcmp(argv[i], "--sdk") && i + 1 < argc) {
            sdkOption = argv[++i];
        } else if (argv[i][0] != '-') {
            wav = argv[i];
        } else {
            wav = nullptr;
            in.seconds = 0;
            break;
        }
    }
    if (!wav && in.seconds <= 0) {
        std::fprintf(stderr,
                     "usage: ape_bench FILE.wav [--level N]... [--threads N]... [--repeat N] [--out PATH (kept)] [--sdk DIR|none]\n"
                     "       ape_bench --seconds S [--level N]... [--threads N]...   (generated 16-bit stereo input)\n"
                     "Threads default to 1, 2, 4 and 8; the first count given is the reference of the others.\n"
                     "--repeat N runs each case N times and reports the fastest (for a busy machine).\n"
                     "With a WAV file the official encoder runs beside ours, interleaved, when its tools are in\n"
                     "--sdk DIR, $ZU_APE_SDK or ../shared/tools/ape-sdk beside the source tree (--sdk none: not\n"
                     "run); \"official\" is its fastest Start..Finish, followed by official/ours of the fastest\n"
                     "runs and of the medians.\n");
        return 2;
    }
    if (levels.empty()) levels = {1000, 2000, 3000, 4000, 5000};
    if (threadCounts.empty()) threadCounts = {1, 2, 4, 8};
    if (wav && !readWav(wav, in)) return 1;
    // The official tools take raw samples from a file: the WAV's, written once.
    const std::string sdk = wav ? bench::officialSdkDir(sdkOption) : std::string();
    const std::string raw = "/tmp/ape_bench_" + std::to_string(getpid()) + ".raw";
    const std::string officialOut = "/tmp/ape_bench_" + std::to_string(getpid()) + "_official.ape";
    if (!sdk.empty()) {
        FILE *f = std::fopen(raw.c_str(), "wb");
        const bool ok = f && std::fwrite(in.data.data(), 1, in.data.size(), f) == in.data.size();
        if (f && std::fclose(f) != 0) return 1;
        if (!ok) {
            std::fprintf(stderr, "ape_bench: cannot write %s\n", raw.c_str());
            return 1;
        }
    }
    int failed = 0;
    for (int level : levels) {
        RunResult first;
        for (size_t t = 0; t < threadCounts.size(); ++t) {
            RunResult r;
            std::vector<double> ours, official;
            bool ok = true;
            for (int k = 0; k < repeat && ok; ++k) {
                RunResult one;
                ok = runChild(in, level, threadCounts[t], out, one);
                if (ok && (k == 0 || one.seconds < r.seconds)) r = one;
                if (ok && k > 0 && one.digest != r.digest) ok = false;
                if (ok) ours.push_back(one.seconds);
                if (ok && !sdk.empty()) {
                    const double s = runOfficial(sdk, raw, in, level, threadCounts[t], officialOut);
                    ok = s > 0;
                    official.push_back(s);
                }
            }
            failed |= !ok;
            if (!ok) continue;
            printRun(level, threadCounts[t], r);
            if (t == 0) {
                first = r;
                std::printf("  %.8llx", static_cast<unsigned long long>(r.digest & 0xffffffffull));
            } else {
                const bool same = r.digest == first.digest;
                std::printf("  x%.2f, %s", first.seconds / r.seconds, same ? "same file" : "FILE DIFFERS");
                failed |= !same;
            }
            if (!official.empty())
                std::printf("  official %7.3f s  official/ours x%.2f (median x%.2f)", bench::best(official),
                            bench::best(official) / bench::best(ours), bench::median(official) / bench::median(ours));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    if (!keep) std::remove(out.c_str());
    if (!sdk.empty()) {
        std::remove(raw.c_str());
        std::remove(officialOut.c_str());
    }
    return failed;
}
