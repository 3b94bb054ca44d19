/*
 * Builds a JNI function table whose entries work on plain C++ objects, so that native methods can
 * run against it without a VM. The constructor points every slot at a function that aborts, then
 * replaces the supported ones with the static functions of FakeJniCalls, which get back to their
 * FakeJni through the environment pointer. Functions that can fail first record whether an
 * exception was already pending, then ask fails() whether this is the call chosen to fail. Objects
 * made during a native call belong to made_ and last until endCall(), while the caller's own
 * objects stay in kept_ as long as the FakeJni does.
 */
#include "fake_jni.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zvtest {

namespace {

FakeObject *objectOf(jobject o) { return reinterpret_cast<FakeObject *>(o); }
jobject ref(FakeObject *o) { return reinterpret_cast<jobject>(o); }

// Standard output is flushed first because abort() need not flush it, and the test's progress up
// to the bad call would be lost.
void JNICALL unexpected() {
    std::fflush(stdout);
    std::fprintf(stderr, "a JNI function the bridge has no business calling was called\n");
    std::abort();
}

}  // namespace

// The table's functions, each finding its environment through the pointer
// it is given.
struct FakeJniCalls {
    // The JNIEnv is the first member of FakeJni::Env, so its address is also that of the Env, and
    // the owner can be read beside it. This holds only for a pointer that came from
    // FakeJni::env().
    static FakeJni &fake(JNIEnv *env) { return *reinterpret_cast<FakeJni::Env *>(env)->owner; }

    static const char *JNICALL getStringUTFChars(JNIEnv *env, jstring s, jboolean *isCopy) {
        FakeJni &f = fake(env);
        // entering() has to come before fails(): fails() sets the pending flag itself, and in the
        // other order an injected failure would be counted as a call made with an exception
        // pending.
        f.entering();
        if (f.fails()) return nullptr;  // OutOfMemoryError
        // A copy of its own, as the VM makes: one never released stays on the heap.
        char *text = static_cast<char *>(std::malloc(objectOf(s)->text.size() + 1));
        std::memcpy(text, objectOf(s)->text.c_str(), objectOf(s)->text.size() + 1);
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        ++f.textsHeld_;
        return text;
    }

    static void JNICALL releaseStringUTFChars(JNIEnv *env, jstring s, const char *chars) {
        FakeJni &f = fake(env);
        // The text is compared by content, so a release with another string's characters, or with
        // null, counts as bad. The held count still goes down, which keeps the two counts
        // independent.
        if (chars == nullptr || std::strcmp(chars, objectOf(s)->text.c_str()) != 0) ++f.badReleases_;
        --f.textsHeld_;
        std::free(const_cast<char *>(chars));
    }

