// Exact (absolute) names from relative, home-relative and user-relative ones, and ':'-separated
// path lists. Reads the current and home directories and the user database; writes no files.
#include <pwd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"

namespace {

// Turns a name as a user may type it into an absolute one, and picks from or extends ':'-separated
// lists. xzuGetExactName looks at the first characters and hands the name to the helper for that
// form, which joins it to the current directory or to a home directory. xzuCutPathList sends the
// element it finds through the same function, so list entries may start with '~' or '..'. The
// strings returned are heap blocks that the caller releases with _xzuFree.
constexpr int kNameSize = 256;  // relative names are assembled here: results hold <= 255 bytes

// head + '/' + tail in a block of exactly the needed size.
char *joinAlloc(const char *head, const char *tail) {
    // The 2 covers the separator and the terminator: "ab" and "c" need 2 + 1 + 2 = 5 bytes for
    // "ab/c".
    const size_t n = std::strlen(head) + std::strlen(tail) + 2;
    char *out = xzuMalloc(static_cast<int>(n));
    if (out != nullptr) std::snprintf(out, n, "%s%c%s", head, '/', tail);
    return out;
}

// The current directory cut at its last '/', then "/" + rest when rest is non-NULL, cut at 255.
char *parentJoin(const char *current, const char *rest) {
    // In "/home/a/b", "../c" gives "/home/a/c". Just one step up is resolved: "../../c" arrives
    // here as "../c" and gives "/home/a/../c".
    char buf[kNameSize];
    zuStrCopy(buf, kNameSize, current);
    char *slash = zuStrRChr(buf, '/');
    if (slash != nullptr) *slash = '\0';
    if (rest != nullptr) {
        zuStrCat(buf, kNameSize, "/");
        zuStrCat(buf, kNameSize, rest);
    }
    return xzuStrClone(buf);
}

char *currentJoin(const char *current, const char *rest) {
    char buf[kNameSize];
    zuStrCopy(buf, kNameSize, current);
    zuStrCat(buf, kNameSize, "/");
    zuStrCat(buf, kNameSize, rest);
    return xzuStrClone(buf);
}

// "~user/rest", "~user" and "~" (the empty user name): the user's home directory when the user
// exists, else a name relative to the current directory.
char *userRelative(const char *afterTilde) {
    char text[kNameSize];
    zuStrCopy(text, kNameSize, afterTilde);
    char user[kNameSize];
    zuStrCopy(user, kNameSize, text);
    char *slash = zuStrChr(user, '/');
    if (slash != nullptr) *slash = '\0';

    struct passwd pwbuf;
    struct passwd *pw = nullptr;
    std::string scratch(16384, '\0');
    // An unknown user is reported as 0 with pw null, so both are tested. The strings of the entry
    // live in scratch, which must outlast the join below.
    if (getpwnam_r(user, &pwbuf, &scratch[0], scratch.size(), &pw) != 0) pw = nullptr;
    if (pw != nullptr && pw->pw_dir != nullptr) {
        const char *sep = zuStrChr(text, '/');
        return joinAlloc(pw->pw_dir, sep != nullptr ? sep + 1 : "");
    }
    // Without a home directory just the last component is kept: "~zz/a/b" becomes the current
    // directory plus "/b".
    const char *tail = text;
    const char *last = zuStrRChr(text, '/');
    if (last != nullptr && last[1] != '\0') tail = last + 1;
    return joinAlloc(zuGetCurrentDir(), tail);
}

}  // namespace

extern "C" {

char *xzuGetExactName(const char *name) {
    if (name == nullptr || *name == '\0') return xzuStrClone(zuGetCurrentDir());
    if (name[0] == '~') {
        // Tested before userRelative, which would read "~/x" as an empty user name.
        if (name[1] == '/') return joinAlloc(zuGetHomeDir(), name + 2);
        return userRelative(name + 1);
    }
    if (std::strcmp(name, "..") == 0) return parentJoin(zuGetCurrentDir(), nullptr);
    if (std::strncmp(name, "../", 3) == 0) return parentJoin(zuGetCurrentDir(), name + 3);
    if (std::strcmp(name, ".") == 0) {
        char buf[kNameSize];
        return xzuStrClone(zuStrCopy(buf, kNameSize, zuGetCurrentDir()));
    }
    if (std::strncmp(name, "./", 2) == 0) return currentJoin(zuGetCurrentDir(), name + 2);
    if (name[0] == '/') return xzuStrClone(name);
    // Names such as ".profile" or "..x" also end here, since the tests above want the whole name
    // or a '/' after the dots.
    return currentJoin(zuGetCurrentDir(), name);
}

char *xzuCutPathList(const char *pathlist, int col) {
    if (pathlist == nullptr || *pathlist == '\0' || col < 0) return nullptr;
    const char *start = pathlist;
    // col counts from 0 and each round skips one ':'. In "a::b", column 1 is empty and so yields
    // the current directory, while column 3 returns NULL, which lets a caller loop until the list
    // ends.
    for (; col > 0; --col) {
        const char *sep = zuStrChr(start, ':');
        if (sep == nullptr) return nullptr;
        start = sep + 1;
    }
    const char *end = zuStrChr(start, ':');
    const size_t n = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    std::string element(start, n);
    return xzuGetExactName(element.c_str());
}

char *xzuAppendPathList(const char *pathlist, const char *new_list) {
    if (new_list == nullptr || *new_list == '\0') return xzuStrClone(pathlist);
    if (pathlist == nullptr) pathlist = "";
    // A list that brings its own leading ':' gets no second one: "a" with "b" or with ":b" gives
    // "a:b".
    const bool sep = new_list[0] != ':';
    const size_t n = std::strlen(pathlist) + (sep ? 1 : 0) + std::strlen(new_list) + 1;
    char *out = xzuMalloc(static_cast<int>(n));
    if (out != nullptr) std::snprintf(out, n, "%s%s%s", pathlist, sep ? ":" : "", new_list);
    return out;
}

char *xzuPrependPathList(const char *pathlist, const char *new_list) {
    if (new_list == nullptr || *new_list == '\0') return xzuStrClone(pathlist);
    if (pathlist == nullptr) pathlist = "";
    // The early return for an empty new_list keeps this index from wrapping below 0.
    const bool sep = new_list[std::strlen(new_list) - 1] != ':';
    const size_t n = std::strlen(new_list) + (sep ? 1 : 0) + std::strlen(pathlist) + 1;
    char *out = xzuMalloc(static_cast<int>(n));
    if (out != nullptr) std::snprintf(out, n, "%s%s%s", new_list, sep ? ":" : "", pathlist);
    return out;
}

char *xzuGetReadablePath(const char *real_path) { return xzuStrClone(real_path); }
char *xzuGetRealPath(const char *readable_path) { return xzuStrClone(readable_path); }
zuBool zuSetMacReadableEncoding(unsigned int encoding) { return ZU_FALSE; }

}  // extern "C"
