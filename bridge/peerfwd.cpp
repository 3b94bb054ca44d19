// Peer forwarding: its configuration, and three readers of its counters.
#include <cstddef>

#include "connlib/ops.h"
#include "marshal.h"

using namespace zv;

namespace {

// The shape of the three readers. The library writes N ints, all set to 0
// beforehand; they go to the class's int fields in order, all or none: every
// field is looked up before any is written, so a class that lacks one (or has
// it with another type) is left exactly as it was.
template <std::size_t N, typename Read>
jint readCounters(JNIEnv *env, jobject out, const Field (&fields)[N], Read read) {
    if (out == nullptr) return ERR_BRIDGE;
    int values[N] = {};
    int r = read(values);
    if (r != 0) return r;  // the library failed: leave the caller's object as it was
    OutObject o(env, out);
    if (!o) return ERR_BRIDGE;
    jfieldID ids[N];
    for (std::size_t i = 0; i < N; ++i) {
        ids[i] = o.field(fields[i]);
        if (ids[i] == nullptr) return ERR_FIELD_MISSING;
    }
    for (std::size_t i = 0; i < N; ++i) o.setInt(ids[i], values[i]);
    return 0;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniPeerFwdStatus(JNIEnv *env, jobject, jint instance,
                                                                             jobject out) {
    return readCounters(env, out, OutPeerFwdStatus::kAll,
                        [instance](int *v) { return zvcPeerFwdStatus(instance, &v[0], &v[1]); });
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniPeerFwdStatistic(JNIEnv *env, jobject, jint instance,
                                                                                jobject out) {
    return readCounters(env, out, OutPeerFwdStatistic::kAll,
                        [instance](int *v) { return zvcPeerFwdStatistic(instance, &v[0], &v[1]); });
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniPeerFwdStatUsed(JNIEnv *env, jobject, jint instance,
                                                                               jobject out) {
    return readCounters(env, out, OutPeerFwdStatUsed::kAll,
                        [instance](int *v) { return zvcPeerFwdStatUsed(instance, &v[0], &v[1], &v[2], &v[3]); });
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniPeerFwdCfg(JNIEnv *env, jobject, jint instance, jint a,
                                                                          jint b, jint c, jint d, jstring config) {
    JavaText text(env, config);
    if (!text) return ERR_BRIDGE;
    return zvcPeerFwdCfg(instance, a, b, c, d, text.c_str());  // the text goes last
}
