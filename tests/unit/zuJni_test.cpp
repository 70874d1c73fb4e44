// The Android directory discovery against a real JVM embedded in the test, with stand-in Context
// and android.os.Environment classes; failures come from the stand-ins and from an environment
// wrapper that can hide a class and that counts JNI calls made while an exception is pending.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "zuBase.h"
#include "zuMemory.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

namespace {

// ---- One JVM per process (a second JNI_CreateJavaVM fails): made on first use, never destroyed.

enum class ClassPath { withEnvironment, contextOnly };

// Null until JNI_CreateJavaVM has succeeded, then kept for the life of the process. The forwarding
// functions all go through it. A JNIEnv is valid only on its own thread, so the tests must stay on
// the thread that started the JVM.
JNIEnv *realEnv = nullptr;
ClassPath jvmClassPath;

// The class path is fixed when the JVM is created, so a request for the other one cannot be met
// later and gives null. A null result therefore has two meanings: with realEnv set, the JVM runs
// with the other class path; with realEnv still null, it could not be created.
JNIEnv *startJvm(ClassPath cp) {
    if (realEnv != nullptr) return jvmClassPath == cp ? realEnv : nullptr;
    std::string path = std::string("-Djava.class.path=") + ZU_STUB_CLASSES "/context";
    // Only this part of the path differs between the two modes. A contextOnly JVM is how a test
    // gets an update without android.os.Environment.
    if (cp == ClassPath::withEnvironment) path += ":" ZU_STUB_CLASSES "/environment";
    JavaVMOption options[2];
    options[0].optionString = const_cast<char *>(path.c_str());
    // Makes the JVM check the arguments of JNI calls itself, in addition to the bookkeeping in
    // checkLegal.
    options[1].optionString = const_cast<char *>("-Xcheck:jni");
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    // An option the JVM does not know makes the creation fail instead of being silently dropped.
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM *vm = nullptr;
    void *env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) return nullptr;
    realEnv = static_cast<JNIEnv *>(env);
    jvmClassPath = cp;
    return realEnv;
}

// ---- The wrapper: a JNIEnv of its own whose functions forward to the real one. The JVM finds its
// thread from the env pointer, so every function the library calls must be forwarded here.

struct Wrapper {
    // env.functions points at this member, so a copied or moved Wrapper would still use the table
    // of the old one. makeWrapper hands it out by pointer for that reason.
    JNINativeInterface_ table;
    JNIEnv env;
    // Names in the form FindClass takes, with slashes, such as java/io/File.
    std::set<std::string> hiddenClasses;
    int callsWithExceptionPending = 0;
    std::set<std::string> illegal;  // the functions so called
};
// The forwarding functions have the fixed JNI signatures and get no pointer to their Wrapper, so
// they find it here. start() sets it and TearDown clears it; a forwarded call outside that span
// would dereference null.
Wrapper *W = nullptr;

// Asks the real env, since ExceptionCheck is itself allowed with an exception pending. It only
// records the call; the caller still forwards it, and update() turns the count into a test
// failure.
void checkLegal(const char *fn) {
    if (realEnv->ExceptionCheck()) {
        ++W->callsWithExceptionPending;
        W->illegal.insert(fn);
    }
}

