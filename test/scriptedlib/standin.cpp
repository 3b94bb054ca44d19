// The scripted library: a fake of the connection library that each test scripts (see standin.h).
#include "standin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connlib/ops.h"

namespace {

// Scripts and records are kept per ordinal, for every ordinal up to the
// table's highest.
constexpr int kMaxOrd = std::max({
#define ZVC_OPERATION(ordinal, result, name, parameters) ordinal,
#include "connlib/operations.inc"
#undef ZVC_OPERATION
});

struct Script {
    int result = 0;
    std::optional<std::vector<int>> outInts;
    std::optional<std::vector<unsigned char>> bytes;
};

struct Record {
    int calls = 0;
    std::vector<int> ints;
    std::vector<std::optional<std::string>> texts;
    std::vector<unsigned char> bytes;
    // Hostile mode: what the operation answered (its result, then each out-int
    // it wrote, in order) and the bytes it wrote into its area.
    std::vector<int> answer;
    std::vector<unsigned char> written;
};

std::mutex g_mutex;
std::array<Script, kMaxOrd + 1> g_scripts;
std::array<Record, kMaxOrd + 1> g_records;
zvcLogFn g_logFn = nullptr;

std::atomic<bool> g_hostile{false};
std::atomic<std::uint64_t> g_hostileSeed{0};
std::atomic<std::uint64_t> g_hostileCalls{0};

using Texts = std::initializer_list<const char *>;
using Ints = std::initializer_list<int>;

// splitmix64: small, fast, and the same sequence for the same seed everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [0, n), n > 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    int any() { return static_cast<int>(static_cast<std::uint32_t>(next())); }

private:
    std::uint64_t state_;
};

// What a hostile library answers: every value is legal for the ABI (an int, or
// bytes inside the area it was given), and much of it is what no well-behaved
// library would say.
class Hostile {
public:
    explicit Hostile(std::uint64_t seed) : rng_(seed) {}

    // A result code: success often enough that output paths run, otherwise
    // anything from small codes to the extremes.
    int code() {
        switch (rng_.below(10)) {
            case 0: case 1: case 2: case 3: return 0;
            case 4: return rng_.below(2) ? 1 : -1;
            case 5: return INT_MIN;
            case 6: return INT_MAX;
            case 7: return rng_.below(2) ? -127 : -3;
            case 8: return static_cast<int>(rng_.below(2001)) - 1000;
            default: return rng_.any();
        }
    }

    // A value for an out-int or priority.
    int value() {
        switch (rng_.below(6)) {
            case 0: return 0;
            case 1: return INT_MIN;
            case 2: return INT_MAX;
            case 3: return static_cast<int>(rng_.below(9)) - 1;
            default: return rng_.any();
        }
    }

    // A count for an area of `room` entries, of which `valid` were filled: in
    // range, zero, negative, or past the room.
    int count(int room, int valid) {
        switch (rng_.below(10)) {
            case 0: return 0;
            case 1: return -1;
            case 2: return INT_MIN;
            case 3: return room < INT_MAX ? room + 1 : INT_MAX;
            case 4: return room < INT_MAX - 1000 ? room + 1 + static_cast<int>(rng_.below(1000)) : INT_MAX;
            case 5: return INT_MAX;
            case 6: return valid;
            case 7: return -static_cast<int>(rng_.below(1000)) - 1;
            default: return valid > 0 ? 1 + static_cast<int>(rng_.below(valid)) : 0;
        }
    }

    // Fills one text slot of `width` bytes: filled to the end with no NUL,
    // random bytes, byte sequences that are not modified UTF-8, or a short
    // text followed by garbage.
    void text(unsigned char *slot, std::size_t width) {
        switch (rng_.below(4)) {
            case 0:
                for (std::size_t i = 0; i < width; ++i) slot[i] = static_cast<unsigned char>(1 + rng_.below(255));
                break;
            case 1:
                for (std::size_t i = 0; i < width; ++i) slot[i] = static_cast<unsigned char>(rng_.next());
                break;
            case 2: {
                static const std::vector<std::vector<unsigned char>> pieces = {
                    {0xC0, 0x80}, {0xFF}, {0xFE}, {0x80}, {0xC3}, {0xE2, 0x82}, {0xED, 0xA0, 0x80},
                    {0xED, 0xB0, 0x80}, {0xF0, 0x9F, 0x98, 0x80}, {0xC1, 0xBF}, {0xE0, 0x80, 0x80}, {'a'}};
                std::size_t i = 0;
                while (i < width) {
                    const auto &p = pieces[rng_.below(pieces.size())];
                    for (unsigned char b : p) {
                        if (i < width) slot[i++] = b;
                    }
                }
                if (rng_.below(2) && width > 0) slot[rng_.below(width)] = 0;
                break;
            }
            default: {
                std::size_t n = width > 0 ? rng_.below(width) : 0;
                for (std::size_t i = 0; i < width; ++i)
                    slot[i] = i < n ? static_cast<unsigned char>('a' + rng_.below(26)) : static_cast<unsigned char>(rng_.next());
                if (width > 0) slot[n] = 0;
            }
        }
    }

