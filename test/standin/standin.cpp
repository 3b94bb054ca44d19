// The scriptable stand-in for the connection library (see standin.h).
#include "standin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connlib/ops.h"



namespace {

// Highest ordinal used by the operations below. The tables have kMaxOrd + 1 entries, so an ordinal
// is its own index and gaps such as 3 or 16 just stay empty. Call indexes without a range check,
// so an operation with a higher ordinal needs this raised first.
constexpr int kMaxOrd = 28;

// A default Script answers 0 and writes nothing, which is what an operation does after a reset
// until it is scripted.
struct Script {
    int result = 0;
    std::optional<std::vector<int>> outInts;
    std::optional<std::vector<unsigned char>> bytes;
};

// Only calls adds up; the other fields are replaced by each call, so they describe the latest one.
struct Record {
    int calls = 0;
    std::vector<int> ints;
    // nullopt keeps a null argument apart from an empty text: zvsText answers -1 for the first and
    // 0 for the second.
    std::vector<std::optional<std::string>> texts;
    std::vector<unsigned char> bytes;
};

// Guards the two tables and g_logFn. It is not recursive, so no function may hold it while calling
// the log callback or constructing a Call.
std::mutex g_mutex;
std::array<Script, kMaxOrd + 1> g_scripts;
std::array<Record, kMaxOrd + 1> g_records;
zvcLogFn g_logFn = nullptr;

using Texts = std::initializer_list<const char *>;
using Ints = std::initializer_list<int>;

// One call of an operation: records what it was given and hands out the script.
class Call {
public:
    // Takes a private copy of the script while holding the lock, so out, fill and result need no
    // lock and one call keeps one script even if another thread scripts the ordinal meanwhile.
    Call(int ord, Ints ints, Texts texts = {}, const void *bytes = nullptr, std::size_t nBytes = 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        Record &r = g_records[ord];
        ++r.calls;
        r.ints.assign(ints);
        r.texts.clear();
        // The texts are copied because the caller's pointers need not outlive the call.
        for (const char *t : texts) r.texts.push_back(t ? std::optional<std::string>(t) : std::nullopt);
        const auto *b = static_cast<const unsigned char *>(bytes);
        // With null bytes the range is empty, whatever nBytes says.
        r.bytes.assign(b, b + (b ? nBytes : 0));
        script_ = g_scripts[ord];
    }

    // Writes the scripted out-int number i, if the script has one.
    void out(std::size_t i, int *p) const {
        // With outInts {7, 9}, zvcEvent sets event to 7 and session to 9 and leaves prio as the
        // caller had it.
        if (p && script_.outInts && i < script_.outInts->size()) *p = (*script_.outInts)[i];
    }
    // Copies the scripted bytes into an area of `size` bytes, never more.
    void fill(void *area, long size) const {
        // Sizes of zero or less must stop here: cast to size_t, -1 would become a huge limit.
        if (!area || !script_.bytes || size <= 0) return;
        // Ten scripted bytes into an area of 4 copy 4; three into an area of 8 leave the last 5
        // untouched. No NUL is added, so a script for a text must include its own.
        std::size_t n = std::min<std::size_t>(script_.bytes->size(), static_cast<std::size_t>(size));
        std::memcpy(area, script_.bytes->data(), n);
    }
    int result() const { return script_.result; }

private:
    Script script_;
};

// A null pointer is recorded as 0, so the record cannot tell it from a pointer to 0.
int in(const int *p) { return p ? *p : 0; }

}  // namespace

