// A Java side of our own for the Android directory discovery: a JNI function table that answers
// the calls the library makes about a Context, java.io.File, android.content.pm.ApplicationInfo
// and android.os.Environment, with every answer settable (a class, method or field missing, a
// null result, a method that throws, text that cannot be had). It checks the library's side of
// the JNI rules: references handed back and released once, UTF-8 text released, no call but the
// few allowed ones while an exception is pending, arguments of the right kind through the
// variadic calls. Runs on every target (no JVM), 32-bit ARM under qemu included.
#ifndef ZU_FAKE_JNI_H
#define ZU_FAKE_JNI_H

#include <jni.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fakejni {

using Text = std::optional<std::string>;  // nullopt: the Java side answers null

// What the Java side knows. Defaults: a complete application on an emulated phone.
struct JavaSide {
    bool hasFileClass = true;
    bool hasEnvironmentClass = true;
    // The Context.
    Text packageName = std::string("org.example.player");
    Text filesDir = std::string("/data/data/org.example.player/files");  // nullopt: getFilesDir gives null
    bool hasApplicationInfo = true;      // false: getApplicationInfo gives null
    Text nativeLibraryDir = std::string("/data/app/org.example.player/lib/arm");
    bool hasNativeLibraryDirField = true;
    // android.os.Environment.
    Text storage = std::string("/storage/emulated/0");  // getExternalStorageDirectory()
    // Values of the DIRECTORY_* fields; a name missing from the map has no field.
    std::map<std::string, Text> types = {{"DIRECTORY_MUSIC", std::string("Music")},
                                         {"DIRECTORY_MOVIES", std::string("Movies")},
                                         {"DIRECTORY_PICTURES", std::string("Pictures")},
                                         {"DIRECTORY_DOWNLOADS", std::string("Download")}};
    std::set<std::string> nullPublicTypes;  // getExternalStoragePublicDirectory gives null for these
    // Methods ("getFilesDir", "getExternalStorageDirectory", ...) missing from their class, and
    // those that throw when called; "getAbsolutePath" throws only for the paths in throwingPaths.
    std::set<std::string> missingMethods;
    std::set<std::string> throwingMethods;
    std::set<std::string> throwingPaths;
    std::set<std::string> nullPaths;       // File.getAbsolutePath() gives null for these
    std::set<std::string> unreadableText;  // GetStringUTFChars fails (out of memory) on these
};

class World {
public:
    explicit World(JavaSide side = JavaSide());
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    JNIEnv *env() { return &env_; }
    jobject context() { return context_; }  // the Context the application passes

    // Breaches of the JNI rules seen so far, one line each (empty when the library kept them).
    const std::vector<std::string> &problems() const { return problems_; }
    // Local references the library got and has not deleted, and UTF-8 texts not released.
    int liveReferences() const;
    int heldTexts() const { return static_cast<int>(heldTexts_.size()); }
    bool exceptionPending() const { return pending_ != nullptr; }
    int exceptionsThrown() const { return thrown_; }
    // The calls made, in order, as "Name(detail)" (e.g. "GetMethodID(getFilesDir ()Ljava/io/File;)").
    const std::vector<std::string> &calls() const { return calls_; }

    // For the table's functions.
    struct Object;
    static World &current();
    Object *object(jobject ref, const char *call);  // a live reference, or a problem noted
    jobject make(Object *o);                         // a new local reference to o
    jobject makeString(const Text &text);
    jobject makeFile(const Text &path);
    void raise(const std::string &what);
    bool allowedWhilePending(const char *call);
    void note(const std::string &call) { calls_.push_back(call); }
    void problem(const std::string &p) { problems_.push_back(p); }
    const JavaSide &side() const { return side_; }
    Object *classNamed(const std::string &name);
    void holdText(const char *chars, Object *owner) { heldTexts_[chars] = owner; }
    Object *releaseText(const char *chars);

private:
    JavaSide side_;
    JNINativeInterface_ table_;
    JNIEnv env_;
    std::vector<std::unique_ptr<Object>> objects_;
    std::map<std::string, Object *> classes_;
    jobject context_ = nullptr;
    Object *pending_ = nullptr;
    int thrown_ = 0;
    std::vector<std::string> problems_;
    std::vector<std::string> calls_;
    std::map<const char *, Object *> heldTexts_;
    friend struct Table;
};

}  // namespace fakejni

#endif  // ZU_FAKE_JNI_H
