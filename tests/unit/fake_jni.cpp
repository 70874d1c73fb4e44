// The JNI function table of fake_jni.h.
#include "fake_jni.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fakejni {

// Answers JNI calls from a C++ model of the Java side, so that native code can run without a Java
// VM. The World constructor fills a function table with Table's static functions, which find the
// current World through g_world and answer from its JavaSide settings. Objects belong to the
// World; callers get pointers to Ref records cast to jobject, and method and field IDs are
// addresses of Method and Field entries. Wrong use, such as a deleted reference, is recorded as a
// problem, while a simulated Java failure sets pending_ until ExceptionClear.
struct World::Object {
    enum Kind { kClass, kString, kFile, kContext, kAppInfo, kThrowable } kind;
    std::string text;         // class name, string text, file path, exception class
    // Stays null for a class object, so passing a class as the target of an instance call matches
    // no owner.
    Object *cls = nullptr;    // the class of an instance
};

namespace {

World *g_world = nullptr;

// One local reference: each call that hands out an object makes a new one, as JNI does.
struct Ref {
    World::Object *obj;
    // Cleared by DeleteLocalRef while the record stays in g_refs, so its address is not reused and
    // a later use or second delete can be recognised.
    bool live;
    // True for references made by World::make. The context reference is the caller's and has
    // false, which keeps it out of liveReferences.
    bool byLibrary;
};
// Held by pointer because the address of a Ref is the jobject itself and must not move when the
// vector grows.
std::vector<std::unique_ptr<Ref>> g_refs;

const char *const kContextClass = "org/example/player/PlayerActivity";
const char *const kString = "Ljava/lang/String;";

struct Method {
    const char *cls;  // nullptr: the Context's class
    const char *name;
    const char *sig;
    bool isStatic;
};
// A jmethodID is the address of an entry here. A new method needs a row and also a branch in
// invoke, whose last part treats a name not handled before it as
// getExternalStoragePublicDirectory.
const Method kMethods[] = {
    {nullptr, "getPackageName", "()Ljava/lang/String;", false},
    {nullptr, "getFilesDir", "()Ljava/io/File;", false},
    {nullptr, "getApplicationInfo", "()Landroid/content/pm/ApplicationInfo;", false},
    {"java/io/File", "getAbsolutePath", "()Ljava/lang/String;", false},
    {"android/os/Environment", "getExternalStorageDirectory", "()Ljava/io/File;", true},
    {"android/os/Environment", "getExternalStoragePublicDirectory", "(Ljava/lang/String;)Ljava/io/File;", true},
};

struct Field {
    std::string cls, name;
    bool isStatic;
};
// Filled on demand by fieldLookup; the address of an entry serves as the jfieldID.
std::vector<std::unique_ptr<Field>> g_fields;

// Compares addresses and never reads through o, so an unknown pointer simply gives nullptr.
Ref *refOf(jobject o) {
    for (auto &r : g_refs)
        if (reinterpret_cast<jobject>(r.get()) == o) return r.get();
    return nullptr;
}

std::string orNull(const char *s) { return s != nullptr ? s : "<null>"; }

}  // namespace

// Needs a living World: without one there is no state to answer from, so the run stops with a
// message.
World &World::current() {
    if (g_world == nullptr) {
        std::fprintf(stderr, "fake JNI: no World\n");
        std::abort();
    }
    return *g_world;
}

// Keeps one Object per class name, so repeated lookups agree on identity, while each reference
// handed out for it is still new.
World::Object *World::classNamed(const std::string &name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    objects_.push_back(std::unique_ptr<Object>(new Object{Object::kClass, name, nullptr}));
    classes_[name] = objects_.back().get();
    return objects_.back().get();
}

jobject World::make(Object *o) {
    g_refs.push_back(std::unique_ptr<Ref>(new Ref{o, true, true}));
    return reinterpret_cast<jobject>(g_refs.back().get());
}

