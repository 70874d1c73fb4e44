// The directory values Android reports, and their discovery through JNI from the application's
// Context and android.os.Environment. Only reads from Java; creates no directories.
#include <cstdint>
#include <cstring>

#include "android_build.h"
#include "app_state.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuString.h"

#if defined(ZU_HAVE_JNI) || ZU_ANDROID_BUILD
// Asks a Java Context and the Environment class for the package name and standard directories, and
// keeps each answer as an owned C string in a global slot. zuUpdateDirectoryAndroid drives the
// lookups: helpers fetch a Java object, copy its text and drop their local references, and
// setOwned or appReplace swaps the copy into its slot. A failed step clears the Java exception and
// yields NULL, so later lookups can go on. Without JNI the same entry point only logs a message.
#define ZU_APP_WITH_JNI 1
#include <jni.h>
#endif

extern "C" {

// These slots own their strings and start as NULL. An update frees the old string, so a pointer
// read earlier must not be kept across one.
char *zu_android_package_name = nullptr;
char *zu_android_files_dir = nullptr;
char *zu_android_base_dir = nullptr;
char *zu_android_lib_dir = nullptr;
char *zu_android_sdcard_dir = nullptr;
char *zu_android_music_dir = nullptr;
char *zu_android_movies_dir = nullptr;
char *zu_android_pictures_dir = nullptr;
char *zu_android_downloads_dir = nullptr;

}  // extern "C"

namespace {

#if ZU_ANDROID_BUILD
// Already true in an Android build, before the first update has run; in other builds only
// zuUpdateDirectoryAndroid sets it.
bool android_updated = true;
#else
bool android_updated = false;
#endif

}  // namespace

namespace zu_detail {

bool appAndroidUpdated() { return android_updated; }
void appMarkAndroidUpdated() { android_updated = true; }

void appReplace(char *&slot, const char *text) {
    // The copy is made before the old string is freed, so text may point into the slot's own
    // string.
    char *copy = xzuStrClone(text);
    _xzuFree(slot);
    slot = copy;
}

}  // namespace zu_detail

#ifdef ZU_APP_WITH_JNI

// The JNI types as the calls below pass them, on 32-bit targets as on 64-bit ones.
static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jboolean) == 1, "JNI primitive widths");
static_assert(sizeof(jobject) == sizeof(void *) && sizeof(jmethodID) == sizeof(void *) &&
                  sizeof(jfieldID) == sizeof(void *),
              "JNI references are pointers");

namespace {

constexpr const char *kFunc = "zuUpdateDirectoryAndroid";

// Passing NULL to "%s" is undefined, so log lines for values that may be missing go through this.
const char *orNull(const char *s) { return s != nullptr ? s : "(null)"; }

// A failed lookup or call leaves a Java exception pending, and almost no JNI function may be
// called while one is. Every step that can throw is followed by this.
void clearException(JNIEnv *env, const char *what) {
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        zuDebug(50, kFunc, "Java exception cleared: %s\n", what);
    }
}

// New copy of the UTF-8 text of a String reference (NULL for NULL); the reference stays.
char *copyString(JNIEnv *env, jstring str) {
    // Lets callers pass the result of a failed Java call straight in without a test of their own.
    if (str == nullptr) return nullptr;
    const char *utf = env->GetStringUTFChars(str, nullptr);
    // Fetching the characters can itself throw when memory runs out, so the exception is cleared
    // before the NULL return.
    clearException(env, "GetStringUTFChars");
    if (utf == nullptr) return nullptr;
    // The characters belong to the Java VM and are valid only until the release below, hence the
    // copy.
    char *copy = xzuStrClone(utf);
    env->ReleaseStringUTFChars(str, utf);
    return copy;
}

// New copy of file.getAbsolutePath(), or NULL. The File reference stays.
char *xgetFileAbsolutePathAndroid(JNIEnv *env, jmethodID getAbsolutePath, jobject file) {
    if (getAbsolutePath == nullptr || file == nullptr) return nullptr;
    jstring str = static_cast<jstring>(env->CallObjectMethod(file, getAbsolutePath));
    clearException(env, "getAbsolutePath");
    char *ostr = copyString(env, str);
    // Local references are otherwise held until the native call returns to Java, or until detach
    // on an attached native thread, so each is dropped once used.
    if (str != nullptr) env->DeleteLocalRef(str);
    if (ostr != nullptr) zuDebug(50, "xgetFileAbsolutePathAndroid", "ostr = %s\n", ostr);
    return ostr;
}

