// Stands for another account's library in the loader's tests: whoever loads it
// says so on standard output the moment it is mapped, before any call, which
// is all such code needs to do harm. It has the module's first method, so that
// no check for the module's names alone keeps it out.
#include <jni.h>
#include <unistd.h>

namespace {
__attribute__((constructor)) void announce() {
    static const char line[] = "FOREIGN-CODE-RAN\n";
    ssize_t n = write(1, line, sizeof line - 1);
    (void)n;
}
}  // namespace

extern "C" JNIEXPORT jstring JNICALL Java_com_zelvane_connect_zvJniConnect_jniVersion(JNIEnv *, jobject) {
    return nullptr;
}
