// Suffixes, base and directory names and the trailing separator: pure text operations on a
// name, in place or by pointer into it. Nothing here touches the file system.
#include <cstring>

#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"

namespace {

// Finds the last '/' and the last '.' of a name and cuts, copies or replaces text there. The
// suffix functions share suffixDot, which searches the base name alone, so a dot in a directory
// name does not count. Functions with an x in front return a new block for the caller to free; the
// others edit the caller's buffer or return a pointer into it, valid as long as that buffer.
constexpr int kDefaultSize = 256;

// The searches skip UTF-8 continuation bytes, so they never stop inside a character.
const char *lastSlash(const char *s) { return zuStrRChr(s, '/'); }

// The base name of a non-empty name: after the last '/', or all of it; NULL when it ends with '/'.
const char *baseOf(const char *name) {
    const char *slash = lastSlash(name);
    if (slash == nullptr) return name;
    return slash[1] == '\0' ? nullptr : slash + 1;
}

// The dot that starts the suffix of name, or NULL.
const char *suffixDot(const char *name) {
    // The suffix includes its dot: "a.tar.gz" gives ".gz", "d.x/file" gives NULL, and ".profile"
    // is a suffix as a whole.
    if (name == nullptr || *name == '\0') return nullptr;
    const char *base = baseOf(name);
    if (base == nullptr) return nullptr;
    return zuStrRChr(base, '.');
}

// Folds ASCII letters alone, whatever the locale; bytes of multi-byte characters pass unchanged.
int foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace

extern "C" {

char *zuGetSuffix(const char *name) { return const_cast<char *>(suffixDot(name)); }

int zuEqSuffix(const char *file1, const char *file2) {
    const char *d1 = suffixDot(file1);
    const char *d2 = suffixDot(file2);
    // Two names without a suffix do not count as equal.
    if (d1 == nullptr || d2 == nullptr) return 0;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(d1 + 1);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(d2 + 1);
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (foldAscii(*a) != foldAscii(*b)) return 0;
    }
    return (*a == '\0' && *b == '\0') ? 1 : 0;
}

zuBool zuRemoveNSuffix(char *path, char *removed_suffix, int suffixsize) {
    if (path == nullptr) return ZU_FALSE;
    char *dot = const_cast<char *>(suffixDot(path));
    if (dot == nullptr) {
        if (removed_suffix != nullptr && suffixsize > 0) removed_suffix[0] = '\0';
        return ZU_TRUE;
    }
    // The copy has to come before the cut, which overwrites the dot it starts from.
    if (removed_suffix != nullptr) zuStrCopy(removed_suffix, suffixsize, dot);
    *dot = '\0';
    return ZU_TRUE;
}

zuBool zuRemoveSuffix(char *path, char *removed_suffix) {
    // removed_suffix, when given, must have room for 256 bytes.
    return zuRemoveNSuffix(path, removed_suffix, kDefaultSize);
}

zuBool zuReplaceNSuffix(char *path, int pathsize, const char *suffix) {
    if (path == nullptr || *path == '\0') return ZU_FALSE;
    // A pattern ending in '*' leaves the name as it is. A leading '*' is skipped further down, so
    // "a.txt" with "*.wav" becomes "a.wav".
    if (suffix != nullptr && *suffix != '\0' && suffix[std::strlen(suffix) - 1] == '*') return ZU_TRUE;
    char *dot = const_cast<char *>(suffixDot(path));
    if (dot != nullptr) *dot = '\0';
    if (suffix == nullptr || *suffix == '\0') return ZU_TRUE;
    if (*suffix == '*') ++suffix;
    if (*suffix == '\0') return ZU_TRUE;
    // No dot is added: "wav" in place of "*.wav" or ".wav" would give "awav".
    zuStrCat(path, pathsize, suffix);
    return ZU_TRUE;
}

zuBool zuReplaceSuffix(char *path, const char *suffix) {
    return zuReplaceNSuffix(path, kDefaultSize, suffix);
}

char *zuGetBaseName(const char *name) {
    if (name == nullptr || *name == '\0') return nullptr;
    return const_cast<char *>(baseOf(name));
}

char *xzuGetBaseName(const char *name) {
    const char *base = zuGetBaseName(name);
    return base == nullptr ? nullptr : xzuStrClone(base);
}

char *zuGetDirName(char *filename) {
    if (filename == nullptr || *filename == '\0') return nullptr;
    char *slash = const_cast<char *>(lastSlash(filename));
    if (slash == nullptr) return nullptr;
    *slash = '\0';
    return filename;
}

char *xzuGetDirName(const char *filename) {
    // Making the name absolute first gives a bare "x.txt" the current directory as its directory.
    // The same block, cut at the last '/', is returned.
    char *dirname = xzuGetExactName(filename);
    if (dirname == nullptr) {
        zuDebug(80, "xzuGetDirName", "xzuGetExactName failed: %s\n", filename != nullptr ? filename : "(null)");
        return xzuStrClone("/");
    }
    char *slash = const_cast<char *>(lastSlash(dirname));
    if (slash == nullptr) {
        zuDebug(80, "xzuGetDirName", "dir separator not found: %s\n", dirname);
        _xzuFree(dirname);
        return xzuStrClone("/");
    }
    zuDebug(80, "xzuGetDirName", "dir separator found: %s\n", slash);
    *slash = '\0';
    return dirname;
}

zuBool zuAddDirSeparator(char *dir) {
    if (dir == nullptr) return ZU_FALSE;
    const size_t n = std::strlen(dir);
    if (n > 0 && dir[n - 1] == '/') return ZU_TRUE;
    // No size is passed in, so the caller must leave one spare byte after the terminator.
    dir[n] = '/';
    dir[n + 1] = '\0';
    return ZU_TRUE;
}

zuBool zuRemoveDirSeparator(char *dir) {
    if (dir == nullptr) return ZU_FALSE;
    const size_t n = std::strlen(dir);
    // Drops a single '/': "a//" becomes "a/".
    if (n > 0 && dir[n - 1] == '/') dir[n - 1] = '\0';
    return ZU_TRUE;
}

zuBool zuIsExactName(const char *name) { return (name != nullptr && name[0] == '/') ? ZU_TRUE : ZU_FALSE; }

}  // extern "C"