// A no-argument object method of obj's class, called; NULL when missing or when it returns null.
jobject callObject(JNIEnv *env, jobject obj, jclass cls, const char *name, const char *sig) {
    // A missing method gives a null ID and a pending NoSuchMethodError; calling through a null ID
    // is not allowed, hence the return below. On success the caller must delete the returned
    // reference.
    jmethodID mid = env->GetMethodID(cls, name, sig);
    clearException(env, name);
    if (mid == nullptr) return nullptr;
    jobject result = env->CallObjectMethod(obj, mid);
    clearException(env, name);
    return result;
}

// New copy of context.getApplicationInfo().nativeLibraryDir, or NULL.
char *xgetAndroidLibDirectoryFromContext(JNIEnv *env, jobject context, jclass cls) {
    char *lib_dir = nullptr;
    jmethodID mid = env->GetMethodID(cls, "getApplicationInfo", "()Landroid/content/pm/ApplicationInfo;");
    clearException(env, "getApplicationInfo");
    if (mid == nullptr) {
        zuDebug(50, kFunc, "getApplicationInfo method is not found\n");
    } else {
        jobject info = env->CallObjectMethod(context, mid);
        clearException(env, "getApplicationInfo");
        if (info == nullptr) {
            zuDebug(50, kFunc, "getApplicationInfo failed\n");
        } else {
            jclass infoCls = env->GetObjectClass(info);
            // nativeLibraryDir is a public field and has no getter here, so it takes a field ID
            // and GetObjectField instead of a method call.
            jfieldID fid = env->GetFieldID(infoCls, "nativeLibraryDir", "Ljava/lang/String;");
            clearException(env, "nativeLibraryDir");
            if (fid != nullptr) {
                jstring str = static_cast<jstring>(env->GetObjectField(info, fid));
                lib_dir = copyString(env, str);
                if (str != nullptr) env->DeleteLocalRef(str);
            }
            // Reached whether or not the field was found, so both references are released on
            // either path.
            env->DeleteLocalRef(infoCls);
            env->DeleteLocalRef(info);
        }
    }
    zuDebug(50, "xgetAndroidLibDirectoryFromContext", "lib_dir = %s\n", orNull(lib_dir));
    return lib_dir;
}

// New copy of the absolute path of Environment.getExternalStoragePublicDirectory(Environment.<field>).
char *publicDirectory(JNIEnv *env, jclass envCls, jmethodID getPublic, jmethodID getAbsolutePath,
                      const char *field) {
    if (getPublic == nullptr) return nullptr;
    // The directory type is read from Environment's own constant, so its string value is not
    // repeated here. An unknown field name ends in NULL.
    jfieldID fid = env->GetStaticFieldID(envCls, field, "Ljava/lang/String;");
    clearException(env, field);
    if (fid == nullptr) return nullptr;
    jobject type = env->GetStaticObjectField(envCls, fid);
    if (type == nullptr) return nullptr;
    jobject file = env->CallStaticObjectMethod(envCls, getPublic, type);
    clearException(env, "getExternalStoragePublicDirectory");
    // Accepts a null file or method ID and then gives NULL, so the cleanup below runs in every
    // case.
    char *path = xgetFileAbsolutePathAndroid(env, getAbsolutePath, file);
    if (file != nullptr) env->DeleteLocalRef(file);
    env->DeleteLocalRef(type);
    return path;
}

// Takes over value without copying it, unlike appReplace, so it must be a heap string of its own.
// NULL empties the slot.
void setOwned(char *&slot, char *value) {
    _xzuFree(slot);
    slot = value;
}

}  // namespace

