#include "mesh.h"

#include <cstring>
#include <string>

#include "library.h"

#ifndef __linux__

// Other systems have no mesh: the key is refused, and nothing else can reach here.
namespace zvl::mesh {
int parseConfig(const std::string &text, std::string &folder) {
    folder.clear();
    return text.find(std::string(kMeshKey) + "{") == std::string::npos ? kOk : kErrArgument;
}
bool supported() { return false; }
int join(Library &, const std::string &, LogBatch &) { return kErrArgument; }
int claim(Library &, Instance &) { return kErrArgument; }
void release(Library &, Instance &) {}
int open(Library &, std::unique_lock<std::mutex> &, LogBatch &, int, const std::string &, int *) { return kErrNoPeer; }
int write(Library &, Instance &, Session &, const void *, int, int) { return kErrClosed; }
void consumed(Library &, Session &, int, std::size_t) {}
void eventTaken(Library &, int, const EventEntry &) {}
void close(Library &, Session &) {}
void scan(Library &, int) {}
void notify(Library &, const std::string &, LogBatch &) {}
std::string processName() { return std::string(); }
}  // namespace zvl::mesh

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "mesh/folder.h"

namespace zvl::mesh {
namespace {

using Lock = std::unique_lock<std::mutex>;
using Clock = std::chrono::steady_clock;

// The wire: a fixed header and `size` bytes of body. Both ends are processes
// of one machine, so the fields go in the machine's own byte order.
enum Frame : std::uint32_t {
    kHello = 1,   // a = protocol, b = pid; body: magic, NUL, the process's name
    kOpen = 2,    // a = request, b = the instance asked for, c = the opener's instance, d = its session; body: opener's identity
    kOpened = 3,  // a = request, b = result, c = the new session's handle on the answering side
    kData = 4,    // a = session (receiver's handle), b = priority; body: the message
    kAck = 5,     // a = session (writer's handle) or 0, b = priority, c = bytes taken, d = events taken, e = reader's instance, f = messages taken
    kClose = 6,   // a = session (receiver's handle)
    kList = 7,    // a = request
    kListed = 8,  // a = request; body: "<handle>\t<identity>\n" per live mesh instance
    kNotify = 9,  // body: the notification
    kWant = 10,   // a = session (reader's handle): the writer is out of room there, and waits for what was taken
};

struct Header {
    std::uint32_t size;
    std::uint32_t type;
    std::int64_t a, b, c, d, e, f;
};
static_assert(sizeof(Header) == 56, "the header has no padding on any ABI");

constexpr char kMagic[] = "zvloopback-mesh";
// Bodies at least this large are read straight into their message, taken from
// the pool; after one of them the next read takes the header alone, since a
// large body likely follows.
constexpr int kBigBody = static_cast<int>(SparePool::kSmallest);
// What the reader takes goes back to the writer in batches of a quarter of a
// queue's limits, or at once when the writer has said it is out of room.
constexpr int kEventAckBatch = kEventQueueMax / 16;
constexpr int kMessageAckBatch = kQueueMessagesMax / 4;
constexpr std::size_t kByteAckBatch = kQueueBytesMax / 4;
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kScanWait = std::chrono::seconds(1);

struct Link {
    int id = 0;
    int fd = -1;
    std::string peer;  // the peer process's name, from the socket it listens on or from its hello
    int peerPid = 0;
    bool hello = false;  // the peer's hello came and was accepted
    bool dead = false;
    bool wantOut = false;
    std::vector<char> out;  // what the socket has not taken yet
    std::size_t outAt = 0;
    std::map<int, long long> eventsTaken;  // by our instance: events the peer caused and that were taken