    void bytes(unsigned char *area, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) area[i] = static_cast<unsigned char>(rng_.next());
    }

private:
    Rng rng_;
};

// The most bytes a hostile library puts into one buffer: enough for every
// test, and a huge buffer given by the bridge is not touched all through.
constexpr std::size_t kHostileFillMax = 1 << 16;

// One call of an operation: records what it was given and hands out the
// script, or, in hostile mode, makes up its answer and records that.
class Call {
public:
    Call(int ord, Ints ints, Texts texts = {}, const void *bytes = nullptr, std::size_t nBytes = 0) : ord_(ord) {
        std::lock_guard<std::mutex> lock(g_mutex);
        Record &r = g_records[ord];
        ++r.calls;
        r.ints.assign(ints);
        r.texts.clear();
        for (const char *t : texts) r.texts.push_back(t ? std::optional<std::string>(t) : std::nullopt);
        const auto *b = static_cast<const unsigned char *>(bytes);
        r.bytes.assign(b, b + (b ? nBytes : 0));
        r.answer.clear();
        r.written.clear();
        script_ = g_scripts[ord];
        if (g_hostile.load()) {
            hostile_.emplace(g_hostileSeed.load() ^ (0x5851F42D4C957F2Dull * ++g_hostileCalls));
            r.answer.push_back(result_ = hostile_->code());
        } else {
            result_ = script_.result;
        }
    }

    // Writes the scripted out-int number i, if the script has one.
    void out(std::size_t i, int *p) {
        if (!p) return;
        if (hostile_) {
            *p = hostile_->value();
            answer(*p);
        } else if (script_.outInts && i < script_.outInts->size()) {
            *p = (*script_.outInts)[i];
        }
    }
    // Copies the scripted bytes into an area of `size` bytes, never more.
    // Hostile: the area (up to a bound) becomes one text slot. Returns the
    // count of bytes written.
    std::size_t fill(void *area, long size) {
        if (!area || size <= 0) return 0;
        auto *a = static_cast<unsigned char *>(area);
        if (hostile_) {
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), kHostileFillMax);
            hostile_->text(a, n);
            return written(a, n);
        }
        if (!script_.bytes) return 0;
        std::size_t n = std::min<std::size_t>(script_.bytes->size(), static_cast<std::size_t>(size));
        std::memcpy(area, script_.bytes->data(), n);
        return n;
    }
    // Hostile only: fills a record area of `count` records whose layout is
    // the text slots `widths` and then `tail` bytes of anything.
    void fillRecords(void *area, int count, std::initializer_list<std::size_t> widths, std::size_t tail) {
        if (!hostile_ || !area || count <= 0) return;
        auto *a = static_cast<unsigned char *>(area);
        std::size_t at = 0;
        for (int i = 0; i < count; ++i) {
            for (std::size_t w : widths) {
                hostile_->text(a + at, w);
                at += w;
            }
            hostile_->bytes(a + at, tail);
            at += tail;
        }
        written(a, at);
    }
    bool hostile() const { return hostile_.has_value(); }
    int result() const { return result_; }
    // Hostile: the result becomes a count for `room` entries of which `valid`
    // were filled. Scripted: the script's result.
    int countResult(int room, int valid) {
        if (hostile_) {
            result_ = hostile_->count(room, valid);
            std::lock_guard<std::mutex> lock(g_mutex);
            g_records[ord_].answer.at(0) = result_;
        }
        return result_;
    }

