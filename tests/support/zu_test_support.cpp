// Log capture and temporary directories for the tests.
#include "zu_test_support.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace zutest {

// Descriptor 2 itself is swapped, not just the stderr stream, so output that bypasses stdio lands
// in the file too.
LogCapture::LogCapture() {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zu-log-XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    file_fd_ = mkstemp(buf.data());
    if (file_fd_ < 0) throw std::runtime_error("mkstemp failed");
    path_ = buf.data();
    // Text buffered before the capture goes to the old destination, not into the file.
    std::fflush(stderr);
    saved_fd_ = dup(2);
    dup2(file_fd_, 2);
}

LogCapture::~LogCapture() {
    // Flushing comes first, while descriptor 2 is still the file; later, captured text would spill
    // onto the real standard error.
    std::fflush(stderr);
    dup2(saved_fd_, 2);
    close(saved_fd_);
    close(file_fd_);
    unlink(path_.c_str());
}

std::string LogCapture::raw() const {
    std::fflush(stderr);
    return readFile(path_);
}

void LogCapture::clear() {
    std::fflush(stderr);
    if (ftruncate(file_fd_, 0) != 0) throw std::runtime_error("ftruncate failed");
    // Descriptor 2 is a duplicate of file_fd_ and shares its offset, so this rewinds both. Without
    // it the next write would land at the old offset, after a gap of zero bytes.
    lseek(file_fd_, 0, SEEK_SET);
}

std::vector<LogRecord> LogCapture::records() const {
    std::vector<LogRecord> out;
    std::istringstream in(raw());
    std::string line;
    while (std::getline(in, line)) {
        // A first line that doesn't parse stays a record of its own, with priority '?', no tag and
        // the whole line as text.
        LogRecord r{'?', "", line};
        const size_t colon = line.find(": ");
        // For "W/abc: x: y" the first ": " is at 5, giving 'W', "abc" (3 characters from 2) and
        // "x: y".
        if (line.size() >= 2 && line[1] == '/' && colon != std::string::npos) {
            r.priority = line[0];
            r.tag = line.substr(2, colon - 2);
            r.text = line.substr(colon + 2);
        } else if (!out.empty()) {
            // A record whose text holds line feeds continues on the following lines.
            out.back().text += "\n" + line;
            continue;
        }
        out.push_back(r);
    }
    return out;
}

namespace {
// A non-zero result from remove ends the nftw walk, leaving the rest in place.
int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }
}  // namespace

TempDir::TempDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zu-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

// FTW_DEPTH visits a directory after its contents, so it is empty when removed; FTW_PHYS keeps the
// walk from following symbolic links out of the tree.
TempDir::~TempDir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string readFile(const std::string &path) {
    // A file that can't be opened yields "", just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::set<std::string> listDir(const std::string &path) {
    std::set<std::string> names;
    DIR *d = opendir(path.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() { unsetenv(name_.c_str()); }

bool haveProgram(const std::string &name) {
    return std::system(("command -v " + shellQuote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string officialTool(const std::string &name) {
    const char *env = std::getenv("ZU_APE_SDK");
    const std::string dir = env != nullptr && *env != 0 ? env : std::string(ZU_SOURCE_DIR) + "/../shared/tools/ape-sdk";
    const std::string path = dir + "/" + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string shellQuote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        // A quote can't be escaped inside '...', so the word is closed, \' added and a new one
        // opened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace zutest