    // Input, touched by the mesh thread only.
    Header hdr{};
    std::size_t hdrGot = 0;
    Bytes body;
    std::size_t bodyGot = 0;
    bool lastBig = false;
};

struct PendingOpen {
    int link;
    int instance;
    int session;
    bool done = false;
    int result = kErrNoPeer;
};

struct PendingScan {
    int instance;
    std::set<int> waiting;  // links whose answer is due
    std::vector<ScanEntry> found;
    Clock::time_point deadline;
};

struct Received {
    Header hdr;
    Bytes body;
};

struct State {
    std::string folder;  // as configured, to tell whether a later join names the same
    Folder dir;          // opened and checked once: every name below is looked up through it
    std::string self;  // "<pid>-<nonce>": the process in the mesh, and its socket's name
    int pid = 0;
    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::thread thread;
    std::map<int, std::shared_ptr<Link>> links;
    int nextLink = 1;
    // Events we caused and that are not taken yet, by the peer process's name,
    // then by its instance. Two processes may hold two links (each connected to
    // the other before it knew of the other's link), and sessions of both reach
    // one event queue: the room of that queue is counted once, across links.
    std::map<std::string, std::map<int, long long>> eventsOut;
    std::map<long long, PendingOpen> opens;
    std::condition_variable openCv;  // waits on Library::mu
    std::map<long long, PendingScan> scans;
    long long nextRequest = 1;
    std::deque<std::function<void(Library &, LogBatch &)>> commands;
};

State &state() {
    static State *const s = new State;  // never destroyed, like the library's state
    return *s;
}

std::string socketName(const std::string &process) { return process + kSocketSuffix; }

void logAll(Library &lib, LogBatch &logs, const std::string &text) {
    for (auto &entry : lib.instances)
        if (entry.second->mesh) logs.add(*entry.second, text);
}

Link *linkOf(int id) {
    auto &links = state().links;
    auto it = links.find(id);
    return it == links.end() || it->second->dead ? nullptr : it->second.get();
}

void wantOutput(Link &l, bool on) {
    if (l.wantOut == on) return;
    l.wantOut = on;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (on ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    ev.data.u64 = static_cast<std::uint64_t>(l.id);
    epoll_ctl(state().epollFd, EPOLL_CTL_MOD, l.fd, &ev);
}

// Sends what waits without blocking; the mesh thread sends the rest once the
// socket takes more. A socket that fails marks the link dead: the mesh thread
// then sees its end and closes its sessions.
void flush(Link &l) {
    while (l.outAt < l.out.size()) {
        const ssize_t n = ::send(l.fd, l.out.data() + l.outAt, l.out.size() - l.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            l.outAt += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wantOutput(l, true);
            return;
        }
        l.dead = true;
        ::shutdown(l.fd, SHUT_RDWR);
        return;
    }
    l.out.clear();
    l.outAt = 0;
    wantOutput(l, false);
}

// Queues a frame; when nothing waits before it, the socket gets it straight
// from the caller's bytes, and only what it does not take is copied.
void send(Link &l, Header h, const void *body = nullptr, std::size_t size = 0) {
    if (l.dead) return;
    h.size = static_cast<std::uint32_t>(size);
    std::size_t sent = 0;
    if (l.outAt == l.out.size()) {
        iovec iov[2] = {{&h, sizeof h}, {const_cast<void *>(body), size}};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size > 0 ? 2 : 1;
        ssize_t n;
        do n = ::sendmsg(l.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            l.dead = true;
            ::shutdown(l.fd, SHUT_RDWR);
            return;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == sizeof h + size) return;
    }
    if (l.outAt > 0 && l.outAt * 2 > l.out.size()) {
        l.out.erase(l.out.begin(), l.out.begin() + static_cast<std::ptrdiff_t>(l.outAt));
        l.outAt = 0;
    }
    const char *hp = reinterpret_cast<const char *>(&h);
    const char *bp = static_cast<const char *>(body);
    if (sent < sizeof h) l.out.insert(l.out.end(), hp + sent, hp + sizeof h);
    const std::size_t bodySent = sent > sizeof h ? sent - sizeof h : 0;
    if (size > bodySent) l.out.insert(l.out.end(), bp + bodySent, bp + size);
    flush(l);
}

Header header(Frame type, long long a = 0, long long b = 0, long long c = 0, long long d = 0, long long e = 0,
              long long f = 0) {
    Header h{};
    h.f = f;
    h.type = type;
    h.a = a;
    h.b = b;
    h.c = c;
    h.d = d;
    h.e = e;
    return h;
}

void sendHello(Link &l) {
    std::string body(kMagic, sizeof kMagic);
    body += state().self;
    send(l, header(kHello, kMeshProtocol, state().pid), body.data(), body.size());
}

bool sameUser(int fd, int *pid, unsigned *uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *pid = cred.pid;
    *uid = cred.uid;
    return cred.uid == geteuid();
}

Link &addLink(int fd, const std::string &peer) {
    State &st = state();
    // A larger send buffer lets a message of 64 KiB or more go out in one call
    // more often; the system caps it at its own limit.
    const int sndbuf = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    auto l = std::make_shared<Link>();
    int id = st.nextLink;
    while (st.links.count(id) != 0 || id <= 0) id = id == INT_MAX ? 1 : id + 1;
    st.nextLink = id == INT_MAX ? 1 : id + 1;
    l->id = id;
    l->fd = fd;
    l->peer = peer;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = static_cast<std::uint64_t>(id);
    st.links[id] = l;
    if (epoll_ctl(st.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        st.links.erase(id);
        ::close(fd);
        throw std::bad_alloc();
    }
    sendHello(*l);
    return *l;
}

// The link to the process listening on `name`, connecting to it if there is
// none. A socket nobody listens on any more is the leftover of a process that
// died: it is removed, and there is no link.
Link *linkTo(Library &lib, LogBatch &logs, const std::string &name) {
    State &st = state();
    for (auto &entry : st.links)
        if (!entry.second->dead && entry.second->peer == name) return entry.second.get();
    // Only a process's name becomes a socket's name: a claim's text or a
    // peer never names another file.
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!isProcessName(name) || !st.dir.address(socketName(name), addr, length)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A listener whose backlog is full makes connect wait; not for long.
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), length) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == ECONNREFUSED) st.dir.removeSocket(socketName(name));
        return nullptr;
    }
    int pid = 0;
    unsigned uid = 0;
    if (!sameUser(fd, &pid, &uid)) {
        logAll(lib, logs, "mesh: refused " + name + ": it belongs to another account (uid " + std::to_string(uid) + ")");
        ::close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    Link &l = addLink(fd, name);
    l.peerPid = pid;
    return &l;
}

// The processes of the mesh, as links, one per process; leftover sockets of
// dead processes are removed on the way.
std::vector<int> everyProcess(Library &lib, LogBatch &logs) {
    State &st = state();
    std::vector<int> found;
    std::set<std::string> seen;
    for (const std::string &entry : st.dir.names()) {
        const std::string name = socketOwner(entry);
        if (name.empty() || name == st.self || !seen.insert(name).second) continue;
        if (Link *l = linkTo(lib, logs, name)) found.push_back(l->id);
    }
    st.dir.reclaimEarlySockets(st.self);
    return found;
}

void wake() {
    const std::uint64_t one = 1;
    ssize_t r = ::write(state().wakeFd, &one, sizeof one);
    (void)r;
}

void command(std::function<void(Library &, LogBatch &)> c) {
    state().commands.push_back(std::move(c));
    wake();
}

void finishScan(Library &lib, long long request, LogBatch &logs) {
    State &st = state();
    auto it = st.scans.find(request);
    if (it == st.scans.end()) return;
    PendingScan scan = std::move(it->second);
    st.scans.erase(it);
    Instance *in = lib.instance(scan.instance);
    if (in == nullptr) return;
    if (in->promisedEvents > 0) --in->promisedEvents;
    in->scan.clear();
    for (auto &entry : lib.instances) {
        if (entry.first == scan.instance) continue;
        if (in->scan.size() == static_cast<std::size_t>(zv::kLanScanMax)) break;
        in->scan.push_back({"loopback:" + std::to_string(entry.first), entry.second->id});
    }
    for (auto &entry : scan.found) {
        if (in->scan.size() == static_cast<std::size_t>(zv::kLanScanMax)) break;
        in->scan.push_back(std::move(entry));
    }
    in->scanning = false;
    logs.add(*in, "LAN scan finished: " + std::to_string(in->scan.size()) + " node(s)");
    in->post(kEvLanScanDone, 0, kEventPrio);
}

// The peer process is gone, or broke the protocol: every session over the link
// ends, and what waited for its answers gets none.
void dropLink(Library &lib, int id, LogBatch &logs) {
    State &st = state();
    auto it = st.links.find(id);
    if (it == st.links.end()) return;
    std::shared_ptr<Link> l = it->second;
    st.links.erase(it);
    bool another = false;
    for (auto &entry : st.links) another = another || entry.second->peer == l->peer;
    if (!another) st.eventsOut.erase(l->peer);
    epoll_ctl(st.epollFd, EPOLL_CTL_DEL, l->fd, nullptr);
    ::close(l->fd);
    for (auto &entry : lib.sessions) {
        Session &s = entry.second;
        if (s.link != id || !s.connected || s.peerSession == 0) continue;
        s.connected = false;
        if (Instance *in = lib.instance(s.owner)) {
            in->post(kEvClose, entry.first, kEventPrio);
            logs.add(*in, "session " + std::to_string(entry.first) + " closed: the peer's process is gone");
        }
    }
    for (auto &entry : st.opens)
        if (entry.second.link == id && !entry.second.done) {
            entry.second.done = true;
            entry.second.result = kErrNoPeer;
        }
    st.openCv.notify_all();
    std::vector<long long> finished;
    for (auto &entry : st.scans)
        if (entry.second.waiting.erase(id) != 0 && entry.second.waiting.empty()) finished.push_back(entry.first);
    for (long long r : finished) finishScan(lib, r, logs);
}

std::string text(const Bytes &body) { return std::string(body.begin(), body.end()); }

void answerOpen(Library &lib, Link &l, const Header &h, const Bytes &body, LogBatch &logs) {
    const std::string opener = text(body);
    Instance *to = lib.instance(static_cast<int>(h.b));
    int result = kOk;
    int mine = 0;
    if (to == nullptr || !to->mesh || !to->alive) {
        result = kErrNoPeer;
    } else if (!to->roomForEvents(1)) {
        result = kErrFull;
    } else {
        mine = lib.newSessionHandle();
        if (mine < 0) {
            result = mine;
        } else {
            Session &s = lib.sessions[mine];
            s.owner = to->handle;
            s.peerInstance = static_cast<int>(h.c);
            s.peerSession = static_cast<int>(h.d);
            s.peerId = opener;
            s.link = l.id;
            s.peerPid = l.peerPid;
            to->post(kEvConnect, mine, kEventPrio, l.id);
            logs.add(*to, "session " + std::to_string(mine) + " opened by " + opener + " (process " +
                              std::to_string(l.peerPid) + ")");
        }
    }
    send(l, header(kOpened, h.a, result, mine));
}

void opened(Library &lib, Link &l, const Header &h, LogBatch &logs) {
    State &st = state();
    auto it = st.opens.find(h.a);
    const int theirs = static_cast<int>(h.c);
    if (it == st.opens.end() || it->second.done) {
        // The opener gave up waiting: the session it no longer wants ends.
        if (h.b == kOk) send(l, header(kClose, theirs));
        return;
    }
    PendingOpen &p = it->second;
    p.done = true;
    p.result = static_cast<int>(h.b);
    auto s = lib.sessions.find(p.session);
    Instance *in = lib.instance(p.instance);
    if (p.result == kOk && s != lib.sessions.end() && in != nullptr) {
        s->second.peerSession = theirs;
        s->second.connected = true;
        ++st.eventsOut[l.peer][s->second.peerInstance];  // the connect event the peer posted
        in->post(kEvConnect, p.session, kEventPrio);
        logs.add(*in, "session " + std::to_string(p.session) + " open to " + s->second.peerId + " (process " +
                          std::to_string(l.peerPid) + ")");
    } else if (p.result == kOk) {
        send(l, header(kClose, theirs));
        p.result = kErrNoPeer;
    }
    st.openCv.notify_all();
}

// Instances that got data while the mesh thread held the lock: woken once it is released.
std::vector<std::shared_ptr<Instance>> toWake;

void deliver(Library &lib, Link &l, Received &f) {
    auto it = lib.sessions.find(static_cast<int>(f.hdr.a));
    const int prio = static_cast<int>(f.hdr.b);
    // A session this side closed already, or one of another link, takes nothing.
    if (it == lib.sessions.end() || it->second.link != l.id || prio < 0 || prio >= kPrioCount) return;
    Session &s = it->second;
    auto owner = lib.instances.find(s.owner);
    if (owner == lib.instances.end()) return;
    Instance *in = owner->second.get();
    const std::size_t size = f.body.size();
    if (toWake.empty() || toWake.back() != owner->second) toWake.push_back(owner->second);
    s.queues[static_cast<std::size_t>(prio)].push_back(Message{std::move(f.body)});
    s.unread[static_cast<std::size_t>(prio)] += size;
    in->recvBytes += static_cast<long long>(size);
    in->post(kEvRead, it->first, prio, l.id, false);
}

// Tells the writer what the reader took from the session since the last
// time, with the events of the link the session's instance took.
void acknowledge(Link &l, Session &s) {
    bool sent = false;
    auto ev = l.eventsTaken.find(s.owner);
    long long events = ev == l.eventsTaken.end() ? 0 : ev->second;
    for (int p = 0; p < kPrioCount; ++p) {
        const auto q = static_cast<std::size_t>(p);
        if (s.taken.messages[q] == 0) continue;
        send(l, header(kAck, s.peerSession, p, static_cast<long long>(s.taken.bytes[q]), events, s.owner,
                       s.taken.messages[q]));
        s.taken.messages[q] = 0;
        s.taken.bytes[q] = 0;
        events = 0;
        sent = true;
    }
    if (events > 0) {
        send(l, header(kAck, s.peerSession, 0, 0, events, s.owner, 0));
        sent = true;
    }
    if (ev != l.eventsTaken.end()) l.eventsTaken.erase(ev);
    // A writer that asked waits for an answer with something in it.
    if (sent) s.wanted = false;
}

void wanted(Library &lib, Link &l, const Header &h) {
    auto it = lib.sessions.find(static_cast<int>(h.a));
    if (it == lib.sessions.end() || it->second.link != l.id) return;
    it->second.wanted = true;
    acknowledge(l, it->second);
}

void acknowledged(Library &lib, Link &l, const Header &h) {
    if (h.a != 0) {
        auto it = lib.sessions.find(static_cast<int>(h.a));
        const int prio = static_cast<int>(h.b);
        if (it != lib.sessions.end() && it->second.link == l.id && prio >= 0 && prio < kPrioCount) {
            RemoteRoom &room = it->second.room;
            const auto p = static_cast<std::size_t>(prio);
            room.messages[p] -= std::min(room.messages[p], static_cast<int>(h.f));
            room.bytes[p] -= std::min<std::size_t>(room.bytes[p], static_cast<std::size_t>(h.c));
            it->second.wantSent = false;
        }
    }
    auto out = state().eventsOut.find(l.peer);
    if (h.d > 0 && out != state().eventsOut.end()) {
        auto ev = out->second.find(static_cast<int>(h.e));
        if (ev != out->second.end()) {
            ev->second -= std::min(ev->second, static_cast<long long>(h.d));
            if (ev->second == 0) out->second.erase(ev);
        }
        if (out->second.empty()) state().eventsOut.erase(out);
    }
}

void peerClosed(Library &lib, Link &l, const Header &h, LogBatch &logs) {
    auto it = lib.sessions.find(static_cast<int>(h.a));
    if (it == lib.sessions.end() || it->second.link != l.id || !it->second.connected) return;
    it->second.connected = false;
    if (Instance *in = lib.instance(it->second.owner)) {
        in->post(kEvClose, it->first, kEventPrio);
        logs.add(*in, "session " + std::to_string(it->first) + " closed by the peer");
    }
}

void listed(Library &lib, Link &l, const Header &h, const Bytes &body, LogBatch &logs) {
    State &st = state();
    auto it = st.scans.find(h.a);
    if (it == st.scans.end()) return;
    const std::string all = text(body);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            it->second.found.push_back(
                {"loopback:" + std::to_string(l.peerPid) + "/" + line.substr(0, tab), line.substr(tab + 1)});
        at = end + 1;
    }
    if (it->second.waiting.erase(l.id) != 0 && it->second.waiting.empty()) finishScan(lib, h.a, logs);
}

