// Record layouts shared with the connection library. The library fills these
// in place, so every offset and size is part of the binary contract.
#pragma once

#include <cstddef>
#include <cstdint>

struct JavaVM_;  // the VM pointer travels opaquely inside InitRecord

namespace zv {

// Built by the bridge for the one initialise call: the eight trailing ints of
// jniInitialize, then the VM pointer the library may keep while the VM lives.
struct InitRecord {
    std::int32_t values[8];
    JavaVM_ *vm;
};

// A session's description, filled by the info operation. Each text should end
// inside its slot; the bridge never reads past a slot if it does not.
struct InfoRecord {
    char peerId[128];
    char addrPub[64];
    char addrPriv[64];
    char listenId[128];
    std::int32_t cnntType;
    unsigned char reserved[12];
};

// One node found by a LAN scan.
struct LanScanRecord {
    char addr[64];
    char id[128];
};

constexpr int kLanScanMax = 32;       // records the bridge reserves per scan result
constexpr int kTextBufSize = 128;     // version and own-identity texts
constexpr int kReplyBufSize = 1024;   // server reply text
constexpr int kNotifyBufSize = 2048;  // server notification text

static_assert(offsetof(InitRecord, values) == 0, "InitRecord ints first");
static_assert(offsetof(InitRecord, vm) == 32, "VM pointer after the eight ints");
static_assert(sizeof(InitRecord) == 32 + sizeof(void *), "InitRecord is packed");
// The record's size on each platform: the library reads the pointer at byte
// 32 with its own pointer width.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(InitRecord) == 40, "InitRecord is 40 bytes on 64-bit platforms (x86-64, aarch64)");
#elif UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(InitRecord) == 36, "InitRecord is 36 bytes on 32-bit platforms (armhf): a 4-byte pointer");
#else
#error "InitRecord: a platform whose pointers are neither 4 nor 8 bytes"
#endif

static_assert(offsetof(InfoRecord, peerId) == 0, "peer identity");
static_assert(offsetof(InfoRecord, addrPub) == 128, "public address");
static_assert(offsetof(InfoRecord, addrPriv) == 192, "private address");
static_assert(offsetof(InfoRecord, listenId) == 256, "listen identity");
static_assert(offsetof(InfoRecord, cnntType) == 384, "connection type");
static_assert(offsetof(InfoRecord, reserved) == 388, "unread tail");
static_assert(sizeof(InfoRecord) == 400, "InfoRecord is 400 bytes");

static_assert(offsetof(LanScanRecord, addr) == 0, "scan address");
static_assert(offsetof(LanScanRecord, id) == 64, "scan identity");
static_assert(sizeof(LanScanRecord) == 192, "LanScanRecord is 192 bytes");

}  // namespace zv
