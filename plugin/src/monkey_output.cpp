// The output file written aside: unnamed (O_TMPFILE) in the target's folder, or under a hidden
// temporary name there, and renamed over the target only once it is complete.
#include "monkey_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zu_detail {
namespace {

// Builds with the test hooks can be made to take the named temporary file, as on a file
// system without O_TMPFILE (ZU_MONKEY_TEST_NO_TMPFILE=1).
bool unnamedFilesDisabled() {
#ifndef ZU_MONKEY_TEST_HOOKS
    return false;
#else
    const char *v = std::getenv("ZU_MONKEY_TEST_NO_TMPFILE");
    return v != nullptr && v[0] == '1' && v[1] == '\0';
#endif
}

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string inFolder(const std::string &folder, const std::string &name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

const char *kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

// A link of /proc (/proc/self/fd/N, also reached as /dev/fd/N) leads to an open file, which
// may have no name at all: it is no name to follow.
bool isProcLink(const std::string &path) {
    struct statfs fs;
    return statfs(folderOf(path).c_str(), &fs) == 0 && fs.f_type == 0x9fa0;  // PROC_SUPER_MAGIC
}

// Follows symbolic links from *path until a name that is none (or does not exist), or a link of
// /proc (*proc set). False with errno set when a link cannot be read or they go round.
bool resolveLinks(std::string *path, struct stat *st, bool *exists, bool *proc) {
    *proc = false;
    for (int hops = 0; hops < 40; ++hops) {
        if (lstat(path->c_str(), st) != 0) {
            if (errno != ENOENT) return false;
            *exists = false;
            return true;
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            return true;
        }
        if (isProcLink(*path)) {
            *proc = true;
            if (stat(path->c_str(), st) != 0) return false;
            *exists = true;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(path->c_str(), link, sizeof link - 1);
        if (n <= 0) {
            if (n == 0) errno = ENOENT;
            return false;
        }
        const std::string to(link, static_cast<size_t>(n));
        *path = (to[0] == '/' || path->find('/') == std::string::npos) ? to : inFolder(folderOf(*path), to);
    }
    errno = ELOOP;
    return false;
}

// A name for a temporary file that no other process or instance picks at the same time.
std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Mixed by shifts and XOR only (xorshift), each shift of the bits that stay: nothing wraps.
    auto up = [](uint64_t v, unsigned n) { return (v & (~uint64_t(0) >> n)) << n; };
    uint64_t x = up(uint64_t(getpid()), 40) ^ up(uint64_t(ts.tv_sec), 30) ^ uint64_t(ts.tv_nsec) ^
                 up(counter.fetch_add(1) & 0xFFFu, 52);
    for (int round = 0; round < 4; ++round) {
        x ^= up(x, 13);
        x ^= x >> 7;
        x ^= up(x, 17);
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".zu-";
    for (int i = 0; i < 10; ++i, x /= 36) name += digits[x % 36];
    return name + ".part";
}

std::string reason(const char *what, const std::string &where, int err) {
    return std::string(what) + " " + where + ": " + std::strerror(err);
}

}  // namespace

bool StagedOutput::create(const char *target, std::string *why) {
    discard();
    target_ = target;
    if (target_.empty() || target_.back() == '/') {
        *why = "not a file name";
        return false;
    }
    bool proc = false;
    if (!resolveLinks(&target_, &old_, &existed_, &proc)) {
        *why = reason("cannot look up", target_, errno);
        return false;
    }
    if (existed_ && !S_ISREG(old_.st_mode)) {
        *why = std::string(kindOf(old_.st_mode)) + ", not a regular file; refused";
        return false;
    }
    if (proc) {
        // An open file handed over by its descriptor (a caller that stages the file itself):
        // written in place, as it has no name this could replace.
        path_ = target_;
        in_place_ = true;
        return true;
    }
    folder_ = folderOf(target_);
    return createUnnamed(why);
}

bool StagedOutput::createUnnamed(std::string *why) {
#ifdef O_TMPFILE
    if (!unnamedFilesDisabled()) {
        const int fd = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The encoder and the tag writer open files by name: the unnamed file's name in /proc.
            const std::string proc = "/proc/self/fd/" + std::to_string(fd);
            struct stat a, b;
            if (stat(proc.c_str(), &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
                try {
                    spare_ = inFolder(folder_, temporaryName());
                    path_ = proc;
                } catch (...) {
                    close(fd);
                    throw;
                }
                applyOldOwnership(fd);
                fd_ = fd;
                return true;
            }
            close(fd);
        }
    }
#endif
    return createNamed(why);
}

bool StagedOutput::createNamed(std::string *why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = inFolder(folder_, temporaryName());
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            applyOldOwnership(fd);
            close(fd);
            path_ = name;
            named_ = true;
            return true;
        }
        if (errno != EEXIST) {
            *why = reason("cannot create a file in", folder_, errno);
            return false;
        }
    }
    *why = reason("cannot create a file in", folder_, EEXIST);
    return false;
}

