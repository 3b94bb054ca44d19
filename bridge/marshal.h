// The marshalling helpers every native method uses, and the bridge's own
// result codes.
//
// Each helper owns one JNI convention: reading a Java string for one library
// call, finding an out-object's class, writing an int or string field. Every
// JNI call that can fail is followed at once by ExceptionClear when it did,
// so no method ever makes a JNI call with an exception pending, and a field
// the class lacks is simply skipped.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstring>

#include "com_zelvane_connect_zvJniConnect.h"
#include "fields.h"

namespace zv {

// The codes and the default priority are the Java class's constants, as javac
// -h writes them into the native header.
constexpr jint ERR_BRIDGE = com_zelvane_connect_zvJniConnect_ERR_BRIDGE;
constexpr jint ERR_FIELD_MISSING = com_zelvane_connect_zvJniConnect_ERR_FIELD_MISSING;
constexpr int DEFAULT_PRIO = com_zelvane_connect_zvJniConnect_DEFAULT_PRIO;

// Java string in: the modified UTF-8 text of a Java string, held for one
// library call and released on every path. False when the reference was null
// or the VM could not produce the text.
class JavaText {
public:
    JavaText(JNIEnv *env, jstring s) : env_(env), s_(s), text_(nullptr) {
        if (s_ == nullptr) return;
        text_ = env_->GetStringUTFChars(s_, nullptr);
        if (text_ == nullptr) env_->ExceptionClear();
    }
    ~JavaText() {
        if (text_ != nullptr) env_->ReleaseStringUTFChars(s_, text_);
    }
    JavaText(const JavaText &) = delete;
    JavaText &operator=(const JavaText &) = delete;

    explicit operator bool() const { return text_ != nullptr; }
    const char *c_str() const { return text_; }

private:
    JNIEnv *env_;
    jstring s_;
    const char *text_;
};

// A local reference released when the holder goes out of scope, for objects
// made in a loop, where the VM's local frame would otherwise fill up.
template <typename T>
class LocalRef {
public:
    LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() {
        if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    }
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    JNIEnv *env_;
    T ref_;
};

// A text from a library buffer or record slot, never read beyond the slot: a
// text that ends inside is used in place, one that fills the slot without a
// NUL is copied and ended after the slot's last byte.
template <std::size_t Width>
class BoundedText {
public:
    explicit BoundedText(const char *slot) : text_(slot) {
        if (std::memchr(slot, '\0', Width) == nullptr) {
            std::memcpy(copy_, slot, Width);
            copy_[Width] = '\0';
            text_ = copy_;
        }
    }
    BoundedText(const BoundedText &) = delete;
    BoundedText &operator=(const BoundedText &) = delete;

    const char *c_str() const { return text_; }

private:
    const char *text_;
    char copy_[Width + 1];
};

// True, with the VM's exception cleared, when the JNI call just made threw:
// for the calls that report a failure only that way (copying into or out of
// an array, storing an array element).
inline bool threw(JNIEnv *env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// A Java string made from a NUL-terminated text; null (with the VM's exception
// cleared) if it could not be created.
jstring newString(JNIEnv *env, const char *text);

// A class looked up by its name; null (with the VM's exception cleared) if it
// could not be found or loaded.
jclass findClass(JNIEnv *env, const char *name);

// The ID of an instance field of cls; null (with the lookup's exception
// cleared) when the class has no field of that name and descriptor.
jfieldID findField(JNIEnv *env, jclass cls, const Field &f);

// An out-object: its class, obtained once per call, and the fields written
// through it. Fields are looked up anew on every call.
class OutObject {
public:
    OutObject(JNIEnv *env, jobject obj);

    // False when the class could not be obtained; nothing may be written then.
    explicit operator bool() const { return cls_ != nullptr; }

    // The field's ID, or null (with the lookup's exception cleared) when the
    // class has no field of that name and descriptor.
    jfieldID field(const Field &f) const;

    // Stores an int; a missing field is skipped.
    void setInt(const IntField &f, jint value) const;
    void setInt(jfieldID id, jint value) const { env_->SetIntField(obj_, id, value); }

    // Reads an int; false when the field is missing.
    bool getInt(const IntField &f, jint *value) const;

    // Stores a string made from text. A missing field is skipped without
    // making the string, and counts as success; false only when the string
    // could not be created (the field is then left as it was).
    bool setString(const StringField &f, const char *text) const;

    // Stores any reference in a field looked up beforehand.
    void setObject(jfieldID id, jobject value) const { env_->SetObjectField(obj_, id, value); }

    JNIEnv *env() const { return env_; }
    jobject get() const { return obj_; }

private:
    JNIEnv *env_;
    jobject obj_;
    jclass cls_;
};

}  // namespace zv
