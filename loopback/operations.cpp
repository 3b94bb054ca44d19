// The operations of the loopback connection library: instances, sessions and
// data between instances of the same process, a built-in server, a LAN scan
// that finds the other instances, and counters of the bytes moved. Every
// operation takes the one state lock; waits release it.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "library.h"
#include "parse.h"

using namespace zvl;

namespace {

using Lock = std::unique_lock<std::mutex>;

// Checked before a priority is cast to an index: a negative one would become a huge std::size_t.
bool validPrio(int prio) { return prio >= 0 && prio < kPrioCount; }

// Only the top is capped, which suits the counts and sums passed in: 3000000000 becomes
// 2147483647.
int saturated(long long v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// An instance's private address also names the session on it.
std::string privateAddress(int instance, int session, int pid = 0) {
    return publicAddress(instance, pid) + "." + std::to_string(session);
}

// Bytes per second since the instance started, saturated like the counts.
// bytes * 1000 could pass the range of long long, so whole milliseconds' worth
// are scaled apart from the rest.
int perSecond(const Instance &in, long long bytes) {
    // At least one millisecond, so that a call right after the start does not divide by zero.
    const long long ms = std::max<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - in.started).count(),
        1);
    const long long perMs = bytes / ms;
    // INT_MAX / 1000 is 2147483. One more than that gives 2147484000 bytes per second, already
    // past an int, so returning here loses nothing and keeps the product below from overflowing.
    if (perMs > INT_MAX / 1000) return INT_MAX;
    // For 2500 bytes in 2000 ms, perMs is 1 and the remainder 500 gives 500 * 1000 / 2000 = 250,
    // so the result is 1250.
    return saturated(perMs * 1000 + bytes % ms * 1000 / ms);
}

// A text shorter than the prefix compares as different, so its length needs no check first.
bool startsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The built-in server: every request gets an echo reply carrying the request's
// int; a notify request also goes to the other instances that were live when
// it was made (each was promised the event then) and still are.
void serve(int handle, const std::string &text, int param, const std::vector<int> &others, LogBatch &logs,
           Outbox &events) {
    Library &lib = library();
    Instance *from = lib.instance(handle);
    if (from == nullptr) return;  // ended before the server got to it
    from->replies.push_back({kReplyPrefix + text, param});
    events.push_back({handle, {kEvServerReply, 0, kEventPrio}});
    logs.add(*from, "server replied to request " + std::to_string(param));
    if (!startsWith(text, kNotifyRequest)) return;
    const std::string note = from->id + kNotifySeparator + text.substr(std::strlen(kNotifyRequest));
    int count = 0;
    for (int h : others) {
        Instance *to = lib.instance(h);
        if (to == nullptr) continue;
        to->notifications.push_back(note);
        events.push_back({h, {kEvServerNotify, 0, kEventPrio}});
        ++count;
    }
    logs.add(*from, "server notified " + std::to_string(count) + " other instance(s)" +
                        (from->mesh.claimed ? " here and every mesh instance of the other processes" : ""));
    if (from->mesh.claimed) mesh::notify(note);
}

// A text of the server's queue into a caller's buffer, or kErrTooLong with the
// text left waiting if it does not fit.
int takeText(const std::string &text, char *buf, int size) {
    // The >= keeps a byte for the terminating NUL: a text of 10 characters needs a size of 11.
    if (text.size() >= static_cast<std::size_t>(size)) return kErrTooLong;
    copyText(buf, static_cast<std::size_t>(size), text);
    return kOk;
}