// An unset text stands for Java null: the result is a null jobject, with no reference made and no
// exception raised.
jobject World::makeString(const Text &text) {
    if (!text) return nullptr;
    // classNamed may append to objects_ too, but it runs before this push_back, so back() is the
    // string just made.
    objects_.push_back(std::unique_ptr<Object>(new Object{Object::kString, *text, classNamed("java/lang/String")}));
    return make(objects_.back().get());
}

jobject World::makeFile(const Text &path) {
    if (!path) return nullptr;
    objects_.push_back(std::unique_ptr<Object>(new Object{Object::kFile, *path, classNamed("java/io/File")}));
    return make(objects_.back().get());
}

// Turns a reference back into its object and records a problem if it can't. Null counts as
// unknown, since no Ref has that address. Callers must be ready for nullptr.
World::Object *World::object(jobject ref, const char *call) {
    Ref *r = refOf(ref);
    if (r == nullptr) {
        problem(std::string(call) + ": not a reference this side handed out");
        return nullptr;
    }
    if (!r->live) {
        problem(std::string(call) + ": reference used after DeleteLocalRef");
        return nullptr;
    }
    return r->obj;
}

// The class name serves as the throwable's text and also names its class object. thrown_ goes on
// counting, as ExceptionClear resets only pending_.
void World::raise(const std::string &what) {
    objects_.push_back(std::unique_ptr<Object>(new Object{Object::kThrowable, what, classNamed(what)}));
    pending_ = objects_.back().get();
    ++thrown_;
}

// JNI permits few calls while an exception is pending, so the table functions that look up, call
// or read return early when this is false. Releasing text, deleting references and the exception
// functions do not ask.
bool World::allowedWhilePending(const char *call) {
    if (pending_ == nullptr) return true;
    problem(std::string(call) + " called with a Java exception pending");
    return false;
}

// Takes the entry out, so a second release of the same pointer finds nothing. The memory is left
// for the caller to free.
World::Object *World::releaseText(const char *chars) {
    auto it = heldTexts_.find(chars);
    if (it == heldTexts_.end()) return nullptr;
    Object *owner = it->second;
    heldTexts_.erase(it);
    return owner;
}

// Counts the references made by make and not yet deleted: two successful FindClass calls for one
// class and a single DeleteLocalRef leave 1.
int World::liveReferences() const {
    int n = 0;
    for (const auto &r : g_refs) n += (r->live && r->byLibrary) ? 1 : 0;
    return n;
}

// The functions of the table. Each one notes its call; those not allowed while an exception is
// pending note that too and answer as a failed call.
struct Table {
    static World &w() { return World::current(); }

    static const Method *method(jmethodID id) {
        for (const Method &m : kMethods)
            if (reinterpret_cast<jmethodID>(const_cast<Method *>(&m)) == id) return &m;
        return nullptr;
    }

    static jclass JNICALL findClass(JNIEnv *, const char *name) {
        w().note("FindClass(" + orNull(name) + ")");
        if (!w().allowedWhilePending("FindClass") || name == nullptr) return nullptr;
        const std::string n = name;
        // Only these two classes can be found by name, each if the side has it; another name
        // raises, as a missing class does.
        const bool known = (n == "java/io/File" && w().side().hasFileClass) ||
                           (n == "android/os/Environment" && w().side().hasEnvironmentClass);
        if (!known) {
            w().raise("java/lang/NoClassDefFoundError");
            return nullptr;
        }
        return static_cast<jclass>(w().make(w().classNamed(n)));
    }

    static jclass JNICALL getObjectClass(JNIEnv *, jobject obj) {
        w().note("GetObjectClass");
        if (!w().allowedWhilePending("GetObjectClass")) return nullptr;
        World::Object *o = w().object(obj, "GetObjectClass");
        if (o == nullptr) return nullptr;
        return static_cast<jclass>(w().make(o->cls));
    }