private:
    void answer(int v) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_records[ord_].answer.push_back(v);
    }
    std::size_t written(const unsigned char *a, std::size_t n) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_records[ord_].written.assign(a, a + n);
        return n;
    }

    int ord_;
    Script script_;
    std::optional<Hostile> hostile_;
    int result_;
};

int in(const int *p) { return p ? *p : 0; }

// Copies at most max items of one recorded vector out; returns its full length.
template <typename T>
int copyRecorded(int ord, std::vector<T> Record::*member, T *out, int max) {
    if (ord < 0 || ord > kMaxOrd) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::vector<T> &v = g_records[ord].*member;
    std::copy_n(v.data(), std::min<std::size_t>(v.size(), max > 0 ? max : 0), out);
    return static_cast<int>(v.size());
}

}  // namespace

extern "C" {

void zvsHostile(long long seed) {
    g_hostileSeed = static_cast<std::uint64_t>(seed);
    g_hostileCalls = 0;
    g_hostile = true;
}

// A VM whose module reaches this library through another one (the trace's
// tracing library, which takes the name the control module asks for too) has
// no control module: ZV_STANDIN_HOSTILE=<seed> turns hostile mode on at load.
__attribute__((constructor)) static void hostileFromEnvironment() {
    if (const char *seed = std::getenv("ZV_STANDIN_HOSTILE")) zvsHostile(std::strtoll(seed, nullptr, 10));
}

int zvsAnswer(int ord, int *out, int max) { return copyRecorded(ord, &Record::answer, out, max); }

int zvsWritten(int ord, unsigned char *buf, int max) { return copyRecorded(ord, &Record::written, buf, max); }

void zvsReset(void) {
    g_hostile = false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scripts = {};
    g_records = {};
    g_logFn = nullptr;
}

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

int zvsInts(int ord, int *out, int max) { return copyRecorded(ord, &Record::ints, out, max); }

int zvsText(int ord, int index, char *buf, int max) {
    if (ord < 0 || ord > kMaxOrd) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto &t = g_records[ord].texts;
    if (index < 0 || static_cast<std::size_t>(index) >= t.size() || !t[index]) return -1;
    std::copy_n(t[index]->data(), std::min<std::size_t>(t[index]->size(), max > 0 ? max : 0), buf);
    return static_cast<int>(t[index]->size());
}

int zvsBytes(int ord, unsigned char *buf, int max) { return copyRecorded(ord, &Record::bytes, buf, max); }

void *zvsLogCallback(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return reinterpret_cast<void *>(g_logFn);
}

long zvsLogFromThreads(int threads, int lines, const char *prefix) {
    zvcLogFn fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_logFn;
    }
    if (!fn) return -1;
    std::vector<long> sums(threads > 0 ? threads : 0, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([=, &sums] {
            for (int l = 0; l < lines; ++l) {
                std::string text = std::string(prefix) + std::to_string(t) + ":" + std::to_string(l) + "\n";
                sums[t] += fn(t, text.c_str());
            }
        });
    }
    for (auto &th : pool) th.join();
    long total = 0;
    for (long s : sums) total += s;
    return total;
}

// ---- the operations ----------------------------------------------------------------------------------------------

int zvcInitialize(int *instance, int option, const char *s1, const char *s2, const char *s3, const char *s5,
                             const InitRecord *init, zvcLogFn log) {
    Call c(ZVC_ORD_zvcInitialize, {option, in(instance)}, {s1, s2, s3, s5}, init, init ? sizeof *init : 0);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_logFn = log;
    }
    c.out(0, instance);
    return c.result();
}

int zvcCleanup(int instance) { return Call(ZVC_ORD_zvcCleanup, {instance}).result(); }