// Runs an operation's body with the state locked and the instance found
// (kErrInstance if there is none); log lines go out after the lock is gone.
// The body gets the lock too, for a wait that has to release it.
template <typename Body>
int onInstanceLocked(int handle, Body body) {
    return guarded([&]() -> int {
        // Declared before the lock, so it is destroyed after it: that order is what sends the
        // lines out with the mutex free.
        LogBatch logs;
        Library &lib = library();
        Lock lock(lib.mu);
        Instance *in = lib.instance(handle);
        if (in == nullptr) return kErrInstance;
        // The instance is passed by reference, which holds only while the lock does. A body that
        // releases the lock has to find the instance again by its handle before using it.
        return body(lib, *in, logs, lock);
    });
}

template <typename Body>
int onInstance(int handle, Body body) {
    // The lock is kept from the body here, so a body written against this form cannot wait with it
    // and its references stay good from start to end.
    return onInstanceLocked(handle,
                            [&](Library &lib, Instance &in, LogBatch &logs, Lock &) { return body(lib, in, logs); });
}

// The same with the instance's session found too (kErrSession if it has none
// of that handle).
template <typename Body>
int onSession(int instance, int session, Body body) {
    return onInstance(instance, [&](Library &lib, Instance &in, LogBatch &logs) -> int {
        Session *s = lib.session(instance, session);
        if (s == nullptr) return kErrSession;
        return body(lib, in, *s, logs);
    });
}

// Ends a session of this side: a peer in another process is told over the
// mesh, and gets back the credit the session held; one in this process by the core.
void closeSession(Library &lib, int handle, LogBatch &logs) {
    auto it = lib.sessions.find(handle);
    if (it != lib.sessions.end() && it->second.mesh.link != 0) mesh::close(handle, it->second);
    lib.closeSession(handle, logs);
}

}  // namespace

extern "C" {

int zvcInitialize(int *instance, int /*option*/, const char *s1, const char * /*s2*/, const char * /*s3*/,
                  const char * /*s5*/, const InitRecord * /*init*/, zvcLogFn log) {
    return guarded([&]() -> int {
        if (instance == nullptr || s1 == nullptr) return kErrArgument;
        const std::string id(s1);
        if (id.empty() || id.size() > static_cast<std::size_t>(kIdentityMax)) return kErrArgument;
        LogBatch logs;
        Library &lib = library();
        Lock lock(lib.mu);
        if (lib.byIdentity(id) != nullptr) return kErrDuplicate;
        const int handle = lib.newInstanceHandle();
        if (handle < 0) return handle;
        auto in = std::make_shared<Instance>();
        in->handle = handle;
        in->id = id;
        in->log = log;
        if (!lib.mesh.folder.empty()) {
            int r = mesh::join(lib, lib.mesh.folder);
            if (r == kOk) r = mesh::claim(lib, *in);
            if (r != kOk) return r;
        }
        lib.instances[in->handle] = in;
        *instance = in->handle;
        logs.add(*in, "instance " + std::to_string(in->handle) + " started" +
                          (in->mesh.claimed ? " in the mesh as process " + mesh::processName() : ""));
        if (!lib.refusedConfig.line.empty()) {
            logs.add(*in, lib.refusedConfig.line, lib.refusedConfig.to);
            lib.refusedConfig.line.clear();
        }
        return kOk;
    });
}

int zvcCleanup(int instance) {
    return onInstance(instance, [&](Library &lib, Instance &in, LogBatch &logs) -> int {
        std::vector<int> own;
        for (const auto &entry : lib.sessions)
            if (entry.second.owner == instance) own.push_back(entry.first);
        for (int s : own) closeSession(lib, s, logs);
        mesh::release(lib, in);
        logs.add(in, "instance " + std::to_string(instance) + " ended");
        in.alive = false;
        in.eventCv.notify_all();  // a waiter holds its own reference and sees the end
        lib.instances.erase(instance);  // last: `in` goes here unless a waiter holds it
        return kOk;
    });
}

int zvcSelf(int instance, char *buf, int size) {
    // Arguments are checked before the instance is looked up, so a null buffer gives kErrArgument
    // even for an unknown handle. A size below 1 has no room for the NUL.
    if (buf == nullptr || size < 1) return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &) -> int {
        copyText(buf, static_cast<std::size_t>(size), in.id);
        return kOk;
    });
}