    // Shared by the instance and static lookups. Class, name, signature and kind must all match,
    // so asking GetMethodID for getExternalStorageDirectory raises NoSuchMethodError although the
    // row exists. A null name or signature returns nullptr without raising.
    static jmethodID lookup(jclass cls, const char *name, const char *sig, bool isStatic, const char *call) {
        w().note(std::string(call) + "(" + orNull(name) + " " + orNull(sig) + ")");
        if (!w().allowedWhilePending(call)) return nullptr;
        World::Object *c = w().object(cls, call);
        if (c == nullptr || name == nullptr || sig == nullptr) return nullptr;
        if (c->kind != World::Object::kClass) w().problem(std::string(call) + ": not a class");
        for (const Method &m : kMethods) {
            const std::string owner = m.cls != nullptr ? m.cls : kContextClass;
            if (owner == c->text && std::strcmp(m.name, name) == 0 && std::strcmp(m.sig, sig) == 0 &&
                m.isStatic == isStatic && w().side().missingMethods.count(name) == 0)
                return reinterpret_cast<jmethodID>(const_cast<Method *>(&m));
        }
        w().raise("java/lang/NoSuchMethodError");
        return nullptr;
    }
    static jmethodID JNICALL getMethodID(JNIEnv *, jclass cls, const char *name, const char *sig) {
        return lookup(cls, name, sig, false, "GetMethodID");
    }
    static jmethodID JNICALL getStaticMethodID(JNIEnv *, jclass cls, const char *name, const char *sig) {
        return lookup(cls, name, sig, true, "GetStaticMethodID");
    }

    // Runs a method on target (an instance, or the class for a static method) with its argument.
    static jobject invoke(World::Object *target, const Method *m, jobject arg, const char *call) {
        World &W = w();
        const JavaSide &side = W.side();
        const std::string name = m->name;
        // getAbsolutePath is left out here because it throws per path, through throwingPaths.
        if (name != "getAbsolutePath" && side.throwingMethods.count(name) != 0) {
            W.raise("java/lang/IllegalStateException");
            return nullptr;
        }
        if (name == "getPackageName") return W.makeString(side.packageName);
        if (name == "getFilesDir") return W.makeFile(side.filesDir);
        if (name == "getApplicationInfo") {
            if (!side.hasApplicationInfo) return nullptr;
            World::Object *cls = W.classNamed("android/content/pm/ApplicationInfo");
            W.objects_.push_back(std::unique_ptr<World::Object>(new World::Object{World::Object::kAppInfo, "", cls}));
            return W.make(W.objects_.back().get());
        }
        if (name == "getAbsolutePath") {
            if (target->kind != World::Object::kFile) {
                W.problem(std::string(call) + ": getAbsolutePath on something that is not a File");
                return nullptr;
            }
            // Checked before nullPaths, so a path in both sets throws.
            if (side.throwingPaths.count(target->text) != 0) {
                W.raise("java/lang/SecurityException");
                return nullptr;
            }
            if (side.nullPaths.count(target->text) != 0) return nullptr;
            return W.makeString(target->text);
        }
        if (name == "getExternalStorageDirectory") return W.makeFile(side.storage);
        // getExternalStoragePublicDirectory(String type)
        World::Object *type = W.object(arg, "getExternalStoragePublicDirectory argument");
        if (type == nullptr || type->kind != World::Object::kString) {
            W.problem(std::string(call) + ": the argument of getExternalStoragePublicDirectory is not a String");
            return nullptr;
        }
        // With storage "/sdcard" and type "Music" the file is "/sdcard/Music". With no storage the
        // answer is null, not an exception.
        if (!side.storage || side.nullPublicTypes.count(type->text) != 0) return nullptr;
        return W.makeFile(*side.storage + "/" + type->text);
    }

