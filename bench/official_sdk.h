// The benchmarks' side-by-side runs of the official encoder and decoder: where the tools are
// (--sdk DIR, else $ZU_APE_SDK, else ../shared/tools/ape-sdk beside the source tree), one run of
// a tool as a child process, and the seconds it prints for its own encoder or decoder calls.
#ifndef ZU_BENCH_OFFICIAL_SDK_H
#define ZU_BENCH_OFFICIAL_SDK_H

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// The directory of the official tools, or "" when they are not there (or not wanted: "none").
inline std::string officialSdkDir(const char *option) {
    std::string dir;
    if (option != nullptr)
        dir = option;
    else if (const char *env = std::getenv("ZU_APE_SDK"); env != nullptr && *env != 0)
        dir = env;
    else
        dir = std::string(ZU_SOURCE_DIR) + "/../shared/tools/ape-sdk";
    if (dir == "none") return "";
    return access((dir + "/ape-sdk-encode").c_str(), X_OK) == 0 ? dir : "";
}

// Runs argv[0] with its arguments, its standard output collected (its errors go to ours); the
// seconds it prints first, or -1 when it failed or printed none.
inline double toolSeconds(const std::vector<std::string> &args, const char *program) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char b[512];
    for (ssize_t n; (n = read(fds[0], b, sizeof b)) > 0;) out.append(b, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    char *end = nullptr;
    const double s = std::strtod(out.c_str(), &end);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || end == out.c_str() || !(s > 0)) {
        std::fprintf(stderr, "%s: %s failed (output: %s)\n", program, args[0].c_str(), out.c_str());
        return -1;
    }
    return s;
}

// The wall seconds of a whole run of argv[0] with its arguments (its output discarded), or -1
// when it failed.
inline double processSeconds(const std::vector<std::string> &args, const char *program) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "%s: %s failed\n", program, args[0].c_str());
        return -1;
    }
    return s;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

}  // namespace bench

#endif
