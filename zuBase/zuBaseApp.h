/* zuBaseApp.h: the application's identity (company/application/version) and the directories
 * derived from it and from those Android reports through the Java environment: application,
 * version, temporary, default, library and document directories. Directories made here get mode
 * 0700. All state is process-wide and unlocked: set it up at start, before other threads run. */
#ifndef ZU_BASE_APP_H
#define ZU_BASE_APP_H

#include "zuDefs.h"

/* The JNI types come from jni.h wherever it is on the include path. Elsewhere the update
 * function is declared with opaque pointers of its own, so the interface is the same. */
#if defined(__has_include)
#if __has_include(<jni.h>)
#include <jni.h>
#define ZU_APP_JNI_TYPES 1
#endif
#endif
#ifdef ZU_APP_JNI_TYPES
typedef JNIEnv zuJNIEnv;
typedef jobject zuJObject;
#else
typedef struct zuJNIEnvOpaque zuJNIEnv;
typedef struct zuJObjectOpaque *zuJObject;
#endif

ZU_BEGIN_DECLS

/* Kinds of files, each with its document directory (xzuGetDocumentDir). */
typedef enum {
    ZU_FILE_KIND_UNKNOWN = -1,     /* files directory */
    ZU_FILE_KIND_DOCUMENT = 0,     /* files directory */
    ZU_FILE_KIND_SOURCE = 1,       /* files directory */
    ZU_FILE_KIND_CONFIG = 2,       /* files directory */
    ZU_FILE_KIND_INCLUDE = 3,      /* files directory */
    ZU_FILE_KIND_PICTURE = 10,     /* pictures directory */
    ZU_FILE_KIND_FIGURE = 11,      /* pictures directory */
    ZU_FILE_KIND_MUSIC = 20,       /* music directory */
    ZU_FILE_KIND_SOUND = 21,       /* music directory */
    ZU_FILE_KIND_MOVIE = 25,       /* movies directory */
    ZU_FILE_KIND_APPLICATION = 30, /* files directory */
    ZU_FILE_KIND_LIBRARY = 31,     /* native library directory */
    ZU_FILE_KIND_ARCHIVE = 40,     /* downloads directory */
    ZU_FILE_KIND_URI = 50          /* files directory */
} zuFileKind;

/* The directories Android reports, each a block of this library (xzuStrClone) or NULL until
 * found; the library frees a value with _xzuFree when it replaces it. Off Android, before the
 * update has run, missing values are taken from the user's environment on first use. */
ZU_API extern char *zu_android_package_name;
ZU_API extern char *zu_android_files_dir;   /* the files directory: home and current directory */
ZU_API extern char *zu_android_base_dir;    /* the application's data directory */
ZU_API extern char *zu_android_lib_dir;     /* the native library directory */
ZU_API extern char *zu_android_sdcard_dir;  /* the external storage directory */
ZU_API extern char *zu_android_music_dir;
ZU_API extern char *zu_android_movies_dir;
ZU_API extern char *zu_android_pictures_dir;
ZU_API extern char *zu_android_downloads_dir;

/* The identity (192-byte buffers, "" until set) and the directories derived from it (256-byte
 * buffers, "" until made), with whether the application directory depends on the identifier
 * (ZU_FALSE: it is the home directory). Filled by the functions below; read them freely. */
ZU_API extern char zu_company_id[192];
ZU_API extern char zu_application_id[192];
ZU_API extern char zu_version_id[192];
ZU_API extern char zu_application_directory[256];
ZU_API extern char zu_version_application_directory[256];
ZU_API extern char zu_application_temp_directory[256];
ZU_API extern zuBool zu_app_dir_id_depend;

/* Asks the Context clsobj and android.os.Environment for the package name and the files, native
 * library, external storage, music, movies, pictures and downloads directories, and keeps copies.
 * A value that cannot be had (class, method or field missing, null result) becomes NULL or keeps
 * its old value; a Java exception left by a failed call is cleared. Call it on the thread that
 * owns env. Without the Java environment in the build it does nothing. */