int zvcSelf(int instance, char *buf, int size) {
    Call c(ZVC_ORD_zvcSelf, {instance, size}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    return c.result();
}

int zvcEvent(int instance, int *event, int *session, int *prio, int wait) {
    Call c(ZVC_ORD_zvcEvent, {instance, wait, in(event), in(session), in(prio)});
    c.out(0, event);
    c.out(1, session);
    c.out(2, prio);
    return c.result();
}

int zvcOpen(int instance, const char *peer, int *session) {
    Call c(ZVC_ORD_zvcOpen, {instance, in(session)}, {peer});
    c.out(0, session);
    return c.result();
}

int zvcWrite(int instance, int session, const void *data, int size, int option) {
    return Call(ZVC_ORD_zvcWrite, {instance, session, size, option}, {}, data, size > 0 ? size : 0).result();
}

int zvcRead(int instance, int session, void *buf, int size, int *prio) {
    Call c(ZVC_ORD_zvcRead, {instance, session, size, in(prio)});
    std::size_t filled = c.fill(buf, size);
    c.out(0, prio);
    return c.countResult(size, static_cast<int>(filled));
}

int zvcInfo(int instance, int session, InfoRecord *info) {
    Call c(ZVC_ORD_zvcInfo, {instance, session});
    if (c.hostile()) {
        c.fillRecords(info, 1, {sizeof info->peerId, sizeof info->addrPub, sizeof info->addrPriv, sizeof info->listenId},
                      sizeof(InfoRecord) - offsetof(InfoRecord, cnntType));
    } else {
        c.fill(info, sizeof(InfoRecord));
    }
    return c.result();
}

int zvcPend(int instance, int session, int option) {
    return Call(ZVC_ORD_zvcPend, {instance, session, option}).result();
}
int zvcConnected(int instance, int session) { return Call(ZVC_ORD_zvcConnected, {instance, session}).result(); }
int zvcClose(int instance, int session) { return Call(ZVC_ORD_zvcClose, {instance, session}).result(); }

int zvcServerRequest(int instance, const char *text, int param) {
    return Call(ZVC_ORD_zvcServerRequest, {instance, param}, {text}).result();
}

int zvcServerReply(int instance, char *buf, int size, int *param) {
    Call c(ZVC_ORD_zvcServerReply, {instance, size, in(param)}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    c.out(0, param);
    return c.result();
}

int zvcServerNotify(int instance, char *buf, int size) {
    Call c(ZVC_ORD_zvcServerNotify, {instance, size}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    return c.result();
}

int zvcLanScanStart(int instance) { return Call(ZVC_ORD_zvcLanScanStart, {instance}).result(); }

int zvcLanScanResult(int instance, LanScanRecord *records, int count) {
    Call c(ZVC_ORD_zvcLanScanResult, {instance, count});
    if (c.hostile()) {
        c.fillRecords(records, count, {sizeof records->addr, sizeof records->id}, 0);
    } else {
        c.fill(records, static_cast<long>(count) * static_cast<long>(sizeof(LanScanRecord)));
    }
    return c.countResult(count, count);
}

int zvcVersion(char *buf, int size) {
    Call c(ZVC_ORD_zvcVersion, {size}, {}, buf, size > 0 ? size : 0);
    c.fill(buf, size);
    return c.result();
}

int zvcPeek(int instance, int session, int *prio) {
    Call c(ZVC_ORD_zvcPeek, {instance, session, in(prio)});
    c.out(0, prio);
    return c.result();
}

int zvcSetConfig(const char *text) { return Call(ZVC_ORD_zvcSetConfig, {}, {text}).result(); }
int zvcLoginNow(int instance, int option) { return Call(ZVC_ORD_zvcLoginNow, {instance, option}).result(); }

int zvcPeerFwdStatus(int instance, int *status, int *sessions) {
    Call c(ZVC_ORD_zvcPeerFwdStatus, {instance, in(status), in(sessions)});
    c.out(0, status);
    c.out(1, sessions);
    return c.result();
}

int zvcPeerFwdStatistic(int instance, int *speed, int *bytes) {
    Call c(ZVC_ORD_zvcPeerFwdStatistic, {instance, in(speed), in(bytes)});
    c.out(0, speed);
    c.out(1, bytes);
    return c.result();
}

int zvcPeerFwdStatUsed(int instance, int *sendSpeed, int *sendBytes, int *recvSpeed, int *recvBytes) {
    Call c(ZVC_ORD_zvcPeerFwdStatUsed, {instance, in(sendSpeed), in(sendBytes), in(recvSpeed), in(recvBytes)});
    c.out(0, sendSpeed);
    c.out(1, sendBytes);
    c.out(2, recvSpeed);
    c.out(3, recvBytes);
    return c.result();
}

int zvcPeerFwdCfg(int instance, int a, int b, int c, int d, const char *text) {
    return Call(ZVC_ORD_zvcPeerFwdCfg, {instance, a, b, c, d}, {text}).result();
}

}  // extern "C"

extern "C" int zvsLog(const char *text) {
    zvcLogFn fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_logFn;
    }
    return fn ? fn(0, text) : -1;
}
