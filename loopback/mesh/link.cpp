// Links: connecting to a process of the folder, what goes out on a link, and
// the end of a link with everything that ran over it.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <set>

#include "mesh/link.h"

namespace zvl::mesh {
namespace {

void wantOutput(Link &l, bool on) {
    if (l.wantOut == on) return;
    l.wantOut = on;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (on ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    ev.data.u64 = static_cast<std::uint64_t>(l.id);
    epoll_ctl(state().epollFd, EPOLL_CTL_MOD, l.fd, &ev);
}

// A socket that fails marks the link dead: the mesh thread then sees its end
// and closes its sessions.
void broken(Link &l) {
    l.dead = true;
    ::shutdown(l.fd, SHUT_RDWR);
}

// Keeps the process's count of its links' outbound bytes in step with this link's buffer.
void account(Link &l) {
    if (l.process == nullptr) return;
    l.process->outbound -= l.counted;
    l.counted = l.pending();
    l.process->outbound += l.counted;
}

bool sameUser(int fd, int *pid, unsigned *uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *pid = cred.pid;
    *uid = cred.uid;
    return cred.uid == geteuid();
}

void sendHello(Link &l) {
    std::string body(wire::kMagic, sizeof wire::kMagic);
    body += state().self;
    send(l, wire::Hello{kMeshProtocol}, body.data(), body.size());
}

}  // namespace

void flush(Link &l) {
    while (l.outAt < l.out.size()) {
        const ssize_t n = ::send(l.fd, l.out.data() + l.outAt, l.out.size() - l.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            l.outAt += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        account(l);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wantOutput(l, true);
            return;
        }
        broken(l);
        return;
    }
    l.out.clear();
    l.outAt = 0;
    account(l);
    wantOutput(l, false);
}

void send(Link &l, const wire::Header &h, const void *body, std::size_t size) {
    if (l.dead) return;
    // What waits for a process counts over all its links: more links buy no more room.
    if (l.process != nullptr && l.process->outbound > kPeerOutboundMax) {
        l.dropped = "its process has not read " + std::to_string(l.process->outbound) + " bytes sent to it over " +
                    std::to_string(l.process->links) + " link(s)";
        broken(l);
        return;
    }
    std::size_t sent = 0;
    if (l.outAt == l.out.size()) {
        iovec iov[2] = {{const_cast<wire::Header *>(&h), sizeof h}, {const_cast<void *>(body), size}};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size > 0 ? 2 : 1;
        ssize_t n;
        do n = ::sendmsg(l.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            broken(l);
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

void refuseToSend(Link &l, const std::string &why) {
    if (l.dead) return;
    l.dropped = "this process would have sent it a frame outside the wire's ranges: " + why;
    broken(l);
}

void logAll(Library &lib, LogBatch &logs, const std::string &text) {
    for (auto &entry : lib.instances)
        if (entry.second->mesh.claimed) logs.add(*entry.second, text);
}

Link *linkOf(int id) {
    auto &links = state().links;
    auto it = links.find(id);
    return it == links.end() || it->second->dead ? nullptr : it->second.get();
}

namespace {

// Whether process pid may have one more link: within its share, and, for a
// process not linked yet, within the processes the mesh takes. A refusal
// leaves one log line until the process has fewer links again.
bool mayLink(Library &lib, LogBatch &logs, int pid) {
    State &st = state();
    auto it = st.peers.find(pid);
    if (it == st.peers.end()) {
        if (st.peers.size() < kPeersMax) return true;
        if (!st.peersFullLogged)
            logAll(lib, logs,
                   "mesh: refused a link of process " + std::to_string(pid) + ": " + std::to_string(kPeersMax) +
                       " processes are linked already");
        st.peersFullLogged = true;
        return false;
    }
    PeerProcess &p = it->second;
    if (p.links < kPeerLinksMax) return true;
    if (!p.refusalLogged)
        logAll(lib, logs,
               "mesh: refused a link of process " + std::to_string(pid) + ": it holds its share of " +
                   std::to_string(kPeerLinksMax) + " links");
    p.refusalLogged = true;
    return false;
}

}  // namespace

Link *addLink(Library &lib, LogBatch &logs, int fd, const std::string &peer, int pid) {
    State &st = state();
    if (!mayLink(lib, logs, pid)) {
        ::close(fd);
        return nullptr;
    }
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
    l->peerPid = pid;
    l->reader = FrameReader([&lib](std::size_t size) { return lib.spare.take(size); });
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = static_cast<std::uint64_t>(id);
    st.links[id] = l;
    if (epoll_ctl(st.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        st.links.erase(id);
        ::close(fd);
        throw std::bad_alloc();
    }
    try {
        PeerProcess &p = st.peers[pid];
        p.pid = pid;
        p.silent.insert({l->since, id});
        ++p.links;
        l->process = &p;
        if (!peer.empty()) st.named.emplace(peer, id);
    } catch (...) {
        LogBatch none;
        dropLink(lib, id, none);  // made just now: nothing ran over it yet
        throw;
    }
    sendHello(*l);
    return l.get();
}

Link *linkNamed(const std::string &name) {
    auto range = state().named.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        if (Link *l = linkOf(it->second)) return l;
    return nullptr;
}

void attach(Link &l, int handle, Session &s) {
    l.sessions.insert(handle);
    s.mesh.link = l.id;
    s.mesh.peerPid = l.peerPid;
    if (l.process != nullptr) ++l.process->sessions;
}

bool roomForSession(const Link &l) {
    if (l.process == nullptr) return false;
    const auto &outlived = state().outlived;
    auto it = outlived.find(l.peerPid);
    return l.process->sessions + (it == outlived.end() ? 0 : it->second) < kPeerSessionsMax;
}

void detach(int handle, Session &s) {
    State &st = state();
    if (s.mesh.outlivedLink) {
        s.mesh.outlivedLink = false;
        auto o = st.outlived.find(s.mesh.peerPid);
        if (o != st.outlived.end() && --o->second == 0) st.outlived.erase(o);
    }
    auto it = st.links.find(s.mesh.link);
    if (it == st.links.end()) return;
    Link &l = *it->second;
    if (l.process == nullptr) return;
    if (l.sessions.erase(handle) != 0) --l.process->sessions;
    l.process->unacknowledged.erase(&s);
}

namespace {

// What connecting to a process's socket found.
struct Dialed {
    int fd = -1;  // connected, of the user's own account
    int pid = 0;
    unsigned uid = 0;
    bool busy = false;     // its listener has more connections waiting than it takes
    bool foreign = false;  // it runs as another account
};

// Connects to the socket of the process `name`, never waiting. Called without
// the library's lock: it uses only the folder's descriptor and this process's
// name, both fixed since the join. A socket nobody listens on any more is the
// leftover of a process that died: it is removed.
Dialed dial(const std::string &name) {
    const State &st = state();
    Dialed d;
    // Only a process's name becomes a socket's name: a claim's text or a
    // peer never names another file.
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!isProcessName(name) || !st.dir.address(socketName(name), addr, length)) return d;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return d;
    // A listener whose backlog is full refuses for now (EAGAIN): the
    // operation that asked tries again until its own deadline.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), length) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == ECONNREFUSED) st.dir.removeSocket(socketName(name));
        d.busy = err == EAGAIN || err == EINPROGRESS;
        return d;
    }
    if (!sameUser(fd, &d.pid, &d.uid)) {
        d.foreign = true;
        ::close(fd);
        return d;
    }
    d.fd = fd;
    return d;
}

}  // namespace

std::vector<int> linkEach(Library &lib, Lock &lock, LogBatch &logs, const std::vector<std::string> &names,
                          std::set<std::string> *busy) {
    std::vector<int> ids(names.size(), 0);
    std::map<std::string, Dialed> dialed;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Link *l = linkNamed(names[i])) ids[i] = l->id;
        else dialed.emplace(names[i], Dialed());
    if (dialed.empty()) return ids;
    lock.unlock();
    try {
        for (auto &entry : dialed) entry.second = dial(entry.first);
    } catch (...) {
        for (auto &entry : dialed)
            if (entry.second.fd >= 0) ::close(entry.second.fd);
        lock.lock();
        throw;
    }
    lock.lock();
    for (auto &entry : dialed) {
        const std::string &name = entry.first;
        Dialed &d = entry.second;
        if (d.foreign)
            logAll(lib, logs, "mesh: refused " + name + ": it belongs to another account (uid " + std::to_string(d.uid) + ")");
        if (d.busy && busy != nullptr) busy->insert(name);
        if (d.fd < 0) continue;
        // Only this thread makes links to a name, but the process may have
        // linked itself to us meanwhile: that link serves.
        if (linkNamed(name) != nullptr) {
            ::close(d.fd);
            d.fd = -1;
            continue;
        }
        const int fd = d.fd;
        d.fd = -1;
        addLink(lib, logs, fd, name, d.pid);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (ids[i] == 0)
            if (Link *l = linkNamed(names[i])) ids[i] = l->id;
    return ids;
}

std::vector<std::string> processesInFolder(Lock &lock) {
    lock.unlock();
    std::vector<std::string> names;
    try {
        names = socketsInFolder(state().dir, state().self);
    } catch (...) {
        lock.lock();
        throw;
    }
    lock.lock();
    return names;
}

bool accepted(Library &lib, int fd) {
    State &st = state();
    LogBatch logs;
    Lock lock(lib.mu);
    int pid = 0;
    unsigned uid = 0;
    if (!sameUser(fd, &pid, &uid)) {
        logAll(lib, logs,
               "mesh: refused process " + std::to_string(pid) + ": it runs as another account (uid " +
                   std::to_string(uid) + ")");
        ::close(fd);
        return true;
    }
    // Every process within its share fills the cap only when all are at theirs.
    if (st.links.size() >= kLinksMax) {
        ::close(fd);
        return false;
    }
    try {
        addLink(lib, logs, fd, std::string(), pid);
    } catch (...) {
    }
    return true;
}

int oldestWithoutHello() {
    const PeerProcess *most = nullptr;
    for (auto &entry : state().peers)
        if (!entry.second.silent.empty() && (most == nullptr || entry.second.links > most->links)) most = &entry.second;
    return most == nullptr ? 0 : most->silent.begin()->second;
}

// The peer process is gone, or broke the protocol: every session over the link
// ends, and what waited for its answers gets none. Only what ran over this
// link is touched.
Dropped dropLink(Library &lib, int id, LogBatch &logs) {
    State &st = state();
    Dropped dropped;
    auto it = st.links.find(id);
    if (it == st.links.end()) return dropped;
    std::shared_ptr<Link> l = it->second;
    dropped.sessions.reserve(l->sessions.size());  // before anything changes: the end must not fail half-way
    st.links.erase(it);
    l->dead = true;
    if (!l->peer.empty()) {
        auto range = st.named.equal_range(l->peer);
        for (auto n = range.first; n != range.second; ++n)
            if (n->second == id) {
                st.named.erase(n);
                break;
            }
    }
    epoll_ctl(st.epollFd, EPOLL_CTL_DEL, l->fd, nullptr);
    ::close(l->fd);
    if (!l->dropped.empty()) logAll(lib, logs, "mesh: dropped the link to process " + std::to_string(l->peerPid) + ": " + l->dropped);
    for (int handle : l->sessions) {
        auto s = lib.sessions.find(handle);
        if (s == lib.sessions.end()) continue;
        dropped.sessions.push_back(handle);
        if (l->process != nullptr) l->process->unacknowledged.erase(&s->second);
        s->second.mesh.outlivedLink = true;
        ++st.outlived[l->peerPid];
        if (!s->second.connected || s->second.peerSession == 0) continue;
        s->second.connected = false;
        if (Instance *in = lib.instance(s->second.owner)) {
            in->post(kEvClose, handle, kEventPrio);
            logs.add(*in, "session " + std::to_string(handle) + " closed: the peer's process is gone");
        }
    }
    if (PeerProcess *p = l->process) {
        p->sessions -= std::min(p->sessions, l->sessions.size());
        l->process = nullptr;
        p->outbound -= l->counted;
        p->held -= std::min(p->held, l->held);
        p->taken -= std::min(p->taken, l->taken);
        p->sent -= std::min(p->sent, l->sent);
        p->silent.erase({l->since, id});
        p->refusalLogged = false;
        // The process's credit and counts go with its last link: both sides start
        // again on a new one, but for the sessions this side has not closed yet.
        if (--p->links == 0) {
            st.peers.erase(p->pid);
            st.peersFullLogged = false;
        }
    }
    l->sessions.clear();
    for (auto &entry : st.opens)
        if (entry.second.link == id && !entry.second.done) {
            entry.second.done = true;
            entry.second.result = kErrNoPeer;
        }
    st.openCv.notify_all();
    for (auto &entry : st.scans)
        if (entry.second.waiting.erase(id) != 0 && entry.second.answered()) dropped.scans.push_back(entry.first);
    return dropped;
}

}  // namespace zvl::mesh
