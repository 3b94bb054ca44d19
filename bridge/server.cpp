// Server messaging: a request text out, reply and notification texts in.
#include "connlib/ops.h"
#include "marshal.h"

using namespace zv;

// The reply and notification buffers are one byte longer than the size the
// library is given. That last byte stays NUL, so a text the library did not
// end inside its buffer is still bounded to the buffer, with no copy.

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniServerRequest(JNIEnv *env, jobject, jint instance,
                                                                             jstring request, jint param) {
    JavaText text(env, request);
    if (!text) return ERR_BRIDGE;
    return zvcServerRequest(instance, text.c_str(), param);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniServerReply(JNIEnv *env, jobject, jint instance,
                                                                           jobject out) {
    if (out == nullptr) return ERR_BRIDGE;
    char reply[kReplyBufSize + 1] = {};
    int param = 0;
    int r = zvcServerReply(instance, reply, kReplyBufSize, &param);
    if (r != 0) return r;  // the library failed: leave the caller's object as it was
    OutObject o(env, out);
    if (!o) return ERR_BRIDGE;
    jint result = o.setString(OutServerReply::sData, reply) ? 0 : ERR_BRIDGE;
    o.setInt(OutServerReply::iParam, param);  // written also when the text could not be
    return result;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniServerNotify(JNIEnv *env, jobject, jint instance,
                                                                            jobject out) {
    if (out == nullptr) return ERR_BRIDGE;
    char notification[kNotifyBufSize + 1] = {};
    int r = zvcServerNotify(instance, notification, kNotifyBufSize);
    if (r != 0) return r;
    OutObject o(env, out);
    if (!o) return ERR_BRIDGE;
    // A class without sData gets nothing, and 0.
    return o.setString(OutServerNotify::sData, notification) ? 0 : ERR_BRIDGE;
}
