// Output files staged under a temporary name in their folder, the progress line, and how names
// are shown in messages.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host.h"

namespace host {
namespace {

// Read from the monotonic clock, so setting the system time cannot disturb an elapsed time; only
// the difference of two results means anything.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Length of the UTF-8 sequence at s[i] (1..4), or 0 when it is not well formed.
size_t sequenceLength(const std::string &s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3. A stray continuation
    // byte (0x80..0xBF), 0xC0, 0xC1 and anything above 0xF4 give 0.
    const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the string counts as malformed, which also keeps the loop
    // below inside the string.
    if (len == 0 || i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return len;
}

// The temporary file being written, removed when the program is interrupted: its folder's
// descriptor and its name (short, fixed by mkstemp), read by the signal handler only.
volatile sig_atomic_t g_pending_dir = -1;
char g_pending_name[32];

// Runs as a signal handler, so it makes only async-signal-safe calls. Restoring the default action
// and raising the signal again ends the program by that signal, which its parent can then see.
void removePending(int sig) {
    if (g_pending_dir >= 0) unlinkat(g_pending_dir, g_pending_name, 0);
    signal(sig, SIG_DFL);
    raise(sig);
}

void setPending(int dir, const std::string &name) {
    // The descriptor marks the name as usable, so it is withdrawn before the name changes and set
    // again as the last step. A signal in between finds -1 and removes nothing.
    g_pending_dir = -1;
    if (dir < 0 || name.size() >= sizeof g_pending_name) return;
    std::memcpy(g_pending_name, name.c_str(), name.size() + 1);
    static bool installed = false;
    if (!installed) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old;
            // A signal the caller ignores stays ignored.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) signal(sig, removePending);
        }
        installed = true;
    }
    g_pending_dir = dir;
}

}  // namespace

// Keeps a name on one line and unambiguous: a newline becomes \n, a byte 0xFF that is not UTF-8
// becomes \xFF, and a real backslash is doubled so that it cannot pass for an escape.
std::string shown(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const size_t len = sequenceLength(name, i);
        if (len > 1 || (len == 1 && c >= 0x20 && c != 0x7F && c != '\\')) {
            out.append(name, i, len);
            i += len;
            continue;
        }
        char esc[8];
        if (c == '\n') std::snprintf(esc, sizeof esc, "\\n");
        else if (c == '\t') std::snprintf(esc, sizeof esc, "\\t");
        else if (c == '\\') std::snprintf(esc, sizeof esc, "\\\\");
        else std::snprintf(esc, sizeof esc, "\\x%02X", c);
        out += esc;
        ++i;
    }
    return out;
}

std::wstring wideName(const std::string &path) {
    std::wstring wide;
    for (size_t i = 0; i < path.size();) {
        const size_t len = sequenceLength(path, i);
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (len == 0) {  // not UTF-8: the byte as a code point of its own
            wide += static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        // Each continuation byte adds six bits: C3 A9 starts as 0x03, then (0x03 << 6) | 0x29
        // gives 0xE9.
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3Fu);
        wide += static_cast<wchar_t>(cp);
        i += len;
    }
    return wide;
}

// ---- Staged output --------------------------------------------------------------------------

namespace {

// A name in the folder that nothing has yet: ".zu_demo." and six random characters.
std::string freshName(int dir) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[6];
        FILE *urandom = std::fopen("/dev/urandom", "rb");
        const bool got = urandom != nullptr && std::fread(r, 1, sizeof r, urandom) == sizeof r;
        if (urandom != nullptr) std::fclose(urandom);
        if (!got) {
            const unsigned long long t = static_cast<unsigned long long>(now() * 1e9) ^ (static_cast<unsigned long long>(getpid()) << 20);
            for (size_t i = 0; i < sizeof r; ++i) r[i] = static_cast<unsigned char>((t >> (8 * i)) + attempt * 31);
        }
        std::string name = ".zu_demo.";
        for (unsigned char c : r) name += kChars[c % (sizeof kChars - 1)];
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
    }
    return ".zu_demo.tmp";
}

}  // namespace

StagedFile::~StagedFile() {
    // Must come before the close, because the temporary file is removed through dir_. After a
    // successful commit tmp_ is empty and nothing is removed.
    discard();
    if (dir_ >= 0) close(dir_);
}