// Takes the oldest event of the instance, waiting up to wait milliseconds for one; 0 only polls.
// It does not go through onInstance, because the wait lets go of the lock and zvcCleanup may erase
// the instance meanwhile, which calls for a shared reference.
int zvcEvent(int instance, int *event, int *session, int *prio, int wait) {
    return guarded([&]() -> int {
        if (event == nullptr || session == nullptr || prio == nullptr || wait < 0) return kErrArgument;
        Library &lib = library();
        Lock lock(lib.mu);
        auto it = lib.instances.find(instance);
        if (it == lib.instances.end()) return kErrInstance;
        std::shared_ptr<Instance> in = it->second;  // stays valid if the instance ends during the wait
        // The condition is tested before sleeping, so an event already queued returns at once, and
        // a spurious wakeup goes back to waiting for the time left.
        in->eventCv.wait_for(lock, std::chrono::milliseconds(wait),
                             [&] { return !in->alive || !in->events.empty(); });
        // The end of the instance wins over events still in its queue.
        if (!in->alive) return kErrInstance;
        // A wait that runs out is a success with kEvNone and session 0; prio is left as the caller
        // had it.
        if (in->events.empty()) {
            *event = kEvNone;
            *session = 0;
            return kOk;
        }
        const EventEntry e = in->events.front();
        in->events.pop_front();
        // An event that came over a link used event room counted by the process that caused it;
        // the mesh is told so that this room can be given back.
        if (e.link != 0) mesh::eventTaken(lib, instance, e);
        *event = e.code;
        *session = e.session;
        *prio = e.prio;
        return kOk;
    });
}

int zvcOpen(int instance, const char *peer, int *session) {
    if (peer == nullptr || session == nullptr) return kErrArgument;
    return onInstanceLocked(instance, [&](Library &lib, Instance &in, LogBatch &logs, Lock &lock) -> int {
        Instance *to = lib.byIdentity(peer);
        // Instances of this process keep the memory path; others are asked over the mesh.
        if (to == nullptr && in.mesh.claimed) return mesh::open(lib, lock, instance, peer, session);
        if (to == nullptr) return kErrNoPeer;
        // Each side gets a connect event: refused unless both fit.
        if (to == &in ? !in.roomForEvents(2) : !in.roomForEvents(1) || !to->roomForEvents(1)) return kErrFull;
        const int mine = lib.newSessionHandle();
        if (mine < 0) return mine;
        Session &a = lib.sessions[mine];
        const int theirs = lib.newSessionHandle();
        if (theirs < 0) {
            lib.sessions.erase(mine);
            return theirs;
        }
        a.owner = instance;
        a.peerInstance = to->handle;
        a.peerSession = theirs;
        a.peerId = to->id;
        Session &b = lib.sessions[theirs];
        b.owner = to->handle;
        b.peerInstance = instance;
        b.peerSession = mine;
        b.peerId = in.id;
        in.post(kEvConnect, mine, kEventPrio);
        to->post(kEvConnect, theirs, kEventPrio);
        logs.add(in, "session " + std::to_string(mine) + " open to " + to->id);
        logs.add(*to, "session " + std::to_string(theirs) + " opened by " + in.id);
        *session = mine;
        return kOk;
    });
}

