// LAN scan: start a scan, and hand what it found to Java as an array of items.
#include "connlib/ops.h"
#include "marshal.h"

using namespace zv;

namespace {

// Stores a string made from text in an item's field. The string's local
// reference is released at once: a full scan makes two strings per item, more
// than one native frame may hold. A field the item class lacks (null id), or
// a string that could not be made, leaves the field null.
void storeItemText(JNIEnv *env, jobject item, jfieldID id, const char *text) {
    if (id == nullptr) return;
    LocalRef<jstring> s(env, newString(env, text));
    if (s) env->SetObjectField(item, id, s.get());
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniLanScanStart(JNIEnv *, jobject, jint instance) {
    return zvcLanScanStart(instance);
}

JNIEXPORT jint JNICALL Java_com_zelvane_connect_zvJniConnect_jniLanScanResult(JNIEnv *env, jobject, jint instance,
                                                                             jobject out) {
    if (out == nullptr) return ERR_BRIDGE;
    LanScanRecord records[kLanScanMax];  // not cleared: only the records the library reports are read
    int n = zvcLanScanResult(instance, records, kLanScanMax);
    if (n < 0) return n;  // the library failed: leave the caller's object as it was
    // More records than it was given room for: the library broke its side of
    // the call, so none of its answer is passed on as if it were sound.
    if (n > kLanScanMax) return ERR_BRIDGE;

    OutObject o(env, out);
    if (!o) return ERR_BRIDGE;
    jfieldID resultField = o.field(OutLanScanResult::Result);
    if (resultField == nullptr) return ERR_BRIDGE;
    jclass itemClass = findClass(env, OutLanScanItem::kClass);
    if (itemClass == nullptr) return ERR_BRIDGE;
    jfieldID idField = findField(env, itemClass, OutLanScanItem::sID);
    jfieldID addrField = findField(env, itemClass, OutLanScanItem::sAddr);
    jobjectArray items = env->NewObjectArray(n, itemClass, nullptr);
    if (items == nullptr) {
        env->ExceptionClear();
        return ERR_BRIDGE;
    }

    for (int i = 0; i < n; ++i) {
        // No constructor runs, so the class's own initialisers do not apply.
        LocalRef<jobject> item(env, env->AllocObject(itemClass));
        if (!item) {
            env->ExceptionClear();  // the element stays null
            continue;
        }
        storeItemText(env, item.get(), idField, BoundedText<sizeof records[i].id>(records[i].id).c_str());
        storeItemText(env, item.get(), addrField, BoundedText<sizeof records[i].addr>(records[i].addr).c_str());
        env->SetObjectArrayElement(items, i, item.get());
        threw(env);  // an item that could not be stored leaves its element null, as one not made does
    }
    o.setObject(resultField, items);
    return n;
}
