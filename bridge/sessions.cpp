// Sessions and events: opening and closing sessions to peers, asking whether
// one is connected, fetching events, and reading a session's description.
#include <cstddef>

#include "connlib/ops.h"
#include "marshal.h"

using namespace zv;

namespace {

// Stores the text of one InfoRecord slot in a String field. The slot's width
// comes from its array type, so the text is never read past the slot even if
// the library did not end it there.
template <std::size_t Width>
bool setSlotText(const OutObject &o, const StringField &f, const char (&slot)[Width]) {
    return o.setString(f, BoundedText<Width>(slot).c_str());
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniOpen(JNIEnv *env, jobject, jint instance,
                                                                    jstring peer) {
    JavaText text(env, peer);
    if (!text) return ERR_BRIDGE;
    int session = 0;
    int r = zvcOpen(instance, text.c_str(), &session);
    return r != 0 ? r : session;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniClose(JNIEnv *, jobject, jint instance,
                                                                     jint session) {
    return zvcClose(instance, session);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniConnected(JNIEnv *, jobject, jint instance,
                                                                         jint session) {
    return zvcConnected(instance, session);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniEvent(JNIEnv *env, jobject, jint instance,
                                                                     jint wait, jobject out) {
    if (out == nullptr) return ERR_BRIDGE;
    // Events carry the library's priority; the receive-priority switch is for
    // reading only, so the priority always starts at the default here.
    int event = 0, session = 0, prio = DEFAULT_PRIO;
    int r = zvcEvent(instance, &event, &session, &prio, wait);
    if (r != 0) return r;  // the library failed: leave the caller's object as it was
    OutObject o(env, out);
    if (!o) return ERR_BRIDGE;
    o.setInt(OutEvent::iEventNow, event);  // a field the class lacks is skipped
    o.setInt(OutEvent::iSessNow, session);
    o.setInt(OutEvent::iPrio, prio);
    return 0;
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniInfo(JNIEnv *env, jobject, jint instance,
                                                                    jint session, jobject out) {
    if (out == nullptr) return ERR_BRIDGE;
    InfoRecord info;  // filled by the library on success
    int r = zvcInfo(instance, session, &info);
    if (r != 0) return r;
    OutObject o(env, out);
    if (!o) return ERR_BRIDGE;
    // A string that cannot be made leaves its field as it was; the rest are
    // still written and the failure shows in the result.
    jint result = 0;
    if (!setSlotText(o, OutInfo::sPeerID, info.peerId)) result = ERR_BRIDGE;
    if (!setSlotText(o, OutInfo::sAddrPub, info.addrPub)) result = ERR_BRIDGE;
    if (!setSlotText(o, OutInfo::sAddrPriv, info.addrPriv)) result = ERR_BRIDGE;
    if (!setSlotText(o, OutInfo::sListenID, info.listenId)) result = ERR_BRIDGE;
    o.setInt(OutInfo::iCnntType, info.cnntType);
    return result;
}
