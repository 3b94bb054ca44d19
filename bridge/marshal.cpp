// The shared marshalling helpers.
#include "marshal.h"

namespace zv {

jstring newString(JNIEnv *env, const char *text) {
    jstring s = env->NewStringUTF(text);
    // A failed NewStringUTF leaves an exception pending, and callers such as jniServerReply go on
    // to write an int field after it.
    if (s == nullptr) env->ExceptionClear();
    return s;
}

OutObject::OutObject(JNIEnv *env, jobject obj)
    : env_(env), obj_(obj), cls_(obj != nullptr ? env->GetObjectClass(obj) : nullptr) {
    // A null obj made no JNI call, so there is nothing to clear; cls_ is null in both cases.
    if (obj_ != nullptr && cls_ == nullptr) env_->ExceptionClear();
}

jclass findClass(JNIEnv *env, const char *name) {
    jclass cls = env->FindClass(name);
    if (cls == nullptr) env->ExceptionClear();  // NoClassDefFoundError or a failed load
    return cls;
}

jfieldID findField(JNIEnv *env, jclass cls, const Field &f) {
    jfieldID id = env->GetFieldID(cls, f.name, f.sig);
    if (id == nullptr) env->ExceptionClear();  // NoSuchFieldError: the field is skipped
    return id;
}

// cls_ is passed on unchecked, so callers test the object first.
jfieldID OutObject::field(const Field &f) const { return findField(env_, cls_, f); }

void OutObject::setInt(const IntField &f, jint value) const {
    if (jfieldID id = field(f)) setInt(id, value);
}

bool OutObject::getInt(const IntField &f, jint *value) const {
    jfieldID id = field(f);
    // *value stays unwritten here; priorityIn passes an uninitialised jint and reads it only after
    // true.
    if (id == nullptr) return false;
    *value = env_->GetIntField(obj_, id);
    return true;
}

bool OutObject::setString(const StringField &f, const char *text) const {
    jfieldID id = field(f);
    if (id == nullptr) return true;
    jstring s = newString(env_, text);
    if (s == nullptr) return false;
    // The local reference s lives until the native method returns; jniInfo makes at most four.
    env_->SetObjectField(obj_, id, s);
    return true;
}

}  // namespace zv