void notified(Library &lib, const Bytes &body) {
    const std::string note = text(body);
    for (auto &entry : lib.instances) {
        Instance &in = *entry.second;
        if (!in.mesh || !in.roomForEvents(1)) continue;
        in.notifications.push_back(note);
        in.post(kEvServerNotify, 0, kEventPrio);
    }
}

// One frame from the link, with the state locked. False ends the link.
bool handle(Library &lib, Link &l, Received &f, LogBatch &logs) {
    const Header &h = f.hdr;
    if (!l.hello) {
        const std::string body = text(f.body);
        const bool ours = h.type == kHello && body.size() >= sizeof kMagic &&
                          body.compare(0, sizeof kMagic, std::string(kMagic, sizeof kMagic)) == 0;
        if (!ours || h.a != kMeshProtocol) {
            logAll(lib, logs,
                   "mesh: refused process " + std::to_string(h.type == kHello ? h.b : l.peerPid) + ": " +
                       (ours ? "it speaks mesh protocol " + std::to_string(h.a) + ", this library " +
                                   std::to_string(kMeshProtocol)
                             : std::string("no mesh hello")));
            return false;
        }
        l.hello = true;
        l.peerPid = static_cast<int>(h.b);
        if (l.peer.empty()) l.peer = body.substr(sizeof kMagic);
        return true;
    }
    if (lib.failNext.meshFrames > 0) {
        --lib.failNext.meshFrames;
        throw std::bad_alloc();
    }
    switch (h.type) {
        case kOpen: answerOpen(lib, l, h, f.body, logs); break;
        case kOpened: opened(lib, l, h, logs); break;
        case kData: deliver(lib, l, f); break;
        case kAck: acknowledged(lib, l, h); break;
        case kWant: wanted(lib, l, h); break;
        case kClose: peerClosed(lib, l, h, logs); break;
        case kList: {
            std::string body;
            for (auto &entry : lib.instances)
                if (entry.second->mesh) body += std::to_string(entry.first) + "\t" + entry.second->id + "\n";
            send(l, header(kListed, h.a), body.data(), body.size());
            break;
        }
        case kListed: listed(lib, l, h, f.body, logs); break;
        case kNotify: notified(lib, f.body); break;
        default: return false;
    }
    return true;
}

