// Load entry, module state and the shared marshalling helpers.
#include "entry.h"

#include <climits>
#include <cstdint>

namespace zv {

JavaVM *g_javaVm = nullptr;
std::atomic<int> g_inputRecvPrio{0};

namespace {

constexpr char kRecvPrioToken[] = "(InputRecvPrio)";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a decimal int the way atoi does, but with a defined result past the
// int range: the value saturates at INT_MAX or INT_MIN.
int readInt(const char *p) {
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate the magnitude with room for INT_MIN's; stop growing once it is past it.
    const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (*p - '0');
    }
    if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace

bool parseInputRecvPrio(const char *config, int *value) {
    const char *token = std::strstr(config, kRecvPrioToken);
    if (token == nullptr) return false;
    const char *brace = std::strchr(token + sizeof kRecvPrioToken - 1, '{');
    if (brace == nullptr) return false;
    *value = readInt(brace + 1);
    return true;
}

jstring newString(JNIEnv *env, const char *text) {
    jstring s = env->NewStringUTF(text);
    if (s == nullptr) env->ExceptionClear();
    return s;
}

OutObject::OutObject(JNIEnv *env, jobject obj)
    : env_(env), obj_(obj), cls_(obj != nullptr ? env->GetObjectClass(obj) : nullptr) {
    if (obj_ != nullptr && cls_ == nullptr) env_->ExceptionClear();
}

jclass findClass(JNIEnv *env, const char *name) {
    jclass cls = env->FindClass(name);
    if (cls == nullptr) env->ExceptionClear();  // NoClassDefFoundError or a failed load
    return cls;
}

jfieldID findField(JNIEnv *env, jclass cls, const char *name, const char *sig) {
    jfieldID id = env->GetFieldID(cls, name, sig);
    if (id == nullptr) env->ExceptionClear();  // NoSuchFieldError: the field is skipped
    return id;
}

jfieldID OutObject::field(const char *name, const char *sig) const { return findField(env_, cls_, name, sig); }

void OutObject::setInt(const char *name, jint value) const {
    if (jfieldID id = field(name, kIntSig)) setInt(id, value);
}

bool OutObject::getInt(const char *name, jint *value) const {
    jfieldID id = field(name, kIntSig);
    if (id == nullptr) return false;
    *value = env_->GetIntField(obj_, id);
    return true;
}

bool OutObject::setString(const char *name, const char *text) const {
    jfieldID id = field(name, kStringSig);
    if (id == nullptr) return true;
    jstring s = newString(env_, text);
    if (s == nullptr) return false;
    env_->SetObjectField(obj_, id, s);
    return true;
}

}  // namespace zv

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void * /*reserved*/) {
    zv::g_javaVm = vm;
    return JNI_VERSION_1_2;
}