bool StagedFile::create(const std::string &output, bool replace, std::string *error) {
    to_stdout_ = output == "-";
    std::string dir;
    if (to_stdout_) {
        // Standard output: the whole file is made in the temporary folder, then copied out.
        const char *tmpdir = std::getenv("TMPDIR");
        dir = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
        base_.clear();
    } else {
        const size_t slash = output.rfind('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
        base_ = slash == std::string::npos ? output : output.substr(slash + 1);
        if (base_.empty()) {
            *error = "names a folder, not a file";
            return false;
        }
    }
    replace_ = replace;
    dir_path_ = dir;
    dir_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        *error = "cannot use the folder: " + std::string(std::strerror(errno));
        return false;
    }
    if (!to_stdout_) {
        const long name_max = fpathconf(dir_, _PC_NAME_MAX);
        if (name_max > 0 && base_.size() > static_cast<size_t>(name_max)) {
            *error = "the name is " + std::to_string(base_.size()) + " bytes long, the file system takes at most " +
                     std::to_string(name_max);
            return false;
        }
        struct stat st;
        if (fstatat(dir_, base_.c_str(), &st, 0) == 0) {
            if (!S_ISREG(st.st_mode)) {  // a device, pipe or folder is never replaced
                *error = S_ISDIR(st.st_mode) ? "is a folder; name a file" : "not a regular file, left as it is";
                return false;
            }
            if (!replace) {
                *error = "the output exists (use -f to overwrite it)";
                return false;
            }
        }
    }
    const mode_t mask = umask(0);
    umask(mask);
    // First choice: a file without a name in the target's folder, which nothing can outlive (not
    // even a SIGKILL); it is reached by its descriptor's name under /proc and linked into place
    // when complete.
#ifdef O_TMPFILE
    fd_ = openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666 & ~mask);
    if (fd_ >= 0) {
        const std::string via = "/proc/self/fd/" + std::to_string(fd_);
        if (access(via.c_str(), W_OK) == 0) {
            unnamed_ = true;
            path_ = via;
            return true;
        }
        close(fd_);
        fd_ = -1;
    }
#endif
    return createNamed(error);
}

bool StagedFile::createNamed(std::string *error) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unnamed_ = false;
    // The folder is reached through its descriptor: a short name whatever its own path's length.
    const std::string via = "/proc/self/fd/" + std::to_string(dir_);
    const std::string folder = access(via.c_str(), X_OK) == 0 ? via : dir_path_;
    std::string pattern = folder + "/.zu_demo.XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back('\0');
    fd_ = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *error = std::string("cannot write in the folder: ") + std::strerror(errno);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);  // the mode a new file gets, not mkstemp's private one
    path_ = tmpl.data();
    tmp_ = path_.substr(path_.rfind('/') + 1);
    setPending(dir_, tmp_);
    return true;
}

long long StagedFile::size() const {
    struct stat st;  // a named file by name: the encoder may have created it afresh
    if (unnamed_) return fd_ >= 0 && fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    return !tmp_.empty() && fstatat(dir_, tmp_.c_str(), &st, 0) == 0 ? static_cast<long long>(st.st_size) : 0;
}

void StagedFile::keepTimesAndMode(const struct stat &from) {
    keep_ = true;
    kept_ = from;
}

bool StagedFile::copyOut(std::string *error) {
    // The named file may have been made afresh by the encoder: read what the name holds now.
    const int in = unnamed_ ? open(path_.c_str(), O_RDONLY | O_CLOEXEC) : openat(dir_, tmp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = std::string("cannot read the finished file again: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read the finished file again: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!writeAll(STDOUT_FILENO, buf.data(), static_cast<size_t>(n))) {
            *error = std::string("cannot write to standard output: ") + std::strerror(errno);
            ok = false;
            break;
        }
    }
    close(in);
    return ok;
}