    // All six call variants end here once their argument is unpacked. The call is noted first, so
    // refused calls show up as well, with ? for an unknown ID.
    static jobject call(jobject target, jmethodID id, bool isStatic, jobject arg, const char *call) {
        const Method *m = method(id);
        w().note(std::string(call) + "(" + (m != nullptr ? m->name : "?") + ")");
        if (!w().allowedWhilePending(call)) return nullptr;
        World::Object *t = w().object(target, call);
        if (t == nullptr) return nullptr;
        if (m == nullptr) {
            w().problem(std::string(call) + ": not a method ID this side handed out");
            return nullptr;
        }
        if (m->isStatic != isStatic) {
            w().problem(std::string(call) + ": " + m->name + " called as the wrong kind of method");
            return nullptr;
        }
        const std::string owner = m->cls != nullptr ? m->cls : kContextClass;
        // For a static call the target is the class itself, named by its text; for an instance
        // call the name comes from the object's class.
        const std::string targetClass = isStatic ? t->text : (t->cls != nullptr ? t->cls->text : "");
        if (targetClass != owner) {
            w().problem(std::string(call) + ": " + m->name + " called on a " + targetClass);
            return nullptr;
        }
        return invoke(t, m, arg, call);
    }
    // Only getExternalStoragePublicDirectory takes an argument (a String); the others take none,
    // so the argument is read from the list only for it.
    static bool takesArgument(jmethodID id) {
        const Method *m = method(id);
        return m != nullptr && std::strcmp(m->name, "getExternalStoragePublicDirectory") == 0;
    }
    static jobject JNICALL callObjectMethodV(JNIEnv *, jobject obj, jmethodID id, va_list args) {
        jobject arg = takesArgument(id) ? va_arg(args, jobject) : nullptr;
        return call(obj, id, false, arg, "CallObjectMethodV");
    }
    static jobject JNICALL callObjectMethod(JNIEnv *, jobject obj, jmethodID id, ...) {
        va_list args;
        va_start(args, id);
        jobject arg = takesArgument(id) ? va_arg(args, jobject) : nullptr;
        va_end(args);
        return call(obj, id, false, arg, "CallObjectMethod");
    }
    static jobject JNICALL callObjectMethodA(JNIEnv *, jobject obj, jmethodID id, const jvalue *args) {
        return call(obj, id, false, takesArgument(id) && args != nullptr ? args[0].l : nullptr, "CallObjectMethodA");
    }
    static jobject JNICALL callStaticObjectMethodV(JNIEnv *, jclass cls, jmethodID id, va_list args) {
        jobject arg = takesArgument(id) ? va_arg(args, jobject) : nullptr;
        return call(cls, id, true, arg, "CallStaticObjectMethodV");
    }
    static jobject JNICALL callStaticObjectMethod(JNIEnv *, jclass cls, jmethodID id, ...) {
        va_list args;
        va_start(args, id);
        jobject arg = takesArgument(id) ? va_arg(args, jobject) : nullptr;
        va_end(args);
        return call(cls, id, true, arg, "CallStaticObjectMethod");
    }
    static jobject JNICALL callStaticObjectMethodA(JNIEnv *, jclass cls, jmethodID id, const jvalue *args) {
        return call(cls, id, true, takesArgument(id) && args != nullptr ? args[0].l : nullptr,
                    "CallStaticObjectMethodA");
    }

