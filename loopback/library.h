// The loopback library's state: every instance and session of the process, the
// library's own worker thread, and the log lines each operation sends out once
// it has let go of the state's lock.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codes.h"
#include "connlib/ops.h"
#include "mesh.h"

namespace zvl {

struct EventEntry {
    int code;
    int session;
    int prio;
    int link = 0;  // the mesh link of another process whose write or open posted it, 0 if none
};

// A message's bytes. A new buffer's bytes are left as they are, not zeroed:
// they are written over at once, from the writer's bytes or from the socket.
template <typename T>
struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <typename U>
    Uninitialised(const Uninitialised<U> &) noexcept {}
    template <typename U>
    void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U *p, A &&...a) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};
using Bytes = std::vector<unsigned char, Uninitialised<unsigned char>>;

// One message in a queue; a read smaller than what is left takes a part and
// leaves the rest at the head of the queue.
struct Message {
    Bytes bytes;
    std::size_t taken = 0;
    std::size_t left() const { return bytes.size() - taken; }
};

// Buffers of large messages a reader took whole, for the mesh to read the
// next large messages into: memory the process already has, so that a stream
// of them neither asks the system for new pages nor gives them back each time.
// Bounded, and it has its own lock, since the mesh reads without the state's.
class SparePool {
public:
    static constexpr std::size_t kSmallest = 16 << 10;  // smaller buffers come and go cheaply
    static constexpr std::size_t kHeld = 4 << 20;       // what the pool keeps at most, in all
    // A buffer of size bytes, from the pool when one there is large enough
    // (never for one below kSmallest).
    Bytes take(std::size_t size);
    void give(Bytes &&bytes) noexcept;

private:
    std::mutex mu_;
    std::vector<Bytes> spare_;
    std::size_t held_ = 0;
};

struct Session {
    int owner = 0;          // the instance this handle belongs to
    int peerInstance = 0;
    int peerSession = 0;
    std::string peerId;     // kept after the peer has gone, for the session's description
    bool connected = true;  // false once the peer closed its side
    MeshSession mesh;       // a peer in another process: the link to it, its process id, the credit
    std::array<std::deque<Message>, kPrioCount> queues;
    std::array<std::size_t, kPrioCount> unread{};  // bytes not yet read, per queue

    // Whether the queue of prio takes one more message of size bytes. A
    // message larger than the byte limit still goes into an empty queue, so
    // that any message can be sent once the reader has caught up.
    bool roomFor(int prio, std::size_t size) const {
        const auto p = static_cast<std::size_t>(prio);
        return queues[p].size() < static_cast<std::size_t>(kQueueMessagesMax) &&
               (queues[p].empty() || unread[p] + size <= static_cast<std::size_t>(kQueueBytesMax));
    }
};

struct ServerReply {
    std::string text;
    int param;
};

struct ScanEntry {
    std::string addr;
    std::string id;
};

struct Instance {
    int handle = 0;
    std::string id;
    zvcLogFn log = nullptr;
    bool alive = true;
    std::deque<EventEntry> events;
    std::condition_variable eventCv;  // waits on Library::mu
    std::deque<ServerReply> replies;
    std::deque<std::string> notifications;
    std::vector<ScanEntry> scan;
    bool scanning = false;
    struct {
        int a = 0, b = 0, c = 0, d = 0;
        std::string text;
    } fwd;
    long long sentBytes = 0;
    long long recvBytes = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::size_t promisedEvents = 0;  // events that deferred work already accepted will post here
    MeshInstance mesh;               // its claim across the mesh, if any

    // Whether n more events fit: those waiting and those promised stay within the limit.
    bool roomForEvents(std::size_t n) const {
        return events.size() + promisedEvents + n <= static_cast<std::size_t>(kEventQueueMax);
    }

    // Callers check roomForEvents first, except for close events, which are
    // never refused: a session ends once, and its end must not be lost.
    // wake false leaves waking the waiters to the caller, once it has let go of the lock.
    void post(int code, int session, int prio, int link = 0, bool wake = true) {
        events.push_back({code, session, prio, link});
        if (wake) eventCv.notify_all();
    }
};

// Where the library's own log lines go (the configuration's kLogKey).
enum class LogTo { Callback, StandardError, File, Off };

// A log file the configuration named, appended to line by line; shared by the
// batches that still hold lines for it, so a new configuration text may
// replace it while they are written.
using LogFile = std::shared_ptr<std::FILE>;

