// Record layouts shared with the connection library. The library fills these
// in place, so every offset and size is part of the binary contract. C and C++
// both read this header: a library written in either uses the same layouts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
struct JavaVM_;  // the VM pointer travels opaquely inside the initialise record
#define ZVC_VM_POINTER JavaVM_ *
#define ZVC_LAYOUT(check, what) static_assert(check, what)
#else
// C's jni.h spells the VM's type differently; the library only keeps the pointer.
#define ZVC_VM_POINTER void *
// C99 has no static assertion: an array of negative size stops the compiler.
#define ZVC_LAYOUT_NAME_(line) zvc_layout_check_##line
#define ZVC_LAYOUT_NAME(line) ZVC_LAYOUT_NAME_(line)
#define ZVC_LAYOUT(check, what) typedef char ZVC_LAYOUT_NAME(__LINE__)[(check) ? 1 : -1]
#endif

// Built by the bridge for the one initialise call: the eight trailing ints of
// jniInitialize, then the VM pointer the library may keep while the VM lives.
typedef struct zvInitRecord {
    int32_t values[8];
    ZVC_VM_POINTER vm;
} zvInitRecord;

// A session's description, filled by the info operation. Each text should end
// inside its slot; the bridge never reads past a slot if it does not.
typedef struct zvInfoRecord {
    char peerId[128];
    char addrPub[64];
    char addrPriv[64];
    char listenId[128];
    int32_t cnntType;
    unsigned char reserved[12];
} zvInfoRecord;

// One node found by a LAN scan.
typedef struct zvLanScanRecord {
    char addr[64];
    char id[128];
} zvLanScanRecord;

enum {
    ZVC_LAN_SCAN_MAX = 32,       // records the bridge reserves per scan result
    ZVC_TEXT_BUF_SIZE = 128,     // version and own-identity texts
    ZVC_REPLY_BUF_SIZE = 1024,   // server reply text
    ZVC_NOTIFY_BUF_SIZE = 2048   // server notification text
};

ZVC_LAYOUT(offsetof(zvInitRecord, values) == 0, "InitRecord ints first");
ZVC_LAYOUT(offsetof(zvInitRecord, vm) == 32, "VM pointer after the eight ints");
ZVC_LAYOUT(sizeof(zvInitRecord) == 32 + sizeof(void *), "InitRecord is packed");
// The record's size on each platform: the library reads the pointer at byte
// 32 with its own pointer width.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
ZVC_LAYOUT(sizeof(zvInitRecord) == 40, "InitRecord is 40 bytes on 64-bit platforms (x86-64, aarch64)");
#elif UINTPTR_MAX == 0xFFFFFFFFu
ZVC_LAYOUT(sizeof(zvInitRecord) == 36, "InitRecord is 36 bytes on 32-bit platforms (armhf): a 4-byte pointer");
#else
#error "InitRecord: a platform whose pointers are neither 4 nor 8 bytes"
#endif

ZVC_LAYOUT(offsetof(zvInfoRecord, peerId) == 0, "peer identity");
ZVC_LAYOUT(offsetof(zvInfoRecord, addrPub) == 128, "public address");
ZVC_LAYOUT(offsetof(zvInfoRecord, addrPriv) == 192, "private address");
ZVC_LAYOUT(offsetof(zvInfoRecord, listenId) == 256, "listen identity");
ZVC_LAYOUT(offsetof(zvInfoRecord, cnntType) == 384, "connection type");
ZVC_LAYOUT(offsetof(zvInfoRecord, reserved) == 388, "unread tail");
ZVC_LAYOUT(sizeof(zvInfoRecord) == 400, "InfoRecord is 400 bytes");

ZVC_LAYOUT(offsetof(zvLanScanRecord, addr) == 0, "scan address");
ZVC_LAYOUT(offsetof(zvLanScanRecord, id) == 64, "scan identity");
ZVC_LAYOUT(sizeof(zvLanScanRecord) == 192, "LanScanRecord is 192 bytes");

#ifdef __cplusplus
namespace zv {

using InitRecord = ::zvInitRecord;
using InfoRecord = ::zvInfoRecord;
using LanScanRecord = ::zvLanScanRecord;

constexpr int kLanScanMax = ZVC_LAN_SCAN_MAX;
constexpr int kTextBufSize = ZVC_TEXT_BUF_SIZE;
constexpr int kReplyBufSize = ZVC_REPLY_BUF_SIZE;
constexpr int kNotifyBufSize = ZVC_NOTIFY_BUF_SIZE;

}  // namespace zv
#endif