ZU_API void zuUpdateDirectoryAndroid(zuJNIEnv *env, zuJObject clsobj);

/* Sets the identity from "application", "application/version" or "company/application/version"
 * (further '/' stay in the version), cut at 191 bytes; parts not given keep their values. True
 * when the application part is non-empty; false for NULL or "". */
ZU_API zuBool zuSetApplicationId(const char *id);
/* The identity buffers (192 bytes, "" until set). */
ZU_API const char *zuGetCompanyId(void);
ZU_API const char *zuGetApplicationId(void);
ZU_API const char *zuGetVersionId(void);
/* Where setup files are looked for: the application's data directory, fixed at first use. */
ZU_API const char *zuGetDefaultDir(void);
/* The system's temporary directory ("/tmp"; off Android $TMPDIR when that is an absolute path).
 * xzuGetTempDir returns a new copy. */
ZU_API const char *zuGetTempDir(void);
ZU_API char *xzuGetTempDir(void);

/* Forms the application directory in application_path (path_size bytes, cut like snprintf):
 * home/.<application_id>_dir when *id_depend is true (=1) and application_id is non-empty, else
 * the home directory. With create_dir true (=1) the directory is made (mode 0700), falling back
 * to the home directory when that fails. *id_depend tells which came out. company_id is not
 * used. Always true. */
ZU_API zuBool zuGetApplicationPath(char *application_path, int path_size, zuBool *id_depend,
                                   const char *application_id, const char *company_id, zuBool create_dir);
/* application_path/version_id into version_application_path; with create_dir true (=1) true only
 * when it is or becomes a directory (mode 0700). False for a NULL or empty version_id, and ("")
 * for a NULL application_path. */
ZU_API zuBool zuGetVersionApplicationPath(char *version_application_path, int path_size,
                                          const char *application_path, const char *version_id,
                                          zuBool create_dir);
/* The temporary directory of an application directory: application_path/tmp when id_depend is
 * true (=1); application_path/.<id>-<version>_tmp or .<id>_tmp when id_depend is false (0) and an
 * id is given; else application_path. With create_dir true (=1) true only when it is or becomes a
 * directory (mode 0700). False ("") for a NULL application_path. */
ZU_API zuBool zuGetApplicationTempPath(char *application_temp_path, int path_size,
                                       const char *application_path, const char *application_id,
                                       const char *version_id, zuBool id_depend, zuBool create_dir);
/* Makes the application directory (and, when *version_depend is true, the version directory)
 * from the identity; both pointers may be NULL and receive what came out. */
ZU_API const char *zuCreateApplicationDir(zuBool *id_depend, zuBool *version_depend);
/* The version directory when asked for and made, else the application directory (the home
 * directory when none was made). xzuGetApplicationDir returns a new copy. */
ZU_API const char *zuGetApplicationDir(zuBool *version_depend);
ZU_API char *xzuGetApplicationDir(zuBool *version_depend);
/* The application's temporary directory, made on first use (falls back to zuGetTempDir()).
 * xzuGetApplicationTempDir returns a new copy. */
ZU_API const char *zuGetApplicationTempDir(void);
ZU_API char *xzuGetApplicationTempDir(void);
/* Uses dir as the temporary directory when it is readable and writable (cut at 255 bytes);
 * false, keeping the old one, otherwise. */
ZU_API zuBool zuSetApplicationTempDir(const char *dir);
/* The native library directory ("" when unknown), fixed at first use. The document directory
 * is the same buffer. */
ZU_API const char *zuGetApplicationLibDir(void);
ZU_API const char *zuGetApplicationDocDir(void);
/* New copy of the directory for file_kind (unknown kinds: the files directory), or NULL when that
 * directory is not known. */
ZU_API char *xzuGetDocumentDir(zuFileKind file_kind);

ZU_END_DECLS

#endif /* ZU_BASE_APP_H */