    static jstring JNICALL newStringUTF(JNIEnv *env, const char *utf) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return nullptr;  // OutOfMemoryError
        auto s = std::make_unique<FakeObject>();
        s->text = utf;
        return static_cast<jstring>(f.made(std::move(s)));
    }

    // A class object is a FakeObject whose cls is the class it stands for, while an ordinary
    // object's cls is the class it belongs to. getFieldID, newObjectArray and allocObject rely on
    // this when they read cls from the jclass they are given.
    static jclass classObject(FakeJni &f, const FakeClass *cls) {
        auto c = std::make_unique<FakeObject>();
        c->cls = cls;
        return static_cast<jclass>(f.made(std::move(c)));
    }

    static jclass JNICALL getObjectClass(JNIEnv *env, jobject o) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return nullptr;
        return classObject(f, objectOf(o)->cls);
    }

    static jclass JNICALL findClass(JNIEnv *env, const char *name) {
        FakeJni &f = fake(env);
        f.entering();
        auto it = f.named_.find(name);
        if (f.fails()) return nullptr;  // NoClassDefFoundError
        // A name that defineClass() was not given fails as in a VM, with null and a pending
        // exception, even when no failure was asked for.
        if (it == f.named_.end()) {
            f.pending_ = true;
            return nullptr;
        }
        return classObject(f, it->second);
    }

    static jfieldID JNICALL getFieldID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return nullptr;  // NoSuchFieldError or OutOfMemoryError
        // The ID is the address of the pair inside the class's field list, so the FakeClass must
        // stay where it is, with its list unchanged, while IDs are in use. Both name and
        // descriptor must match.
        for (const auto &field : objectOf(cls)->cls->fields)
            if (field.first == name && field.second == sig) return reinterpret_cast<jfieldID>(const_cast<void *>(
                static_cast<const void *>(&field)));
        f.pending_ = true;  // NoSuchFieldError
        return nullptr;
    }

    static jint JNICALL getIntField(JNIEnv *env, jobject o, jfieldID id) {
        fake(env).entering();
        // A field not set before is created with 0 by the map, which matches Java's default for an
        // int field.
        return objectOf(o)->ints[id];
    }

    static void JNICALL setIntField(JNIEnv *env, jobject o, jfieldID id, jint value) {
        fake(env).entering();
        objectOf(o)->ints[id] = value;
    }

    static void JNICALL setObjectField(JNIEnv *env, jobject o, jfieldID id, jobject value) {
        fake(env).entering();
        objectOf(o)->refs[id] = value;
    }

    static jsize JNICALL getArrayLength(JNIEnv *env, jarray a) {
        fake(env).entering();
        const FakeObject *o = objectOf(a);
        // An array of objects gets its element class in newObjectArray, while byte arrays leave
        // cls null, so cls tells the two kinds apart.
        return static_cast<jsize>(o->cls == nullptr ? o->bytes.size() : o->elements.size());
    }

    static void inBounds(std::size_t size, jsize start, jsize len) {
        // Negative values are refused before the casts, which would turn them into huge sizes. The
        // sum is then taken in size_t, so two large jsize values do not overflow int.
        if (start < 0 || len < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(len) > size) {
            std::fprintf(stderr, "array region %d+%d outside an array of %zu\n", start, len, size);
            std::abort();
        }
    }

    static void JNICALL getByteArrayRegion(JNIEnv *env, jbyteArray a, jsize start, jsize len, jbyte *buf) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return;  // ArrayIndexOutOfBoundsException, nothing copied
        inBounds(objectOf(a)->bytes.size(), start, len);
        std::memcpy(buf, objectOf(a)->bytes.data() + start, static_cast<std::size_t>(len));
    }

    static jbyteArray JNICALL newByteArray(JNIEnv *env, jsize len) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return nullptr;  // OutOfMemoryError
        auto a = std::make_unique<FakeObject>();
        a->bytes.resize(static_cast<std::size_t>(len));
        return static_cast<jbyteArray>(f.made(std::move(a)));
    }

    static void JNICALL setByteArrayRegion(JNIEnv *env, jbyteArray a, jsize start, jsize len, const jbyte *buf) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return;  // ArrayIndexOutOfBoundsException, nothing copied
        inBounds(objectOf(a)->bytes.size(), start, len);
        std::memcpy(objectOf(a)->bytes.data() + start, buf, static_cast<std::size_t>(len));
    }

    static jobjectArray JNICALL newObjectArray(JNIEnv *env, jsize len, jclass cls, jobject init) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return nullptr;  // OutOfMemoryError
        auto a = std::make_unique<FakeObject>();
        // Besides naming the element class, a non-null cls marks this as an object array for
        // getArrayLength.
        a->cls = objectOf(cls)->cls;
        a->elements.assign(static_cast<std::size_t>(len), init);
        return static_cast<jobjectArray>(f.made(std::move(a)));
    }

    static void JNICALL setObjectArrayElement(JNIEnv *env, jobjectArray a, jsize i, jobject value) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return;  // ArrayStoreException, nothing stored
        // One element is checked as a region of length 1: in an array of 32, index 31 gives 32 and
        // passes, while index 32 gives 33 and aborts.
        inBounds(objectOf(a)->elements.size(), i, 1);
        objectOf(a)->elements[static_cast<std::size_t>(i)] = value;
    }

    static jobject JNICALL allocObject(JNIEnv *env, jclass cls) {
        FakeJni &f = fake(env);
        f.entering();
        if (f.fails()) return nullptr;  // OutOfMemoryError
        // No constructor runs, as with the real AllocObject: the field maps start empty.
        auto o = std::make_unique<FakeObject>();
        o->cls = objectOf(cls)->cls;
        return f.made(std::move(o));
    }

    // Releasing a reference does not end its object, which may be stored elsewhere.
    static void JNICALL deleteLocalRef(JNIEnv *, jobject) {}

    // Clearing and checking do not call entering(), since JNI allows both while an exception is
    // pending. The same goes for releasing a text and deleting a local reference.
    static void JNICALL exceptionClear(JNIEnv *env) { fake(env).pending_ = false; }
    static jboolean JNICALL exceptionCheck(JNIEnv *env) { return fake(env).pending_ ? JNI_TRUE : JNI_FALSE; }
};