jclass JNICALL wFindClass(JNIEnv *, const char *name) {
    checkLegal("FindClass");
    // Looking up a name that does not exist lets the JVM raise its own error and return null, so a
    // hidden class fails just like a missing one, pending exception included.
    if (W->hiddenClasses.count(name) != 0) return realEnv->FindClass("zutest/NoSuchClassAnywhere");  // throws
    return realEnv->FindClass(name);
}
jclass JNICALL wGetObjectClass(JNIEnv *, jobject obj) {
    checkLegal("GetObjectClass");
    return realEnv->GetObjectClass(obj);
}
jmethodID JNICALL wGetMethodID(JNIEnv *, jclass c, const char *n, const char *s) {
    checkLegal("GetMethodID");
    return realEnv->GetMethodID(c, n, s);
}
jmethodID JNICALL wGetStaticMethodID(JNIEnv *, jclass c, const char *n, const char *s) {
    checkLegal("GetStaticMethodID");
    return realEnv->GetStaticMethodID(c, n, s);
}
jfieldID JNICALL wGetFieldID(JNIEnv *, jclass c, const char *n, const char *s) {
    checkLegal("GetFieldID");
    return realEnv->GetFieldID(c, n, s);
}
jfieldID JNICALL wGetStaticFieldID(JNIEnv *, jclass c, const char *n, const char *s) {
    checkLegal("GetStaticFieldID");
    return realEnv->GetStaticFieldID(c, n, s);
}
jobject JNICALL wGetObjectField(JNIEnv *, jobject o, jfieldID f) {
    checkLegal("GetObjectField");
    return realEnv->GetObjectField(o, f);
}
jobject JNICALL wGetStaticObjectField(JNIEnv *, jclass c, jfieldID f) {
    checkLegal("GetStaticObjectField");
    return realEnv->GetStaticObjectField(c, f);
}
// The C++ member functions of JNIEnv pack their arguments into a va_list and call the V slot,
// while C-style calls use the variadic slot. Both are forwarded so that either style works.
jobject JNICALL wCallObjectMethodV(JNIEnv *, jobject o, jmethodID m, va_list a) {
    checkLegal("CallObjectMethodV");
    return realEnv->CallObjectMethodV(o, m, a);
}
// Variadic arguments cannot be passed on as they are, so they are collected into a va_list and
// sent to the real V function.
jobject JNICALL wCallObjectMethod(JNIEnv *, jobject o, jmethodID m, ...) {
    checkLegal("CallObjectMethod");
    va_list a;
    va_start(a, m);
    jobject r = realEnv->CallObjectMethodV(o, m, a);
    va_end(a);
    return r;
}
jobject JNICALL wCallStaticObjectMethodV(JNIEnv *, jclass c, jmethodID m, va_list a) {
    checkLegal("CallStaticObjectMethodV");
    return realEnv->CallStaticObjectMethodV(c, m, a);
}
jobject JNICALL wCallStaticObjectMethod(JNIEnv *, jclass c, jmethodID m, ...) {
    checkLegal("CallStaticObjectMethod");
    va_list a;
    va_start(a, m);
    jobject r = realEnv->CallStaticObjectMethodV(c, m, a);
    va_end(a);
    return r;
}
const char *JNICALL wGetStringUTFChars(JNIEnv *, jstring s, jboolean *copy) {
    checkLegal("GetStringUTFChars");
    return realEnv->GetStringUTFChars(s, copy);
}
// These three are allowed while an exception is pending.
void JNICALL wReleaseStringUTFChars(JNIEnv *, jstring s, const char *c) { realEnv->ReleaseStringUTFChars(s, c); }
void JNICALL wDeleteLocalRef(JNIEnv *, jobject o) { realEnv->DeleteLocalRef(o); }
jboolean JNICALL wExceptionCheck(JNIEnv *) { return realEnv->ExceptionCheck(); }
void JNICALL wExceptionClear(JNIEnv *) { realEnv->ExceptionClear(); }
jthrowable JNICALL wExceptionOccurred(JNIEnv *) { return realEnv->ExceptionOccurred(); }

// A slot the library is not expected to use: it must not reach the JVM with the wrapper's env.
void JNICALL unexpected() {
    ADD_FAILURE() << "the library called a JNI function the test wrapper does not forward";
    // The real signature of the slot is unknown here, so there is no sensible value to return to
    // the caller. The failure is recorded first, then the process stops.
    std::abort();
}

