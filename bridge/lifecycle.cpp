// Configuration and instance lifecycle: set-up and take-down of the library,
// its version text, an instance's own identity, and the log callback.
#include <cstdio>

#include "connlib/ops.h"
#include "marshal.h"
#include "recvprio.h"
#include "state.h"

using namespace zv;

namespace {

// The library's log text goes to standard output exactly as it comes: no
// prefix, no newline, no flush. May run on any library thread at any time, so
// it touches no module state; stdio serialises concurrent writers.
int writeLogText(int /*ignored*/, const char *text) { return std::printf("%s", text); }

// Version and identity texts: the library gets the zero-filled buffer's 128
// bytes; the extra byte past them stays NUL, so a text that fills the buffer
// is still ended without reading beyond it.
template <typename Fill>
jstring libraryText(JNIEnv *env, Fill fill) {
    char buf[kTextBufSize + 1] = {};
    fill(buf, kTextBufSize);
    return newString(env, buf);
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniSetConfig(JNIEnv *env, jobject, jstring config) {
    JavaText text(env, config);
    if (!text) return ERR_BRIDGE;
    int r = zvcSetConfig(text.c_str());
    if (r != 0) return r;  // a refused configuration leaves the switch alone
    int value;
    if (parseInputRecvPrio(text.c_str(), &value)) g_inputRecvPrio.store(value, std::memory_order_relaxed);
    return 0;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniInitialize(JNIEnv *env, jobject, jint option,
                                                                          jstring s1, jstring s2, jstring s3,
                                                                          jstring /*s4: not used*/, jstring s5,
                                                                          jint i1, jint i2, jint i3, jint i4,
                                                                          jint i5, jint i6, jint i7, jint i8) {
    // Read in order; a failed read stops before the next, and the holders
    // release whatever was read.
    JavaText t1(env, s1);
    if (!t1) return ERR_BRIDGE;
    JavaText t2(env, s2);
    if (!t2) return ERR_BRIDGE;
    JavaText t3(env, s3);
    if (!t3) return ERR_BRIDGE;
    JavaText t5(env, s5);
    if (!t5) return ERR_BRIDGE;
    const InitRecord init{{i1, i2, i3, i4, i5, i6, i7, i8}, g_javaVm};
    int instance = 0;
    int r = zvcInitialize(&instance, option, t1.c_str(), t2.c_str(), t3.c_str(), t5.c_str(), &init, writeLogText);
    return r != 0 ? r : instance;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniCleanup(JNIEnv *, jobject, jint instance) {
    return zvcCleanup(instance);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniLoginNow(JNIEnv *, jobject, jint instance,
                                                                        jint option) {
    return zvcLoginNow(instance, option);
}

JNIEXPORT jstring JNICALL Java_com_zelvane_connect_zvJniConnect_jniVersion(JNIEnv *env, jobject) {
    // The result is not looked at: a library that writes nothing yields "".
    return libraryText(env, [](char *buf, int size) { zvcVersion(buf, size); });
}

JNIEXPORT jstring JNICALL Java_com_zelvane_connect_zvJniConnect_jniSelf(JNIEnv *env, jobject, jint instance) {
    return libraryText(env, [instance](char *buf, int size) { zvcSelf(instance, buf, size); });
}