int zvcWrite(int instance, int session, const void *data, int size, int prio) {
    if (data == nullptr || size < 1 || !validPrio(prio)) return kErrArgument;
    return onSession(instance, session, [&](Library &lib, Instance &in, Session &s, LogBatch &) -> int {
        if (!s.connected) return kErrClosed;
        if (s.mesh.link != 0) return mesh::write(in, s, data, size, prio);
        Session &peer = lib.sessions.at(s.peerSession);  // a connected session's peer is live
        Instance &to = *lib.instance(s.peerInstance);
        // A full queue or event queue refuses the message whole; what waits is untouched.
        if (!peer.roomFor(prio, static_cast<std::size_t>(size)) || !to.roomForEvents(1)) return kErrFull;
        const auto *bytes = static_cast<const unsigned char *>(data);
        peer.queues[static_cast<std::size_t>(prio)].push_back(Message{{bytes, bytes + size}});
        peer.unread[static_cast<std::size_t>(prio)] += static_cast<std::size_t>(size);
        in.sentBytes += size;
        to.recvBytes += size;
        to.post(kEvRead, s.peerSession, prio);
        return size;
    });
}

int zvcRead(int instance, int session, void *buf, int size, int *prio) {
    if (buf == nullptr || size < 1 || prio == nullptr || !validPrio(*prio)) return kErrArgument;
    return onSession(instance, session, [&](Library &lib, Instance &, Session &s, LogBatch &) -> int {
        auto &queue = s.queues[static_cast<std::size_t>(*prio)];
        if (queue.empty()) return 0;
        Message &m = queue.front();
        const std::size_t n = std::min(m.left(), static_cast<std::size_t>(size));
        std::memcpy(buf, m.bytes.data() + m.taken, n);
        m.taken += n;
        s.unread[static_cast<std::size_t>(*prio)] -= n;
        if (m.left() == 0) {
            // A writer in another process gets the room back once the message is taken whole.
            if (s.mesh.link != 0) {
                mesh::consumed(s, *prio, m.bytes.size());
                lib.spare.give(std::move(m.bytes));
            }
            queue.pop_front();
        }
        return static_cast<int>(n);
    });
}

// Gives the bytes left of the front message, not of the whole queue: after 4 of 10 bytes are read
// it says 6. 0 means that the queue is empty.
int zvcPeek(int instance, int session, int *prio) {
    if (prio == nullptr || !validPrio(*prio)) return kErrArgument;
    return onSession(instance, session, [&](Library &, Instance &, Session &s, LogBatch &) -> int {
        const auto &queue = s.queues[static_cast<std::size_t>(*prio)];
        return queue.empty() ? 0 : saturated(static_cast<long long>(queue.front().left()));
    });
}

int zvcInfo(int instance, int session, InfoRecord *info) {
    if (info == nullptr) return kErrArgument;
    return onSession(instance, session, [&](Library &, Instance &in, Session &s, LogBatch &) -> int {
        // Cleared first, so that no field or tail of a text buffer reaches the caller with old
        // contents.
        std::memset(info, 0, sizeof *info);
        copyText(info->peerId, sizeof info->peerId, s.peerId);
        copyText(info->addrPub, sizeof info->addrPub, publicAddress(s.peerInstance, s.mesh.peerPid));
        copyText(info->addrPriv, sizeof info->addrPriv, privateAddress(s.peerInstance, s.peerSession, s.mesh.peerPid));
        copyText(info->listenId, sizeof info->listenId, in.id);
        info->cnntType = s.mesh.link != 0 ? kCnntMesh : kCnntLoopback;
        return kOk;
    });
}

// Counts messages, not bytes, in one queue or in all of them; a message read in part still counts
// as one.
int zvcPend(int instance, int session, int option) {
    if (option != kPendAllQueues && !validPrio(option)) return kErrArgument;
    return onSession(instance, session, [&](Library &, Instance &, Session &s, LogBatch &) -> int {
        std::size_t waiting = 0;
        for (int p = 0; p < kPrioCount; ++p)
            if (option == kPendAllQueues || option == p) waiting += s.queues[static_cast<std::size_t>(p)].size();
        return saturated(static_cast<long long>(waiting));
    });
}

// Gives 1 or 0 for a session that exists, and kErrSession for a handle the instance does not have,
// so callers must tell 0 from an error.
int zvcConnected(int instance, int session) {
    return onSession(instance, session,
                     [&](Library &, Instance &, Session &s, LogBatch &) -> int { return s.connected ? 1 : 0; });
}

