// The directories derived from the identity and the Android directory values: application,
// version, temporary, default, library and document directories. Creates directories (0700).
#include <sys/stat.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "android_build.h"
#include "app_state.h"
#include "zuBase.h"
#include "zuMemory.h"

namespace {
// Chains path builders from the home directory: the application directory is home or a directory
// in it, the version directory lies inside an id-named application directory, and the temporary
// one goes in whichever of the two is filled. Each stored path has a static buffer whose empty
// first byte means "not worked out yet", so getters fill it on first use and then return the same
// pointer. The identity has to be set before the first fill, because later getters do not rebuild
// the names. zuCreateApplicationDir overwrites the application directory whatever it held, so it
// belongs before the first request for the temporary directory.
constexpr int kDirSize = 256;
constexpr mode_t kDirMode = 0700;
}  // namespace

extern "C" {
char zu_application_directory[kDirSize];
char zu_version_application_directory[kDirSize];
char zu_application_temp_directory[kDirSize];
// ZU_TRUE while zu_application_directory carries the application id in its name. The temporary
// directory's name depends on it: inside an id-named directory a plain "tmp" is enough, while in
// the shared home the id has to be part of the name.
zuBool zu_app_dir_id_depend = ZU_FALSE;
}  // extern "C"

namespace {

// The zuBool arguments of these functions count as true only when they are exactly 1.
bool isTrue(zuBool b) { return b == ZU_TRUE; }

// Makes the last level only, so the parent has to exist already.
bool isDirOrMade(const char *path) {
    if (zuIsDir(path)) return true;
    (void)mkdir(path, kDirMode);
    // The second look decides, not mkdir's result: if another process makes the directory between
    // the two calls, mkdir fails but the answer is still true.
    return zuIsDir(path) != ZU_FALSE;
}

// snprintf into dest; false when dest is unusable or the text had to be cut. A cut name is never
// created: it would be another directory than the one asked for.
bool formatPath(char *dest, int size, const char *format, ...) ZU_PRINTF_LIKE(3, 4);
bool formatPath(char *dest, int size, const char *format, ...) {
    if (dest == nullptr || size < 1) return false;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(dest, static_cast<size_t>(size), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs without its terminator. With size 256, a
    // result of 255 fits and 256 means the last byte was dropped, hence the strict comparison.
    return n >= 0 && n < size;
}

void fillApplicationDirectory() {
    if (zu_application_directory[0] == '\0') {
        // A false flag on entry makes zuGetApplicationPath choose home itself, so a directory
        // filled on demand is never the id-named one. That one comes only from
        // zuCreateApplicationDir.
        zu_app_dir_id_depend = ZU_FALSE;
        zuGetApplicationPath(zu_application_directory, kDirSize, &zu_app_dir_id_depend, zuGetApplicationId(),
                             nullptr, ZU_TRUE);
    }
}

}  // namespace

extern "C" {

const char *zuGetDefaultDir(void) {
    static char zu_default_directory[kDirSize];
    zu_detail::appFillDesktopDirs();
    // While the base directory is NULL the buffer stays empty and the next call tries again; once
    // filled, it no longer follows changes of the base directory.
    if (zu_default_directory[0] == '\0' && zu_android_base_dir != nullptr)
        zuStrCopy(zu_default_directory, kDirSize, zu_android_base_dir);
    zuDebug(80, "zuGetDefaultDir", "zu_default_directory = %s\n", zu_default_directory);
    return zu_default_directory;
}

const char *zuGetTempDir(void) {
    static char zu_temp_directory[kDirSize];
    if (zu_temp_directory[0] == '\0') {
        const char *dir = "/tmp";
#if !ZU_ANDROID_BUILD
        // Programs on a desktop system follow TMPDIR when it names an absolute path that fits.
        const char *env = std::getenv("TMPDIR");
        if (env != nullptr && env[0] == '/' && std::strlen(env) < static_cast<size_t>(kDirSize)) dir = env;
#endif
        zuStrCopy(zu_temp_directory, kDirSize, dir);
    }
    return zu_temp_directory;
}

char *xzuGetTempDir(void) { return xzuStrClone(zuGetTempDir()); }

// id_depend works both ways: on entry it asks for an id-named directory, on return it tells
// whether the path is one. The result is ZU_TRUE on every path, so callers learn the outcome from
// the flag. With home "/home/u" and id "calc" the name is "/home/u/.calc_dir".
zuBool zuGetApplicationPath(char *application_path, int path_size, zuBool *id_depend, const char *application_id,
                            const char *company_id, zuBool create_dir) {
    const char *home = zuGetHomeDir();
    if (application_path == nullptr || path_size < 1) {
        if (id_depend != nullptr) *id_depend = ZU_FALSE;
        return ZU_TRUE;
    }
    if (id_depend != nullptr && application_id != nullptr && isTrue(*id_depend) && application_id[0] != '\0') {
        const bool whole = formatPath(application_path, path_size, "%s%c.%s_dir", home, '/', application_id);
        if (!isTrue(create_dir)) {
            *id_depend = ZU_TRUE;
            return ZU_TRUE;
        }
        if (whole && isDirOrMade(application_path)) {
            *id_depend = ZU_TRUE;
            return ZU_TRUE;
        }
        // The name was cut or the directory could not be made. Home replaces the text already in
        // the buffer, and the flag drops to false so that later names carry the id themselves.
        zuStrCopy(application_path, path_size, home);
        *id_depend = ZU_FALSE;
        return ZU_TRUE;
    }
    zuStrCopy(application_path, path_size, home);
    if (id_depend != nullptr) *id_depend = ZU_FALSE;
    return ZU_TRUE;
}

zuBool zuGetVersionApplicationPath(char *version_application_path, int path_size, const char *application_path,
                                   const char *version_id, zuBool create_dir) {
    if (version_id == nullptr || version_id[0] == '\0') return ZU_FALSE;
    if (version_application_path == nullptr || path_size < 1) return ZU_FALSE;
    // Without an application directory there is nothing to form a name in: "" + "/v" would name
    // a directory in the root.
    if (application_path == nullptr) {
        version_application_path[0] = '\0';
        return ZU_FALSE;
    }
    const bool whole =
        formatPath(version_application_path, path_size, "%s%c%s", application_path, '/', version_id);
    if (!isTrue(create_dir)) return ZU_TRUE;
    return (whole && isDirOrMade(version_application_path)) ? ZU_TRUE : ZU_FALSE;
}

// Picks one of three forms. Base "/home/u/.calc_dir" with id_depend true gives
// "/home/u/.calc_dir/tmp"; base "/home/u" with it false, id "calc" and version "2.1" gives
// "/home/u/.calc-2.1_tmp", or "/home/u/.calc_tmp" without a version. With no id, or a flag that is
// neither value, it is the base itself.
zuBool zuGetApplicationTempPath(char *application_temp_path, int path_size, const char *application_path,
                                const char *application_id, const char *version_id, zuBool id_depend,
                                zuBool create_dir) {
    if (application_temp_path == nullptr || path_size < 1) return ZU_FALSE;
    if (application_path == nullptr) {  // as above: no names in the root
        application_temp_path[0] = '\0';
        return ZU_FALSE;
    }
    const char *base = application_path;
    bool whole;
    if (isTrue(id_depend)) {
        whole = formatPath(application_temp_path, path_size, "%s%ctmp", base, '/');
    } else if (id_depend == ZU_FALSE && application_id != nullptr && application_id[0] != '\0') {
        if (version_id != nullptr && version_id[0] != '\0')
            whole = formatPath(application_temp_path, path_size, "%s%c.%s-%s_tmp", base, '/', application_id,
                               version_id);
        else
            whole = formatPath(application_temp_path, path_size, "%s%c.%s_tmp", base, '/', application_id);
    } else {
        zuStrCopy(application_temp_path, path_size, base);
        // The plain copy gives no word on cutting, so the length is compared here to match what
        // formatPath returns in the other branches.
        whole = std::strlen(base) < static_cast<size_t>(path_size);
    }
    if (!isTrue(create_dir)) return ZU_TRUE;
    return (whole && isDirOrMade(application_temp_path)) ? ZU_TRUE : ZU_FALSE;
}

const char *zuCreateApplicationDir(zuBool *id_depend, zuBool *version_depend) {
    // Turns a NULL or any value other than ZU_TRUE into a clean ZU_FALSE before the flag is passed
    // on as a request.
    zu_app_dir_id_depend = (id_depend != nullptr && isTrue(*id_depend)) ? ZU_TRUE : ZU_FALSE;
    zuGetApplicationPath(zu_application_directory, kDirSize, &zu_app_dir_id_depend, zuGetApplicationId(), nullptr,
                         ZU_TRUE);
    if (version_depend != nullptr && isTrue(*version_depend)) {
        // A version directory is made only inside an id-named one; otherwise version "2.1" would
        // become "/home/u/2.1", with nothing to show whose it is.
        if (isTrue(zu_app_dir_id_depend)) {
            *version_depend = zuGetVersionApplicationPath(zu_version_application_directory, kDirSize,
                                                          zu_application_directory, zuGetVersionId(), ZU_TRUE);
        } else {
            // Emptied so that zuGetApplicationDir and zuGetApplicationTempDir stop using a version
            // directory from an earlier call.
            zu_version_application_directory[0] = '\0';
            *version_depend = ZU_FALSE;
        }
    }
    if (id_depend != nullptr) *id_depend = zu_app_dir_id_depend;
    return zu_application_directory;
}

const char *zuGetApplicationDir(zuBool *version_depend) {
    // The flag stays ZU_TRUE on this return, which tells the caller that the path is the version
    // directory; the other return sets it to ZU_FALSE.
    if (version_depend != nullptr && isTrue(*version_depend) && zu_version_application_directory[0] != '\0')
        return zu_version_application_directory;
    fillApplicationDirectory();
    if (version_depend != nullptr) *version_depend = ZU_FALSE;
    return zu_application_directory;
}

char *xzuGetApplicationDir(zuBool *version_depend) { return xzuStrClone(zuGetApplicationDir(version_depend)); }

const char *zuGetApplicationTempDir(void) {
    if (zu_application_temp_directory[0] != '\0') return zu_application_temp_directory;
    const char *base = zu_version_application_directory;
    // The version directory is preferred, so versions of one application get separate temporary
    // directories.
    if (base[0] == '\0') {
        fillApplicationDirectory();
        base = zu_application_directory;
    }
    if (zuGetApplicationTempPath(zu_application_temp_directory, kDirSize, base, zuGetApplicationId(),
                                 zuGetVersionId(), zu_app_dir_id_depend, ZU_TRUE))
        return zu_application_temp_directory;
    // Overwrites whatever the failed attempt left in the buffer, and the fallback is then kept
    // like any other result.
    zuStrCopy(zu_application_temp_directory, kDirSize, zuGetTempDir());
    return zu_application_temp_directory;
}

char *xzuGetApplicationTempDir(void) { return xzuStrClone(zuGetApplicationTempDir()); }

zuBool zuSetApplicationTempDir(const char *dir) {
    if (dir == nullptr || dir[0] == '\0' || access(dir, R_OK | W_OK) != 0) return ZU_FALSE;
    // A cut name would be another directory than the one just checked.
    if (std::strlen(dir) >= static_cast<size_t>(kDirSize)) return ZU_FALSE;
    // A filled buffer is what makes the choice last, since zuGetApplicationTempDir returns it
    // without building a name. The refusals above leave the earlier directory in place.
    zuStrCopy(zu_application_temp_directory, kDirSize, dir);
    return ZU_TRUE;
}

const char *zuGetApplicationLibDir(void) {
    static char zu_application_lib_directory[kDirSize];
    if (zu_application_lib_directory[0] == '\0') {
        zu_detail::appFillDesktopDirs();
        zuDebug(80, "zuGetApplicationLibDir", "zu_android_lib_dir = %ld\n",
                static_cast<long>(reinterpret_cast<intptr_t>(zu_android_lib_dir)));
        // A NULL value leaves the buffer empty, so the lookup is repeated on the next call.
        if (zu_android_lib_dir != nullptr) zuStrCopy(zu_application_lib_directory, kDirSize, zu_android_lib_dir);
        zuDebug(80, "zuGetApplicationLibDir", "zu_application_lib_directory = %s\n", zu_application_lib_directory);
    }
    zuDebug(80, "zuGetApplicationLibDir", "zu_application_lib_directory = %s\n", zu_application_lib_directory);
    return zu_application_lib_directory;
}

const char *zuGetApplicationDocDir(void) { return zuGetApplicationLibDir(); }

// Returns a clone because appReplace frees a directory value when it changes, which would leave a
// plain pointer dangling. The result is NULL when the chosen value is not set.
char *xzuGetDocumentDir(zuFileKind file_kind) {
    zu_detail::appFillDesktopDirs();
    const char *dir;
    switch (file_kind) {
    case ZU_FILE_KIND_PICTURE:
    case ZU_FILE_KIND_FIGURE: dir = zu_android_pictures_dir; break;
    case ZU_FILE_KIND_MUSIC:
    case ZU_FILE_KIND_SOUND: dir = zu_android_music_dir; break;
    case ZU_FILE_KIND_MOVIE: dir = zu_android_movies_dir; break;
    case ZU_FILE_KIND_LIBRARY: dir = zu_android_lib_dir; break;
    case ZU_FILE_KIND_ARCHIVE: dir = zu_android_downloads_dir; break;
    // Kinds without a directory of their own, and values outside the enumeration, share the files
    // directory.
    case ZU_FILE_KIND_UNKNOWN:
    case ZU_FILE_KIND_DOCUMENT:
    case ZU_FILE_KIND_CONFIG:
    case ZU_FILE_KIND_INCLUDE:
    case ZU_FILE_KIND_APPLICATION:
    case ZU_FILE_KIND_URI:
    default: dir = zu_android_files_dir; break;
    }
    return dir != nullptr ? xzuStrClone(dir) : nullptr;
}

}  // extern "C"