// Log lines gathered while the state is locked and handed to the callbacks
// when this object goes out of scope: declare it before the lock, so that a
// callback never runs under the lock (it may call back into the library).
class LogBatch {
public:
    LogBatch() = default;
    LogBatch(const LogBatch &) = delete;
    LogBatch &operator=(const LogBatch &) = delete;
    ~LogBatch() { flush(); }
    // A line that cannot be made (out of memory) is dropped: what it reports
    // has happened all the same, and must not be undone or reported as failed.
    void add(const Instance &to, const std::string &text) noexcept;
    // The same, to the place given rather than the configuration's.
    void add(const Instance &to, const std::string &text, LogTo where) noexcept;
    void flush();

private:
    // A line goes to its callback, else to its file, else to standard error.
    struct Line {
        zvcLogFn callback;
        LogFile file;
        std::string text;
    };
    std::vector<Line> lines_;
};

// Events of deferred work, by instance handle. They are posted only after the
// work's log lines are out, so a program woken by one finds the library's
// line about it already written.
using Outbox = std::vector<std::pair<int, EventEntry>>;

// Deferred work, run in order on the library's own thread with the state
// locked; its log lines go out after the lock is released, then its events.
using Task = std::function<void(LogBatch &, Outbox &)>;

// A task and the instances it promised one event each. The promises are let
// go once its events are posted (or it failed), under the same lock, so an
// event queue never holds more than its limit.
struct Deferred {
    Task task;
    std::vector<int> promisedTo;
};

struct Library {
    std::mutex mu;
    std::map<int, std::shared_ptr<Instance>> instances;
    std::map<int, Session> sessions;
    // Where the search for the next free handle starts. Handles run from 1 to
    // INT_MAX and then wrap around to 1, passing over those still in use.
    int nextInstance = 1;
    int nextSession = 1;
    std::string config;
    LogTo logTo = LogTo::Callback;  // set with every configuration text
    LogFile logFile;                // where LogTo::File writes
    // Why the last configuration text was refused, while no instance has
    // logged it yet: the next instance to start does, where `to` says.
    struct {
        std::string line;
        LogTo to = LogTo::Callback;
    } refusedConfig;
    MeshSettings mesh;
    SparePool spare;

    std::deque<Deferred> work;
    std::condition_variable workCv;
    std::thread worker;

    // Failure seams for the library's own tests; the library never sets them.
    // Each counts how many of the next deferrals, log lines, or frames from
    // other processes of the mesh fail the way an exhausted heap or a thread
    // that cannot start makes them fail, and how many of the next tries to
    // claim an identity find its file released between its open and its lock,
    // as another process's release of the identity at that moment would.
    struct {
        int deferrals = 0;
        int logLines = 0;
        int meshFrames = 0;
        int claimRaces = 0;
    } failNext;

    // All under mu.
    Instance *instance(int handle);
    Instance *byIdentity(const std::string &id);
    Session *session(int instance, int handle);
    int newInstanceHandle();
    int newSessionHandle();
    // Queues a task, each of promisedTo getting a promise of one event. Either
    // the task is queued and the promises made, or it throws with nothing
    // changed: a call whose deferral failed leaves no work behind.
    void defer(Task task, std::vector<int> promisedTo);
    // Ends a session of this side; a peer in this process is told. One whose
    // peer is in another process has been handed to mesh::close first.
    void closeSession(int handle, LogBatch &logs);

private:
    void runWorker();
};

// The one library state of the process. It is never destroyed: the library's
// thread may still be running while the process exits, and must not find the
// state torn down under it.
Library &library();

// Runs an operation's body; an exception (only ever bad_alloc) becomes
// kErrInternal, so none crosses the C boundary.
template <typename Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return kErrInternal;
    }
}

// Copies text into buf of size bytes, cut to fit and always ended with a NUL.
void copyText(char *buf, std::size_t size, const std::string &text);

// The loopback's address of an instance: "loopback:<handle>", and with the
// process id before the handle for an instance of another process of the mesh.
std::string publicAddress(int instance, int pid = 0);

// Ends the instance's LAN scan: its results are the other instances of this
// process, then `others` (those of other processes), kLanScanMax at most. The
// caller posts the event that the scan is done. Null if the instance is gone.
Instance *finishScan(Library &lib, int handle, std::vector<ScanEntry> others, LogBatch &logs);

}  // namespace zvl