int zvcClose(int instance, int session) {
    return onSession(instance, session, [&](Library &lib, Instance &in, Session &, LogBatch &logs) -> int {
        closeSession(lib, session, logs);
        logs.add(in, "session " + std::to_string(session) + " closed");
        return kOk;
    });
}

// Queues a request for the built-in server and returns before it is answered. The answer is made
// later by serve, and the caller learns of it through a kEvServerReply event.
int zvcServerRequest(int instance, const char *text, int param) {
    if (text == nullptr) return kErrArgument;
    // The length includes the notify prefix, if the text has one.
    if (std::strlen(text) > static_cast<std::size_t>(kRequestMax)) return kErrTooLong;
    return onInstance(instance, [&](Library &lib, Instance &in, LogBatch &logs) -> int {
        // The reply's event, and a notification's for each other instance,
        // are promised now: refused unless every one of them fits.
        std::string request(text);
        std::vector<int> others;
        if (startsWith(request, kNotifyRequest))
            for (const auto &entry : lib.instances)
                if (entry.first != instance) others.push_back(entry.first);
        // A copy, because the job needs the others without the requester, while the promise covers
        // them all.
        std::vector<int> promised(others);
        promised.push_back(instance);
        // Each handle is in the list once, so room for one event is enough. The lookups cannot
        // fail: the handles were just found under this same lock. The loop ends before anything is
        // deferred, so a refusal promises nothing to anyone.
        for (int h : promised)
            if (!lib.instance(h)->roomForEvents(1)) return kErrFull;
        // The job captures handles and its own copy of the text, not references, since it runs
        // after this call has let go of the lock and any of the instances may be gone by then.
        lib.defer(
            [instance, request = std::move(request), param, others = std::move(others)](LogBatch &later,
                                                                                     Outbox &events) {
                serve(instance, request, param, others, later, events);
            },
            std::move(promised));
        logs.add(in, "server request " + std::to_string(param) + " sent");
        return kOk;
    });
}

// Takes the oldest reply. If the buffer is too small the reply stays in front and param is
// untouched, so the caller can try again with a larger one.
int zvcServerReply(int instance, char *buf, int size, int *param) {
    if (buf == nullptr || size < 1 || param == nullptr) return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &) -> int {
        if (in.replies.empty()) return kErrEmpty;
        const ServerReply &reply = in.replies.front();
        int r = takeText(reply.text, buf, size);
        if (r != kOk) return r;
        *param = reply.param;
        // Popped after param is read, since reply refers to the front entry.
        in.replies.pop_front();
        return kOk;
    });
}

// Takes the oldest notification; as with a reply, one that does not fit stays for another try.
int zvcServerNotify(int instance, char *buf, int size) {
    if (buf == nullptr || size < 1) return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &) -> int {
        if (in.notifications.empty()) return kErrEmpty;
        int r = takeText(in.notifications.front(), buf, size);
        if (r == kOk) in.notifications.pop_front();
        return r;
    });
}

// Starts a scan that ends with a kEvLanScanDone event, after which zvcLanScanResult gives the
// entries. One scan at a time runs per instance, and it is refused at the start if its final event
// would have no room.
int zvcLanScanStart(int instance) {
    return onInstance(instance, [&](Library &lib, Instance &in, LogBatch &logs) -> int {
        if (in.scanning) return kErrBusy;
        if (!in.roomForEvents(1)) return kErrFull;
        // A claimed instance has the other processes asked as well; the rest are served by a
        // deferred job in this process.
        if (in.mesh.claimed) {
            mesh::scan(lib, instance);
            in.scanning = true;
            logs.add(in, "LAN scan started across the mesh");
            return kOk;
        }
        lib.defer(
            [instance](LogBatch &later, Outbox &events) {
                // No entries from other processes are passed in here. The event goes out only if
                // finishScan returns something other than null.
                if (finishScan(library(), instance, {}, later) != nullptr)
                    events.push_back({instance, {kEvLanScanDone, 0, kEventPrio}});
            },
            {instance});
        in.scanning = true;  // only once the scan is sure to run: the worker waits for this lock
        logs.add(in, "LAN scan started");
        return kOk;
    });
}

