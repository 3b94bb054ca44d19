// The out-objects' fields: one table per ready-made out-object class of
// zvJniConnect, each field's name and JNI descriptor written here once. The
// bridge looks its fields up by these names in whatever class the caller's
// object has; the tests' fake classes and the benchmark floors take them from
// here too. A JUnit test (OutFieldsTest) holds these tables against the Java
// classes, so a field renamed on either side fails it.
//
// No JNI header is needed: the tables are plain texts.
#pragma once

#include <cstddef>

namespace zv {

constexpr const char *kIntSig = "I";
constexpr const char *kStringSig = "Ljava/lang/String;";
constexpr const char *kByteArraySig = "[B";

// One field of an out-object class.
struct Field {
    const char *name;
    const char *sig;
};

// The kinds the bridge reads and writes, so that an int is never stored
// through a string field's ID.
struct IntField : Field {
    explicit constexpr IntField(const char *n) : Field{n, kIntSig} {}
};
struct StringField : Field {
    explicit constexpr StringField(const char *n) : Field{n, kStringSig} {}
};

// The Java class that declares the native methods; the out-object classes are
// nested in it.
#define ZV_API_CLASS "com/zelvane/connect/zvJniConnect"
// The LAN scan item class, the one class the bridge finds by its name.
#define ZV_LAN_SCAN_ITEM_CLASS ZV_API_CLASS "$OutLanScanResult$Item"

// Each class: its JNI name, a constant per field, and kAll, every field it has.
struct OutEvent {
    static constexpr const char *kClass = ZV_API_CLASS "$OutEvent";
    static constexpr IntField iEventNow{"iEventNow"};
    static constexpr IntField iSessNow{"iSessNow"};
    static constexpr IntField iPrio{"iPrio"};
    static constexpr Field kAll[] = {iEventNow, iSessNow, iPrio};
};

struct OutInfo {
    static constexpr const char *kClass = ZV_API_CLASS "$OutInfo";
    static constexpr StringField sPeerID{"sPeerID"};
    static constexpr StringField sAddrPub{"sAddrPub"};
    static constexpr StringField sAddrPriv{"sAddrPriv"};
    static constexpr StringField sListenID{"sListenID"};
    static constexpr IntField iCnntType{"iCnntType"};
    static constexpr Field kAll[] = {sPeerID, sAddrPub, sAddrPriv, sListenID, iCnntType};
};

// Of jniRead and jniPeek.
struct OutRead {
    static constexpr const char *kClass = ZV_API_CLASS "$OutRead";
    static constexpr IntField iPrio{"iPrio"};
    static constexpr Field byBuf{"byBuf", kByteArraySig};
    static constexpr Field kAll[] = {iPrio, byBuf};
};

struct OutServerReply {
    static constexpr const char *kClass = ZV_API_CLASS "$OutServerReply";
    static constexpr StringField sData{"sData"};
    static constexpr IntField iParam{"iParam"};
    static constexpr Field kAll[] = {sData, iParam};
};

struct OutServerNotify {
    static constexpr const char *kClass = ZV_API_CLASS "$OutServerNotify";
    static constexpr StringField sData{"sData"};
    static constexpr Field kAll[] = {sData};
};

struct OutLanScanResult {
    static constexpr const char *kClass = ZV_API_CLASS "$OutLanScanResult";
    static constexpr Field Result{"Result", "[L" ZV_LAN_SCAN_ITEM_CLASS ";"};
    static constexpr Field kAll[] = {Result};
};

struct OutLanScanItem {
    static constexpr const char *kClass = ZV_LAN_SCAN_ITEM_CLASS;
    static constexpr StringField sID{"sID"};
    static constexpr StringField sAddr{"sAddr"};
    static constexpr Field kAll[] = {sID, sAddr};
};

// The three peer-forwarding readers write their fields in this order, the
// order of the library's out-ints.
struct OutPeerFwdStatus {
    static constexpr const char *kClass = ZV_API_CLASS "$OutPeerFwdStatus";
    static constexpr IntField iStatus{"iStatus"};
    static constexpr IntField iSessCount{"iSessCount"};
    static constexpr Field kAll[] = {iStatus, iSessCount};
};

struct OutPeerFwdStatistic {
    static constexpr const char *kClass = ZV_API_CLASS "$OutPeerFwdStatistic";
    static constexpr IntField iSpeed{"iSpeed"};
    static constexpr IntField iByteCount{"iByteCount"};
    static constexpr Field kAll[] = {iSpeed, iByteCount};
};

struct OutPeerFwdStatUsed {
    static constexpr const char *kClass = ZV_API_CLASS "$OutPeerFwdStatUsed";
    static constexpr IntField iSendSpeed{"iSendSpeed"};
    static constexpr IntField iSendByteCount{"iSendByteCount"};
    static constexpr IntField iRecvSpeed{"iRecvSpeed"};
    static constexpr IntField iRecvByteCount{"iRecvByteCount"};
    static constexpr Field kAll[] = {iSendSpeed, iSendByteCount, iRecvSpeed, iRecvByteCount};
};

// Every class's table, for the code that goes through all of them (the test
// against the Java classes, the fake classes of the native tests).
struct OutClass {
    const char *cls;
    const Field *fields;
    std::size_t count;
};

template <typename C>
constexpr OutClass outClass() {
    return {C::kClass, C::kAll, sizeof C::kAll / sizeof C::kAll[0]};
}

constexpr OutClass kOutClasses[] = {
    outClass<OutEvent>(),         outClass<OutInfo>(),          outClass<OutRead>(),
    outClass<OutServerReply>(),   outClass<OutServerNotify>(),  outClass<OutLanScanResult>(),
    outClass<OutLanScanItem>(),   outClass<OutPeerFwdStatus>(), outClass<OutPeerFwdStatistic>(),
    outClass<OutPeerFwdStatUsed>()};

}  // namespace zv