bool StagedFile::commit(std::string *error) {
    if (to_stdout_) {
        const bool ok = copyOut(error);
        discard();
        return ok;
    }
    if (keep_) {
        // The input's permission bits and times, as they were before the encoding.
        const int fd = unnamed_ ? fd_ : openat(dir_, tmp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            fchmod(fd, kept_.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
            const struct timespec times[2] = {kept_.st_atim, kept_.st_mtim};
            futimens(fd, times);
            if (fd != fd_) close(fd);
        }
    }
    int rc;
    if (unnamed_) {
        // Linked straight to the final name when that is free (never replacing a file made
        // meanwhile); else to a fresh name, renamed over the old file in one step.
        rc = linkat(AT_FDCWD, path_.c_str(), dir_, base_.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == EEXIST && replace_) {
            const std::string tmp = freshName(dir_);
            rc = linkat(AT_FDCWD, path_.c_str(), dir_, tmp.c_str(), AT_SYMLINK_FOLLOW);
            if (rc == 0) {
                setPending(dir_, tmp);
                rc = renameat(dir_, tmp.c_str(), dir_, base_.c_str());
                if (rc != 0) {
                    const int why = errno;
                    unlinkat(dir_, tmp.c_str(), 0);
                    errno = why;
                }
                setPending(-1, "");
            }
        }
    } else if (replace_) {
        rc = renameat(dir_, tmp_.c_str(), dir_, base_.c_str());
    } else {
        rc = linkat(dir_, tmp_.c_str(), dir_, base_.c_str(), 0);  // never replaces a file made meanwhile
        if (rc == 0) unlinkat(dir_, tmp_.c_str(), 0);
    }
    if (rc != 0) {
        const int why = errno;
        *error = why == EEXIST ? "the output exists (use -f to overwrite it)"
                               : std::string("cannot create: ") + std::strerror(why);
        discard();
        return false;
    }
    setPending(-1, "");
    tmp_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unnamed_ = false;
    return true;
}

void StagedFile::discard() {
    if (!tmp_.empty()) setPending(-1, "");
    if (!tmp_.empty() && dir_ >= 0) unlinkat(dir_, tmp_.c_str(), 0);
    tmp_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unnamed_ = false;
}

// ---- Progress -------------------------------------------------------------------------------

Progress::Progress(const std::string &name, bool on) : name_(shown(name)), on_(on && isatty(2)), start_(now()) {}

void Progress::update(const char *what, long long done, long long total, double ratio) {
    if (!on_) return;
    const double elapsed = now() - start_;
    const int secs = static_cast<int>(elapsed);
    if (total <= 0) {  // a stream of unknown length: what is done so far, once a second
        if (secs == last_) return;
        last_ = secs;
        char line[96];
        if (ratio > 0)
            std::snprintf(line, sizeof line, "%s %lld frames, ratio %.1f%%, %d:%02d", what, done, ratio * 100, secs / 60,
                          secs % 60);
        else
            std::snprintf(line, sizeof line, "%s %lld frames, %d:%02d", what, done, secs / 60, secs % 60);
        std::fprintf(stderr, "\r\033[K%s: %s", name_.c_str(), line);
        std::fflush(stderr);
        shown_ = true;
        return;
    }
    const int pct = static_cast<int>(done * 100 / total);
    if (pct == last_) return;
    last_ = pct;
    // The time left at the pace so far, once there is a pace to go by.
    char left[32] = "";
    if (done > 0 && done < total && elapsed >= 0.5) {
        const int rest = static_cast<int>(elapsed * static_cast<double>(total - done) / static_cast<double>(done) + 0.5);
        std::snprintf(left, sizeof left, ", %d:%02d left", rest / 60, rest % 60);
    }
    char line[96];
    if (ratio > 0)
        std::snprintf(line, sizeof line, "%s %3d%%, ratio %.1f%%, %d:%02d%s", what, pct, ratio * 100, secs / 60, secs % 60,
                      left);
    else
        std::snprintf(line, sizeof line, "%s %3d%%, %d:%02d%s", what, pct, secs / 60, secs % 60, left);
    std::fprintf(stderr, "\r\033[K%s: %s", name_.c_str(), line);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::end() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
    // No percentage equals -1, so the next stage draws its first line even if it starts at the
    // same value.
    last_ = -1;
}

bool writeAll(int fd, const void *data, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n > (1u << 30) ? (1u << 30) : n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace host
