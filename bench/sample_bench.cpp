// sample_bench: reads and writes a raw sample file (100 MB by default) through the module's typed
// readers and writers, the 24-bit element paths and the double converters, in both byte orders,
// and prints MB/s of file bytes beside a plain fread/fwrite of the same bytes in the same calls.
//
//   sample_bench [--mb N] [--chunk SAMPLES] [--dir DIR] [--reps N]
//
// Reads come from the page cache (the file is written once before); writes go to a file in DIR
// (default $TMPDIR or /tmp) and include fclose. Each figure is the best of --reps passes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zuBase.h"
#include "zuFile.h"

namespace {

// Measures each conversion path of the file module against bare stdio. The options set the sizes;
// main writes one source file of pseudo-random bytes, then walks a table whose entries carry their
// widths, a direction and a callable. A read or write timer runs that callable, then a plain fread
// or fwrite with the same file width, so that the two figures differ just in the call. Buffers are
// sized from an entry's memory width, which therefore has to match the type its callable casts to.
// A path that fails is counted and the rest still run.
struct Options {
    long mb = 100;
    long chunk = 65536;  // samples per call
    int reps = 3;
    std::string dir;
};

// One call of a path: moves `n` samples between buf and fp, returns the count.
using Call = std::function<long(void *buf, long n, FILE *fp)>;

// One row of the table. fileWidth gives the number of samples in the file and the element size of
// the plain stdio call; memWidth only sizes the buffer. memWidth must not be below fileWidth,
// because the plain call moves fileWidth bytes per sample through the same buffer.
struct Path {
    std::string name;
    size_t fileWidth;  // bytes per sample in the file
    size_t memWidth;   // bytes per sample in memory
    bool write;
    Call call;
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Best time of reps passes over the whole file; every pass checks its counts.
double timeRead(const std::string &file, long totalSamples, long chunk, size_t memWidth, int reps, const Call &call) {
    std::vector<unsigned char> buf(static_cast<size_t>(chunk) * memWidth);
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        // Opening the file anew puts each pass at offset 0 with an empty stdio buffer.
        FILE *fp = std::fopen(file.c_str(), "rb");
        if (fp == nullptr) return -1;
        long done = 0;
        const auto t0 = std::chrono::steady_clock::now();
        while (done < totalSamples) {
            // The last call takes what is left: 49999992 samples in chunks of 65536 are 762 full
            // calls and one of 61560.
            const long n = totalSamples - done < chunk ? totalSamples - done : chunk;
            const long got = call(buf.data(), n, fp);
            // A short count ends the pass and isn't added, so done stays below the total and the
            // check after the loop reports it.
            if (got != n) break;
            done += got;
        }
        // The clock stops before fclose here, unlike in timeWrite: a reader has nothing left to
        // flush.
        const auto t1 = std::chrono::steady_clock::now();
        std::fclose(fp);
        if (done != totalSamples) {
            std::fprintf(stderr, "short read: %ld of %ld samples\n", done, totalSamples);
            return -1;
        }
        const double s = seconds(t0, t1);
        if (s < best) best = s;
    }
    return best;
}

// The mirror of timeRead, with the buffer filled once outside the clock and written again and
// again. Returns the best time in seconds, or -1 as soon as one pass fails.
double timeWrite(const std::string &file, long totalSamples, long chunk, size_t memWidth, int reps, const Call &call) {
    std::vector<unsigned char> buf(static_cast<size_t>(chunk) * memWidth);
    // Plausible sample values for every memory type: small doubles, floats, integers.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>((i * 131) >> 3);
    // Arbitrary bytes taken as doubles could be huge or NaN. Whole numbers from -30000 to 29999
    // fit a 16-bit sample: k = 0 gives -30000, k = 1 gives -22081 and k = 8 wraps round to -26648.
    if (memWidth == 8) {
        double *d = reinterpret_cast<double *>(buf.data());
        for (long k = 0; k < chunk; ++k) d[k] = static_cast<double>((k * 7919) % 60000 - 30000);
    }
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        FILE *fp = std::fopen(file.c_str(), "wb");
        if (fp == nullptr) return -1;
        long done = 0;
        const auto t0 = std::chrono::steady_clock::now();
        while (done < totalSamples) {
            const long n = totalSamples - done < chunk ? totalSamples - done : chunk;
            const long put = call(buf.data(), n, fp);
            if (put != n) break;
            done += put;
        }
        // Data still in the stdio buffer is written by fclose, so a full disk may show up only
        // here; its result counts as part of the pass, and so does its time.
        const bool closed = std::fclose(fp) == 0;
        const auto t1 = std::chrono::steady_clock::now();
        if (done != totalSamples || !closed) {
            std::fprintf(stderr, "write failed after %ld of %ld samples\n", done, totalSamples);
            return -1;
        }
        const double s = seconds(t0, t1);
        if (s < best) best = s;
    }
    return best;
}

