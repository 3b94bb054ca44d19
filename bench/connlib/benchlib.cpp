// The benchmark build of the connection library: every operation does the
// least its contract allows, so that a timed call measures the bridge and the
// VM. Results, out-ints, texts and records are fixed; read copies the bytes it
// reports from a static buffer, and write reads nothing.
//
// The fixed texts have the lengths a real library would plausibly write
// (identities of 32 bytes, addresses of about 20), so the string work timed is
// of a realistic size.
#include <algorithm>
#include <cstring>

#include "connlib/ops.h"

namespace {

constexpr int kReadMax = 1 << 20;  // the largest read the benchmarks ask for
unsigned char g_readSource[kReadMax];

constexpr char kVersion[] = "zvDllConnect bench 1.0.0";
constexpr char kSelf[] = "self-0123456789abcdef0123456789a";  // 32 bytes
constexpr char kReply[] = "reply:0123456789abcdef0123456789abcdef0123456789abcdef0123456789";  // 64
constexpr char kNotify[] =
    "notify:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef012345678";  // 128
static_assert(sizeof kSelf == 33 && sizeof kReply == 65 && sizeof kNotify == 129, "text lengths as documented");
constexpr int kLanScanFound = 4;

// Copies a fixed text into a buffer of `size` bytes, cut to fit with its NUL.
void putText(char *buf, int size, const char *text, std::size_t len) {
    if (buf == nullptr || size <= 0) return;
    std::size_t n = std::min(len, static_cast<std::size_t>(size - 1));
    std::memcpy(buf, text, n);
    buf[n] = '\0';
}
template <std::size_t N>
void putText(char *buf, int size, const char (&text)[N]) {
    putText(buf, size, text, N - 1);
}

template <std::size_t N>
void putSlot(char (&slot)[N], const char *text) {
    std::strncpy(slot, text, N - 1);
    slot[N - 1] = '\0';
}

InfoRecord makeInfo() {
    InfoRecord r{};
    putSlot(r.peerId, "peer-0123456789abcdef0123456789a");
    putSlot(r.addrPub, "203.0.113.77:40001");
    putSlot(r.addrPriv, "192.168.10.20:40001");
    putSlot(r.listenId, "listen-0123456789abcdef012345678");
    r.cnntType = 2;
    return r;
}
const InfoRecord g_info = makeInfo();

struct LanScanFixture {
    LanScanRecord records[kLanScanFound];
    LanScanFixture() {
        std::memset(records, 0, sizeof records);
        for (int i = 0; i < kLanScanFound; ++i) {
            char addr[] = "192.168.10.2x:40001";
            char id[] = "node-x-0123456789abcdef012345678";
            addr[12] = id[5] = static_cast<char>('0' + i);
            putSlot(records[i].addr, addr);
            putSlot(records[i].id, id);
        }
    }
};
const LanScanFixture g_lanScan;

void set(int *p, int v) {
    if (p != nullptr) *p = v;
}

}  // namespace

extern "C" {

int zvcInitialize(int *instance, int, const char *, const char *, const char *, const char *, const InitRecord *,
                  zvcLogFn) {
    set(instance, 1);
    return 0;
}

int zvcCleanup(int) { return 0; }

int zvcSelf(int, char *buf, int size) {
    putText(buf, size, kSelf);
    return 0;
}

int zvcEvent(int, int *event, int *session, int *prio, int) {
    set(event, 1);
    set(session, 2);
    set(prio, 3);
    return 0;
}

int zvcOpen(int, const char *, int *session) {
    set(session, 2);
    return 0;
}

int zvcWrite(int, int, const void *, int, int) { return 0; }

int zvcRead(int, int, void *buf, int size, int *prio) {
    int n = std::clamp(size, 0, kReadMax);
    if (buf != nullptr && n > 0) std::memcpy(buf, g_readSource, static_cast<std::size_t>(n));
    set(prio, 3);
    return n;
}

int zvcInfo(int, int, InfoRecord *info) {
    if (info != nullptr) *info = g_info;
    return 0;
}

int zvcPend(int, int, int) { return 0; }
int zvcConnected(int, int) { return 1; }
int zvcClose(int, int) { return 0; }
int zvcServerRequest(int, const char *, int) { return 0; }

int zvcServerReply(int, char *buf, int size, int *param) {
    putText(buf, size, kReply);
    set(param, 5);
    return 0;
}

int zvcServerNotify(int, char *buf, int size) {
    putText(buf, size, kNotify);
    return 0;
}

int zvcLanScanStart(int) { return 0; }

int zvcLanScanResult(int, LanScanRecord *records, int count) {
    int n = std::clamp(count, 0, kLanScanFound);
    if (records != nullptr && n > 0) std::memcpy(records, g_lanScan.records, sizeof(LanScanRecord) * n);
    return n;
}

int zvcVersion(char *buf, int size) {
    putText(buf, size, kVersion);
    return 0;
}

int zvcPeek(int, int, int *prio) {
    set(prio, 3);
    return 1;
}

int zvcSetConfig(const char *) { return 0; }
int zvcLoginNow(int, int) { return 0; }

int zvcPeerFwdStatus(int, int *status, int *sessions) {
    set(status, 1);
    set(sessions, 2);
    return 0;
}

int zvcPeerFwdStatistic(int, int *speed, int *bytes) {
    set(speed, 1);
    set(bytes, 2);
    return 0;
}

int zvcPeerFwdStatUsed(int, int *sendSpeed, int *sendBytes, int *recvSpeed, int *recvBytes) {
    set(sendSpeed, 1);
    set(sendBytes, 2);
    set(recvSpeed, 3);
    set(recvBytes, 4);
    return 0;
}

int zvcPeerFwdCfg(int, int, int, int, int, const char *) { return 0; }

}  // extern "C"