    // Knows one instance field, nativeLibraryDir, and the static names in side.types, with String
    // as the only signature. A failed match raises NoSuchFieldError.
    static jfieldID fieldLookup(jclass cls, const char *name, const char *sig, bool isStatic, const char *call) {
        w().note(std::string(call) + "(" + orNull(name) + " " + orNull(sig) + ")");
        if (!w().allowedWhilePending(call)) return nullptr;
        World::Object *c = w().object(cls, call);
        if (c == nullptr || name == nullptr || sig == nullptr) return nullptr;
        const JavaSide &side = w().side();
        const std::string n = name;
        const bool found =
            std::strcmp(sig, kString) == 0 &&
            ((!isStatic && c->text == "android/content/pm/ApplicationInfo" && n == "nativeLibraryDir" &&
              side.hasNativeLibraryDirField) ||
             (isStatic && c->text == "android/os/Environment" && side.types.count(n) != 0));
        if (!found) {
            w().raise("java/lang/NoSuchFieldError");
            return nullptr;
        }
        // Looking up the same field again gives the same ID instead of a second entry.
        for (auto &f : g_fields)
            if (f->cls == c->text && f->name == n && f->isStatic == isStatic) return reinterpret_cast<jfieldID>(f.get());
        g_fields.push_back(std::unique_ptr<Field>(new Field{c->text, n, isStatic}));
        return reinterpret_cast<jfieldID>(g_fields.back().get());
    }
    static const Field *field(jfieldID id) {
        for (auto &f : g_fields)
            if (reinterpret_cast<jfieldID>(f.get()) == id) return f.get();
        return nullptr;
    }
    static jfieldID JNICALL getFieldID(JNIEnv *, jclass cls, const char *name, const char *sig) {
        return fieldLookup(cls, name, sig, false, "GetFieldID");
    }
    static jfieldID JNICALL getStaticFieldID(JNIEnv *, jclass cls, const char *name, const char *sig) {
        return fieldLookup(cls, name, sig, true, "GetStaticFieldID");
    }
    static jobject JNICALL getObjectField(JNIEnv *, jobject obj, jfieldID id) {
        w().note("GetObjectField");
        if (!w().allowedWhilePending("GetObjectField")) return nullptr;
        World::Object *o = w().object(obj, "GetObjectField");
        const Field *f = field(id);
        // The kind check is enough to match object and field, because fieldLookup makes instance
        // fields only for ApplicationInfo.
        if (o == nullptr || f == nullptr || f->isStatic || o->kind != World::Object::kAppInfo) {
            w().problem("GetObjectField: not a field of this object");
            return nullptr;
        }
        return w().makeString(w().side().nativeLibraryDir);
    }
    static jobject JNICALL getStaticObjectField(JNIEnv *, jclass cls, jfieldID id) {
        w().note("GetStaticObjectField");
        if (!w().allowedWhilePending("GetStaticObjectField")) return nullptr;
        World::Object *c = w().object(cls, "GetStaticObjectField");
        const Field *f = field(id);
        if (c == nullptr || f == nullptr || !f->isStatic || c->text != f->cls) {
            w().problem("GetStaticObjectField: not a static field of this class");
            return nullptr;
        }
        // fieldLookup makes static fields only for names in side.types, so at() finds the name as
        // long as types has not lost it since.
        return w().makeString(w().side().types.at(f->name));
    }

    static const char *JNICALL getStringUTFChars(JNIEnv *, jstring str, jboolean *isCopy) {
        w().note("GetStringUTFChars");
        if (!w().allowedWhilePending("GetStringUTFChars")) return nullptr;
        World::Object *s = w().object(str, "GetStringUTFChars");
        if (s == nullptr || s->kind != World::Object::kString) {
            w().problem("GetStringUTFChars: not a String");
            return nullptr;
        }
        // Imitates a failed copy: the caller gets nullptr with an exception pending, and has no
        // text to release.
        if (w().side().unreadableText.count(s->text) != 0) {
            w().raise("java/lang/OutOfMemoryError");
            return nullptr;
        }
        // Each call makes its own copy, terminator included, so "abc" takes 4 bytes. Its address
        // is what ReleaseStringUTFChars is matched by.
        char *chars = static_cast<char *>(std::malloc(s->text.size() + 1));
        std::memcpy(chars, s->text.c_str(), s->text.size() + 1);
        w().holdText(chars, s);
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        return chars;
    }
    static void JNICALL releaseStringUTFChars(JNIEnv *, jstring str, const char *chars) {
        w().note("ReleaseStringUTFChars");
        World::Object *s = w().object(str, "ReleaseStringUTFChars");
        // Looked up by pointer even when str is bad. A mismatch is only recorded and the text is
        // still freed, because it has left heldTexts_ and the World's destructor would no longer
        // reach it.
        World::Object *owner = w().releaseText(chars);
        if (owner == nullptr) {
            w().problem("ReleaseStringUTFChars: text not handed out, or released twice");
            return;
        }
        if (owner != s) w().problem("ReleaseStringUTFChars: text released against another String");
        std::free(const_cast<char *>(chars));
    }
    static void JNICALL deleteLocalRef(JNIEnv *, jobject obj) {
        w().note("DeleteLocalRef");
        if (obj == nullptr) return;
        Ref *r = refOf(obj);
        if (r == nullptr || !r->live) {
            w().problem("DeleteLocalRef: reference unknown or already deleted");
            return;
        }
        // Recorded only; the reference still goes dead, so later uses of the context become
        // problems too.
        if (!r->byLibrary) w().problem("DeleteLocalRef: a reference the library did not make (the caller's)");
        r->live = false;
    }
    // Leaves no note, so these checks do not appear among the noted calls.
    static jboolean JNICALL exceptionCheck(JNIEnv *) { return w().exceptionPending() ? JNI_TRUE : JNI_FALSE; }
    static void JNICALL exceptionClear(JNIEnv *) {
        w().note("ExceptionClear");
        w().pending_ = nullptr;
    }
    // Hands out the throwable as a new local reference, which counts in liveReferences until
    // deleted. The exception stays pending.
    static jthrowable JNICALL exceptionOccurred(JNIEnv *) {
        return w().pending_ != nullptr ? static_cast<jthrowable>(w().make(w().pending_)) : nullptr;
    }
    static void JNICALL exceptionDescribe(JNIEnv *) { w().note("ExceptionDescribe"); }
};

