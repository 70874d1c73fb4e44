// Helpers shared by the test suites: capturing the system-log records that zuBase writes to
// standard error, and temporary directories.
#ifndef ZU_TEST_SUPPORT_H
#define ZU_TEST_SUPPORT_H

#include <set>
#include <string>
#include <vector>

namespace zutest {

// One system-log record as the stand-in writes it: "P/TAG: TEXT".
struct LogRecord {
    char priority;     // 'I', 'W', ...
    std::string tag;
    std::string text;  // without the line feed that ends the record
};

// Redirects file descriptor 2 into a temporary file for the lifetime of the object.
// records() parses what was written so far.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::string raw() const;                  // everything written to fd 2 since construction
    std::vector<LogRecord> records() const;   // raw() split into records
    void clear();                             // forget what was captured so far
private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
    std::string path_;
};

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

// The names in a directory, without "." and ".." (empty when it cannot be read).
std::set<std::string> listDir(const std::string &path);

// Sets (or, with a null value, removes) an environment variable for the lifetime of the object;
// removes it at the end.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
private:
    std::string name_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// text as one word for /bin/sh, whatever bytes it holds: '...' with each ' written '\''.
std::string shellQuote(const std::string &text);

// Whether the shell finds the program name (a judge or tool a test runs; tests skip without it).
bool haveProgram(const std::string &name);

// A program of the official encoder and decoder, the judges (mac, ape-sdk-encode,
// ape-sdk-decode): its path in the folder $ZU_APE_SDK, else ../shared/tools/ape-sdk beside the
// source tree, as for the benchmarks; "" when it is not there to run.
std::string officialTool(const std::string &name);

}  // namespace zutest

#endif  // ZU_TEST_SUPPORT_H
