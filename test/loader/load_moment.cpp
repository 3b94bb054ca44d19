// A JVMTI agent for the loader's tests: each time System.load is entered, it
// calls the static method atLoad(String) of the class its option names (in the
// JVM's form, com/zelvane/connect/SeamProbe), with the file about to be loaded.
// That is the moment between the loader's last check of a file and its load,
// where a test changes the file system to show that the loader loads what it
// checked; the product keeps no hook of its own for it, so the test reaches it
// from outside, as a debugger would.
#include <jvmti.h>

#include <cstdio>
#include <string>

namespace {
std::string hookName;
jclass hook = nullptr;  // a global reference, made once
jmethodID atLoad = nullptr;
jmethodID systemLoad = nullptr;

// The hook's own failure is reported and cleared, so that the load it stood
// in front of goes on as it would without the agent.
void reportException(JNIEnv *env) {
    if (!env->ExceptionCheck()) return;
    env->ExceptionDescribe();
    env->ExceptionClear();
}

void JNICALL onVmInit(jvmtiEnv *jvmti, JNIEnv *env, jthread) {
    jclass system = env->FindClass("java/lang/System");
    if (system != nullptr) systemLoad = env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
    reportException(env);
    // No Java frame runs yet: FindClass looks in the system class loader, where the probe is.
    jclass local = env->FindClass(hookName.c_str());
    reportException(env);
    if (local != nullptr) {
        atLoad = env->GetStaticMethodID(local, "atLoad", "(Ljava/lang/String;)V");
        reportException(env);
        hook = static_cast<jclass>(env->NewGlobalRef(local));
    }
    if (systemLoad == nullptr || atLoad == nullptr || hook == nullptr
        || jvmti->SetBreakpoint(systemLoad, 0) != JVMTI_ERROR_NONE) {
        std::fprintf(stderr, "load-moment agent: no hook at System.load for %s\n", hookName.c_str());
        std::fflush(stderr);
    }
}

void JNICALL onBreakpoint(jvmtiEnv *jvmti, JNIEnv *env, jthread thread, jmethodID method, jlocation) {
    if (method != systemLoad) return;
    jobject file = nullptr;
    // Slot 0 of the static method's frame: its one argument, the file's name.
    if (jvmti->GetLocalObject(thread, 0, 0, &file) != JVMTI_ERROR_NONE) return;
    env->CallStaticVoidMethod(hook, atLoad, file);
    reportException(env);
    env->DeleteLocalRef(file);
}
}  // namespace

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM *vm, char *options, void *) {
    jvmtiEnv *jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) return JNI_ERR;
    hookName = options != nullptr ? options : "";
    jvmtiCapabilities caps{};
    caps.can_generate_breakpoint_events = 1;
    caps.can_access_local_variables = 1;
    if (jvmti->AddCapabilities(&caps) != JVMTI_ERROR_NONE) return JNI_ERR;
    jvmtiEventCallbacks callbacks{};
    callbacks.VMInit = onVmInit;
    callbacks.Breakpoint = onBreakpoint;
    if (jvmti->SetEventCallbacks(&callbacks, sizeof callbacks) != JVMTI_ERROR_NONE
        || jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_INIT, nullptr) != JVMTI_ERROR_NONE
        || jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_BREAKPOINT, nullptr) != JVMTI_ERROR_NONE) {
        return JNI_ERR;
    }
    return JNI_OK;
}