// Reads what the link has, frame by frame. A large body goes straight into the
// message that will hold it, and the same call takes the header after it, so
// that a stream of large messages costs one call each and no copy; small
// frames come in chunks and are copied out of them. Returns false once the
// link has ended.
bool readLink(Library &lib, const std::shared_ptr<Link> &lp) {
    static thread_local Bytes chunk(256 << 10);
    Link &l = *lp;
    std::vector<Received> frames;
    const auto bodyDone = [&] {
        l.lastBig = l.body.size() >= static_cast<std::size_t>(kBigBody);
        frames.push_back({l.hdr, std::move(l.body)});  // leaves l.body empty
        l.hdrGot = 0;
        l.bodyGot = 0;
    };
    const auto headerDone = [&] {
        l.body = lib.spare.take(l.hdr.size);
        if (l.body.empty()) bodyDone();
    };
    Header next;
    bool open = true, drained = false;
    // A body the memory cannot hold ends the link, as a broken stream would:
    // its sessions close, and the rest of the process goes on.
    try {
        for (int round = 0; round < 64 && open && !drained; ++round) {
            const bool inBody = l.hdrGot == sizeof l.hdr;
            const bool bigBody = inBody && l.body.size() >= static_cast<std::size_t>(kBigBody);
            // After a large body the next header is read alone: a large body likely follows it.
            const bool headerAlone = !inBody && l.lastBig;
            iovec iov[2] = {{chunk.data(), chunk.size()}, {&next, sizeof next}};
            if (bigBody) iov[0] = {l.body.data() + l.bodyGot, l.body.size() - l.bodyGot};
            if (headerAlone) iov[0] = {reinterpret_cast<char *>(&l.hdr) + l.hdrGot, sizeof l.hdr - l.hdrGot};
            msghdr m{};
            m.msg_iov = iov;
            m.msg_iovlen = bigBody ? 2 : 1;
            const ssize_t n = ::recvmsg(l.fd, &m, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                open = false;
                break;
            }
            const std::size_t got = static_cast<std::size_t>(n);
            // Less than was asked for means the socket is empty for now: no call
            // to find that out again, since the mesh thread hears of what comes next.
            drained = got < iov[0].iov_len + (bigBody ? iov[1].iov_len : 0);
            if (bigBody) {
                const std::size_t take = std::min(got, iov[0].iov_len);
                l.bodyGot += take;
                if (l.bodyGot < l.body.size()) continue;
                bodyDone();
                std::memcpy(&l.hdr, &next, got - take);
                l.hdrGot = got - take;
                if (l.hdrGot == sizeof l.hdr) headerDone();
                continue;
            }
            if (headerAlone) {
                l.hdrGot += got;
                if (l.hdrGot == sizeof l.hdr) headerDone();
                continue;
            }
            for (std::size_t at = 0; at < got;) {
                if (l.hdrGot < sizeof l.hdr) {
                    const std::size_t take = std::min(sizeof l.hdr - l.hdrGot, got - at);
                    std::memcpy(reinterpret_cast<char *>(&l.hdr) + l.hdrGot, chunk.data() + at, take);
                    l.hdrGot += take;
                    at += take;
                    if (l.hdrGot < sizeof l.hdr) break;
                    headerDone();
                    if (l.hdrGot == 0) continue;  // it had no body
                }
                const std::size_t take = std::min(l.body.size() - l.bodyGot, got - at);
                std::memcpy(l.body.data() + l.bodyGot, chunk.data() + at, take);
                l.bodyGot += take;
                at += take;
                if (l.bodyGot < l.body.size()) break;
                bodyDone();
            }
        }
    } catch (const std::bad_alloc &) {
        open = false;
    }
    LogBatch logs;
    Lock lock(lib.mu);
    // A frame that cannot be handled for want of memory ends the link too:
    // going on would lose that frame, a message or an answer, without a word.
    try {
        for (auto &f : frames)
            if (!handle(lib, l, f, logs)) {
                open = false;
                break;
            }
    } catch (const std::bad_alloc &) {
        open = false;
    }
    if (!open) dropLink(lib, l.id, logs);
    std::vector<std::shared_ptr<Instance>> wake;
    wake.swap(toWake);
    lock.unlock();
    for (auto &in : wake) in->eventCv.notify_all();
    return open;
}

