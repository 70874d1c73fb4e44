// ape_bench: encodes a WAV file (or a generated signal of a given length) at each compression
// level and thread count through IAPECompress and prints PCM MB/s, the compression ratio, the
// peak memory, the speed-up over one thread and whether the file is the one thread's, byte for
// byte; then decodes the file and prints the decoder's PCM MB/s beside it. Each run is a child
// process of its own, so every peak-memory figure is that run's.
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

namespace {

struct Input {
    int channels = 2, bits = 16, rate = 44100;
    std::string path;           // WAV mode: the file, streamed from dataOffset
    off_t dataOffset = 0;
    uint64_t dataBytes = 0;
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
    // Chunk headers are read one by one up to the data chunk, whose place and size are kept:
    // each level streams the samples from the file as a host would.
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
            std::fclose(f);
            return fmt;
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
    std::vector<unsigned char> buf(1 << 16);  // WAV mode: read buffer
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
        FILE *f = std::fopen(in.path.c_str(), "rb");
        if (!f || fseeko(f, in.dataOffset, SEEK_SET) != 0) {
            std::fprintf(stderr, "ape_bench: cannot read %s: %s\n", in.path.c_str(), std::strerror(errno));
            if (f) std::fclose(f);
            return 1;
        }
        // The file in 64 KB reads, handed over in the plug-in's pattern of 4 KB calls.
        for (uint64_t left = in.dataBytes; left > 0 && rc == 0;) {
            const size_t got = std::fread(buf.data(), 1, size_t(std::min<uint64_t>(buf.size(), left)), f);
            if (got == 0) break;
            for (size_t at = 0; at < got && rc == 0; at += 4096)
                rc = enc->AddData(buf.data() + at, int64_t(std::min<size_t>(4096, got - at)));
            left -= got;
            bytes += double(got);
        }
        std::fclose(f);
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

}  // namespace

int main(int argc, char **argv) {
    Input in;
    std::vector<int> levels, threadCounts;
    int repeat = 1;  // runs of each case; the fastest is reported
    const char *wav = nullptr;
    std::string out = "/tmp/ape_bench_" + std::to_string(getpid()) + ".ape";
    bool keep = false;  // an output named with --out is kept
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--level") && i + 1 < argc) {
            levels.push_back(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threadCounts.push_back(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            in.seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
            keep = true;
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
                     "usage: ape_bench FILE.wav [--level N]... [--threads N]... [--repeat N] [--out PATH (kept)]\n"
                     "       ape_bench --seconds S [--level N]... [--threads N]...   (generated 16-bit stereo input)\n"
                     "Threads default to 1, 2, 4 and 8; the first count given is the reference of the others.\n"
                     "--repeat N runs each case N times and reports the fastest (for a busy machine).\n");
        return 2;
    }
    if (levels.empty()) levels = {1000, 2000, 3000, 4000, 5000};
    if (threadCounts.empty()) threadCounts = {1, 2, 4, 8};
    if (wav && !readWav(wav, in)) return 1;
    int failed = 0;
    for (int level : levels) {
        RunResult first;
        for (size_t t = 0; t < threadCounts.size(); ++t) {
            RunResult r;
            bool ok = true;
            for (int k = 0; k < (repeat > 0 ? repeat : 1) && ok; ++k) {
                int fds[2];
                if (pipe(fds) != 0) return 1;
                const pid_t pid = fork();
                if (pid == 0) {
                    close(fds[0]);
                    _exit(runLevel(in, level, threadCounts[t], out, fds[1]));
                }
                close(fds[1]);
                RunResult one;
                const bool got = read(fds[0], &one, sizeof one) == ssize_t(sizeof one);
                close(fds[0]);
                int st = 0;
                waitpid(pid, &st, 0);
                ok = got && WIFEXITED(st) && WEXITSTATUS(st) == 0;
                if (ok && (k == 0 || one.seconds < r.seconds)) r = one;
                if (ok && k > 0 && one.digest != r.digest) ok = false;
            }
            failed |= !ok;
            if (!ok) continue;
            printRun(level, threadCounts[t], r);
            if (t == 0) {
                first = r;
                std::printf("  %.8llx\n", static_cast<unsigned long long>(r.digest & 0xffffffffull));
            } else {
                const bool same = r.digest == first.digest;
                std::printf("  x%.2f, %s\n", first.seconds / r.seconds, same ? "same file" : "FILE DIFFERS");
                failed |= !same;
            }
            std::fflush(stdout);
        }
    }
    if (!keep) std::remove(out.c_str());
    return failed;
}
