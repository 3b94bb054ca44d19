// The mesh's own thread: one epoll over the listening socket, a wake-up
// descriptor for commands from the operations, and every link. It reads each
// link without the library's lock, and takes the lock at most once for each
// read of the socket: for the admission of the data frames whose headers the
// read brought and the handling of the frames it completed, together.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "mesh/loop.h"

namespace zvl::mesh {

namespace {

constexpr std::uint64_t kListenKey = 0;
constexpr std::uint64_t kWakeKey = UINT64_MAX;
// Connections taken per readiness of the listening socket: a process that
// connects again as fast as it is refused keeps the backlog full, and the
// links' own readiness must come round between.
constexpr int kAcceptsPerWake = 64;

// Wakes the instances that got data while the lock was held, once it is let go.
void wakeReaders(Lock &lock) {
    std::vector<std::shared_ptr<Instance>> wake;
    wake.swap(state().toWake);
    lock.unlock();
    for (auto &in : wake) in->eventCv.notify_all();
}

// Reads what the link has, frame by frame. A large body goes straight into the
// message that will hold it, and the same call takes the header after it, so
// that a stream of large messages costs one call each and no copy; small
// frames come in chunks and are copied out of them. Each read takes the lock
// only if it brought a data frame's header or completed a frame, and then
// once for both: a stream of messages costs one lock a message, or less.
// Returns false once the link has ended.
bool readLink(Library &lib, const std::shared_ptr<Link> &lp) {
    static thread_local Bytes chunk(256 << 10);
    Link &l = *lp;
    FrameReader &reader = l.reader;
    std::vector<Frame> frames;
    bool open = true, drained = false, ended = false;
    for (int round = 0; round < 64 && open && !drained; ++round) {
        const bool largeBody = reader.inLargeBody();
        // After a large body the next header is read alone: a large body likely follows it.
        const auto headerSpace = largeBody || !reader.lastWasLarge() ? std::pair<unsigned char *, std::size_t>{}
                                                                     : reader.headerSpace();
        const bool headerAlone = headerSpace.second > 0;
        wire::Header next;
        iovec iov[2] = {{chunk.data(), chunk.size()}, {&next, sizeof next}};
        // A body the memory cannot hold ends the link, as a broken stream would:
        // its sessions close, and the rest of the process goes on.
        try {
            if (largeBody) {
                const auto space = reader.bodySpace();
                iov[0] = {space.first, space.second};
            }
        } catch (const std::bad_alloc &) {
            open = false;
            break;
        }
        if (headerAlone) iov[0] = {headerSpace.first, headerSpace.second};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = largeBody ? 2 : 1;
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
        drained = got < iov[0].iov_len + (largeBody ? iov[1].iov_len : 0);
        LogBatch logs;
        Lock lock(lib.mu, std::defer_lock);
        // A data frame is counted against its writer's credit before its body
        // has memory; other frames need nothing of the state to be read. (One
        // reference captured: the function holds it without allocating.)
        struct {
            Library &lib;
            Link &l;
            Lock &lock;
        } on{lib, l, lock};
        const FrameReader::Admit admission = [&on](const wire::Header &h, const wire::Fields &f, std::string *why) {
            if (!std::holds_alternative<wire::Data>(f)) return FrameReader::Admission::kKeep;
            if (!on.lock.owns_lock()) on.lock.lock();
            return admit(on.lib, on.l, h, f, why);
        };
        try {
            if (largeBody) {
                const std::size_t take = std::min(got, iov[0].iov_len);
                reader.commit(take, frames);
                if (got > take) open = reader.feed(reinterpret_cast<unsigned char *>(&next), got - take, frames, admission);
            } else if (headerAlone) {
                open = reader.commitHeader(got, frames, admission);
            } else {
                open = reader.feed(chunk.data(), got, frames, admission);
            }
        } catch (const std::bad_alloc &) {
            open = false;
        }
        if (frames.empty() && open) {
            if (lock.owns_lock()) wakeReaders(lock);
            continue;
        }
        if (!lock.owns_lock()) lock.lock();
        if (reader.broken() && l.dropped.empty()) l.dropped = reader.error();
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
        frames.clear();
        if (!open) {
            endLink(lib, l.id, logs);
            ended = true;
        }
        wakeReaders(lock);
    }
    if (!open && !ended) {  // ended by its peer, or a body the memory could not hold
        LogBatch logs;
        Lock lock(lib.mu);
        endLink(lib, l.id, logs);
    }
    return open;
}

void listen(bool on) {
    State &st = state();
    epoll_event ev{};
    ev.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
    ev.data.u64 = kListenKey;
    epoll_ctl(st.epollFd, EPOLL_CTL_MOD, st.listenFd, &ev);
}

// Out of descriptors, or at the cap on links: the listening socket rests for
// a while (a socket whose backlog waits would wake the thread at once, again
// and again), and the oldest links that have not said hello, of the processes
// that hold the most, make room.
void pauseAccepting(Library &lib, const char *why) {
    State &st = state();
    LogBatch logs;
    Lock lock(lib.mu);
    if (!st.acceptPaused) logAll(lib, logs, std::string("mesh: ") + why + "; new links wait");
    st.acceptPaused = true;
    st.acceptResume = Clock::now() + kAcceptPause;
    listen(false);
    for (int i = 0; i < kDropsPerPause; ++i) {
        const int oldest = oldestWithoutHello();
        if (oldest == 0) break;
        endLink(lib, oldest, logs);
    }
}

// One readiness the mesh's thread waited for.
void onEvent(Library &lib, const epoll_event &ev) {
    State &st = state();
    const std::uint64_t key = ev.data.u64;
    if (key == kListenKey) {
        for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
            const int fd = accept4(st.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (accepted(lib, fd)) continue;
                pauseAccepting(lib, "at the cap on links");
                break;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting(lib, "out of descriptors");
            break;
        }
        return;
    }
    if (key == kWakeKey) {
        std::uint64_t count;
        ssize_t r = ::read(st.wakeFd, &count, sizeof count);
        (void)r;
        LogBatch logs;
        Lock lock(lib.mu);
        while (!st.commands.empty()) {
            auto c = std::move(st.commands.front());
            st.commands.pop_front();
            try {
                c(lib, lock, logs);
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
        endLink(lib, l->id, logs);
    }
}

// What is due: scans whose second is over, links without a hello past their
// wait, opens whose process was busy, and the listening socket after a rest.
// Returns whether anything is still running that needs the next tick.
bool tick(Library &lib) {
    State &st = state();
    LogBatch logs;
    Lock lock(lib.mu);
    const auto now = Clock::now();
    std::vector<long long> late;
    for (auto &entry : st.scans)
        if (entry.second.deadline <= now) late.push_back(entry.first);
    for (long long r : late) endScan(lib, r, logs);
    // Scans that found a process busy try it again until their deadline.
    std::vector<std::pair<long long, std::vector<std::string>>> retry;
    for (auto &entry : st.scans)
        if (!entry.second.busy.empty())
            retry.emplace_back(entry.first, std::vector<std::string>(entry.second.busy.begin(), entry.second.busy.end()));
    for (auto &r : retry) askForLists(lib, lock, logs, r.first, r.second);
    // Each process's links without a hello, oldest first: only those past their wait are looked at.
    std::vector<int> silent;
    bool waitingHello = false;
    for (auto &entry : st.peers) {
        for (const auto &link : entry.second.silent) {
            if (now - link.first < kHelloWait) {
                waitingHello = true;
                break;
            }
            silent.push_back(link.second);
        }
    }
    for (int id : silent) {
        if (Link *l = linkOf(id)) l->dropped = "no hello within " + std::to_string(kHelloWait.count()) + " s";
        endLink(lib, id, logs);
    }
    if (st.acceptPaused && now >= st.acceptResume) {
        st.acceptPaused = false;
        listen(true);
    }
    bool opening = false;
    for (auto &entry : st.opens) opening = opening || (!entry.second.done && entry.second.link == 0);
    if (opening) connectOpens(lib, lock, logs);
    return !st.scans.empty() || waitingHello || st.acceptPaused || opening;
}

void run(Library &lib) {
    State &st = state();
    epoll_event evs[64];
    int timeout = -1;
    for (;;) {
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
            timeout = tick(lib) ? kTickMs : -1;
        } catch (...) {
            timeout = kTickMs;
        }
    }
}

}  // namespace

int join(Library &lib, const std::string &folder) {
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
    const std::string self = processNameFor(st.pid, static_cast<unsigned>(rd()));
    static_assert(sizeof "2147483647-ffffffff" <= wire::kProcessNameMax, "a process's name fits its hello");
    // The socket is bound under a name the others pass over, and takes its own
    // name only once it listens: a process that finds a socket nobody listens
    // on removes it as a dead process's, and must not find ours between bind
    // and listen.
    const std::string path = socketName(self);
    const std::string early = newSocketName(self);
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!dir.address(early, addr, length)) return kErrInternal;
    st.folder = folder;
    st.self = self;
    st.dir = std::move(dir);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    const int wk = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Bound with the process's umask, which is no business of a library's:
    // the socket is made owner-only before it listens, so nobody connects to
    // it before that.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0;
    epoll_event lev{}, wev{};
    lev.events = EPOLLIN;
    lev.data.u64 = kListenKey;
    wev.events = EPOLLIN;
    wev.data.u64 = kWakeKey;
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
    // Sockets left by processes that died go, and the live ones are linked, on
    // the mesh's thread: a busy process is linked later, when needed.
    try {
        command([](Library &lib2, Lock &lock, LogBatch &logs2) { linkEach(lib2, lock, logs2, processesInFolder(lock)); });
    } catch (...) {
    }
    return kOk;
}

std::string processName() { return std::to_string(state().pid); }

}  // namespace zvl::mesh
