// A JNI environment that fails on demand, for tests only.
//
// The Java class com.zelvane.connect.testing.JniFault declares the module's 24
// native methods. Each of its natives calls the module's exported function of
// the same name with an environment of our own: a copy of the calling thread's
// function table in which every function first checks the caller's discipline
// and then delegates to the VM's real (under -Xcheck:jni, checked) function on
// the real environment. The functions that can fail count their calls; the
// k-th fails the way the VM fails: the VM's own error is thrown through the
// real environment and null returned.
//
// For every call the wrapper also checks what the VM's checker does not:
// - no JNI function other than the four exception functions runs while an
//   exception is pending (the checker lets the release functions through);
// - every text from GetStringUTFChars is released, and only once;
// - no exception is pending when the method returns;
// - no local frame ever holds more local references than it has room for
//   (16 in a native method's own frame, more only through EnsureLocalCapacity
//   or PushLocalFrame); the checker of current VMs no longer reports that.
#include <jni.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "com_zelvane_connect_zvJniConnect.h"

namespace {

// JNI's guarantee to every native method: this many local references.
constexpr int kNativeFrameRoom = 16;

struct Point {
    std::string function;
    std::string detail;
    int occurrence;  // 1 for the first call of this function with this detail in the run, 2 for the next, ...
};

struct Frame {
    int room;
    std::vector<jobject> live;
};

struct HeldText {
    jstring string;
    const char *text;
};

// One call of a module function through the wrapped environment, kept after it
// returns so that the Java side can read what happened.
struct Run {
    JNIEnv *real = nullptr;
    int failAt = 0;  // 1-based among the failable calls; 0 fails none
    int failed = -1;  // index in points of the call made to fail
    std::vector<Point> points;
    std::vector<std::pair<std::string, int>> violations;  // finding, how often
    std::vector<Frame> frames;
    std::vector<HeldText> texts;
    int peak = 0;
    bool overflowReported = false;
};

thread_local Run t_run;
thread_local int t_failAt = 0;

JNIEnv *real() { return t_run.real; }

// Each kind of finding once, with how often it came: a fault in a loop would
// otherwise bury the first one.
void violation(std::string what) {
    for (auto &[text, times] : t_run.violations) {
        if (text == what) {
            ++times;
            return;
        }
    }
    t_run.violations.emplace_back(std::move(what), 1);
}

// Texts go back to Java through NewStringUTF: anything outside printable ASCII
// is escaped, so that bytes the module handed on never make a bad string here.
std::string printable(const char *text, std::size_t max = 96) {
    std::string out;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        if (i == max) {
            out += "...";
            break;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// Every wrapped function starts here: only the exception functions may run
// while an exception is pending.
void entering(const char *function, bool exceptionFunction) {
    if (!exceptionFunction && real()->ExceptionCheck()) {
        violation(std::string(function) + " called with an exception pending");
    }
}

// A failable call: recorded as an injection point; true when it is the one to
// fail, after the VM's error for it has been thrown through the real
// environment (never on top of a pending exception: that is reported already).
bool failHere(const char *function, std::string detail, const char *error) {
    entering(function, false);
    int occurrence = 1;
    for (const Point &p : t_run.points) {
        if (p.function == function && p.detail == detail) ++occurrence;
    }
    t_run.points.push_back({function, detail, occurrence});
    if (static_cast<int>(t_run.points.size()) != t_run.failAt || real()->ExceptionCheck()) return false;
    t_run.failed = static_cast<int>(t_run.points.size()) - 1;
    jclass cls = real()->FindClass(error);
    if (cls != nullptr) {
        real()->ThrowNew(cls, ("injected failure of " + std::string(function) + " " + detail).c_str());
        real()->DeleteLocalRef(cls);
    }
    return true;
}

// Accounts a new local reference in the innermost frame.
template <typename T>
T local(T ref) {
    if (ref == nullptr) return ref;
    Frame &frame = t_run.frames.back();
    frame.live.push_back(ref);
    int live = static_cast<int>(frame.live.size());
    t_run.peak = std::max(t_run.peak, live);
    if (live > frame.room && !t_run.overflowReported) {
        t_run.overflowReported = true;
        violation(std::to_string(live) + " local references live in a frame with room for " +
                  std::to_string(frame.room));
    }
    return ref;
}

void forget(jobject ref) {
    for (auto frame = t_run.frames.rbegin(); frame != t_run.frames.rend(); ++frame) {
        auto it = std::find(frame->live.begin(), frame->live.end(), ref);
        if (it != frame->live.end()) {
            frame->live.erase(it);
            return;
        }
    }
    // Not one the method made: an argument, which it may delete as well.
}

std::string describeString(jstring s) {
    if (s == nullptr) return "null";
    JNIEnv *env = real();
    if (env->ExceptionCheck()) return "?";
    const char *text = env->GetStringUTFChars(s, nullptr);
    if (text == nullptr) {
        env->ExceptionClear();
        return "?";
    }
    std::string d = printable(text);
    env->ReleaseStringUTFChars(s, text);
    return d;
}

// ---- every function of the table, delegated ------------------------------------------------------------------------

template <typename T>
constexpr bool kIsReference = std::is_pointer_v<T> && std::is_convertible_v<T, jobject>;

template <auto Member, typename F = std::remove_reference_t<decltype(std::declval<JNINativeInterface_>().*Member)>>
struct Wrap;

// What delegate() records about each function of the table.
template <auto Member>
struct Facts {
    static inline const char *name = "";
    static inline bool exceptionFunction = false;
    static inline bool returnsLocal = false;
};

template <auto Member, typename R, typename... A>
struct Wrap<Member, R(JNICALL *)(JNIEnv *, A...)> : Facts<Member> {
    using F = Facts<Member>;

    static R JNICALL call(JNIEnv *, A... a) {
        entering(F::name, F::exceptionFunction);
        JNIEnv *env = real();
        if constexpr (std::is_void_v<R>) {
            (env->functions->*Member)(env, a...);
        } else if constexpr (kIsReference<R>) {
            R r = (env->functions->*Member)(env, a...);
            return F::returnsLocal ? local(r) : r;
        } else {
            return (env->functions->*Member)(env, a...);
        }
    }
};

// The variadic Call…/NewObject forms cannot be forwarded; the module has no
// business calling methods, so a call is a finding, not a gap.
template <auto Member, typename R, typename... A>
struct Wrap<Member, R(JNICALL *)(JNIEnv *, A..., ...)> : Facts<Member> {
    static R JNICALL call(JNIEnv *, A..., ...) {
        violation(std::string(Facts<Member>::name) + " called: the wrapper does not forward variadic functions");
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

template <auto Member>
void delegate(JNINativeInterface_ &table, const char *name) {
    using F = Facts<Member>;
    F::name = name;
    const std::string n = name;
    F::exceptionFunction = n == "ExceptionCheck" || n == "ExceptionOccurred" || n == "ExceptionClear" ||
                           n == "ExceptionDescribe";
    F::returnsLocal = n != "NewGlobalRef" && n != "NewWeakGlobalRef";
    table.*Member = &Wrap<Member>::call;
}

#define ZV_JNI_FUNCTIONS(X)                                                                                           \
    X(GetVersion) X(DefineClass) X(FindClass) X(FromReflectedMethod) X(FromReflectedField) X(ToReflectedMethod)       \
    X(GetSuperclass) X(IsAssignableFrom) X(ToReflectedField) X(Throw) X(ThrowNew) X(ExceptionOccurred)                \
    X(ExceptionDescribe) X(ExceptionClear) X(FatalError) X(PushLocalFrame) X(PopLocalFrame) X(NewGlobalRef)          \
    X(DeleteGlobalRef) X(DeleteLocalRef) X(IsSameObject) X(NewLocalRef) X(EnsureLocalCapacity) X(AllocObject)        \
    X(NewObject) X(NewObjectV) X(NewObjectA) X(GetObjectClass) X(IsInstanceOf) X(GetMethodID)                        \
    X(CallObjectMethod) X(CallObjectMethodV) X(CallObjectMethodA) X(CallBooleanMethod) X(CallBooleanMethodV)         \
    X(CallBooleanMethodA) X(CallByteMethod) X(CallByteMethodV) X(CallByteMethodA) X(CallCharMethod)                  \
    X(CallCharMethodV) X(CallCharMethodA) X(CallShortMethod) X(CallShortMethodV) X(CallShortMethodA)                 \
    X(CallIntMethod) X(CallIntMethodV) X(CallIntMethodA) X(CallLongMethod) X(CallLongMethodV) X(CallLongMethodA)     \
    X(CallFloatMethod) X(CallFloatMethodV) X(CallFloatMethodA) X(CallDoubleMethod) X(CallDoubleMethodV)              \
    X(CallDoubleMethodA) X(CallVoidMethod) X(CallVoidMethodV) X(CallVoidMethodA) X(CallNonvirtualObjectMethod)       \
    X(CallNonvirtualObjectMethodV) X(CallNonvirtualObjectMethodA) X(CallNonvirtualBooleanMethod)                     \
    X(CallNonvirtualBooleanMethodV) X(CallNonvirtualBooleanMethodA) X(CallNonvirtualByteMethod)                      \
    X(CallNonvirtualByteMethodV) X(CallNonvirtualByteMethodA) X(CallNonvirtualCharMethod)                            \
    X(CallNonvirtualCharMethodV) X(CallNonvirtualCharMethodA) X(CallNonvirtualShortMethod)                           \
    X(CallNonvirtualShortMethodV) X(CallNonvirtualShortMethodA) X(CallNonvirtualIntMethod)                           \
    X(CallNonvirtualIntMethodV) X(CallNonvirtualIntMethodA) X(CallNonvirtualLongMethod)                              \
    X(CallNonvirtualLongMethodV) X(CallNonvirtualLongMethodA) X(CallNonvirtualFloatMethod)                           \
    X(CallNonvirtualFloatMethodV) X(CallNonvirtualFloatMethodA) X(CallNonvirtualDoubleMethod)                        \
    X(CallNonvirtualDoubleMethodV) X(CallNonvirtualDoubleMethodA) X(CallNonvirtualVoidMethod)                        \
    X(CallNonvirtualVoidMethodV) X(CallNonvirtualVoidMethodA) X(GetFieldID) X(GetObjectField) X(GetBooleanField)     \
    X(GetByteField) X(GetCharField) X(GetShortField) X(GetIntField) X(GetLongField) X(GetFloatField)                 \
    X(GetDoubleField) X(SetObjectField) X(SetBooleanField) X(SetByteField) X(SetCharField) X(SetShortField)          \
    X(SetIntField) X(SetLongField) X(SetFloatField) X(SetDoubleField) X(GetStaticMethodID)                           \
    X(CallStaticObjectMethod) X(CallStaticObjectMethodV) X(CallStaticObjectMethodA) X(CallStaticBooleanMethod)       \
    X(CallStaticBooleanMethodV) X(CallStaticBooleanMethodA) X(CallStaticByteMethod) X(CallStaticByteMethodV)         \
    X(CallStaticByteMethodA) X(CallStaticCharMethod) X(CallStaticCharMethodV) X(CallStaticCharMethodA)               \
    X(CallStaticShortMethod) X(CallStaticShortMethodV) X(CallStaticShortMethodA) X(CallStaticIntMethod)              \
    X(CallStaticIntMethodV) X(CallStaticIntMethodA) X(CallStaticLongMethod) X(CallStaticLongMethodV)                 \
    X(CallStaticLongMethodA) X(CallStaticFloatMethod) X(CallStaticFloatMethodV) X(CallStaticFloatMethodA)            \
    X(CallStaticDoubleMethod) X(CallStaticDoubleMethodV) X(CallStaticDoubleMethodA) X(CallStaticVoidMethod)          \
    X(CallStaticVoidMethodV) X(CallStaticVoidMethodA) X(GetStaticFieldID) X(GetStaticObjectField)                    \
    X(GetStaticBooleanField) X(GetStaticByteField) X(GetStaticCharField) X(GetStaticShortField)                      \
    X(GetStaticIntField) X(GetStaticLongField) X(GetStaticFloatField) X(GetStaticDoubleField)                        \
    X(SetStaticObjectField) X(SetStaticBooleanField) X(SetStaticByteField) X(SetStaticCharField)                     \
    X(SetStaticShortField) X(SetStaticIntField) X(SetStaticLongField) X(SetStaticFloatField)                         \
    X(SetStaticDoubleField) X(NewString) X(GetStringLength) X(GetStringChars) X(ReleaseStringChars)                  \
    X(NewStringUTF) X(GetStringUTFLength) X(GetStringUTFChars) X(ReleaseStringUTFChars) X(GetArrayLength)            \
    X(NewObjectArray) X(GetObjectArrayElement) X(SetObjectArrayElement) X(NewBooleanArray) X(NewByteArray)           \
    X(NewCharArray) X(NewShortArray) X(NewIntArray) X(NewLongArray) X(NewFloatArray) X(NewDoubleArray)               \
    X(GetBooleanArrayElements) X(GetByteArrayElements) X(GetCharArrayElements) X(GetShortArrayElements)              \
    X(GetIntArrayElements) X(GetLongArrayElements) X(GetFloatArrayElements) X(GetDoubleArrayElements)                \
    X(ReleaseBooleanArrayElements) X(ReleaseByteArrayElements) X(ReleaseCharArrayElements)                           \
    X(ReleaseShortArrayElements) X(ReleaseIntArrayElements) X(ReleaseLongArrayElements)                              \
    X(ReleaseFloatArrayElements) X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion) X(GetByteArrayRegion)        \
    X(GetCharArrayRegion) X(GetShortArrayRegion) X(GetIntArrayRegion) X(GetLongArrayRegion)                          \
    X(GetFloatArrayRegion) X(GetDoubleArrayRegion) X(SetBooleanArrayRegion) X(SetByteArrayRegion)                    \
    X(SetCharArrayRegion) X(SetShortArrayRegion) X(SetIntArrayRegion) X(SetLongArrayRegion)                          \
    X(SetFloatArrayRegion) X(SetDoubleArrayRegion) X(RegisterNatives) X(UnregisterNatives) X(MonitorEnter)          \
    X(MonitorExit) X(GetJavaVM) X(GetStringRegion) X(GetStringUTFRegion) X(GetPrimitiveArrayCritical)                \
    X(ReleasePrimitiveArrayCritical) X(GetStringCritical) X(ReleaseStringCritical) X(NewWeakGlobalRef)               \
    X(DeleteWeakGlobalRef) X(ExceptionCheck) X(NewDirectByteBuffer) X(GetDirectBufferAddress)                        \
    X(GetDirectBufferCapacity) X(GetObjectRefType) X(GetModule)

// ---- the functions that can fail, and the ones the accounting needs -------------------------------------------------

jstring JNICALL NewStringUTF(JNIEnv *, const char *text) {
    if (failHere("NewStringUTF", printable(text), "java/lang/OutOfMemoryError")) return nullptr;
    return local(real()->NewStringUTF(text));
}

const char *JNICALL GetStringUTFChars(JNIEnv *, jstring s, jboolean *isCopy) {
    if (failHere("GetStringUTFChars", describeString(s), "java/lang/OutOfMemoryError")) return nullptr;
    const char *text = real()->GetStringUTFChars(s, isCopy);
    if (text != nullptr) t_run.texts.push_back({s, text});
    return text;
}

void JNICALL ReleaseStringUTFChars(JNIEnv *, jstring s, const char *text) {
    entering("ReleaseStringUTFChars", false);
    auto held = std::find_if(t_run.texts.begin(), t_run.texts.end(),
                             [&](const HeldText &h) { return h.text == text && h.string == s; });
    if (held == t_run.texts.end()) {
        violation("ReleaseStringUTFChars of a text not held");
        return;  // releasing it again would corrupt the VM
    }
    t_run.texts.erase(held);
    real()->ReleaseStringUTFChars(s, text);
}

// The VM has no class to give only if it cannot make the reference: the same
// error as any allocation.
jclass JNICALL GetObjectClass(JNIEnv *, jobject obj) {
    if (failHere("GetObjectClass", "", "java/lang/OutOfMemoryError")) return nullptr;
    return local(real()->GetObjectClass(obj));
}

jclass JNICALL FindClass(JNIEnv *, const char *name) {
    if (failHere("FindClass", printable(name), "java/lang/NoClassDefFoundError")) return nullptr;
    return local(real()->FindClass(name));
}

jfieldID JNICALL GetFieldID(JNIEnv *, jclass cls, const char *name, const char *sig) {
    if (failHere("GetFieldID", printable(name) + " " + printable(sig), "java/lang/NoSuchFieldError")) return nullptr;
    return real()->GetFieldID(cls, name, sig);
}

jbyteArray JNICALL NewByteArray(JNIEnv *, jsize length) {
    if (failHere("NewByteArray", std::to_string(length), "java/lang/OutOfMemoryError")) return nullptr;
    return local(real()->NewByteArray(length));
}

jobjectArray JNICALL NewObjectArray(JNIEnv *, jsize length, jclass cls, jobject init) {
    if (failHere("NewObjectArray", std::to_string(length), "java/lang/OutOfMemoryError")) return nullptr;
    return local(real()->NewObjectArray(length, cls, init));
}

jobject JNICALL AllocObject(JNIEnv *, jclass cls) {
    if (failHere("AllocObject", "", "java/lang/OutOfMemoryError")) return nullptr;
    return local(real()->AllocObject(cls));
}

void JNICALL GetByteArrayRegion(JNIEnv *, jbyteArray a, jsize start, jsize len, jbyte *buf) {
    std::string detail = std::to_string(start) + " " + std::to_string(len);
    if (failHere("GetByteArrayRegion", detail, "java/lang/ArrayIndexOutOfBoundsException")) return;
    real()->GetByteArrayRegion(a, start, len, buf);
}

void JNICALL SetByteArrayRegion(JNIEnv *, jbyteArray a, jsize start, jsize len, const jbyte *buf) {
    std::string detail = std::to_string(start) + " " + std::to_string(len);
    if (failHere("SetByteArrayRegion", detail, "java/lang/ArrayIndexOutOfBoundsException")) return;
    real()->SetByteArrayRegion(a, start, len, buf);
}

void JNICALL SetObjectArrayElement(JNIEnv *, jobjectArray a, jsize index, jobject value) {
    if (failHere("SetObjectArrayElement", std::to_string(index), "java/lang/ArrayStoreException")) return;
    real()->SetObjectArrayElement(a, index, value);
}

void JNICALL DeleteLocalRef(JNIEnv *, jobject ref) {
    entering("DeleteLocalRef", false);
    forget(ref);
    real()->DeleteLocalRef(ref);
}

jint JNICALL PushLocalFrame(JNIEnv *, jint capacity) {
    entering("PushLocalFrame", false);
    jint r = real()->PushLocalFrame(capacity);
    if (r == 0) t_run.frames.push_back({capacity, {}});
    return r;
}

jobject JNICALL PopLocalFrame(JNIEnv *, jobject result) {
    entering("PopLocalFrame", false);
    jobject r = real()->PopLocalFrame(result);
    if (t_run.frames.size() > 1) {
        t_run.frames.pop_back();
    } else {
        violation("PopLocalFrame without PushLocalFrame");
    }
    return local(r);
}

jint JNICALL EnsureLocalCapacity(JNIEnv *, jint capacity) {
    entering("EnsureLocalCapacity", false);
    jint r = real()->EnsureLocalCapacity(capacity);
    if (r == 0) {
        Frame &frame = t_run.frames.back();
        frame.room = std::max(frame.room, static_cast<int>(frame.live.size()) + capacity);
    }
    return r;
}

// The wrapped environment for one call on this thread: the real table with
// every entry replaced.
class Injected {
public:
    Injected(JNIEnv *env, int failAt) {
        t_run = Run{};
        t_run.real = env;
        t_run.failAt = failAt;
        t_run.frames.push_back({kNativeFrameRoom, {}});
        table_ = *env->functions;
#define ZV_DELEGATE(f) delegate<&JNINativeInterface_::f>(table_, #f);
        ZV_JNI_FUNCTIONS(ZV_DELEGATE)
#undef ZV_DELEGATE
#define ZV_OWN(f) table_.f = &f;
        ZV_OWN(NewStringUTF) ZV_OWN(GetStringUTFChars) ZV_OWN(ReleaseStringUTFChars) ZV_OWN(GetObjectClass)
        ZV_OWN(FindClass) ZV_OWN(GetFieldID) ZV_OWN(NewByteArray) ZV_OWN(NewObjectArray) ZV_OWN(AllocObject)
        ZV_OWN(GetByteArrayRegion) ZV_OWN(SetByteArrayRegion) ZV_OWN(SetObjectArrayElement) ZV_OWN(DeleteLocalRef)
        ZV_OWN(PushLocalFrame) ZV_OWN(PopLocalFrame) ZV_OWN(EnsureLocalCapacity)
#undef ZV_OWN
        env_.functions = &table_;
    }
    Injected(const Injected &) = delete;
    Injected &operator=(const Injected &) = delete;

    JNIEnv *env() { return &env_; }

    // What must hold whenever a native method returns to Java.
    void finish() {
        JNIEnv *env = real();
        if (env->ExceptionCheck()) {
            jthrowable pending = env->ExceptionOccurred();
            env->ExceptionClear();
            violation("returned with an exception pending: " + throwableText(env, pending));
            env->DeleteLocalRef(pending);
        }
        for (const HeldText &h : t_run.texts) {
            violation("text of GetStringUTFChars never released: " + printable(h.text));
            env->ReleaseStringUTFChars(h.string, h.text);  // reported; the test VM need not leak it as well
        }
        if (t_run.frames.size() != 1) violation("returned inside a PushLocalFrame");
    }

private:
    static std::string throwableText(JNIEnv *env, jthrowable t) {
        jclass cls = env->GetObjectClass(t);
        jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
        jstring s = toString != nullptr ? static_cast<jstring>(env->CallObjectMethod(t, toString)) : nullptr;
        env->ExceptionClear();
        std::string text = "?";
        if (const char *chars = s != nullptr ? env->GetStringUTFChars(s, nullptr) : nullptr) {
            text = printable(chars, 200);
            env->ReleaseStringUTFChars(s, chars);
        }
        env->ExceptionClear();
        env->DeleteLocalRef(s);
        env->DeleteLocalRef(cls);
        return text;
    }

    JNINativeInterface_ table_;
    JNIEnv env_;
};

// ---- the 24 methods, forwarded -----------------------------------------------------------------------------------

void *moduleSymbol(const char *name) {
    void *module = dlopen("libzvJniConnect.so", RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    void *symbol = dlsym(module, name);
    dlclose(module);  // the VM holds the module for as long as it lives
    return symbol;
}

// The Java descriptor of a parameter or result type of the module's methods.
template <typename T>
constexpr const char *descriptor() {
    if constexpr (std::is_same_v<T, jint>) {
        return "I";
    } else if constexpr (std::is_same_v<T, jstring>) {
        return "Ljava/lang/String;";
    } else if constexpr (std::is_same_v<T, jbyteArray>) {
        return "[B";
    } else {
        static_assert(std::is_same_v<T, jobject>, "a type the module's methods do not use");
        return "Ljava/lang/Object;";
    }
}

// Forward<type of the module's function, its name>: a native of JniFault with
// the same parameters, calling the module's function with the wrapped
// environment. The descriptor comes from the C types, so a Java declaration
// that does not match fails at registration.
template <typename F, typename Name>
struct Forward;

template <typename R, typename... A, typename Name>
struct Forward<R(JNICALL *)(JNIEnv *, jobject, A...), Name> {
    using Target = R(JNICALL *)(JNIEnv *, jobject, A...);

    static R JNICALL call(JNIEnv *env, jclass self, A... a) {
        static const Target target = reinterpret_cast<Target>(moduleSymbol(Name::symbol));
        if (target == nullptr) {
            jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
            if (error != nullptr) env->ThrowNew(error, Name::symbol);
            return R{};
        }
        Injected injected(env, t_failAt);
        R r = target(injected.env(), self, a...);
        injected.finish();
        return r;
    }

    static std::string signature() {
        std::string s = "(";
        ((s += descriptor<A>()), ...);
        return s + ")" + descriptor<R>();
    }
};

#define ZV_METHODS(X)                                                                                                 \
    X(jniSetConfig) X(jniInitialize) X(jniCleanup) X(jniLoginNow) X(jniVersion) X(jniSelf) X(jniOpen) X(jniClose)    \
    X(jniConnected) X(jniEvent) X(jniInfo) X(jniWrite) X(jniRead) X(jniPeek) X(jniPend) X(jniServerRequest)         \
    X(jniServerReply) X(jniServerNotify) X(jniLanScanStart) X(jniLanScanResult) X(jniPeerFwdStatus)                 \
    X(jniPeerFwdStatistic) X(jniPeerFwdStatUsed) X(jniPeerFwdCfg)

#define ZV_NAME(m)                                                                                                    \
    struct m##Name {                                                                                                  \
        static constexpr const char *symbol = "Java_com_zelvane_connect_zvJniConnect_" #m;                          \
    };
ZV_METHODS(ZV_NAME)
#undef ZV_NAME

jobjectArray stringArray(JNIEnv *env, const std::vector<std::string> &items) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray a = env->NewObjectArray(static_cast<jsize>(items.size()), stringClass, nullptr);
    for (std::size_t i = 0; a != nullptr && i < items.size(); ++i) {
        jstring s = env->NewStringUTF(items[i].c_str());
        if (s == nullptr) return nullptr;
        env->SetObjectArrayElement(a, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    return a;
}

// ---- the wrapper's own canaries ------------------------------------------------------------------------------------

// Misbehaviours the wrapper must report (or, for the sound ones, must not),
// run through the same wrapped environment as the module's methods. None of
// them makes a call the VM's checker would report: the checker lets releases
// through with an exception pending, which is the point of case 0.
void misbehave(JNIEnv *env, jint kind, jstring text) {
    switch (kind) {
    case 0: {  // releases its text while the failed lookup's exception is pending
        const char *t = env->GetStringUTFChars(text, nullptr);
        env->FindClass("no/such/Class");
        env->ReleaseStringUTFChars(text, t);
        env->ExceptionClear();
        break;
    }
    case 1:  // never releases its text
        env->GetStringUTFChars(text, nullptr);
        break;
    case 2:  // one local reference more than a native frame is guaranteed
        for (int i = 0; i < kNativeFrameRoom + 1; ++i) env->NewStringUTF("x");
        break;
    case 3:  // the same after asking for the room: sound
        if (env->EnsureLocalCapacity(kNativeFrameRoom + 1) == 0) {
            for (int i = 0; i < kNativeFrameRoom + 1; ++i) env->NewStringUTF("x");
        }
        break;
    case 4:  // a pushed frame of 4 made to hold 5
        if (env->PushLocalFrame(4) == 0) {
            for (int i = 0; i < 5; ++i) env->NewStringUTF("x");
            env->PopLocalFrame(nullptr);
        }
        break;
    case 5:  // many references, each released: sound
        for (int i = 0; i < 4 * kNativeFrameRoom; ++i) env->DeleteLocalRef(env->NewStringUTF("x"));
        break;
    case 6:  // leaves the failed lookup's exception pending
        env->FindClass("no/such/Class");
        break;
    default:
        break;
    }
}

// ---- the control natives ---------------------------------------------------------------------------------------------

void JNICALL failAt(JNIEnv *, jclass, jint k) { t_failAt = k; }

jobjectArray JNICALL points(JNIEnv *env, jclass) {
    std::vector<std::string> items;
    for (const Point &p : t_run.points) items.push_back(p.function + "\t" + p.detail + "\t" + std::to_string(p.occurrence));
    return stringArray(env, items);
}

jint JNICALL failed(JNIEnv *, jclass) { return t_run.failed; }

jobjectArray JNICALL violations(JNIEnv *env, jclass) {
    std::vector<std::string> items;
    for (const auto &[text, times] : t_run.violations) {
        items.push_back(times == 1 ? text : text + " (" + std::to_string(times) + " times)");
    }
    return stringArray(env, items);
}

jint JNICALL localPeak(JNIEnv *, jclass) { return t_run.peak; }

jobjectArray JNICALL canary(JNIEnv *env, jclass self, jint kind, jstring text) {
    {
        Injected injected(env, 0);
        misbehave(injected.env(), kind, text);
        injected.finish();
    }
    return violations(env, self);
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    jclass cls = env->FindClass("com/zelvane/connect/testing/JniFault");
    if (cls == nullptr) return JNI_ERR;
    // Signatures live as long as the module: registration only reads them, but
    // keeping them makes no assumption about when.
    static std::vector<std::string> signatures;
    std::vector<JNINativeMethod> methods;
#define ZV_FORWARD(m)                                                                                                 \
    using m##Forward = Forward<decltype(&Java_com_zelvane_connect_zvJniConnect_##m), m##Name>;                       \
    signatures.push_back(m##Forward::signature());
    ZV_METHODS(ZV_FORWARD)
#undef ZV_FORWARD
    std::size_t i = 0;
#define ZV_REGISTER(m)                                                                                                \
    methods.push_back({const_cast<char *>(#m), const_cast<char *>(signatures[i++].c_str()),                         \
                       reinterpret_cast<void *>(&Forward<decltype(&Java_com_zelvane_connect_zvJniConnect_##m),      \
                                                         m##Name>::call)});
    ZV_METHODS(ZV_REGISTER)
#undef ZV_REGISTER
    methods.push_back({const_cast<char *>("failAt"), const_cast<char *>("(I)V"), reinterpret_cast<void *>(&failAt)});
    methods.push_back({const_cast<char *>("points"), const_cast<char *>("()[Ljava/lang/String;"),
                       reinterpret_cast<void *>(&points)});
    methods.push_back({const_cast<char *>("failed"), const_cast<char *>("()I"), reinterpret_cast<void *>(&failed)});
    methods.push_back({const_cast<char *>("violations"), const_cast<char *>("()[Ljava/lang/String;"),
                       reinterpret_cast<void *>(&violations)});
    methods.push_back({const_cast<char *>("localPeak"), const_cast<char *>("()I"),
                       reinterpret_cast<void *>(&localPeak)});
    methods.push_back({const_cast<char *>("canary"), const_cast<char *>("(ILjava/lang/String;)[Ljava/lang/String;"),
                       reinterpret_cast<void *>(&canary)});
    if (env->RegisterNatives(cls, methods.data(), static_cast<jint>(methods.size())) != 0) return JNI_ERR;
    return JNI_VERSION_1_6;
}