// Every slot first gets the aborting function, then the forwarded ones are overwritten. The order
// matters: filling the table last would wipe out the forwarders. To let the library use one more
// JNI function, add a forwarder above and its assignment here.
std::unique_ptr<Wrapper> makeWrapper() {
    auto w = std::make_unique<Wrapper>();
    void **slots = reinterpret_cast<void **>(&w->table);
    // The table is a struct of pointer-sized members, so it can be walked as an array; this covers
    // the reserved slots as well.
    for (size_t i = 0; i < sizeof w->table / sizeof(void *); ++i) slots[i] = reinterpret_cast<void *>(&unexpected);
    w->table.FindClass = wFindClass;
    w->table.GetObjectClass = wGetObjectClass;
    w->table.GetMethodID = wGetMethodID;
    w->table.GetStaticMethodID = wGetStaticMethodID;
    w->table.GetFieldID = wGetFieldID;
    w->table.GetStaticFieldID = wGetStaticFieldID;
    w->table.GetObjectField = wGetObjectField;
    w->table.GetStaticObjectField = wGetStaticObjectField;
    w->table.CallObjectMethod = wCallObjectMethod;
    w->table.CallObjectMethodV = wCallObjectMethodV;
    w->table.CallStaticObjectMethod = wCallStaticObjectMethod;
    w->table.CallStaticObjectMethodV = wCallStaticObjectMethodV;
    w->table.GetStringUTFChars = wGetStringUTFChars;
    w->table.ReleaseStringUTFChars = wReleaseStringUTFChars;
    w->table.DeleteLocalRef = wDeleteLocalRef;
    w->table.ExceptionCheck = wExceptionCheck;
    w->table.ExceptionClear = wExceptionClear;
    w->table.ExceptionOccurred = wExceptionOccurred;
    // Calls through the env look up their function here, so from this point &w->env can stand in
    // for a real JNIEnv pointer.
    w->env.functions = &w->table;
    return w;
}

// Strings from the library's allocating functions go back through its own _xzuFree, not delete.
// unique_ptr skips the deleter for a null pointer, so a null result can be held too.
struct Freer { void operator()(char *p) const { _xzuFree(p); } };
using Owned = std::unique_ptr<char, Freer>;
// Building a std::string from a null pointer is undefined, so a value that is not set becomes a
// readable text that no expected path equals.
std::string str(const char *p) { return p ? std::string(p) : std::string("<null>"); }

// A test calls start(), builds a context, runs update() and then compares the zu_android_ globals.
// The fixture does not reset those globals, and several tests expect them to be null before the
// first update, so a test counts on having a process of its own.
class JniUpdate : public ::testing::Test {
protected:
    void start(ClassPath cp = ClassPath::withEnvironment) {
        env_ = startJvm(cp);
        if (env_ == nullptr && realEnv != nullptr) GTEST_SKIP() << "needs a process of its own (CTest runs it so)";
        ASSERT_NE(env_, nullptr) << "the JVM did not start";
        wrapper_ = makeWrapper();
        W = wrapper_.get();
        // Native code that was not called from Java has no frame that ends by itself, so local
        // references would pile up. This frame collects those made by the helpers and the library,
        // and PopLocalFrame in TearDown drops them together.
        ASSERT_EQ(env_->PushLocalFrame(64), 0);
    }
    // Also runs when start() got no JVM, hence the null check. The exception is cleared after it
    // has been reported, because the JVM outlives the test and would carry it along.
    void TearDown() override {
        if (env_ != nullptr) {
            EXPECT_FALSE(env_->ExceptionCheck()) << "a Java exception was left pending";
            env_->ExceptionClear();
            env_->PopLocalFrame(nullptr);
        }
        W = nullptr;
    }
    // The library's call, through the wrapper; afterwards no exception may be pending and no call
    // may have been made while one was.
    void update(jobject context) {
        // The library gets the wrapper's env while the fixture's own calls use env_, so only the
        // library's calls are checked and counted.
        zuUpdateDirectoryAndroid(&wrapper_->env, context);
        EXPECT_FALSE(env_->ExceptionCheck()) << "a Java exception was left pending";
        // The message is evaluated only when the comparison fails, and then checkLegal has put at
        // least one name into the set, so begin() can be dereferenced.
        EXPECT_EQ(wrapper_->callsWithExceptionPending, 0)
            << "JNI calls made with an exception pending, e.g. " << *wrapper_->illegal.begin();
    }
    // A null argument is passed on as a Java null, which is how the tests make a context that
    // lacks a value. The strings are local references and live until the frame is popped in
    // TearDown.
    jobject fakeContext(const char *pkg, const char *files, const char *lib, bool hasInfo) {
        jclass cls = env_->FindClass("zutest/FakeContext");
        EXPECT_NE(cls, nullptr);
        jmethodID ctor = env_->GetMethodID(cls, "<init>", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)V");
        auto jstr = [&](const char *s) { return s != nullptr ? env_->NewStringUTF(s) : nullptr; };
        return env_->NewObject(cls, ctor, jstr(pkg), jstr(files), jstr(lib), static_cast<jboolean>(hasInfo));
    }
    // The class needs a constructor without arguments, which the signature ()V asks for.
    jobject newObject(const char *className) {
        jclass cls = env_->FindClass(className);
        EXPECT_NE(cls, nullptr) << className;
        return env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
    }
    void setEnvironmentField(const char *name, const char *value) {
        jclass cls = env_->FindClass("android/os/Environment");
        jfieldID f = env_->GetStaticFieldID(cls, name, "Ljava/lang/String;");
        ASSERT_NE(f, nullptr) << name;
        env_->SetStaticObjectField(cls, f, value != nullptr ? env_->NewStringUTF(value) : nullptr);
    }
    // Z is the JNI signature of a boolean field.
    void setEnvironmentFlag(const char *name, bool value) {
        jclass cls = env_->FindClass("android/os/Environment");
        env_->SetStaticBooleanField(cls, env_->GetStaticFieldID(cls, name, "Z"), value);
    }
    JNIEnv *env_ = nullptr;
    std::unique_ptr<Wrapper> wrapper_;
    zutest::DebugLevel debug_;  // the level the test sets is undone after TearDown
};

