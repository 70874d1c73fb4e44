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

#include "android_build.h"
#include "app_state.h"
#include "zuBase.h"

#if !ZU_ANDROID_BUILD  // an Android build has only what the Java side reports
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

// The desktop's user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config) is a list of
// shell assignments, one a line (XDG_MUSIC_DIR="$HOME/Music"), that programs source: the last
// assignment of a name is the one that counts. It is read here as the shell reads those lines, for
// the forms such a file holds; a line the shell would do more with (another variable, a command,
// a second word, a quote left open) is passed over whole, so nothing is taken from it.
struct UserDirs {
    std::string music, videos, pictures, download;
};

// The longest line taken as an entry; a longer one is passed over whole, never read in pieces.
constexpr size_t kMaxEntryLine = 1023;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Reads one shell word of a line, the value of an assignment.
class ValueReader {
public:
    ValueReader(const std::string &text, size_t pos, const std::string &home) : t_(text), i_(pos), home_(home) {}

    // The value, when the rest of the line is that one word, then blanks and perhaps a comment.
    bool read(std::string &out) {
        out.clear();
        // Tilde expansion: a value that begins with an unquoted ~ alone or ~/.
        if (at(0) == '~' && (i_ + 1 == t_.size() || at(1) == '/' || isBlank(at(1)))) {
            out = home_;
            ++i_;
        }
        while (i_ < t_.size() && !isBlank(t_[i_])) {
            const char c = t_[i_];
            bool ok = true;
            if (c == '\'') ok = singleQuoted(out);
            else if (c == '"') ok = doubleQuoted(out);
            else if (c == '$') ok = expand(out);
            else if (c == '\\') ok = escaped(out);
            else if (std::strchr("`;&|<>()", c) != nullptr) ok = false;
            else { out += c; ++i_; }
            if (!ok) return false;
        }
        while (i_ < t_.size() && isBlank(t_[i_])) ++i_;
        return i_ == t_.size() || t_[i_] == '#';
    }

private:
    char at(size_t k) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }

    bool singleQuoted(std::string &out) {  // '...': every byte as it stands
        const size_t end = t_.find('\'', i_ + 1);
        if (end == std::string::npos) return false;
        out.append(t_, i_ + 1, end - i_ - 1);
        i_ = end + 1;
        return true;
    }

    bool doubleQuoted(std::string &out) {  // "...": $HOME, and \ before " \ $ ` only
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            const char c = t_[i_];
            if (c == '`') return false;
            if (c == '$') {
                if (!expand(out)) return false;
            } else if (c == '\\' && at(1) != '\0' && std::strchr("\"\\$`", at(1)) != nullptr) {
                out += at(1);
                i_ += 2;
            } else {
                out += c;
                ++i_;
            }
        }
        if (i_ >= t_.size()) return false;  // the quote goes on to the next line
        ++i_;
        return true;
    }

    bool escaped(std::string &out) {  // unquoted \x is x; a \ at the end joins the next line
        if (i_ + 1 >= t_.size()) return false;
        out += t_[i_ + 1];
        i_ += 2;
        return true;
    }

    // $HOME or ${HOME}; a '$' that starts no name stands for itself. Any other variable's value
    // is not known here: false.
    bool expand(std::string &out) {
        size_t j = i_ + 1;
        const bool braced = j < t_.size() && t_[j] == '{';
        if (braced) ++j;
        if (j >= t_.size() || !isNameStart(t_[j])) {
            if (braced) return false;
            out += '$';
            ++i_;
            return true;
        }
        size_t k = j;
        while (k < t_.size() && isNameChar(t_[k])) ++k;
        if (t_.compare(j, k - j, "HOME") != 0) return false;
        if (braced) {
            if (k >= t_.size() || t_[k] != '}') return false;
            ++k;
        }
        out += home_;
        i_ = k;
        return true;
    }

    const std::string &t_;
    size_t i_;
    const std::string &home_;
};

// One line of the file (without its line feed): an assignment of one of the four names with a
// usable value (an absolute path other than home itself, which the file writes as "$HOME/" for
// "none") replaces what an earlier line gave; every other line changes nothing.
void takeLine(std::string line, const std::string &home, UserDirs &dirs) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written with CR LF
    if (line.size() > kMaxEntryLine) return;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (line.compare(i, 6, "export") == 0 && i + 6 < line.size() && isBlank(line[i + 6])) {
        i += 6;
        while (i < line.size() && isBlank(line[i])) ++i;
    }
    size_t eq = i;
    while (eq < line.size() && isNameChar(line[eq])) ++eq;
    if (eq == i || !isNameStart(line[i]) || eq >= line.size() || line[eq] != '=') return;
    const std::string name = line.substr(i, eq - i);
    std::string *slot = name == "XDG_MUSIC_DIR"      ? &dirs.music
                        : name == "XDG_VIDEOS_DIR"   ? &dirs.videos
                        : name == "XDG_PICTURES_DIR" ? &dirs.pictures
                        : name == "XDG_DOWNLOAD_DIR" ? &dirs.download
                                                     : nullptr;
    if (slot == nullptr) return;
    std::string value;
    if (!ValueReader(line, eq + 1, home).read(value)) return;
    if (value.empty() || value[0] != '/' || value == home || value == home + "/") return;
    *slot = value;
}

// The entries of the user-dirs file; those it does not give stay empty.
UserDirs readUserDirs(const std::string &home) {
    UserDirs dirs;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const std::string file = (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") +
                             "/user-dirs.dirs";
    FILE *fp = std::fopen(file.c_str(), "r");
    if (fp == nullptr) return dirs;
    // Whole lines whatever their length: only the first kMaxEntryLine + 2 bytes are kept (enough to
    // tell that a line is too long, after a CR), and a line with a NUL byte in it is no entry.
    std::string line;
    bool cut = false, nul = false;
    for (;;) {
        const int c = std::getc(fp);
        if (c != EOF && c != '\n') {
            if (c == '\0') nul = true;
            if (line.size() < kMaxEntryLine + 2) line += static_cast<char>(c);
            else cut = true;
            continue;
        }
        if (!cut && !nul && !(c == EOF && line.empty())) takeLine(line, home, dirs);
        line.clear();
        cut = nul = false;
        if (c == EOF) break;
    }
    std::fclose(fp);
    return dirs;
}

const std::string &orDefault(const std::string &value, const std::string &dflt) {
    return value.empty() ? dflt : value;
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
#endif

namespace zu_detail {

void appFillDesktopDirs() {
#if !ZU_ANDROID_BUILD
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
    // Named after the user-dirs file or the desktop's defaults, never created.
    const UserDirs dirs = readUserDirs(home);
    fillIfNull(zu_android_music_dir, orDefault(dirs.music, home + "/Music"));
    fillIfNull(zu_android_movies_dir, orDefault(dirs.videos, home + "/Videos"));
    fillIfNull(zu_android_pictures_dir, orDefault(dirs.pictures, home + "/Pictures"));
    fillIfNull(zu_android_downloads_dir, orDefault(dirs.download, home + "/Downloads"));
#endif
}

}  // namespace zu_detail