// Builds 13 paths for each byte order, 26 in all. In each row the cast in the lambda, the memory
// width and the function called belong together; a width smaller than the cast type would let the
// call run past the buffer.
std::vector<Path> paths() {
    std::vector<Path> v;
    for (int swap = 0; swap <= 1; ++swap) {
        const std::string o = swap ? " swapped" : " native";
        // swap is captured by value because the lambdas outlive the loop variable; a reference
        // would dangle once the table is returned.
        v.push_back({"read  Short" + o, 2, 2, false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadShort(static_cast<short *>(b), n, swap, fp); }});
        v.push_back({"read  Float" + o, 4, 4, false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadFloat(static_cast<float *>(b), n, swap, fp); }});
        // Three bytes in the file become one long in memory, so the memory width follows the
        // platform's long (4 or 8 bytes).
        v.push_back({"read  Long24" + o, 3, sizeof(long), false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadLong24(static_cast<long *>(b), n, swap, fp); }});
        v.push_back({"read  Long32" + o, 4, sizeof(long), false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadLong32(static_cast<long *>(b), n, swap, fp); }});
        v.push_back({"read  ShortToDouble" + o, 2, 8, false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadShortToDouble(static_cast<double *>(b), n, swap, fp); }});
        v.push_back({"read  Long24ToDouble" + o, 3, 8, false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadLong24ToDouble(static_cast<double *>(b), n, swap, fp); }});
        v.push_back({"read  FloatToDouble" + o, 4, 8, false,
                     [swap](void *b, long n, FILE *fp) { return zuFReadFloatToDouble(static_cast<double *>(b), n, swap, fp); }});
        v.push_back({"write Short" + o, 2, 2, true,
                     [swap](void *b, long n, FILE *fp) { return zuFWriteShort(static_cast<short *>(b), n, swap, fp); }});
        v.push_back({"write Float" + o, 4, 4, true,
                     [swap](void *b, long n, FILE *fp) { return zuFWriteFloat(static_cast<float *>(b), n, swap, fp); }});
        v.push_back({"write Long24" + o, 3, sizeof(long), true,
                     [swap](void *b, long n, FILE *fp) { return zuFWriteLong24(static_cast<long *>(b), n, swap, fp); }});
        v.push_back({"write DoubleToShort" + o, 2, 8, true,
                     [swap](void *b, long n, FILE *fp) { return zuFWriteDoubleToShort(static_cast<double *>(b), n, swap, fp); }});
        v.push_back({"write DoubleToLong24" + o, 3, 8, true,
                     [swap](void *b, long n, FILE *fp) { return zuFWriteDoubleToLong24(static_cast<double *>(b), n, swap, fp); }});
        v.push_back({"write DoubleToFloat" + o, 4, 8, true,
                     [swap](void *b, long n, FILE *fp) { return zuFWriteDoubleToFloat(static_cast<double *>(b), n, swap, fp); }});
    }
    return v;
}