// A file that replaces another keeps its permissions (and, where the process may, its owner).
void StagedOutput::applyOldOwnership(int fd) const {
    if (!existed_) return;
    struct stat now;
    if (fstat(fd, &now) == 0 && (now.st_uid != old_.st_uid || now.st_gid != old_.st_gid)) {
        if (fchown(fd, old_.st_uid, old_.st_gid) != 0) {
            // not ours to give away: the new file stays the process's own
        }
    }
    if (fchmod(fd, old_.st_mode & 07777) != 0) {
        // the folder's defaults stay
    }
}

bool StagedOutput::commit(bool complete, std::string *why, bool *kept_old) {
    *kept_old = false;
    if (path_.empty()) {
        *why = "no file was made";
        return false;
    }
    if (in_place_) {
        in_place_ = false;
        path_.clear();
        return true;
    }
    bool ok = false;
    if (complete) {
        // On the disk before its name: a crash of the machine then leaves the old or the new file.
        if (existed_) {
            const int fd = fd_ >= 0 ? fd_ : open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (fsync(fd) != 0) {
                    // a file system that cannot sync still renames
                }
                if (fd != fd_) close(fd);
            }
        }
        // No allocation on the way unless something fails: the names are made at create.
        const std::string *from = &path_;
        if (!named_ && !existed_ &&
            linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            // Nothing to replace: the unnamed file takes the name at once.
            discard();
            return true;
        }
        if (!named_) {
            // The unnamed file gets a temporary name first: rename is what replaces atomically
            // (a kill between the two leaves that name behind).
            from = nullptr;
            for (int attempt = 0; attempt < 100; ++attempt) {
                if (linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, spare_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    from = &spare_;
                    break;
                }
                if (errno != EEXIST) break;
                spare_ = inFolder(folder_, temporaryName());  // taken meanwhile
            }
            if (from == nullptr) *why = reason("cannot name the new file in", folder_, errno);
        }
        if (from != nullptr) {
            if (rename(from->c_str(), target_.c_str()) == 0) {
                ok = true;
            } else {
                const int err = errno;
                unlink(from->c_str());
                *why = reason("cannot rename the new file to", target_, err);
            }
        }
    } else if (!named_) {
        ok = linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!ok) {
            const int err = errno;
            *kept_old = err == EEXIST;
            discard();
            *why = *kept_old ? "a file of that name is there; the incomplete new one does not replace it"
                             : reason("cannot name the new file", target_, err);
            return false;
        }
    } else {
        // link fails on a name that exists, so that nothing is replaced; where the file system
        // has no links, rename after a look that nothing is there.
        int err = 0;
        struct stat st;
        if (link(path_.c_str(), target_.c_str()) == 0)
            ok = true;
        else if (errno == EEXIST || lstat(target_.c_str(), &st) == 0)
            err = EEXIST;
        else if (errno != ENOENT)
            err = errno;
        else if (rename(path_.c_str(), target_.c_str()) == 0)
            ok = true;
        else
            err = errno;
        if (!ok) {
            *kept_old = err == EEXIST;
            discard();
            *why = *kept_old ? "a file of that name is there; the incomplete new one does not replace it"
                             : reason("cannot name the new file", target_, err);
        }
    }
    if (ok && named_) {
        // rename took the temporary name away; after link it is still there
        struct stat st;
        if (lstat(path_.c_str(), &st) == 0) unlink(path_.c_str());
        named_ = false;
    }
    discard();
    return ok;
}

void StagedOutput::discard() {
    in_place_ = false;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (named_ && !path_.empty()) unlink(path_.c_str());
    named_ = false;
    path_.clear();
}

}  // namespace zu_detail