// Copies at most count entries and returns how many were copied. The entries stay in the instance,
// so a second call with a larger array gives them again from the start.
int zvcLanScanResult(int instance, LanScanRecord *records, int count) {
    if (records == nullptr || count < 1) return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &) -> int {
        const int n = std::min(count, static_cast<int>(in.scan.size()));
        for (int i = 0; i < n; ++i) {
            LanScanRecord &r = records[i];
            std::memset(&r, 0, sizeof r);
            copyText(r.addr, sizeof r.addr, in.scan[static_cast<std::size_t>(i)].addr);
            copyText(r.id, sizeof r.id, in.scan[static_cast<std::size_t>(i)].id);
        }
        return n;
    });
}

int zvcVersion(char *buf, int size) {
    // Needs neither an instance nor the lock: the text is a constant.
    return guarded([&]() -> int {
        if (buf == nullptr || size < 1) return kErrArgument;
        copyText(buf, static_cast<std::size_t>(size), kVersionText);
        return kOk;
    });
}

namespace {
// A log file's path is absolute, so that the lines never land in whatever
// folder the process happens to run in.
bool absolutePath(const std::string &path) {
#ifdef _WIN32
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.rfind("\\\\", 0) == 0;
#else
    return !path.empty() && path[0] == '/';
#endif
}

// Opened for appending and unbuffered, so that each line is one write at the
// file's end; closed once no configuration and no pending line needs it.
bool openLogFile(const std::string &path, LogFile &file) {
#ifdef _WIN32
    std::FILE *f = std::fopen(path.c_str(), "a");
#else
    std::FILE *f = std::fopen(path.c_str(), "ae");  // not inherited by programs the process starts
#endif
    if (f == nullptr) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    file = LogFile(f, [](std::FILE *open) { std::fclose(open); });
    return true;
}

// The log key's value, when the text has the key; a text without it sends the
// lines through the callbacks again. An absolute path is a file the lines are
// appended to, opened here, so that a file that cannot be opened refuses the
// text. kErrArgument, with why, for another value.
int parseLogConfig(const std::string &text, LogTo &where, LogFile &file, std::string &why) {
    where = LogTo::Callback;
    std::optional<std::string> found;
    if (!configValue(text, kLogKey, found, why)) return kErrArgument;
    if (!found) return kOk;
    const std::string &value = *found;
    const std::string key = std::string(kLogKey) + "{";
    why = key + value + "}: the value is none of " + kLogStdout + ", " + kLogStderr + ", " + kLogOff +
          ", nor an absolute path";
    if (value == kLogStdout) where = LogTo::Callback;
    else if (value == kLogStderr) where = LogTo::StandardError;
    else if (value == kLogOff) where = LogTo::Off;
    else if (!absolutePath(value)) return kErrArgument;
    else if (!openLogFile(value, file)) {
        why = key + value + "}: the file cannot be opened for appending";
        return kErrArgument;
    } else where = LogTo::File;
    why.clear();
    return kOk;
}
}  // namespace

