// Creating (one level or a whole chain), removing and renaming directories and files, and the
// current and home directories that relative and "~/" names are resolved against.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../app/app_state.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"

namespace {

constexpr int kDirSize = 256;
char zu_current_directory[kDirSize];
char zu_home_directory[kDirSize];

}  // namespace

extern "C" {

zuBool zuCreateDir(const char *path, unsigned short mode) {
    if (path == nullptr || *path == '\0') return ZU_FALSE;
    (void)mkdir(path, static_cast<mode_t>(mode));  // an existing directory is success too: ask stat
    return zuIsDir(path);
}

zuBool zuCreateDirRecursive(const char *path, unsigned short mode) {
    if (path == nullptr) return ZU_FALSE;
    // Paths are limited to 255 bytes. A longer one is refused rather than cut: a cut path would
    // make a directory of another name and report it as the one asked for.
    const size_t len = std::strlen(path);
    if (len >= static_cast<size_t>(kDirSize)) return ZU_FALSE;
    char prefix[kDirSize];
    zuStrCopy(prefix, kDirSize, path);
    if (len < 2) return (len == 0) ? ZU_FALSE : zuIsDir(prefix);
    bool seen = false;
    // Index 0 is never a cut point, so the root of an absolute path is never made.
    for (size_t i = 1; i < len; ++i) {
        const bool separator = prefix[i] == '/' &&
            !zuIsMBTailCandidate(static_cast<unsigned char>(prefix[i - 1]), '/');
        if (i != len - 1 && !separator) continue;
        const char saved = prefix[i + 1];
        prefix[i + 1] = '\0';
        bool isDir = zuIsDir(prefix) != ZU_FALSE;
        if (!isDir) {
            (void)mkdir(prefix, static_cast<mode_t>(mode));
            isDir = zuIsDir(prefix) != ZU_FALSE;
        }
        prefix[i + 1] = saved;
        if (!isDir) return ZU_FALSE;
        seen = true;
    }
    return seen ? ZU_TRUE : ZU_FALSE;
}

zuBool zuRemoveDir(const char *path) {
    if (path == nullptr || *path == '\0') return ZU_FALSE;
    return rmdir(path) == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool zuRemoveFile(const char *path) {
    if (path == nullptr || *path == '\0') return ZU_FALSE;
    return unlink(path) == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool zuRenameFile(const char *oldpath, const char *newpath) {
    if (oldpath == nullptr || *oldpath == '\0' || newpath == nullptr || *newpath == '\0') return ZU_FALSE;
    return std::rename(oldpath, newpath) == 0 ? ZU_TRUE : ZU_FALSE;
}

const char *zuGetCurrentDir(void) {
    if (zu_detail::appAndroidUpdated()) {
        if (zu_android_files_dir != nullptr) zuStrCopy(zu_current_directory, kDirSize, zu_android_files_dir);
        return zu_current_directory;
    }
    // Without the Android update a program runs as any other: in its working directory.
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE || cwd.size() >= (1u << 20)) return zu_current_directory;
        cwd.resize(cwd.size() * 2);
    }
    zuStrCopy(zu_current_directory, kDirSize, cwd.data());
    return zu_current_directory;
}

char *xzuGetCurrentDir(void) { return xzuStrClone(zuGetCurrentDir()); }

const char *zuGetHomeDir(void) {
    if (zu_home_directory[0] != '\0') return zu_home_directory;
    zu_detail::appFillDesktopDirs();
    if (zu_android_files_dir != nullptr) zuStrCopy(zu_home_directory, kDirSize, zu_android_files_dir);
    return zu_home_directory;
}

char *xzuGetHomeDir(void) { return xzuStrClone(zuGetHomeDir()); }

}  // extern "C"