extern "C" void zuUpdateDirectoryAndroid(JNIEnv *env, jobject clsobj) {
    if (env == nullptr || clsobj == nullptr) return;
    // Marked before any lookup, so the flag records that an update was attempted with valid
    // arguments, not that a directory was found.
    zu_detail::appMarkAndroidUpdated();

    jclass cls = env->GetObjectClass(clsobj);
    jobject str = callObject(env, clsobj, cls, "getPackageName", "()Ljava/lang/String;");
    zuDebug(50, kFunc, "getPackageName: str = %ld\n", static_cast<long>(reinterpret_cast<intptr_t>(str)));
    if (str != nullptr) {
        char *name = copyString(env, static_cast<jstring>(str));
        // The package name is replaced only when a new one was read; an earlier name survives a
        // failed lookup.
        if (name != nullptr) setOwned(zu_android_package_name, name);
        env->DeleteLocalRef(str);
        zuDebug(50, kFunc, "package_name = %s\n", orNull(zu_android_package_name));
    }

    jclass fileCls = env->FindClass("java/io/File");
    clearException(env, "java/io/File");
    // Without the File class no path can be read, so the directory slots keep their earlier
    // values.
    if (fileCls == nullptr) {
        env->DeleteLocalRef(cls);
        return;
    }
    // A null ID is not tested here: xgetFileAbsolutePathAndroid checks it and returns NULL.
    jmethodID getAbsolutePath = env->GetMethodID(fileCls, "getAbsolutePath", "()Ljava/lang/String;");
    clearException(env, "getAbsolutePath");

    jobject filesDir = callObject(env, clsobj, cls, "getFilesDir", "()Ljava/io/File;");
    if (filesDir != nullptr) {
        // Unlike the package name, this slot is overwritten even when no path came back, and then
        // becomes NULL.
        setOwned(zu_android_files_dir, xgetFileAbsolutePathAndroid(env, getAbsolutePath, filesDir));
        env->DeleteLocalRef(filesDir);
        if (zu_android_files_dir != nullptr) {
            zuDebug(50, kFunc, "files_dir = %s\n", zu_android_files_dir);
            char base[256];
            // Works on a copy because the cut below would otherwise shorten zu_android_files_dir
            // itself.
            zuStrCopy(base, sizeof base, zu_android_files_dir);
            // The base directory is the parent of the files directory: "/data/user/0/app/files" is
            // cut at its last slash to "/data/user/0/app".
            char *slash = zuStrRChr(base, '/');
            if (slash != nullptr) {
                *slash = '\0';
                // base is a stack array, so it has to be cloned; setOwned would store a pointer
                // that dies with this block.
                zu_detail::appReplace(zu_android_base_dir, base);
                zuDebug(50, kFunc, "base_dir = %s\n", zu_android_base_dir);
                // Asked of the Context and not derived from base, but reached only when the files
                // directory was found and contained a slash.
                setOwned(zu_android_lib_dir, xgetAndroidLibDirectoryFromContext(env, clsobj, cls));
                zuDebug(50, kFunc, "lib_dir = %s\n", orNull(zu_android_lib_dir));
            }
        }
    }

    jclass envCls = env->FindClass("android/os/Environment");
    clearException(env, "android/os/Environment");
    // If the class is missing, the shared storage slots below keep their earlier values.
    if (envCls != nullptr) {
        // Static lookup, since the method is called on the class itself and needs no Environment
        // object.
        jmethodID getStorage = env->GetStaticMethodID(envCls, "getExternalStorageDirectory", "()Ljava/io/File;");
        clearException(env, "getExternalStorageDirectory");
        if (getStorage != nullptr) {
            jobject file = env->CallStaticObjectMethod(envCls, getStorage);
            clearException(env, "getExternalStorageDirectory");
            if (file != nullptr) {
                setOwned(zu_android_sdcard_dir, xgetFileAbsolutePathAndroid(env, getAbsolutePath, file));
                env->DeleteLocalRef(file);
            }
        }
        jmethodID getPublic = env->GetStaticMethodID(envCls, "getExternalStoragePublicDirectory",
                                                     "(Ljava/lang/String;)Ljava/io/File;");
        clearException(env, "getExternalStoragePublicDirectory");
        // Pairs each constant's name with the address of its slot, so one loop can fill all four.
        struct { const char *field; char **slot; } const kinds[] = {
            {"DIRECTORY_MUSIC", &zu_android_music_dir},
            {"DIRECTORY_MOVIES", &zu_android_movies_dir},
            {"DIRECTORY_PICTURES", &zu_android_pictures_dir},
            {"DIRECTORY_DOWNLOADS", &zu_android_downloads_dir},
        };
        for (const auto &k : kinds) {
            // A lookup that fails stores NULL, so an earlier value of that slot is not kept.
            setOwned(*k.slot, publicDirectory(env, envCls, getPublic, getAbsolutePath, k.field));
        }
        env->DeleteLocalRef(envCls);
    }
    env->DeleteLocalRef(fileCls);
    // Released last because the method lookups on the Context above still use this class.
    env->DeleteLocalRef(cls);
}

#else  // no JNI in this build

// Leaves the slots and the updated flag as they were, so callers can make the same call in any
// build.
extern "C" void zuUpdateDirectoryAndroid(zuJNIEnv *env, zuJObject clsobj) {
    zuDebug(50, "zuUpdateDirectoryAndroid", "no Java environment in this build\n");
}

#endif