bool parse(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a last argument standing alone is refused before its name
        // is looked at.
        if (i + 1 >= argc) return false;
        if (a == "--mb") o->mb = std::atol(argv[++i]);
        else if (a == "--chunk") o->chunk = std::atol(argv[++i]);
        else if (a == "--reps") o->reps = std::atoi(argv[++i]);
        else if (a == "--dir") o->dir = argv[++i];
        else return false;
    }
    // atol and atoi give 0 for text that is no number, so "--mb x" ends here as a usage error too.
    // A chunk of 0 would keep the timing loops from advancing.
    return o->mb > 0 && o->chunk > 0 && o->reps > 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parse(argc, argv, &opt)) {
        std::fprintf(stderr, "usage: sample_bench [--mb N] [--chunk SAMPLES] [--dir DIR] [--reps N]\n");
        return 2;
    }
    if (opt.dir.empty()) {
        const char *t = std::getenv("TMPDIR");
        // Only an absolute TMPDIR is taken; an unset, empty or relative one falls back to /tmp.
        opt.dir = (t != nullptr && t[0] == '/') ? t : "/tmp";
    }
    const std::string file = opt.dir + "/sample_bench." + std::to_string(getpid()) + ".raw";
    // Megabytes are decimal. The default of 100000000 bytes is rounded down to 99999984: 49999992
    // samples of 2 bytes, 33333328 of 3 or 24999996 of 4.
    const long bytes = opt.mb * 1000000L;
    // 24 bytes divide by every width: the file holds whole samples of each.
    const long fileBytes = bytes / 24 * 24;
    {
        FILE *fp = std::fopen(file.c_str(), "wb");
        if (fp == nullptr) {
            std::fprintf(stderr, "sample_bench: can't create %s\n", file.c_str());
            return 1;
        }
        std::vector<unsigned char> block(1 << 20);
        unsigned x = 12345;
        // A linear congruential generator; the top byte is used because the low bits of such a
        // generator repeat after short periods. Unsigned overflow wraps, so the bytes are the same
        // on each run.
        for (auto &c : block) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
        for (long left = fileBytes; left > 0;) {
            const size_t n = left < static_cast<long>(block.size()) ? static_cast<size_t>(left) : block.size();
            if (std::fwrite(block.data(), 1, n, fp) != n) {
                std::fprintf(stderr, "sample_bench: can't write %s\n", file.c_str());
                std::fclose(fp);
                std::remove(file.c_str());
                return 1;
            }
            left -= static_cast<long>(n);
        }
        std::fclose(fp);
    }
    // Reads of floats may meet NaN patterns in random bytes: harmless, nothing is computed on them.
    std::printf("%ld MB file, %ld samples per call, best of %d; MB/s of file bytes\n", fileBytes / 1000000, opt.chunk, opt.reps);
    std::printf("%-32s %10s %10s %7s\n", "path", "zu MB/s", "stdio MB/s", "ratio");
    // Writes go to a second file, so the source stays whole for the read paths.
    const std::string out = file + ".out";
    int failures = 0;
    for (const Path &p : paths()) {
        const long samples = fileBytes / static_cast<long>(p.fileWidth);
        const size_t width = p.fileWidth;
        // The element size is the file width, so fwrite and fread return a count of samples, as
        // the timers expect from a call.
        const Call plain = p.write ? Call([width](void *b, long n, FILE *fp) {
            return static_cast<long>(std::fwrite(b, width, static_cast<size_t>(n), fp));
        })
                                   : Call([width](void *b, long n, FILE *fp) {
                                         return static_cast<long>(std::fread(b, width, static_cast<size_t>(n), fp));
                                     });
        double ours, stdio;
        if (p.write) {
            ours = timeWrite(out, samples, opt.chunk, p.memWidth, opt.reps, p.call);
            stdio = timeWrite(out, samples, opt.chunk, p.memWidth, opt.reps, plain);
        } else {
            ours = timeRead(file, samples, opt.chunk, p.memWidth, opt.reps, p.call);
            stdio = timeRead(file, samples, opt.chunk, p.memWidth, opt.reps, plain);
        }
        // Catches the -1 of a failed pass and also a time of 0, by which the next lines would
        // divide.
        if (ours <= 0 || stdio <= 0) {
            std::printf("%-32s failed\n", p.name.c_str());
            ++failures;
            continue;
        }
        // A ratio above 1 means the typed path beat plain stdio: 100 MB in 0.05 s is 2000 MB/s,
        // against 0.1 s and 1000 MB/s a ratio of 2.
        const double mbs = fileBytes / 1e6 / ours, base = fileBytes / 1e6 / stdio;
        std::printf("%-32s %10.0f %10.0f %7.2f\n", p.name.c_str(), mbs, base, mbs / base);
        std::fflush(stdout);
    }
    std::remove(out.c_str());
    std::remove(file.c_str());
    return failures == 0 ? 0 : 1;
}
