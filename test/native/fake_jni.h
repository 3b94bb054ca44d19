// A JNI environment without a VM, for running the bridge's native methods in
// a plain native program, where LeakSanitizer and the C heap's own counts
// work. It knows the few functions the bridge may call; any other call stops
// the program naming its slot. It keeps count of what a leak check needs:
// texts handed out and not released, and calls made with an exception
// pending. Any one of the calls that can fail in a real VM can be made to
// fail the way the VM fails: null returned and an exception left pending.
#pragma once

#include <jni.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

struct FakeClass {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;  // name and descriptor; a field's ID is its address
};

// Every Java object of this environment: out-objects, strings and arrays.
struct FakeObject {
    const FakeClass *cls = nullptr;
    std::string text;                      // a string's modified UTF-8
    std::vector<jbyte> bytes;              // a byte array's elements
    std::vector<jobject> elements;         // an object array's elements
    std::map<const void *, jint> ints;     // int fields by ID
    std::map<const void *, jobject> refs;  // reference fields by ID
};

class FakeJni {
public:
    FakeJni();
    FakeJni(const FakeJni &) = delete;
    FakeJni &operator=(const FakeJni &) = delete;

    JNIEnv *env() { return &env_.env; }

    // Objects that outlive every call, as the caller's arguments do.
    jobject object(const FakeClass &cls);
    jstring string(const std::string &text);
    jbyteArray byteArray(std::size_t n);

    // The class FindClass finds by its name.
    void defineClass(const FakeClass &cls) { named_[cls.name] = &cls; }

    // Makes the k-th call (from 1) that can fail, counted from now, fail;
    // 0 fails none. failableCalls() counts those calls since.
    void failAt(int k) {
        failAt_ = k;
        failable_ = 0;
    }
    int failableCalls() const { return failable_; }

    // Ends a native method's call as the VM would: what it made is gone, and
    // the references it stored in the caller's objects with it.
    void endCall();

    int textsHeld() const { return textsHeld_; }
    int badReleases() const { return badReleases_; }
    int callsWithExceptionPending() const { return callsPending_; }
    bool exceptionPending() const { return pending_; }

private:
    friend struct FakeJniCalls;
    bool fails();     // one failable call: true when it is to fail (the exception is then pending)
    void entering();  // any call other than those allowed with an exception pending
    jobject made(std::unique_ptr<FakeObject> o);

    // The environment pointer the bridge is given, with its owner beside it.
    struct Env {
        JNIEnv env;
        FakeJni *owner;
    };

    JNINativeInterface_ functions_;
    Env env_;
    std::vector<std::unique_ptr<FakeObject>> kept_;  // the caller's objects
    std::vector<std::unique_ptr<FakeObject>> made_;  // made during the current call
    std::map<std::string, const FakeClass *> named_;
    int failAt_ = 0, failable_ = 0;
    bool pending_ = false;
    int textsHeld_ = 0, badReleases_ = 0, callsPending_ = 0;
};

}  // namespace zvtest
