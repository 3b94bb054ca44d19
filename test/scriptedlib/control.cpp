// JNI side of the test-only Java class that scripts the scripted library.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/fields.h"
#include "heap_in_use.h"
#include "standin.h"

namespace {

// jint is long on Windows, int elsewhere: the scripted library's ints pass through a jint copy.
std::vector<int> intsOf(JNIEnv *env, jintArray a) {
    if (a == nullptr) return {};
    std::vector<jint> j(env->GetArrayLength(a));
    env->GetIntArrayRegion(a, 0, static_cast<jsize>(j.size()), j.data());
    return std::vector<int>(j.begin(), j.end());
}

std::vector<unsigned char> bytesOf(JNIEnv *env, jbyteArray a) {
    std::vector<unsigned char> v;
    if (a == nullptr) return v;
    v.resize(env->GetArrayLength(a));
    env->GetByteArrayRegion(a, 0, static_cast<jsize>(v.size()), reinterpret_cast<jbyte *>(v.data()));
    return v;
}

jintArray toJava(JNIEnv *env, const std::vector<int> &v) {
    const std::vector<jint> j(v.begin(), v.end());
    jintArray a = env->NewIntArray(static_cast<jsize>(j.size()));
    if (a != nullptr) env->SetIntArrayRegion(a, 0, static_cast<jsize>(j.size()), j.data());
    return a;
}

jbyteArray toJava(JNIEnv *env, const std::vector<unsigned char> &v) {
    jbyteArray a = env->NewByteArray(static_cast<jsize>(v.size()));
    if (a != nullptr) env->SetByteArrayRegion(a, 0, static_cast<jsize>(v.size()), reinterpret_cast<const jbyte *>(v.data()));
    return a;
}

}  // namespace

#define CTL(type, name) JNIEXPORT type JNICALL Java_com_zelvane_connect_testing_StandIn_##name

extern "C" {

CTL(void, reset)(JNIEnv *, jclass) { zvsReset(); }

CTL(void, script)(JNIEnv *env, jclass, jint ord, jint result, jintArray outInts, jbyteArray bytes) {
    std::vector<int> ints = intsOf(env, outInts);
    std::vector<unsigned char> b = bytesOf(env, bytes);
    zvsScript(ord, result, outInts ? ints.data() : nullptr, static_cast<int>(ints.size()), bytes ? b.data() : nullptr,
              static_cast<int>(b.size()));
}

CTL(jint, calls)(JNIEnv *, jclass, jint ord) { return zvsCalls(ord); }

CTL(jintArray, ints)(JNIEnv *env, jclass, jint ord) {
    std::vector<int> v(zvsInts(ord, nullptr, 0));
    zvsInts(ord, v.data(), static_cast<int>(v.size()));
    return toJava(env, v);
}

CTL(void, hostile)(JNIEnv *, jclass, jlong seed) { zvsHostile(seed); }

CTL(jintArray, answer)(JNIEnv *env, jclass, jint ord) {
    std::vector<int> v(zvsAnswer(ord, nullptr, 0));
    zvsAnswer(ord, v.data(), static_cast<int>(v.size()));
    return toJava(env, v);
}

CTL(jbyteArray, written)(JNIEnv *env, jclass, jint ord) {
    std::vector<unsigned char> v(zvsWritten(ord, nullptr, 0));
    zvsWritten(ord, v.data(), static_cast<int>(v.size()));
    return toJava(env, v);
}

CTL(jbyteArray, text)(JNIEnv *env, jclass, jint ord, jint index) {
    int n = zvsText(ord, index, nullptr, 0);
    if (n < 0) return nullptr;
    std::vector<unsigned char> v(n);
    zvsText(ord, index, reinterpret_cast<char *>(v.data()), n);
    return toJava(env, v);
}

CTL(jbyteArray, bytes)(JNIEnv *env, jclass, jint ord) {
    std::vector<unsigned char> v(zvsBytes(ord, nullptr, 0));
    zvsBytes(ord, v.data(), static_cast<int>(v.size()));
    return toJava(env, v);
}

// Addresses reach Java zero-extended: on 32-bit platforms the tests compare
// them with the unsigned 4-byte pointer they read out of a record.
CTL(jlong, logCallback)(JNIEnv *, jclass) { return static_cast<jlong>(reinterpret_cast<uintptr_t>(zvsLogCallback())); }

CTL(jlong, javaVm)(JNIEnv *env, jclass) {
    JavaVM *vm = nullptr;
    env->GetJavaVM(&vm);
    return static_cast<jlong>(reinterpret_cast<uintptr_t>(vm));
}

CTL(jlong, logFromThreads)(JNIEnv *env, jclass, jint threads, jint lines, jstring prefix) {
    const char *p = env->GetStringUTFChars(prefix, nullptr);
    if (p == nullptr) return -1;
    long r = zvsLogFromThreads(threads, lines, p);
    env->ReleaseStringUTFChars(prefix, p);
    return r;
}

// The bridge's tables of out-object fields, one "<class> <name> <descriptor>"
// text per field, the class in JNI form: for the test that holds them against
// the Java classes.
CTL(jobjectArray, outFields)(JNIEnv *env, jclass) {
    std::vector<std::string> entries;
    for (const zv::OutClass &c : zv::kOutClasses) {
        for (std::size_t i = 0; i < c.count; ++i)
            entries.push_back(std::string(c.cls) + ' ' + c.fields[i].name + ' ' + c.fields[i].sig);
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;  // the VM's error reaches the caller
    jobjectArray a = env->NewObjectArray(static_cast<jsize>(entries.size()), stringClass, nullptr);
    if (a == nullptr) return nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        jstring s = env->NewStringUTF(entries[i].c_str());
        if (s == nullptr) return nullptr;
        env->SetObjectArrayElement(a, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    return a;
}

}  // extern "C"

extern "C" JNIEXPORT void JNICALL Java_com_zelvane_connect_testing_StandIn_misbehave(JNIEnv *env, jclass cls) {
    env->FindClass("com/zelvane/connect/testing/NoSuchClass");  // leaves NoClassDefFoundError pending
    env->GetSuperclass(cls);                                    // the checker must report this call
    env->ExceptionClear();
}

extern "C" JNIEXPORT jint JNICALL Java_com_zelvane_connect_testing_StandIn_log(JNIEnv *env, jclass, jbyteArray text) {
    std::vector<unsigned char> t = bytesOf(env, text);
    t.push_back('\0');
    return zvsLog(reinterpret_cast<const char *>(t.data()));
}

extern "C" JNIEXPORT void JNICALL Java_com_zelvane_connect_testing_StandIn_flushStdout(JNIEnv *, jclass) {
    std::fflush(stdout);
}

// Stores to an unmapped address, so that a test can see the runner report a VM crash.
extern "C" JNIEXPORT void JNICALL Java_com_zelvane_connect_testing_StandIn_crash(JNIEnv *, jclass, jlong address) {
    *reinterpret_cast<volatile int *>(static_cast<std::intptr_t>(address)) = 1;
}

// Bytes the C heap has handed out and not had back: where a native buffer or
// a text the VM copied out, kept call after call, shows.
extern "C" JNIEXPORT jlong JNICALL Java_com_zelvane_connect_testing_StandIn_cHeapInUse(JNIEnv *, jclass) {
    return heapInUse();
}