void accepted(Library &lib, int fd) {
    LogBatch logs;
    Lock lock(lib.mu);
    int pid = 0;
    unsigned uid = 0;
    if (!sameUser(fd, &pid, &uid)) {
        logAll(lib, logs,
               "mesh: refused process " + std::to_string(pid) + ": it runs as another account (uid " +
                   std::to_string(uid) + ")");
        ::close(fd);
        return;
    }
    try {
        addLink(fd, std::string()).peerPid = pid;
    } catch (...) {
    }
}

// One readiness the mesh's thread waited for.
void onEvent(Library &lib, const epoll_event &ev) {
    State &st = state();
    const std::uint64_t key = ev.data.u64;
    if (key == 0) {  // the listening socket
        for (;;) {
            const int fd = accept4(st.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            accepted(lib, fd);
        }
        return;
    }
    if (key == UINT64_MAX) {  // commands
        std::uint64_t count;
        ssize_t r = ::read(st.wakeFd, &count, sizeof count);
        (void)r;
        LogBatch logs;
        Lock lock(lib.mu);
        while (!st.commands.empty()) {
            auto c = std::move(st.commands.front());
            st.commands.pop_front();
            try {
                c(lib, logs);
            } catch (...) {
            }
        }
        return;
    }
    std::shared_ptr<Link> l;
    {
        Lock lock(lib.mu);
        auto it = st.links.find(static_cast<int>(key));
        if (it == st.links.end()) return;
        l = it->second;
        if (ev.events & EPOLLOUT) flush(*l);
    }
    bool open = true;
    if (ev.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) open = readLink(lib, l);
    if (open && l->dead) {
        LogBatch logs;
        Lock lock(lib.mu);
        dropLink(lib, l->id, logs);
    }
}

void finishLateScans(Library &lib) {
    State &st = state();
    LogBatch logs;
    Lock lock(lib.mu);
    const auto now = Clock::now();
    std::vector<long long> late;
    for (auto &entry : st.scans)
        if (entry.second.deadline <= now) late.push_back(entry.first);
    for (long long r : late) finishScan(lib, r, logs);
}

void run(Library &lib) {
    State &st = state();
    epoll_event evs[64];
    for (;;) {
        int timeout = -1;
        {
            Lock lock(lib.mu);
            if (!st.scans.empty()) timeout = 100;
        }
        const int n = epoll_wait(st.epollFd, evs, 64, timeout);
        // Nothing on this thread may end the process: what fails for want of
        // memory is left undone, as a command that fails is.
        for (int i = 0; i < n; ++i) {
            try {
                onEvent(lib, evs[i]);
            } catch (...) {
            }
        }
        try {
            finishLateScans(lib);
        } catch (...) {
        }
    }
}

}  // namespace

