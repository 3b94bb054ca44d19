// Data transfer over a session: sending a byte array, receiving into a new
// one, peeking, and pend requests. Reading and peeking carry a receive
// priority, which the caller chooses only while the switch is on.
#include <cstdlib>
#include <memory>
#include <optional>

#include "connlib/ops.h"
#include "marshal.h"
#include "state.h"

using namespace zv;

namespace {

// The one native buffer of a write or read, freed on every path. Null when
// the heap cannot supply it: that becomes a result, never an exception
// thrown through the VM. malloc and free directly, not the nothrow new[]:
// that wraps malloc in two more library calls, which shows on small writes.
struct FreeBuffer {
    void operator()(jbyte *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<jbyte[], FreeBuffer>;
Buffer newBuffer(jint size) { return Buffer(static_cast<jbyte *>(std::malloc(static_cast<std::size_t>(size)))); }

// The priority a read or peek starts from: the default, or, while the switch
// is on, the out-object's int iPrio if its class has one. The class found for
// that is kept in `o`, so the output after the call needs no second lookup.
int priorityIn(JNIEnv *env, jobject out, std::optional<OutObject> &o) {
    int prio = DEFAULT_PRIO;
    if (g_inputRecvPrio.load(std::memory_order_relaxed) == 0) return prio;
    o.emplace(env, out);
    jint value;
    if (*o && o->getInt(OutRead::iPrio, &value)) prio = value;  // no class or no field: the default, and no error
    return prio;
}

// The out-object for the output after the call: the one found for the
// priority, or found now. A class not obtained before the call only meant the
// default priority; the bytes received must not be lost for it, so the class
// is asked for again.
const OutObject &outputObject(JNIEnv *env, jobject out, std::optional<OutObject> &o) {
    if (!o || !*o) o.emplace(env, out);
    return *o;
}

// A new Java byte array holding the first n bytes of data; null (with the
// VM's exception cleared) if it could not be created or filled.
jbyteArray newByteArray(JNIEnv *env, const jbyte *data, jint n) {
    jbyteArray a = env->NewByteArray(n);
    if (a == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    env->SetByteArrayRegion(a, 0, n, data);
    return threw(env) ? nullptr : a;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniWrite(JNIEnv *env, jobject, jint instance,
                                                                     jint session, jbyteArray data, jint option) {
    if (data == nullptr) return ERR_BRIDGE;
    jsize length = env->GetArrayLength(data);
    if (length <= 0) return ERR_BRIDGE;
    Buffer buf = newBuffer(length);
    if (!buf) return ERR_BRIDGE;
    env->GetByteArrayRegion(data, 0, length, buf.get());
    if (threw(env)) return ERR_BRIDGE;  // the array could not be read: nothing is sent
    return zvcWrite(instance, session, buf.get(), length, option);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniRead(JNIEnv *env, jobject, jint instance,
                                                                    jint session, jint size, jobject out) {
    if (size <= 0 || out == nullptr) return ERR_BRIDGE;
    Buffer buf = newBuffer(size);
    if (!buf) return ERR_BRIDGE;
    std::optional<OutObject> o;
    int prio = priorityIn(env, out, o);
    int n = zvcRead(instance, session, buf.get(), size, &prio);
    if (n <= 0) return n;  // nothing received: leave the caller's object as it was
    // A count past the buffer means the library broke its contract: the
    // buffer's content cannot be trusted either, so nothing is handed on.
    if (n > size) return ERR_BRIDGE;
    const OutObject &obj = outputObject(env, out, o);
    if (!obj) return ERR_BRIDGE;
    jint result = n;
    if (jfieldID id = obj.field(OutRead::byBuf)) {
        jbyteArray received = newByteArray(env, buf.get(), n);
        if (received != nullptr) {
            obj.setObject(id, received);
        } else {
            result = ERR_BRIDGE;  // byBuf keeps what it held; the priority is still reported
        }
    }
    obj.setInt(OutRead::iPrio, prio);
    return result;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniPeek(JNIEnv *env, jobject, jint instance,
                                                                    jint session, jobject out) {
    if (out == nullptr) return ERR_BRIDGE;
    std::optional<OutObject> o;
    int prio = priorityIn(env, out, o);
    int n = zvcPeek(instance, session, &prio);
    if (n <= 0) return n;
    const OutObject &obj = outputObject(env, out, o);
    if (!obj) return ERR_BRIDGE;
    obj.setInt(OutRead::iPrio, prio);
    return n;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniPend(JNIEnv *, jobject, jint instance, jint session,
                                                                    jint option) {
    return zvcPend(instance, session, option);
}
