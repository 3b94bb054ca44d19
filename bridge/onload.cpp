// The load entry and the module state.
#include <jni.h>

#include "state.h"

namespace zv {

JavaVM *g_javaVm = nullptr;
std::atomic<int> g_inputRecvPrio{0};

}  // namespace zv

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void * /*reserved*/) {
    zv::g_javaVm = vm;
    return JNI_VERSION_1_2;
}