bool supported() { return true; }

int parseConfig(const std::string &text, std::string &folder) {
    folder.clear();
    const std::string key = std::string(kMeshKey) + "{";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return kOk;
    const std::size_t end = text.find('}', at + key.size());
    if (end == std::string::npos) return kErrArgument;
    std::string path = text.substr(at + key.size(), end - at - key.size());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Checked now, so that a folder nobody could trust is refused with the
    // configuration; the join opens and checks it again, and only what it
    // opened is used from then on.
    Folder checked;
    if (!Folder::open(path, ::geteuid(), checked).empty()) return kErrArgument;
    folder = path;
    return kOk;
}

int join(Library &lib, const std::string &folder, LogBatch &logs) {
    State &st = state();
    if (st.listenFd >= 0) {
        if (st.folder == folder) return kOk;
        return kErrBusy;
    }
    // The folder, trusted once: from here on, nothing is looked up by its path.
    Folder dir;
    if (!Folder::open(folder, ::geteuid(), dir).empty()) return kErrArgument;
    std::random_device rd;
    st.pid = static_cast<int>(::getpid());
    const std::string self = processName(st.pid, static_cast<unsigned>(rd()));
    // The socket is bound under a name the others pass over, and takes its own
    // name only once it listens: a process that finds a socket nobody listens
    // on removes it as a dead process's, and must not find ours between bind
    // and listen.
    const std::string path = socketName(self);
    const std::string early = self + kEarlySuffix;
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!dir.address(early, addr, length)) return kErrInternal;
    st.folder = folder;
    st.self = self;
    st.dir = std::move(dir);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    const int wk = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const mode_t old = ::umask(077);  // the socket is owner-only from the start
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0;
    ::umask(old);
    epoll_event lev{}, wev{};
    lev.events = EPOLLIN;
    lev.data.u64 = 0;
    wev.events = EPOLLIN;
    wev.data.u64 = UINT64_MAX;
    if (!bound || ep < 0 || wk < 0 || ::fchmodat(st.dir.descriptor(), early.c_str(), 0600, 0) != 0 ||
        ::listen(fd, 128) != 0 || epoll_ctl(ep, EPOLL_CTL_ADD, fd, &lev) != 0 ||
        epoll_ctl(ep, EPOLL_CTL_ADD, wk, &wev) != 0 || !st.dir.rename(early, path)) {
        if (bound) st.dir.remove(early);
        for (int f : {fd, ep, wk})
            if (f >= 0) ::close(f);
        st.folder.clear();
        st.dir = Folder();
        return kErrInternal;
    }
    st.listenFd = fd;
    st.epollFd = ep;
    st.wakeFd = wk;
    // A process that ends takes its socket along; one that is killed leaves it for the others to remove.
    std::atexit([] { state().dir.remove(socketName(state().self)); });
    try {
        st.thread = std::thread([&lib] { run(lib); });
        st.thread.detach();
    } catch (...) {
        return kErrInternal;
    }
    // Sockets left by processes that died go now; the live ones are linked.
    try {
        everyProcess(lib, logs);
    } catch (...) {
    }
    return kOk;
}