// The base directory expected from this path is the part before the last slash,
// /data/data/org.example.player.
const char *kFiles = "/data/data/org.example.player/files";

TEST_F(JniUpdate, ReadsEveryDirectoryFromContextAndEnvironment) {
    start();
    debug_.set(50);
    zutest::LogCapture log;
    update(fakeContext("org.example.player", kFiles, "/data/app/org.example.player/lib/arm", true));
    EXPECT_EQ(str(zu_android_package_name), "org.example.player");
    EXPECT_EQ(str(zu_android_files_dir), kFiles);
    EXPECT_EQ(str(zu_android_base_dir), "/data/data/org.example.player");
    EXPECT_EQ(str(zu_android_lib_dir), "/data/app/org.example.player/lib/arm");
    EXPECT_EQ(str(zu_android_sdcard_dir), "/storage/emulated/0");
    EXPECT_EQ(str(zu_android_music_dir), "/storage/emulated/0/Music");
    EXPECT_EQ(str(zu_android_movies_dir), "/storage/emulated/0/Movies");
    EXPECT_EQ(str(zu_android_pictures_dir), "/storage/emulated/0/Pictures");
    EXPECT_EQ(str(zu_android_downloads_dir), "/storage/emulated/0/Download");

    std::vector<std::string> lines;
    for (const auto &r : log.records()) {
        // The prefix is 22 characters long. This record is left out of the list and checked below
        // by position and prefix only, so the text after the prefix is not compared.
        if (r.text.compare(0, 22, "getPackageName: str = ") == 0) continue;
        lines.push_back(r.tag + ": " + r.text);
    }
    const std::string U = "zuUpdateDirectoryAndroid: ", X = "xgetFileAbsolutePathAndroid: ostr = ";
    // The list also fixes the order of the update: package name, files directory, base directory,
    // library directory, storage root, then the four public directories.
    const std::vector<std::string> want = {
        U + "package_name = org.example.player", X + kFiles, U + "files_dir = " + kFiles,
        U + "base_dir = /data/data/org.example.player",
        "xgetAndroidLibDirectoryFromContext: lib_dir = /data/app/org.example.player/lib/arm",
        U + "lib_dir = /data/app/org.example.player/lib/arm", X + "/storage/emulated/0",
        X + "/storage/emulated/0/Music", X + "/storage/emulated/0/Movies", X + "/storage/emulated/0/Pictures",
        X + "/storage/emulated/0/Download",
    };
    // Stops the test before records()[0] is read from an empty list.
    ASSERT_GE(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].tag, "zuUpdateDirectoryAndroid");
    EXPECT_EQ(log.records()[0].text.compare(0, 22, "getPackageName: str = "), 0);
    EXPECT_EQ(lines, want);
}