namespace {

// Every other slot: the library is not expected to call it. Each slot has its own function, so
// the message names the slot.
template <size_t N>
void JNICALL unexpectedSlot() {
    std::fprintf(stderr, "fake JNI: the library called table slot %zu, which this side does not answer\n", N);
    std::fflush(stderr);
    std::abort();
}
// Writes unexpectedSlot<0>, unexpectedSlot<1> and so on into consecutive slots, treating the table
// as an array of pointers.
template <size_t... N>
void fillSlots(void **slots, std::index_sequence<N...>) {
    ((slots[N] = reinterpret_cast<void *>(&unexpectedSlot<N>)), ...);
}

}  // namespace

World::World(JavaSide side) : side_(std::move(side)) {
    constexpr size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void *);
    static_assert(sizeof(JNINativeInterface_) % sizeof(void *) == 0, "a table of pointers");
    // Must come before the assignments below, which replace single entries; run later, it would
    // overwrite them.
    fillSlots(reinterpret_cast<void **>(&table_), std::make_index_sequence<kSlots>());
    table_.FindClass = Table::findClass;
    table_.GetObjectClass = Table::getObjectClass;
    table_.GetMethodID = Table::getMethodID;
    table_.GetStaticMethodID = Table::getStaticMethodID;
    table_.CallObjectMethod = Table::callObjectMethod;
    table_.CallObjectMethodV = Table::callObjectMethodV;
    table_.CallObjectMethodA = Table::callObjectMethodA;
    table_.CallStaticObjectMethod = Table::callStaticObjectMethod;
    table_.CallStaticObjectMethodV = Table::callStaticObjectMethodV;
    table_.CallStaticObjectMethodA = Table::callStaticObjectMethodA;
    table_.GetFieldID = Table::getFieldID;
    table_.GetStaticFieldID = Table::getStaticFieldID;
    table_.GetObjectField = Table::getObjectField;
    table_.GetStaticObjectField = Table::getStaticObjectField;
    table_.GetStringUTFChars = Table::getStringUTFChars;
    table_.ReleaseStringUTFChars = Table::releaseStringUTFChars;
    table_.DeleteLocalRef = Table::deleteLocalRef;
    table_.ExceptionCheck = Table::exceptionCheck;
    table_.ExceptionClear = Table::exceptionClear;
    table_.ExceptionOccurred = Table::exceptionOccurred;
    table_.ExceptionDescribe = Table::exceptionDescribe;
    env_.functions = &table_;
    g_world = this;
    objects_.push_back(std::unique_ptr<Object>(new Object{Object::kContext, "", classNamed(kContextClass)}));
    // Made by hand instead of through make, because byLibrary must be false here.
    g_refs.push_back(std::unique_ptr<Ref>(new Ref{objects_.back().get(), true, false}));
    context_ = reinterpret_cast<jobject>(g_refs.back().get());
}

// Frees the texts that were never released. g_refs and g_fields are shared by the whole file, so
// they are emptied here, and references and field IDs handed out earlier must not be used
// afterwards.
World::~World() {
    for (auto &t : heldTexts_) std::free(const_cast<char *>(t.first));
    g_refs.clear();
    g_fields.clear();
    if (g_world == this) g_world = nullptr;
}

}  // namespace fakejni