int claim(Library &, Instance &in) {
    const Folder &dir = state().dir;
    const std::string name = claimFileName(in.id);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = dir.openClaimFile(in.id);
        if (fd < 0) return kErrInternal;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return errno == EWOULDBLOCK ? kErrDuplicate : kErrInternal;
        }
        // The file may have been released (and removed) between open and
        // lock: only the lock on the file that is in the folder counts.
        struct stat held{}, named{};
        if (::fstat(fd, &held) != 0 || !dir.status(name, named) || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const std::string text = claimText({state().self, in.handle, in.id});
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            dir.remove(name);
            ::close(fd);
            return kErrInternal;
        }
        in.claimFd = fd;
        in.mesh = true;
        return kOk;
    }
    return kErrInternal;
}

void release(Library &, Instance &in) {
    if (in.claimFd < 0) return;
    state().dir.remove(claimFileName(in.id));  // while the lock is still held: nobody else's claim goes
    ::close(in.claimFd);
    in.claimFd = -1;
}

int open(Library &lib, Lock &lock, LogBatch &logs, int instance, const std::string &peer, int *session) {
    State &st = state();
    // The claim names the process and the handle that hold the identity.
    Claim claimed;
    if (!st.dir.readClaim(peer, claimed) || claimed.process == st.self) return kErrNoPeer;
    const std::string &owner = claimed.process;
    const int remote = claimed.handle;
    Instance *in = lib.instance(instance);
    if (!in->roomForEvents(1)) return kErrFull;
    Link *l = linkTo(lib, logs, owner);
    if (l == nullptr) return kErrNoPeer;
    const int mine = lib.newSessionHandle();
    if (mine < 0) return mine;
    // The session waits, unconnected and with no peer session, for the answer.
    Session &s = lib.sessions[mine];
    s.owner = instance;
    s.peerInstance = remote;
    s.peerId = peer;
    s.link = l->id;
    s.peerPid = l->peerPid;
    s.connected = false;
    const long long request = st.nextRequest++;
    st.opens[request] = PendingOpen{l->id, instance, mine};
    ++in->promisedEvents;
    send(*l, header(kOpen, request, remote, instance, mine), in->id.data(), in->id.size());
    const auto deadline = Clock::now() + kAnswerWait;
    st.openCv.wait_until(lock, deadline, [&] { return st.opens.at(request).done; });
    const PendingOpen done = st.opens.at(request);
    st.opens.erase(request);
    if (Instance *again = lib.instance(instance))
        if (again->promisedEvents > 0) --again->promisedEvents;
    auto it = lib.sessions.find(mine);
    if (!done.done || done.result != kOk) {
        if (it != lib.sessions.end() && !it->second.connected) lib.sessions.erase(it);
        return done.done ? done.result : kErrNoPeer;
    }
    if (it == lib.sessions.end()) return kErrInstance;  // ended while it waited
    *session = mine;
    return kOk;
}