TEST_F(JniUpdate, DirectoryFunctionsFollowTheUpdate) {
    start();
    update(fakeContext("org.example.player", kFiles, "/data/app/lib", true));
    zutest::TempDir elsewhere;  // the working directory no longer matters
    EXPECT_EQ(std::string(zuGetCurrentDir()), kFiles);
    EXPECT_EQ(std::string(zuGetHomeDir()), kFiles);
    EXPECT_EQ(std::string(zuGetDefaultDir()), "/data/data/org.example.player");
    EXPECT_EQ(std::string(zuGetApplicationLibDir()), "/data/app/lib");
    // The three forms resolve against different places: a plain name against the current
    // directory, "../y" against its parent, which drops "files", and "~/z" against the home
    // directory.
    Owned x(xzuGetExactName("x")), up(xzuGetExactName("../y")), home(xzuGetExactName("~/z"));
    EXPECT_EQ(str(x.get()), std::string(kFiles) + "/x");
    EXPECT_EQ(str(up.get()), "/data/data/org.example.player/y");
    EXPECT_EQ(str(home.get()), std::string(kFiles) + "/z");
    // A sound file belongs to the music directory. Kind 60 gives the files directory, which is
    // also the current and home directory here, so the check does not tell which of them is used.
    Owned sound(xzuGetDocumentDir(ZU_FILE_KIND_SOUND)), other(xzuGetDocumentDir(static_cast<zuFileKind>(60)));
    EXPECT_EQ(str(sound.get()), "/storage/emulated/0/Music");
    EXPECT_EQ(str(other.get()), kFiles);

    // A second update with another files directory: the current directory follows, home stays.
    update(fakeContext("org.example.player", "/data/user/10/org.example.player/files", nullptr, true));
    EXPECT_EQ(std::string(zuGetCurrentDir()), "/data/user/10/org.example.player/files");
    EXPECT_EQ(std::string(zuGetHomeDir()), kFiles);
    EXPECT_EQ(zu_android_lib_dir, nullptr);  // the null field replaced the old value
}

TEST_F(JniUpdate, ALongFilesDirectoryIsCutIn255ByteBuffers) {
    start();
    // 6 + 300 + 6 = 312 characters. The first 255 end after 249 of the p's, so "/files" is cut off
    // and the last slash left is the one after "/data".
    const std::string longFiles = "/data/" + std::string(300, 'p') + "/files";
    update(fakeContext("p", longFiles.c_str(), "/lib", true));
    EXPECT_EQ(str(zu_android_files_dir), longFiles);  // the value itself is kept whole
    EXPECT_EQ(std::string(zuGetCurrentDir()), longFiles.substr(0, 255));
    EXPECT_EQ(std::string(zuGetHomeDir()), longFiles.substr(0, 255));
    EXPECT_EQ(str(zu_android_base_dir), "/data");   // the last '/' within the first 255 bytes
    EXPECT_EQ(str(zu_android_lib_dir), "/lib");
}

TEST_F(JniUpdate, NullResultsLeaveTheirValuesNull) {
    start();
    debug_.set(50);
    setEnvironmentField("DIRECTORY_MOVIES", nullptr);  // a null field value
    // The null root also takes the music directory with it, although only the field for the movies
    // was set to null.
    setEnvironmentField("storageRoot", nullptr);       // getExternalStorageDirectory returns null
    zutest::LogCapture log;
    update(fakeContext(nullptr, kFiles, nullptr, false));
    EXPECT_EQ(zu_android_package_name, nullptr);
    EXPECT_EQ(str(zu_android_files_dir), kFiles);
    EXPECT_EQ(zu_android_lib_dir, nullptr);
    EXPECT_EQ(zu_android_sdcard_dir, nullptr);
    EXPECT_EQ(zu_android_music_dir, nullptr);
    EXPECT_EQ(zu_android_movies_dir, nullptr);
    bool failedLine = false;
    // The line may come anywhere among the records, so one match is enough.
    for (const auto &r : log.records()) failedLine |= r.text == "getApplicationInfo failed";
    EXPECT_TRUE(failedLine) << log.raw();

    // Without a files directory nothing that hangs on it changes.
    update(fakeContext("second", nullptr, "/lib2", true));
    EXPECT_EQ(str(zu_android_package_name), "second");
    EXPECT_EQ(str(zu_android_files_dir), kFiles);
    // This context does offer /lib2. The null is left from the first update, so the library
    // directory is one of the values that wait for a files directory.
    EXPECT_EQ(zu_android_lib_dir, nullptr);
}