// A configuration text is taken whole or not at all. A refused one changes
// nothing (the log key, the mesh, and the module's own switches, which the
// module applies only to a text the library took, all stay as the last text
// left them) and returns kErrArgument. Taking the rest without the mesh would
// give a program that asked for other processes a library of one process and
// a success: its opens to them would fail later, far from the cause. Since a
// code alone is easily missed, the refusal's reason also goes to the log, as
// one line: on every live instance, or, with none live, on the next instance
// to start (the first the refusal concerns). The line goes where the
// refused text's own log key says, when that key is valid: a program that
// keeps the library's lines off standard output keeps this one off it too.
int zvcSetConfig(const char *text) {
    return guarded([&]() -> int {
        if (text == nullptr) return kErrArgument;
        std::string config(text);
        std::string why;
        LogTo logTo = LogTo::Callback;
        LogFile logFile;
        int r = parseLogConfig(config, logTo, logFile, why);
        const bool logKeyTaken = r == kOk;
        std::string folder;
        if (r == kOk) r = mesh::parseConfig(config, folder, why);
        LogBatch logs;
        Library &lib = library();
        Lock lock(lib.mu);
        if (r != kOk) {
            const std::string line = "configuration refused, nothing in it applied: " + why;
            const LogTo to = logKeyTaken ? logTo : lib.logTo;
            for (const auto &entry : lib.instances) logs.add(*entry.second, line, to);
            lib.refusedConfig.line = lib.instances.empty() ? line : std::string();
            lib.refusedConfig.to = to;
            return r;
        }
        lib.config = std::move(config);
        lib.logTo = logTo;
        lib.logFile = std::move(logFile);
        lib.mesh.folder = std::move(folder);
        lib.refusedConfig.line.clear();
        return kOk;
    });
}

int zvcLoginNow(int instance, int /*option*/) {
    // Only writes a log line; the call fails if there is no such instance.
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &logs) -> int {
        logs.add(in, "logged in");
        return kOk;
    });
}

int zvcPeerFwdStatus(int instance, int *status, int *sessions) {
    if (status == nullptr || sessions == nullptr) return kErrArgument;
    return onInstance(instance, [&](Library &lib, Instance &in, LogBatch &) -> int {
        // Counts the connected sessions this instance owns. One it opened to itself counts twice,
        // once for each end.
        int open = 0;
        for (const auto &entry : lib.sessions)
            if (entry.second.owner == instance && entry.second.connected) ++open;
        *status = in.fwd.a != 0 ? 1 : 0;
        *sessions = open;
        return kOk;
    });
}

int zvcPeerFwdStatistic(int instance, int *speed, int *bytes) {
    if (speed == nullptr || bytes == nullptr) return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &) -> int {
        // Both directions together. The speed is the average since the instance started, not the
        // current rate, so it sinks while nothing is sent.
        const long long total = in.sentBytes + in.recvBytes;
        *speed = perSecond(in, total);
        *bytes = saturated(total);
        return kOk;
    });
}

// The same figures as zvcPeerFwdStatistic, split by direction. Each is capped by itself, so for
// large counts the two need not add up to the combined one.
int zvcPeerFwdStatUsed(int instance, int *sendSpeed, int *sendBytes, int *recvSpeed, int *recvBytes) {
    if (sendSpeed == nullptr || sendBytes == nullptr || recvSpeed == nullptr || recvBytes == nullptr)
        return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &) -> int {
        *sendSpeed = perSecond(in, in.sentBytes);
        *sendBytes = saturated(in.sentBytes);
        *recvSpeed = perSecond(in, in.recvBytes);
        *recvBytes = saturated(in.recvBytes);
        return kOk;
    });
}

int zvcPeerFwdCfg(int instance, int a, int b, int c, int d, const char *text) {
    if (text == nullptr) return kErrArgument;
    return onInstance(instance, [&](Library &, Instance &in, LogBatch &logs) -> int {
        // The values are stored on the instance; of them, zvcPeerFwdStatus reads a, where anything
        // but 0 counts as on.
        in.fwd.a = a;
        in.fwd.b = b;
        in.fwd.c = c;
        in.fwd.d = d;
        in.fwd.text = text;
        logs.add(in, std::string("peer forwarding ") + (a != 0 ? "on" : "off"));
        return kOk;
    });
}

}  // extern "C"