FakeJni::FakeJni() {
    static_assert(sizeof functions_ % sizeof(void *) == 0, "a table of pointers");
    void (*const trap)() = unexpected;
    auto *slots = reinterpret_cast<void (**)()>(&functions_);
    // The trap must fill the whole table, reserved slots included, before the real functions go
    // in, or it would overwrite them.
    for (std::size_t i = 0; i < sizeof functions_ / sizeof(void *); ++i) slots[i] = trap;
    functions_.GetStringUTFChars = FakeJniCalls::getStringUTFChars;
    functions_.ReleaseStringUTFChars = FakeJniCalls::releaseStringUTFChars;
    functions_.NewStringUTF = FakeJniCalls::newStringUTF;
    functions_.GetObjectClass = FakeJniCalls::getObjectClass;
    functions_.FindClass = FakeJniCalls::findClass;
    functions_.GetFieldID = FakeJniCalls::getFieldID;
    functions_.GetIntField = FakeJniCalls::getIntField;
    functions_.SetIntField = FakeJniCalls::setIntField;
    functions_.SetObjectField = FakeJniCalls::setObjectField;
    functions_.GetArrayLength = FakeJniCalls::getArrayLength;
    functions_.GetByteArrayRegion = FakeJniCalls::getByteArrayRegion;
    functions_.NewByteArray = FakeJniCalls::newByteArray;
    functions_.SetByteArrayRegion = FakeJniCalls::setByteArrayRegion;
    functions_.NewObjectArray = FakeJniCalls::newObjectArray;
    functions_.SetObjectArrayElement = FakeJniCalls::setObjectArrayElement;
    functions_.AllocObject = FakeJniCalls::allocObject;
    functions_.DeleteLocalRef = FakeJniCalls::deleteLocalRef;
    functions_.ExceptionClear = FakeJniCalls::exceptionClear;
    functions_.ExceptionCheck = FakeJniCalls::exceptionCheck;
    // The environment points into this same object, so a copy would still use the first one's
    // table and owner.
    env_.env.functions = &functions_;
    env_.owner = this;
}

jobject FakeJni::object(const FakeClass &cls) {
    // The vector holds pointers, so its growth moves these and not the objects, and references
    // handed out earlier stay valid.
    kept_.push_back(std::make_unique<FakeObject>());
    kept_.back()->cls = &cls;
    return ref(kept_.back().get());
}

jstring FakeJni::string(const std::string &text) {
    kept_.push_back(std::make_unique<FakeObject>());
    kept_.back()->text = text;
    return static_cast<jstring>(ref(kept_.back().get()));
}

jbyteArray FakeJni::byteArray(std::size_t n) {
    kept_.push_back(std::make_unique<FakeObject>());
    kept_.back()->bytes.assign(n, 'w');
    return static_cast<jbyteArray>(ref(kept_.back().get()));
}

void FakeJni::endCall() {
    // These references may point at objects in made_, so they are dropped before those objects are
    // destroyed. Int fields and the counters are kept, which lets a test read failableCalls()
    // afterwards.
    for (auto &o : kept_) o->refs.clear();
    made_.clear();
    pending_ = false;
}

bool FakeJni::fails() {
    // The count goes up before the comparison, so it is at least 1 and a failAt_ of 0 matches
    // nothing. With failAt_ at 3, calls 1 and 2 succeed, call 3 fails, and call 4 succeeds again.
    if (++failable_ != failAt_) return false;
    pending_ = true;
    return true;
}

void FakeJni::entering() {
    // The call is only counted and still goes ahead, so the test can finish its run and check the
    // total at the end.
    if (pending_) ++callsPending_;
}

jobject FakeJni::made(std::unique_ptr<FakeObject> o) {
    made_.push_back(std::move(o));
    return ref(made_.back().get());
}

}  // namespace zvtest