int write(Library &, Instance &in, Session &s, const void *data, int size, int prio) {
    Link *l = linkOf(s.link);
    if (l == nullptr) return kErrClosed;
    const auto p = static_cast<std::size_t>(prio);
    RemoteRoom &room = s.room;
    long long &events = state().eventsOut[l->peer][s.peerInstance];
    if (room.messages[p] >= kQueueMessagesMax ||
        (room.messages[p] > 0 && room.bytes[p] + static_cast<std::size_t>(size) > static_cast<std::size_t>(kQueueBytesMax)) ||
        events + 1 > kEventQueueMax) {
        // Out of room as far as the writer knows: the reader is asked, once,
        // for what it has taken and not yet told.
        if (!s.wantSent) send(*l, header(kWant, s.peerSession));
        s.wantSent = true;
        return kErrFull;
    }
    send(*l, header(kData, s.peerSession, prio), data, static_cast<std::size_t>(size));
    ++room.messages[p];
    room.bytes[p] += static_cast<std::size_t>(size);
    ++events;
    in.sentBytes += size;
    return size;
}

void consumed(Library &, Session &s, int prio, std::size_t size) {
    Link *l = linkOf(s.link);
    if (l == nullptr || !s.connected) return;
    const auto p = static_cast<std::size_t>(prio);
    ++s.taken.messages[p];
    s.taken.bytes[p] += size;
    if (s.wanted || s.taken.messages[p] >= kMessageAckBatch || s.taken.bytes[p] >= kByteAckBatch)
        acknowledge(*l, s);
}

void eventTaken(Library &, int instance, const EventEntry &e) {
    Link *l = linkOf(e.link);
    if (l == nullptr) return;
    long long &taken = l->eventsTaken[instance];
    ++taken;
    auto s = library().sessions.find(e.session);
    if (s != library().sessions.end() && s->second.link == e.link && s->second.wanted) {
        acknowledge(*l, s->second);
    } else if (taken >= kEventAckBatch) {
        send(*l, header(kAck, 0, 0, 0, taken, instance));
        l->eventsTaken.erase(instance);
    }
}

void close(Library &, Session &s) {
    Link *l = linkOf(s.link);
    if (l == nullptr || s.peerSession == 0 || !s.connected) return;
    send(*l, header(kClose, s.peerSession));
}

void scan(Library &lib, int instance) {
    Instance *in = lib.instance(instance);
    ++in->promisedEvents;
    command([instance](Library &lib2, LogBatch &logs) {
        State &st = state();
        const long long request = st.nextRequest++;
        PendingScan &scan = st.scans[request];
        scan.instance = instance;
        scan.deadline = Clock::now() + kScanWait;
        for (int id : everyProcess(lib2, logs))
            if (Link *l = linkOf(id)) {
                scan.waiting.insert(id);
                send(*l, header(kList, request));
            }
        if (scan.waiting.empty()) finishScan(lib2, request, logs);
    });
}

// Sent at once, ahead of anything the sender does once it has its reply.
void notify(Library &lib, const std::string &note, LogBatch &logs) {
    for (int id : everyProcess(lib, logs))
        if (Link *l = linkOf(id)) send(*l, header(kNotify), note.data(), note.size());
}

std::string processName() { return std::to_string(state().pid); }

}  // namespace zvl::mesh

#endif
