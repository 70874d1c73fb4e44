// Stand-ins for the directories Android would report, for programs that run without a Java
// environment: the user's home directory, the desktop's music, video, picture and download
// directories, and the directory that holds this module. Never creates anything.
#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_state.h"
#include "zuBase.h"

namespace {

// $HOME when it is an absolute path, else the user database's entry for the effective user.
std::string userHome() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd pwbuf;
    struct passwd *pw = nullptr;
    std::string scratch(16384, '\0');
    if (getpwuid_r(geteuid(), &pwbuf, &scratch[0], scratch.size(), &pw) == 0 && pw != nullptr &&
        pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return std::string();
}

// One entry of the desktop's user-dirs file (lines of the form XDG_MUSIC_DIR="$HOME/Music"),
// or `fallback` under home when the file or the entry is missing or not absolute.
std::string userDir(const std::string &home, const char *key, const char *fallback) {
    const std::string dflt = home + "/" + fallback;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const std::string file = (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") +
                             "/user-dirs.dirs";
    FILE *fp = std::fopen(file.c_str(), "r");
    if (fp == nullptr) return dflt;
    std::string found;
    char line[1024];
    const size_t keylen = std::strlen(key);
    while (found.empty() && std::fgets(line, sizeof line, fp) != nullptr) {
        if (std::strncmp(line, key, keylen) != 0 || std::strncmp(line + keylen, "=\"", 2) != 0) continue;
        const char *value = line + keylen + 2;
        const char *end = std::strchr(value, '"');
        if (end == nullptr) continue;
        std::string v(value, static_cast<size_t>(end - value));
        if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
        if (!v.empty() && v[0] == '/' && v != home && v != home + "/") found = v;
    }
    std::fclose(fp);
    return found.empty() ? dflt : found;
}

// The directory of the shared object that holds this code.
std::string moduleDir() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&zuUpdateDirectoryAndroid), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path[0] != '/') return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void fillIfNull(char *&slot, const std::string &value) {
    if (slot == nullptr && !value.empty()) zu_detail::appReplace(slot, value.c_str());
}

}  // namespace

namespace zu_detail {

void appFillDesktopDirs() {
#ifndef __ANDROID__
    static bool filled = false;
    if (filled || appAndroidUpdated()) return;
    filled = true;
#ifdef __GLIBC__
    fillIfNull(zu_android_package_name, program_invocation_short_name);
#endif
    fillIfNull(zu_android_lib_dir, moduleDir());
    const std::string home = userHome();
    if (home.empty()) return;
    fillIfNull(zu_android_files_dir, home);
    fillIfNull(zu_android_base_dir, home);
    fillIfNull(zu_android_sdcard_dir, home);
    fillIfNull(zu_android_music_dir, userDir(home, "XDG_MUSIC_DIR", "Music"));
    fillIfNull(zu_android_movies_dir, userDir(home, "XDG_VIDEOS_DIR", "Videos"));
    fillIfNull(zu_android_pictures_dir, userDir(home, "XDG_PICTURES_DIR", "Pictures"));
    fillIfNull(zu_android_downloads_dir, userDir(home, "XDG_DOWNLOAD_DIR", "Downloads"));
#endif
}

}  // namespace zu_detail
