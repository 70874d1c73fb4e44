// stat-based questions about a path: exists, directory, file, size. Every stat writes one
// level-50 debug line; nothing is opened or changed.
#include <sys/stat.h>

#include "zuBase.h"

namespace {

// One stat with its debug line; false (without a stat) for a NULL or empty path.
bool statPath(const char *path, struct stat *st) {
    if (path == nullptr || *path == '\0') return false;
    if (stat(path, st) != 0) {
        zuDebug(50, "zuGetFileInfo", "stat failed\n");
        return false;
    }
    zuDebug(50, "zuGetFileInfo", "stat done\n");
    return true;
}

}  // namespace

extern "C" {

zuBool zuGetFileInfo(const char *path, zuBool *dir_flag, long *size) {
    struct stat st;
    if (!statPath(path, &st)) return ZU_FALSE;
    if (dir_flag != nullptr) *dir_flag = S_ISDIR(st.st_mode) ? ZU_TRUE : ZU_FALSE;
    if (size != nullptr) *size = static_cast<long>(st.st_size);
    return ZU_TRUE;
}

zuBool zuExists(const char *path) {
    struct stat st;
    return statPath(path, &st) ? ZU_TRUE : ZU_FALSE;
}

zuBool zuIsExist(const char *path) { return zuExists(path); }

zuBool zuIsDir(const char *path) {
    struct stat st;
    return (statPath(path, &st) && S_ISDIR(st.st_mode)) ? ZU_TRUE : ZU_FALSE;
}

zuBool zuIsFile(const char *path) {
    struct stat st;
    return (statPath(path, &st) && !S_ISDIR(st.st_mode)) ? ZU_TRUE : ZU_FALSE;
}

zuBool zuGetMacFileInfo(const char *filename, unsigned long *creator, unsigned long *file_type) {
    return ZU_FALSE;
}

zuBool zuSetMacFileInfo(const char *filename, unsigned long creator, unsigned long file_type) {
    return ZU_FALSE;
}

}  // extern "C"