TEST_F(JniUpdate, MissingMethodAndFieldAreNotFatal) {
    start();
    debug_.set(50);
    zutest::LogCapture log;
    // A failed GetMethodID returns null and leaves a NoSuchMethodError pending. It has to be
    // cleared before the next lookup, or update() reports the calls that follow.
    update(newObject("zutest/BareContext"));  // no getApplicationInfo
    EXPECT_EQ(str(zu_android_package_name), "org.example.bare");
    EXPECT_EQ(str(zu_android_files_dir), "/data/data/org.example.bare/files");
    EXPECT_EQ(zu_android_lib_dir, nullptr);
    EXPECT_EQ(str(zu_android_music_dir), "/storage/emulated/0/Music");  // later calls still ran
    bool notFound = false;
    for (const auto &r : log.records()) notFound |= r.text == "getApplicationInfo method is not found";
    EXPECT_TRUE(notFound) << log.raw();

    // A context with none of the methods: only the Environment values come through.
    update(newObject("java/lang/Object"));
    // These are the values of the previous update: a method that cannot be found leaves the old
    // value alone, whereas a null library field in DirectoryFunctionsFollowTheUpdate replaces it.
    EXPECT_EQ(str(zu_android_package_name), "org.example.bare");
    EXPECT_EQ(str(zu_android_files_dir), "/data/data/org.example.bare/files");
    EXPECT_EQ(str(zu_android_sdcard_dir), "/storage/emulated/0");
}

TEST_F(JniUpdate, ExceptionsThrownByJavaAreCleared) {
    start();
    // Set before the update; the storage root is still read, while the music and download
    // directories come out null.
    setEnvironmentFlag("throwOnPublic", true);
    update(newObject("zutest/ThrowingContext"));
    EXPECT_EQ(zu_android_package_name, nullptr);
    // The missing package name does not stop the update; the files directory is still read after
    // it.
    EXPECT_EQ(str(zu_android_files_dir), "/data/data/org.example.throwing/files");
    EXPECT_EQ(zu_android_lib_dir, nullptr);
    EXPECT_EQ(str(zu_android_sdcard_dir), "/storage/emulated/0");
    EXPECT_EQ(zu_android_music_dir, nullptr);
    EXPECT_EQ(zu_android_downloads_dir, nullptr);
}

TEST_F(JniUpdate, WithoutTheFileClassOnlyThePackageNameChanges) {
    start();
    update(fakeContext("org.example.first", kFiles, "/lib", true));
    // wFindClass looks at the set on each call, so the class is there for the first update and
    // gone for the second.
    wrapper_->hiddenClasses.insert("java/io/File");
    update(fakeContext("org.example.second", "/data/data/other/files", "/other/lib", true));
    EXPECT_EQ(str(zu_android_package_name), "org.example.second");
    // The second context offers other directories, so the old value shows that they were not
    // taken. The package name does not need java.io.File and does change.
    EXPECT_EQ(str(zu_android_files_dir), kFiles);
    EXPECT_EQ(str(zu_android_lib_dir), "/lib");
    EXPECT_EQ(str(zu_android_music_dir), "/storage/emulated/0/Music");
}

TEST_F(JniUpdate, WithoutTheEnvironmentClassTheStorageValuesStay) {
    start(ClassPath::contextOnly);
    update(fakeContext("org.example.player", kFiles, "/lib", true));
    EXPECT_EQ(str(zu_android_files_dir), kFiles);
    EXPECT_EQ(str(zu_android_lib_dir), "/lib");
    // The update ran before anything else: no desktop stand-ins, so what Java did not report is NULL.
    Owned music(xzuGetDocumentDir(ZU_FILE_KIND_MUSIC));
    EXPECT_EQ(zu_android_sdcard_dir, nullptr);
    EXPECT_EQ(music.get(), nullptr);
}

TEST_F(JniUpdate, NullArgumentsDoNothing) {
    start();
    // Called directly because update() goes through the wrapper's env and could not pass a null
    // one.
    zuUpdateDirectoryAndroid(nullptr, nullptr);
    zuUpdateDirectoryAndroid(&wrapper_->env, nullptr);
    EXPECT_EQ(zu_android_files_dir, nullptr);
    // update() is bypassed here, so its check for calls with a pending exception is made by hand.
    EXPECT_EQ(wrapper_->callsWithExceptionPending, 0);
}

}  // namespace
