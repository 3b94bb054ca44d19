// Floors for the benchmarks: what a native method of each bridge signature
// costs with nothing in it, with only its library call, and with its library
// call plus exactly the JNI calls it is required to make, written straight
// with no helper. The bridge is measured against these. Also the VM's own
// overhead: a blank JNI call and a blank C function for FFM downcalls.
//
// The required floors do what the method must do and nothing else: the same
// per-call buffers (zero-filled where the library expects that), the same
// lookups of class and fields on every call, an exception cleared where a
// lookup failed, the configuration's switch searched for; no bounding of
// texts to their slots.
#include <jni.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bridge/fields.h"
#include "com_zelvane_connect_bench_Floors.h"
#include "connlib/ops.h"

namespace {

// The out-objects' field names and descriptors: the bridge's tables.
using namespace zv;
constexpr const char *kFixedText = "bench";
constexpr int kDefaultPrio = 4;
constexpr jint kErr = -127;
constexpr int kCopyMax = com_zelvane_connect_bench_Floors_MEMCPY_MAX;

// The one buffer the lib floors of write and read hand the library.
unsigned char g_ioBuf[kCopyMax];
const unsigned char g_copySource[kCopyMax] = {1};
// What the required floor of jniSetConfig stores the switch it found into.
std::atomic<int> g_recvPrio{0};
constexpr char kRecvPrioToken[] = "(InputRecvPrio)";

// Keeps the compiler from dropping a buffer's writes: its address escapes and
// all memory counts as read.
inline void escape(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

jfieldID fieldId(JNIEnv *env, jclass cls, const char *name, const char *sig) {
    jfieldID id = env->GetFieldID(cls, name, sig);
    if (id == nullptr) env->ExceptionClear();
    return id;
}

void setInt(JNIEnv *env, jobject o, jclass cls, const char *name, jint v) {
    if (jfieldID id = fieldId(env, cls, name, kIntSig)) env->SetIntField(o, id, v);
}

// A string field from a text; false when the string could not be made.
bool setString(JNIEnv *env, jobject o, jclass cls, const char *name, const char *text) {
    jfieldID id = fieldId(env, cls, name, kStringSig);
    if (id == nullptr) return true;
    jstring s = env->NewStringUTF(text);
    if (s == nullptr) {
        env->ExceptionClear();
        return false;
    }
    env->SetObjectField(o, id, s);
    return true;
}

jclass classOf(JNIEnv *env, jobject o) {
    jclass cls = env->GetObjectClass(o);
    if (cls == nullptr) env->ExceptionClear();
    return cls;
}

// Reads up to four strings for one call and releases them on return.
class Texts {
public:
    Texts(JNIEnv *env, std::initializer_list<jstring> strings) : env_(env) {
        for (jstring s : strings) {
            const char *t = s != nullptr ? env->GetStringUTFChars(s, nullptr) : nullptr;
            if (t == nullptr) {
                if (s != nullptr) env->ExceptionClear();
                ok_ = false;
                return;
            }
            s_[n_] = s;
            t_[n_++] = t;
        }
    }
    ~Texts() {
        for (int i = 0; i < n_; ++i) env_->ReleaseStringUTFChars(s_[i], t_[i]);
    }
    explicit operator bool() const { return ok_; }
    const char *operator[](int i) const { return t_[i]; }

private:
    JNIEnv *env_;
    jstring s_[4] = {};
    const char *t_[4] = {};
    int n_ = 0;
    bool ok_ = true;
};

}  // namespace

// The generated header declares every function below extern "C".

// ---- empty -------------------------------------------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eS(JNIEnv *, jobject, jstring) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eInit(JNIEnv *, jobject, jint, jstring, jstring, jstring,
                                                                   jstring, jstring, jint, jint, jint, jint, jint,
                                                                   jint, jint, jint) {
    return 0;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eI(JNIEnv *, jobject, jint) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eII(JNIEnv *, jobject, jint, jint) { return 0; }
JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_eV(JNIEnv *, jobject) { return nullptr; }
JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_eIs(JNIEnv *, jobject, jint) { return nullptr; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIS(JNIEnv *, jobject, jint, jstring) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIIO(JNIEnv *, jobject, jint, jint, jobject) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIIBI(JNIEnv *, jobject, jint, jint, jbyteArray, jint) {
    return 0;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIIIO(JNIEnv *, jobject, jint, jint, jint, jobject) {
    return 0;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIII(JNIEnv *, jobject, jint, jint, jint) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eISI(JNIEnv *, jobject, jint, jstring, jint) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIO(JNIEnv *, jobject, jint, jobject) { return 0; }
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_eIIIIIS(JNIEnv *, jobject, jint, jint, jint, jint, jint,
                                                                     jstring) {
    return 0;
}

// ---- the library call alone --------------------------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libSetConfig(JNIEnv *, jobject, jstring) {
    return zvcSetConfig(kFixedText);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libInitialize(JNIEnv *, jobject, jint o, jstring, jstring,
                                                                           jstring, jstring, jstring, jint i1, jint i2,
                                                                           jint i3, jint i4, jint i5, jint i6, jint i7,
                                                                           jint i8) {
    const InitRecord init{{i1, i2, i3, i4, i5, i6, i7, i8}, nullptr};
    int instance = 0;
    int r = zvcInitialize(&instance, o, kFixedText, kFixedText, kFixedText, kFixedText, &init, nullptr);
    return r != 0 ? r : instance;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libCleanup(JNIEnv *, jobject, jint a) {
    return zvcCleanup(a);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libLoginNow(JNIEnv *, jobject, jint a, jint b) {
    return zvcLoginNow(a, b);
}
JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_libVersion(JNIEnv *, jobject) {
    char buf[zv::kTextBufSize] = {};
    zvcVersion(buf, sizeof buf);
    escape(buf);
    return nullptr;
}
JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_libSelf(JNIEnv *, jobject, jint a) {
    char buf[zv::kTextBufSize] = {};
    zvcSelf(a, buf, sizeof buf);
    escape(buf);
    return nullptr;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libOpen(JNIEnv *, jobject, jint a, jstring) {
    int session = 0;
    int r = zvcOpen(a, kFixedText, &session);
    return r != 0 ? r : session;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libClose(JNIEnv *, jobject, jint a, jint b) {
    return zvcClose(a, b);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libConnected(JNIEnv *, jobject, jint a, jint b) {
    return zvcConnected(a, b);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libEvent(JNIEnv *, jobject, jint a, jint b, jobject) {
    int event = 0, session = 0, prio = kDefaultPrio;
    int r = zvcEvent(a, &event, &session, &prio, b);
    return r != 0 ? r : event + session + prio;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libInfo(JNIEnv *, jobject, jint a, jint b, jobject) {
    InfoRecord info;
    int r = zvcInfo(a, b, &info);
    escape(&info);
    return r;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libWrite(JNIEnv *, jobject, jint a, jint b, jbyteArray,
                                                                      jint c) {
    return zvcWrite(a, b, g_ioBuf, 64, c);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libRead(JNIEnv *, jobject, jint a, jint b, jint size,
                                                                     jobject) {
    if (size <= 0 || size > kCopyMax) return kErr;
    int prio = kDefaultPrio;
    return zvcRead(a, b, g_ioBuf, size, &prio);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libPeek(JNIEnv *, jobject, jint a, jint b, jobject) {
    int prio = kDefaultPrio;
    return zvcPeek(a, b, &prio);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libPend(JNIEnv *, jobject, jint a, jint b, jint c) {
    return zvcPend(a, b, c);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libServerRequest(JNIEnv *, jobject, jint a, jstring,
                                                                              jint b) {
    return zvcServerRequest(a, kFixedText, b);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libServerReply(JNIEnv *, jobject, jint a, jobject) {
    char buf[zv::kReplyBufSize] = {};
    int param = 0;
    int r = zvcServerReply(a, buf, sizeof buf, &param);
    escape(buf);
    return r;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libServerNotify(JNIEnv *, jobject, jint a, jobject) {
    char buf[zv::kNotifyBufSize] = {};
    int r = zvcServerNotify(a, buf, sizeof buf);
    escape(buf);
    return r;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libLanScanStart(JNIEnv *, jobject, jint a) {
    return zvcLanScanStart(a);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libLanScanResult(JNIEnv *, jobject, jint a, jobject) {
    LanScanRecord records[zv::kLanScanMax];
    int n = zvcLanScanResult(a, records, zv::kLanScanMax);
    escape(records);
    return n;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libPeerFwdStatus(JNIEnv *, jobject, jint a, jobject) {
    int s = 0, n = 0;
    int r = zvcPeerFwdStatus(a, &s, &n);
    return r != 0 ? r : s + n;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libPeerFwdStatistic(JNIEnv *, jobject, jint a, jobject) {
    int s = 0, n = 0;
    int r = zvcPeerFwdStatistic(a, &s, &n);
    return r != 0 ? r : s + n;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libPeerFwdStatUsed(JNIEnv *, jobject, jint a, jobject) {
    int v[4] = {};
    int r = zvcPeerFwdStatUsed(a, &v[0], &v[1], &v[2], &v[3]);
    return r != 0 ? r : v[0] + v[1] + v[2] + v[3];
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_libPeerFwdCfg(JNIEnv *, jobject, jint a, jint b, jint c,
                                                                          jint d, jint e, jstring) {
    return zvcPeerFwdCfg(a, b, c, d, e, kFixedText);
}

// ---- the library call plus the required JNI calls ----------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqSetConfig(JNIEnv *env, jobject, jstring s) {
    Texts t(env, {s});
    if (!t) return kErr;
    int r = zvcSetConfig(t[0]);
    if (r != 0) return r;
    // The search for the receive-priority switch is part of the method's work.
    if (const char *token = std::strstr(t[0], kRecvPrioToken)) {
        if (const char *brace = std::strchr(token + sizeof kRecvPrioToken - 1, '{'))
            g_recvPrio.store(std::atoi(brace + 1), std::memory_order_relaxed);
    }
    return 0;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqInitialize(JNIEnv *env, jobject, jint o, jstring s1,
                                                                           jstring s2, jstring s3, jstring,
                                                                           jstring s5, jint i1, jint i2, jint i3,
                                                                           jint i4, jint i5, jint i6, jint i7,
                                                                           jint i8) {
    Texts t(env, {s1, s2, s3, s5});
    if (!t) return kErr;
    const InitRecord init{{i1, i2, i3, i4, i5, i6, i7, i8}, nullptr};
    int instance = 0;
    int r = zvcInitialize(&instance, o, t[0], t[1], t[2], t[3], &init, nullptr);
    return r != 0 ? r : instance;
}
JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_reqVersion(JNIEnv *env, jobject) {
    char buf[zv::kTextBufSize] = {};
    zvcVersion(buf, sizeof buf);
    jstring s = env->NewStringUTF(buf);
    if (s == nullptr) env->ExceptionClear();
    return s;
}
JNIEXPORT jstring JNICALL Java_com_zelvane_connect_bench_Floors_reqSelf(JNIEnv *env, jobject, jint a) {
    char buf[zv::kTextBufSize] = {};
    zvcSelf(a, buf, sizeof buf);
    jstring s = env->NewStringUTF(buf);
    if (s == nullptr) env->ExceptionClear();
    return s;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqOpen(JNIEnv *env, jobject, jint a, jstring s) {
    Texts t(env, {s});
    if (!t) return kErr;
    int session = 0;
    int r = zvcOpen(a, t[0], &session);
    return r != 0 ? r : session;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqEvent(JNIEnv *env, jobject, jint a, jint b, jobject o) {
    if (o == nullptr) return kErr;
    int event = 0, session = 0, prio = kDefaultPrio;
    int r = zvcEvent(a, &event, &session, &prio, b);
    if (r != 0) return r;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    setInt(env, o, cls, OutEvent::iEventNow.name, event);
    setInt(env, o, cls, OutEvent::iSessNow.name, session);
    setInt(env, o, cls, OutEvent::iPrio.name, prio);
    return 0;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqInfo(JNIEnv *env, jobject, jint a, jint b, jobject o) {
    if (o == nullptr) return kErr;
    InfoRecord info;
    int r = zvcInfo(a, b, &info);
    if (r != 0) return r;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    bool ok = setString(env, o, cls, OutInfo::sPeerID.name, info.peerId);
    ok &= setString(env, o, cls, OutInfo::sAddrPub.name, info.addrPub);
    ok &= setString(env, o, cls, OutInfo::sAddrPriv.name, info.addrPriv);
    ok &= setString(env, o, cls, OutInfo::sListenID.name, info.listenId);
    setInt(env, o, cls, OutInfo::iCnntType.name, info.cnntType);
    return ok ? 0 : kErr;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqWrite(JNIEnv *env, jobject, jint a, jint b,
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
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqRead(JNIEnv *env, jobject, jint a, jint b, jint size,
                                                                     jobject o) {
    if (size <= 0 || o == nullptr) return kErr;
    void *buf = std::malloc(static_cast<std::size_t>(size));
    if (buf == nullptr) return kErr;
    int prio = kDefaultPrio;
    int n = zvcRead(a, b, buf, size, &prio);
    if (n > 0) {
        jclass cls = classOf(env, o);
        if (cls == nullptr) {
            n = kErr;
        } else {
            if (jfieldID id = fieldId(env, cls, OutRead::byBuf.name, OutRead::byBuf.sig)) {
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
            setInt(env, o, cls, OutRead::iPrio.name, prio);
        }
    }
    std::free(buf);
    return n;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqPeek(JNIEnv *env, jobject, jint a, jint b, jobject o) {
    if (o == nullptr) return kErr;
    int prio = kDefaultPrio;
    int n = zvcPeek(a, b, &prio);
    if (n <= 0) return n;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    setInt(env, o, cls, OutRead::iPrio.name, prio);
    return n;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqServerRequest(JNIEnv *env, jobject, jint a, jstring s,
                                                                              jint b) {
    Texts t(env, {s});
    if (!t) return kErr;
    return zvcServerRequest(a, t[0], b);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqServerReply(JNIEnv *env, jobject, jint a, jobject o) {
    if (o == nullptr) return kErr;
    char buf[zv::kReplyBufSize] = {};
    int param = 0;
    int r = zvcServerReply(a, buf, sizeof buf, &param);
    if (r != 0) return r;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    bool ok = setString(env, o, cls, OutServerReply::sData.name, buf);
    setInt(env, o, cls, OutServerReply::iParam.name, param);
    return ok ? 0 : kErr;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqServerNotify(JNIEnv *env, jobject, jint a, jobject o) {
    if (o == nullptr) return kErr;
    char buf[zv::kNotifyBufSize] = {};
    int r = zvcServerNotify(a, buf, sizeof buf);
    if (r != 0) return r;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    return setString(env, o, cls, OutServerNotify::sData.name, buf) ? 0 : kErr;
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqLanScanResult(JNIEnv *env, jobject, jint a,
                                                                              jobject o) {
    if (o == nullptr) return kErr;
    LanScanRecord records[zv::kLanScanMax];
    int n = zvcLanScanResult(a, records, zv::kLanScanMax);
    if (n < 0) return n;
    if (n > zv::kLanScanMax) n = zv::kLanScanMax;
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    jfieldID resultId = fieldId(env, cls, OutLanScanResult::Result.name, OutLanScanResult::Result.sig);
    if (resultId == nullptr) return kErr;
    jclass itemCls = env->FindClass(OutLanScanItem::kClass);
    if (itemCls == nullptr) {
        env->ExceptionClear();
        return kErr;
    }
    jfieldID idId = fieldId(env, itemCls, OutLanScanItem::sID.name, OutLanScanItem::sID.sig);
    jfieldID addrId = fieldId(env, itemCls, OutLanScanItem::sAddr.name, OutLanScanItem::sAddr.sig);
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
        if (idId != nullptr) {
            if (jstring s = env->NewStringUTF(records[i].id)) env->SetObjectField(item, idId, s);
            else env->ExceptionClear();
        }
        if (addrId != nullptr) {
            if (jstring s = env->NewStringUTF(records[i].addr)) env->SetObjectField(item, addrId, s);
            else env->ExceptionClear();
        }
        env->SetObjectArrayElement(items, i, item);
        if (env->ExceptionCheck()) env->ExceptionClear();
        env->DeleteLocalRef(item);
    }
    env->SetObjectField(o, resultId, items);
    return n;
}

namespace {
// The peer-forwarding readers: every field looked up before any is written.
template <int N>
jint allOrNone(JNIEnv *env, jobject o, const Field (&fields)[N], const int (&values)[N]) {
    jclass cls = classOf(env, o);
    if (cls == nullptr) return kErr;
    jfieldID ids[N];
    for (int i = 0; i < N; ++i) {
        ids[i] = fieldId(env, cls, fields[i].name, fields[i].sig);
        if (ids[i] == nullptr) return -3;
    }
    for (int i = 0; i < N; ++i) env->SetIntField(o, ids[i], values[i]);
    return 0;
}
}  // namespace

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqPeerFwdStatus(JNIEnv *env, jobject, jint a,
                                                                              jobject o) {
    if (o == nullptr) return kErr;
    int v[2] = {};
    int r = zvcPeerFwdStatus(a, &v[0], &v[1]);
    if (r != 0) return r;
    return allOrNone(env, o, OutPeerFwdStatus::kAll, v);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqPeerFwdStatistic(JNIEnv *env, jobject, jint a,
                                                                                 jobject o) {
    if (o == nullptr) return kErr;
    int v[2] = {};
    int r = zvcPeerFwdStatistic(a, &v[0], &v[1]);
    if (r != 0) return r;
    return allOrNone(env, o, OutPeerFwdStatistic::kAll, v);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqPeerFwdStatUsed(JNIEnv *env, jobject, jint a,
                                                                                jobject o) {
    if (o == nullptr) return kErr;
    int v[4] = {};
    int r = zvcPeerFwdStatUsed(a, &v[0], &v[1], &v[2], &v[3]);
    if (r != 0) return r;
    return allOrNone(env, o, OutPeerFwdStatUsed::kAll, v);
}
JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_reqPeerFwdCfg(JNIEnv *env, jobject, jint a, jint b, jint c,
                                                                          jint d, jint e, jstring s) {
    Texts t(env, {s});
    if (!t) return kErr;
    return zvcPeerFwdCfg(a, b, c, d, e, t[0]);
}

// ---- the VM's own call overhead ------------------------------------------------------------------------------

// A static native method with nothing in it, and a C function with nothing in
// it for the FFM downcalls: the least a call from Java into native code costs.
JNIEXPORT void JNICALL Java_com_zelvane_connect_bench_Floors_blank(JNIEnv *, jclass) {}
extern "C" __attribute__((visibility("default"))) void zvBenchBlank() {}

// ---- one allocation and one copy ---------------------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_zelvane_connect_bench_Floors_memcpy(JNIEnv *, jobject, jint size) {
    if (size <= 0 || size > kCopyMax) return kErr;
    void *buf = std::malloc(static_cast<std::size_t>(size));
    if (buf == nullptr) return kErr;
    std::memcpy(buf, g_copySource, static_cast<std::size_t>(size));
    escape(buf);
    std::free(buf);
    return size;
}

