// Floors for the benchmarks: the least a JNI call of each kind of method can
// cost, written straight with no helper of the module's. Each of the module's
// methods is measured against the floor of its kind, called with the method's
// own arguments:
//   pass-through  ints in, an int out: the native call and one library call
//   text in       each Java string read and released around one library call
//   text out      one library text in a per-call buffer, one new Java string
//   out-object    the method's library call into per-call buffers, then each
//                 of its fields looked up (on every call) and written; the
//                 LAN scan's items as an array of new objects
//   bytes         a Java array copied into a malloc'd buffer for the write;
//                 the read into a malloc'd buffer copied into a new array
// Also the VM's own overhead (a blank static native, a blank C function for
// FFM downcalls) and one allocation plus one memcpy, the least a copy costs.
//
// A floor makes the JNI calls its method must make and checks each as the
// module must, and nothing else: no bounding of texts to their slots, no
// receive-priority switch.
#include <jni.h>

#include <cstdlib>
#include <cstring>

#include "bridge/fields.h"
#include "com_zelvane_connect_bench_Floors.h"
#include "com_zelvane_connect_zvJniConnect.h"
#include "connlib/ops.h"

namespace {

using zv::Field;
using zv::kByteArraySig;
using zv::kIntSig;
using zv::kStringSig;
constexpr const char *kItemClass = zv::OutLanScanItem::kClass;
// The module's default priority and its own failure code, from its Java class.
constexpr int kDefaultPrio = com_zelvane_connect_zvJniConnect_DEFAULT_PRIO;
constexpr jint kErr = com_zelvane_connect_zvJniConnect_ERR_BRIDGE;
constexpr int kCopyMax = com_zelvane_connect_bench_Floors_MEMCPY_MAX;

// ---- every out-object field the floors write: the one place they are named ----------------------------------------
// The bridge's tables name every field; each floor takes its fields in the
// order its library call gives their values.
using zv::OutEvent;
using zv::OutInfo;
using zv::OutLanScanItem;
using zv::OutPeerFwdStatistic;
using zv::OutPeerFwdStatUsed;
using zv::OutPeerFwdStatus;
using zv::OutRead;
using zv::OutServerNotify;
using zv::OutServerReply;
constexpr Field kEventFields[] = {OutEvent::iEventNow, OutEvent::iSessNow, OutEvent::iPrio};
constexpr Field kInfoFields[] = {OutInfo::sPeerID, OutInfo::sAddrPub, OutInfo::sAddrPriv, OutInfo::sListenID,
                                 OutInfo::iCnntType};
constexpr Field kPeekFields[] = {OutRead::iPrio};
constexpr Field kReplyFields[] = {OutServerReply::sData, OutServerReply::iParam};
constexpr Field kNotifyFields[] = {OutServerNotify::sData};
constexpr Field kFwdStatusFields[] = {OutPeerFwdStatus::iStatus, OutPeerFwdStatus::iSessCount};
constexpr Field kFwdStatisticFields[] = {OutPeerFwdStatistic::iSpeed, OutPeerFwdStatistic::iByteCount};
constexpr Field kFwdUsedFields[] = {OutPeerFwdStatUsed::iSendSpeed, OutPeerFwdStatUsed::iSendByteCount,
                                    OutPeerFwdStatUsed::iRecvSpeed, OutPeerFwdStatUsed::iRecvByteCount};
constexpr Field kReadFields[] = {OutRead::byBuf, OutRead::iPrio};
constexpr Field kScanField = zv::OutLanScanResult::Result;
constexpr Field kItemFields[] = {OutLanScanItem::sAddr, OutLanScanItem::sID};

// The per-call buffers of one out-object call, as large as the module's.
union Buffers {
    InfoRecord info;
    char reply[zv::kReplyBufSize + 1];
    char notify[zv::kNotifyBufSize + 1];
};

// One field's value from the library: an int or a text in the buffers.
struct Value {
    jint i;
    const char *s;
};

// A method's library call: its result, and the values of its shape's fields in order.
using LibraryCall = int (*)(jint a, jint b, Buffers &buf, Value *v);

struct Shape {
    LibraryCall call;
    const Field *fields;
    int count;
};

template <int N>
constexpr Shape shape(LibraryCall call, const Field (&fields)[N]) {
    return {call, fields, N};
}

int eventCall(jint a, jint b, Buffers &, Value *v) {
    int event = 0, session = 0, prio = kDefaultPrio;
    int r = zvcEvent(a, &event, &session, &prio, b);
    v[0].i = event, v[1].i = session, v[2].i = prio;
    return r;
}
int infoCall(jint a, jint b, Buffers &buf, Value *v) {
    int r = zvcInfo(a, b, &buf.info);
    v[0].s = buf.info.peerId, v[1].s = buf.info.addrPub, v[2].s = buf.info.addrPriv, v[3].s = buf.info.listenId;
    v[4].i = buf.info.cnntType;
    return r;
}
int peekCall(jint a, jint b, Buffers &, Value *v) {
    int prio = kDefaultPrio;
    int n = zvcPeek(a, b, &prio);
    v[0].i = prio;
    return n;
}
int replyCall(jint a, jint, Buffers &buf, Value *v) {
    std::memset(buf.reply, 0, sizeof buf.reply);
    int param = 0;
    int r = zvcServerReply(a, buf.reply, zv::kReplyBufSize, &param);
    v[0].s = buf.reply, v[1].i = param;
    return r;
}
int notifyCall(jint a, jint, Buffers &buf, Value *v) {
    std::memset(buf.notify, 0, sizeof buf.notify);
    int r = zvcServerNotify(a, buf.notify, zv::kNotifyBufSize);
    v[0].s = buf.notify;
    return r;
}
int fwdStatusCall(jint a, jint, Buffers &, Value *v) {
    int s = 0, n = 0;
    int r = zvcPeerFwdStatus(a, &s, &n);
    v[0].i = s, v[1].i = n;
    return r;
}
int fwdStatisticCall(jint a, jint, Buffers &, Value *v) {
    int s = 0, n = 0;
    int r = zvcPeerFwdStatistic(a, &s, &n);
    v[0].i = s, v[1].i = n;
    return r;
}
int fwdUsedCall(jint a, jint, Buffers &, Value *v) {
    int x[4] = {};
    int r = zvcPeerFwdStatUsed(a, &x[0], &x[1], &x[2], &x[3]);
    for (int i = 0; i < 4; ++i) v[i].i = x[i];
    return r;
}

// Indexed by the shape numbers of Floors.java.
constexpr Shape kShapes[] = {
    shape(eventCall, kEventFields),
    shape(infoCall, kInfoFields),
    shape(peekCall, kPeekFields),
    shape(replyCall, kReplyFields),
    shape(notifyCall, kNotifyFields),
    shape(fwdStatusCall, kFwdStatusFields),
    shape(fwdStatisticCall, kFwdStatisticFields),
    shape(fwdUsedCall, kFwdUsedFields),
};
static_assert(sizeof kShapes / sizeof kShapes[0] == com_zelvane_connect_bench_Floors_SHAPES, "a call per shape");
constexpr int kMostFields = 5;
constexpr bool shapesFit() {
    for (const Shape &s : kShapes)
        if (s.count > kMostFields) return false;
    return true;
}
static_assert(shapesFit(), "every shape's values fit the floor's array");

jfieldID fieldId(JNIEnv *env, jclass cls, const Field &f) {
    jfieldID id = env->GetFieldID(cls, f.name, f.sig);
    if (id == nullptr) env->ExceptionClear();
    return id;
}

// A string field from a text; a missing field is skipped, false when the string could not be made.
bool setText(JNIEnv *env, jobject o, jclass cls, const Field &f, const char *text) {
    jfieldID id = fieldId(env, cls, f);
    if (id == nullptr) return true;
    jstring s = env->NewStringUTF(text);
    if (s == nullptr) {
        env->ExceptionClear();
        return false;
    }
    env->SetObjectField(o, id, s);
    return true;
}

void setInt(JNIEnv *env, jobject o, jclass cls, const Field &f, jint value) {
    if (jfieldID id = fieldId(env, cls, f)) env->SetIntField(o, id, value);
}

jclass classOf(JNIEnv *env, jobject o) {
    jclass cls = env->GetObjectClass(o);
    if (cls == nullptr) env->ExceptionClear();
    return cls;
}

// Keeps the compiler from dropping a buffer's writes: its address escapes and all memory counts as read.
inline void escape(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

// The generated header declares every function below extern "C".

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_passThrough(JNIEnv *, jobject, jint a, jint b) {
    return zvcConnected(a, b);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_textIn(JNIEnv *env, jobject, jint a, jstring s1,
                                                                    jstring s2, jstring s3, jstring s4) {
    const jstring strings[] = {s1, s2, s3, s4};
    const char *texts[4] = {};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        if (strings[i] == nullptr) continue;
        texts[i] = env->GetStringUTFChars(strings[i], nullptr);
        if (texts[i] == nullptr) {
            env->ExceptionClear();
            ok = false;
        }
    }
    int session = 0;
    jint r = ok ? zvcOpen(a, texts[0], &session) : kErr;
    for (int i = 0; i < 4; ++i) {
        if (texts[i] != nullptr) env->ReleaseStringUTFChars(strings[i], texts[i]);
    }
    return r == 0 ? session : r;
}

JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_textOut(JNIEnv *env, jobject, jint a) {
    char buf[zv::kTextBufSize] = {};
    if (zvcSelf(a, buf, sizeof buf) != 0) return nullptr;
    jstring s = env->NewStringUTF(buf);
    if (s == nullptr) env->ExceptionClear();
    return s;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_outObject(JNIEnv *env, jobject, jint which, jint a,
                                                                       jint b, jobject o) {
    if (o == nullptr || which < 0 || which >= com_zelvane_connect_bench_Floors_SHAPES) return kErr;
    const Shape &s = kShapes[which];
    Buffers buf;
    Value v[kMostFields] = {};
    int r = s.call(a, b, buf, v);
    if (r < 0) return r;  // the library failed: nothing is written
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    bool ok = true;
    for (int i = 0; i < s.count; ++i) {
        if (s.fields[i].sig[0] == 'I') setInt(env, o, cls, s.fields[i], v[i].i);
        else ok &= setText(env, o, cls, s.fields[i], v[i].s);
    }
    return ok ? r : kErr;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_outItems(JNIEnv *env, jobject, jint a, jobject o) {
    if (o == nullptr) return kErr;
    LanScanRecord records[zv::kLanScanMax];
    int n = zvcLanScanResult(a, records, zv::kLanScanMax);
    if (n < 0) return n;
    if (n > zv::kLanScanMax) return kErr;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    jfieldID resultId = fieldId(env, cls, kScanField);
    if (resultId == nullptr) return kErr;
    jclass itemCls = env->FindClass(kItemClass);
    if (itemCls == nullptr) {
        env->ExceptionClear();
        return kErr;
    }
    jfieldID addrId = fieldId(env, itemCls, kItemFields[0]);
    jfieldID idId = fieldId(env, itemCls, kItemFields[1]);
    jobjectArray items = env->NewObjectArray(n, itemCls, nullptr);
    if (items == nullptr) {
        env->ExceptionClear();
        return kErr;
    }
    for (int i = 0; i < n; ++i) {
        jobject item = env->AllocObject(itemCls);
        if (item == nullptr) {
            env->ExceptionClear();
            continue;
        }
        const jfieldID ids[] = {idId, addrId};
        const char *texts[] = {records[i].id, records[i].addr};
        for (int k = 0; k < 2; ++k) {
            if (ids[k] == nullptr) continue;
            if (jstring s = env->NewStringUTF(texts[k])) env->SetObjectField(item, ids[k], s);
            else env->ExceptionClear();
        }
        env->SetObjectArrayElement(items, i, item);
        if (env->ExceptionCheck()) env->ExceptionClear();
        env->DeleteLocalRef(item);
    }
    env->SetObjectField(o, resultId, items);
    return n;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_bytesIn(JNIEnv *env, jobject, jint a, jint b,
                                                                     jbyteArray d, jint c) {
    jsize n = d != nullptr ? env->GetArrayLength(d) : 0;
    if (n <= 0) return kErr;
    void *buf = std::malloc(static_cast<std::size_t>(n));
    if (buf == nullptr) return kErr;
    env->GetByteArrayRegion(d, 0, n, static_cast<jbyte *>(buf));
    if (env->ExceptionCheck()) {  // the copy reports a failure only as an exception
        env->ExceptionClear();
        std::free(buf);
        return kErr;
    }
    int r = zvcWrite(a, b, buf, n, c);
    std::free(buf);
    return r;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_bytesOut(JNIEnv *env, jobject, jint a, jint b, jint size,
                                                                      jobject o) {
    if (size <= 0 || o == nullptr) return kErr;
    void *buf = std::malloc(static_cast<std::size_t>(size));
    if (buf == nullptr) return kErr;
    int prio = kDefaultPrio;
    int n = zvcRead(a, b, buf, size, &prio);
    jclass cls = n > 0 ? classOf(env, o) : nullptr;
    if (n > 0 && cls == nullptr) n = kErr;
    if (cls != nullptr) {
        if (jfieldID id = fieldId(env, cls, kReadFields[0])) {
            jbyteArray arr = env->NewByteArray(n);
            if (arr == nullptr) {
                env->ExceptionClear();
                n = kErr;
            } else {
                env->SetByteArrayRegion(arr, 0, n, static_cast<const jbyte *>(buf));
                if (env->ExceptionCheck()) {
                    env->ExceptionClear();
                    n = kErr;
                } else {
                    env->SetObjectField(o, id, arr);
                }
            }
        }
        setInt(env, o, cls, kReadFields[1], prio);
    }
    std::free(buf);
    return n;
}

// A static native method with nothing in it, and a C function with nothing in
// it for the FFM downcalls: the least a call from Java into native code costs.
JNIEXPORT void JNICALL Java_com_zelvane_connect_bench_Floors_blank(JNIEnv *, jclass) {}
extern "C" __attribute__((visibility("default"))) void zvBenchBlank() {}

namespace {
const unsigned char g_copySource[kCopyMax] = {1};
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_memcpy(JNIEnv *, jobject, jint size) {
    if (size <= 0 || size > kCopyMax) return kErr;
    void *buf = std::malloc(static_cast<std::size_t>(size));
    if (buf == nullptr) return kErr;
    std::memcpy(buf, g_copySource, static_cast<std::size_t>(size));
    escape(buf);
    std::free(buf);
    return size;
}