extern "C" {

void zvsReset(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scripts = {};
    g_records = {};
    g_logFn = nullptr;
}

// Replaces the whole script of the ordinal, which then serves every call until it is scripted
// again or reset. The arrays are copied, so the caller may free them; their counts must not be
// negative.
void zvsScript(int ord, int result, const int *outInts, int nOutInts, const unsigned char *bytes, int nBytes) {
    if (ord < 0 || ord > kMaxOrd) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    Script &s = g_scripts[ord];
    s.result = result;
    s.outInts = outInts ? std::optional<std::vector<int>>(std::vector<int>(outInts, outInts + nOutInts)) : std::nullopt;
    s.bytes = bytes ? std::optional<std::vector<unsigned char>>(std::vector<unsigned char>(bytes, bytes + nBytes))
                    : std::nullopt;
}

int zvsCalls(int ord) {
    if (ord < 0 || ord > kMaxOrd) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_records[ord].calls;
}

// The return value is the recorded length even when less was copied: after zvcEvent, max 2 copies
// two ints and returns 5. A max of 0 just asks for the length.
int zvsInts(int ord, int *out, int max) {
    if (ord < 0 || ord > kMaxOrd) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto &v = g_records[ord].ints;
    std::copy_n(v.begin(), std::min<std::size_t>(v.size(), max > 0 ? max : 0), out);
    return static_cast<int>(v.size());
}

// Copies no terminating NUL; the caller ends the text by the returned length. For "abcde" and max
// 3 it copies "abc" and returns 5.
int zvsText(int ord, int index, char *buf, int max) {
    if (ord < 0 || ord > kMaxOrd) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto &t = g_records[ord].texts;
    if (index < 0 || static_cast<std::size_t>(index) >= t.size() || !t[index]) return -1;
    std::copy_n(t[index]->data(), std::min<std::size_t>(t[index]->size(), max > 0 ? max : 0), buf);
    return static_cast<int>(t[index]->size());
}

int zvsBytes(int ord, unsigned char *buf, int max) {
    if (ord < 0 || ord > kMaxOrd) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto &b = g_records[ord].bytes;
    std::copy_n(b.data(), std::min<std::size_t>(b.size(), max > 0 ? max : 0), buf);
    return static_cast<int>(b.size());
}

void *zvsLogCallback(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return reinterpret_cast<void *>(g_logFn);
}

long zvsLogFromThreads(int threads, int lines, const char *prefix) {
    zvcLogFn fn;
    {
        // The pointer is copied out and the lock released before any call, so a callback that
        // enters this library again does not deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_logFn;
    }
    if (!fn) return -1;
    // Sized before the threads start and never resized, so each thread can add to its own slot
    // without a lock.
    std::vector<long> sums(threads > 0 ? threads : 0, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([=, &sums] {
            for (int l = 0; l < lines; ++l) {
                // Two threads, one line and prefix "p" give "p0:0\n" and "p1:0\n", in no fixed
                // order.
                std::string text = std::string(prefix) + std::to_string(t) + ":" + std::to_string(l) + "\n";
                sums[t] += fn(t, text.c_str());
            }
        });
    }
    // Joining comes before the summing, and also keeps sums alive for as long as the threads refer
    // to it.
    for (auto &th : pool) th.join();
    long total = 0;
    for (long s : sums) total += s;
    return total;
}

// ---- the operations ----------------------------------------------------------------------------------------------

int zvcInitialize(int *instance, int option, const char *s1, const char *s2, const char *s3, const char *s5,
                             const InitRecord *init, zvcLogFn log) {
    // Constructed before c.out, so the record holds the value instance had on entry.
    Call c(1, {option, in(instance)}, {s1, s2, s3, s5}, init, init ? sizeof *init : 0);
    {
        // Call's constructor has already released the mutex here. The callback is stored whatever
        // result is scripted, and a null one replaces the earlier one.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_logFn = log;
    }
    c.out(0, instance);
    return c.result();
}

int zvcCleanup(int instance) { return Call(2, {instance}).result(); }

int zvcSelf(int instance, char *buf, int size) {
    // Records the buffer before fill overwrites it, so all size bytes must be readable on entry.
    Call c(4, {instance, size}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    return c.result();
}

int zvcEvent(int instance, int *event, int *session, int *prio, int wait) {
    // wait is recorded second, ahead of the entry values, although it is the last parameter.
    Call c(5, {instance, wait, in(event), in(session), in(prio)});
    c.out(0, event);
    c.out(1, session);
    c.out(2, prio);
    return c.result();
}

int zvcOpen(int instance, const char *peer, int *session) {
    Call c(6, {instance, in(session)}, {peer});
    c.out(0, session);
    return c.result();
}

int zvcWrite(int instance, int session, const void *data, int size, int option) {
    return Call(7, {instance, session, size, option}, {}, data, size > 0 ? size : 0).result();
}

int zvcRead(int instance, int session, void *buf, int size, int *prio) {
    Call c(8, {instance, session, size, in(prio)});
    c.fill(buf, size);
    c.out(0, prio);
    // The scripted result is returned as it is, not derived from the bytes copied; a test scripts
    // both to agree.
    return c.result();
}

int zvcInfo(int instance, int session, InfoRecord *info) {
    Call c(9, {instance, session});
    // The scripted bytes are a raw image of the record, so they must follow its memory layout.
    c.fill(info, sizeof(InfoRecord));
    return c.result();
}

int zvcPend(int instance, int session, int option) { return Call(10, {instance, session, option}).result(); }
int zvcConnected(int instance, int session) { return Call(11, {instance, session}).result(); }
int zvcClose(int instance, int session) { return Call(12, {instance, session}).result(); }

int zvcServerRequest(int instance, const char *text, int param) {
    return Call(13, {instance, param}, {text}).result();
}

int zvcServerReply(int instance, char *buf, int size, int *param) {
    Call c(14, {instance, size, in(param)}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    c.out(0, param);
    return c.result();
}

int zvcServerNotify(int instance, char *buf, int size) {
    Call c(15, {instance, size}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    return c.result();
}

int zvcLanScanStart(int instance) { return Call(17, {instance}).result(); }

int zvcLanScanResult(int instance, LanScanRecord *records, int count) {
    Call c(18, {instance, count});
    // Both factors are signed, so a negative count gives a negative size, which fill turns away.
    c.fill(records, static_cast<long>(count) * static_cast<long>(sizeof(LanScanRecord)));
    return c.result();
}

int zvcVersion(char *buf, int size) {
    Call c(19, {size}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    return c.result();
}

int zvcPeek(int instance, int session, int *prio) {
    Call c(20, {instance, session, in(prio)});
    c.out(0, prio);
    return c.result();
}

int zvcSetConfig(const char *text) { return Call(21, {}, {text}).result(); }
int zvcLoginNow(int instance, int option) { return Call(22, {instance, option}).result(); }

int zvcPeerFwdStatus(int instance, int *status, int *sessions) {
    Call c(23, {instance, in(status), in(sessions)});
    c.out(0, status);
    c.out(1, sessions);
    return c.result();
}

int zvcPeerFwdStatistic(int instance, int *speed, int *bytes) {
    Call c(24, {instance, in(speed), in(bytes)});
    c.out(0, speed);
    c.out(1, bytes);
    return c.result();
}

int zvcPeerFwdStatUsed(int instance, int *sendSpeed, int *sendBytes, int *recvSpeed, int *recvBytes) {
    Call c(25, {instance, in(sendSpeed), in(sendBytes), in(recvSpeed), in(recvBytes)});
    c.out(0, sendSpeed);
    c.out(1, sendBytes);
    c.out(2, recvSpeed);
    c.out(3, recvBytes);
    return c.result();
}

int zvcPeerFwdCfg(int instance, int a, int b, int c, int d, const char *text) {
    // A temporary Call is used, as c is already a parameter here.
    return Call(28, {instance, a, b, c, d}, {text}).result();
}

}  // extern "C"

extern "C" int zvsLog(const char *text) {
    zvcLogFn fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_logFn;
    }
    // Runs on the caller's thread, outside the lock, with 0 as the first argument.
    return fn ? fn(0, text) : -1;
}
