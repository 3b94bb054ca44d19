// The module's state: the two values that survive between calls, both set up
// in onload.cpp.
#pragma once

#include <jni.h>

#include <atomic>

namespace zv {

// Written once by JNI_OnLoad before any method runs.
extern JavaVM *g_javaVm;
// The receive-priority switch: non-zero makes jniRead and jniPeek take the
// priority from the out-object. No ordering is needed, only untorn values.
extern std::atomic<int> g_inputRecvPrio;

}  // namespace zv
