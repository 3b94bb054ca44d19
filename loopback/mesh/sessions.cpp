// What each frame does to the sessions, instances and requests it concerns,
// and the operations' side of the mesh: open, close, scan, notify.
#include <variant>

#include "connlib/records.h"
#include "mesh/sessions.h"
#include "parse.h"

namespace zvl::mesh {

namespace {

std::string text(const Bytes &body) { return std::string(body.begin(), body.end()); }

// One handler per type of frame, each given the frame's checked fields.
// A handler that returns false has found the frame breaking the protocol,
// and says why: the link ends.
struct Handlers {
    Library &lib;
    Link &l;
    Frame &f;
    LogBatch &logs;
    std::string &why;

    bool refuse(const std::string &text) {
        why = text;
        return false;
    }

    // A session the frame names: null if it is gone (closed on this side while
    // the frame was on its way), false if it belongs to another link or to no
    // link at all, which only a peer that invents handles sends.
    bool owned(int session, Session **s) {
        auto it = lib.sessions.find(session);
        *s = nullptr;
        if (it == lib.sessions.end()) return true;
        if (it->second.mesh.link != l.id) return refuse("session " + std::to_string(session) + " is not on this link");
        *s = &it->second;
        return true;
    }

    bool operator()(const wire::Hello &) { return refuse("a second hello"); }

    bool operator()(const wire::Open &x) {
        const std::string opener = text(f.body);
        Instance *to = lib.instance(x.instance);
        int result = kOk;
        int mine = 0;
        if (to == nullptr || !to->mesh.claimed || !to->alive) {
            result = kErrNoPeer;
        } else if (!to->roomForEvents(1) || !roomForSession(l)) {
            result = kErrFull;
        } else {
            mine = lib.newSessionHandle();
            if (mine < 0) {
                result = mine;
                mine = 0;
            } else {
                Session &s = lib.sessions[mine];
                s.owner = to->handle;
                s.peerInstance = x.openerInstance;
                s.peerSession = x.openerSession;
                s.peerId = opener;
                attach(l, mine, s);
                // Not counted against the opener's event credit: the open was
                // refused above unless the queue had room for it.
                to->post(kEvConnect, mine, kEventPrio);
                logs.add(*to, "session " + std::to_string(mine) + " opened by " + opener + " (process " +
                                  std::to_string(l.peerPid) + ")");
            }
        }
        send(l, wire::Opened{x.request, result, mine});
        return true;
    }

    bool operator()(const wire::Opened &x) {
        State &st = state();
        auto it = st.opens.find(x.request);
        if (it != st.opens.end() && it->second.link != l.id)
            return refuse("an answer to request " + std::to_string(x.request) + ", which went out on another link");
        if (it == st.opens.end() || it->second.done) {
            // The opener gave up waiting: the session it no longer wants ends.
            if (x.result == kOk) send(l, wire::Close{x.session});
            return true;
        }
        PendingOpen &p = it->second;
        p.done = true;
        p.result = x.result;
        auto s = lib.sessions.find(p.session);
        Instance *in = lib.instance(p.instance);
        if (p.result == kOk && s != lib.sessions.end() && in != nullptr) {
            s->second.peerSession = x.session;
            s->second.connected = true;
            in->post(kEvConnect, p.session, kEventPrio);
            logs.add(*in, "session " + std::to_string(p.session) + " open to " + s->second.peerId + " (process " +
                              std::to_string(l.peerPid) + ")");
        } else if (p.result == kOk) {
            send(l, wire::Close{x.session});
            p.result = kErrNoPeer;
        }
        st.openCv.notify_all();
        return true;
    }

    bool operator()(const wire::Data &x) {
        Session *s;
        if (!owned(x.session, &s)) return false;
        // A session this side closed already takes nothing.
        if (s == nullptr) return true;
        auto owner = lib.instances.find(s->owner);
        if (owner == lib.instances.end()) return true;
        Instance *in = owner->second.get();
        const std::size_t size = f.body.size();
        auto &toWake = state().toWake;
        if (toWake.empty() || toWake.back() != owner->second) toWake.push_back(owner->second);
        s->queues[static_cast<std::size_t>(x.prio)].push_back(Message{std::move(f.body)});
        s->unread[static_cast<std::size_t>(x.prio)] += size;
        in->recvBytes += static_cast<long long>(size);
        in->post(kEvRead, x.session, x.prio, l.id, false);
        return true;
    }

    bool operator()(const wire::Acknowledge &x) {
        Session *s = nullptr;
        if (x.session != 0 && !owned(x.session, &s)) return false;
        acknowledged(l, x, s);
        return true;
    }

    bool operator()(const wire::CreditRequest &x) {
        Session *s;
        if (!owned(x.session, &s)) return false;
        if (s != nullptr) creditRequested(l, *s);
        return true;
    }

    bool operator()(const wire::Close &x) {
        Session *s;
        if (!owned(x.session, &s)) return false;
        if (s == nullptr || !s->connected) return true;
        s->connected = false;
        if (Instance *in = lib.instance(s->owner)) {
            in->post(kEvClose, x.session, kEventPrio);
            logs.add(*in, "session " + std::to_string(x.session) + " closed by the peer");
        }
        return true;
    }

    // As many instances as a scan takes from a process, which is what the
    // asker's limit on the answer's body allows, whatever their identities.
    bool operator()(const wire::List &x) {
        std::string body;
        std::size_t listed = 0;
        for (auto &entry : lib.instances)
            if (entry.second->mesh.claimed && listed < static_cast<std::size_t>(zv::kLanScanMax)) {
                body += std::to_string(entry.first) + "\t" + entry.second->id + "\n";
                ++listed;
            }
        send(l, wire::Listed{x.request}, body.data(), body.size());
        return true;
    }

    bool operator()(const wire::Listed &x) {
        State &st = state();
        auto it = st.scans.find(x.request);
        // A scan that ended (its second passed) takes no late answer.
        if (it == st.scans.end()) return true;
        if (it->second.waiting.count(l.id) == 0)
            return refuse("an answer to scan " + std::to_string(x.request) + ", which this link was not asked or answered");
        const std::string all = text(f.body);
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(at, end - at);
            const std::size_t tab = line.find('\t');
            // A line whose handle is no handle names no instance.
            int handle = 0;
            if (tab != std::string::npos && positiveDecimal(line.substr(0, tab), handle))
                it->second.found.push_back({publicAddress(handle, l.peerPid), line.substr(tab + 1)});
            at = end + 1;
        }
        it->second.waiting.erase(l.id);
        if (it->second.answered()) endScan(lib, x.request, logs);
        return true;
    }

    bool operator()(const wire::Notify &) {
        const std::string note = text(f.body);
        for (auto &entry : lib.instances) {
            Instance &in = *entry.second;
            if (!in.mesh.claimed || !in.roomForEvents(1)) continue;
            in.notifications.push_back(note);
            in.post(kEvServerNotify, 0, kEventPrio);
        }
        return true;
    }
};

bool hello(Library &lib, Link &l, Frame &f, LogBatch &logs) {
    const auto *h = std::get_if<wire::Hello>(&f.fields);
    const std::string body = text(f.body);
    const bool ours = h != nullptr && body.size() >= sizeof wire::kMagic &&
                      body.compare(0, sizeof wire::kMagic, std::string(wire::kMagic, sizeof wire::kMagic)) == 0;
    if (!ours || h->protocol != kMeshProtocol) {
        logAll(lib, logs,
               "mesh: refused process " + std::to_string(l.peerPid) + ": " +
                   (ours ? "it speaks mesh protocol " + std::to_string(h->protocol) + ", this library " +
                               std::to_string(kMeshProtocol)
                         : std::string("no mesh hello")));
        return false;
    }
    // The name a process gives itself begins with its process id: one that
    // names another process could otherwise be taken for it, and get what
    // this process sends to that one.
    const std::string name = body.substr(sizeof wire::kMagic);
    if (name.rfind(std::to_string(l.peerPid) + "-", 0) != 0 || name.find('/') != std::string::npos) {
        logAll(lib, logs, "mesh: refused process " + std::to_string(l.peerPid) + ": its hello names another process");
        return false;
    }
    if (!l.peer.empty() && l.peer != name) {
        logAll(lib, logs, "mesh: refused process " + std::to_string(l.peerPid) + ": its hello names another socket");
        return false;
    }
    l.hello = true;
    if (l.peer.empty()) state().named.emplace(name, l.id);
    l.peer = name;
    if (l.process != nullptr) l.process->silent.erase({l.since, l.id});
    return true;
}

}  // namespace

bool handle(Library &lib, Link &l, Frame &f, LogBatch &logs) {
    if (!l.hello) return hello(lib, l, f, logs);
    if (lib.failNext.meshFrames > 0) {
        --lib.failNext.meshFrames;
        throw std::bad_alloc();
    }
    std::string why;
    if (std::visit(Handlers{lib, l, f, logs, why}, f.fields)) return true;
    if (l.dropped.empty()) l.dropped = why;
    return false;
}

void endScan(Library &lib, long long request, LogBatch &logs) {
    State &st = state();
    auto it = st.scans.find(request);
    if (it == st.scans.end()) return;
    PendingScan scan = std::move(it->second);
    st.scans.erase(it);
    Instance *in = finishScan(lib, scan.instance, std::move(scan.found), logs);
    if (in == nullptr) return;
    if (in->promisedEvents > 0) --in->promisedEvents;
    in->post(kEvLanScanDone, 0, kEventPrio);
}

void endLink(Library &lib, int id, LogBatch &logs) {
    const Dropped dropped = dropLink(lib, id, logs);
    for (int handle : dropped.sessions) {
        auto s = lib.sessions.find(handle);
        if (s != lib.sessions.end()) linkEnds(lib, s->second);
    }
    for (long long request : dropped.scans) endScan(lib, request, logs);
}

void connectOpens(Library &lib, Lock &lock, LogBatch &logs) {
    State &st = state();
    std::vector<long long> requests;
    std::vector<std::string> names;
    for (auto &entry : st.opens)
        if (!entry.second.done && entry.second.link == 0) {
            requests.push_back(entry.first);
            names.push_back(entry.second.process);
        }
    if (requests.empty()) return;
    std::set<std::string> busy;
    const std::vector<int> ids = linkEach(lib, lock, logs, names, &busy);
    // The lock was let go meanwhile: an open may have given up, or its session or instance ended.
    for (std::size_t k = 0; k < requests.size(); ++k) {
        auto it = st.opens.find(requests[k]);
        if (it == st.opens.end() || it->second.done || it->second.link != 0) continue;
        PendingOpen &p = it->second;
        auto s = lib.sessions.find(p.session);
        Instance *in = lib.instance(p.instance);
        Link *l = s == lib.sessions.end() || in == nullptr ? nullptr : linkOf(ids[k]);
        if (l == nullptr) {
            // A process whose backlog is full is tried again at the next tick, until the open's deadline.
            if (s != lib.sessions.end() && in != nullptr && busy.count(p.process) != 0) continue;
            p.done = true;
            p.result = kErrNoPeer;
            st.openCv.notify_all();
            continue;
        }
        if (!roomForSession(*l)) {
            p.done = true;
            p.result = kErrFull;
            st.openCv.notify_all();
            continue;
        }
        p.link = l->id;
        attach(*l, p.session, s->second);
        send(*l, wire::Open{it->first, p.remote, p.instance, p.session}, in->id.data(), in->id.size());
    }
}

void askForLists(Library &lib, Lock &lock, LogBatch &logs, long long request, const std::vector<std::string> &names) {
    std::set<std::string> busy;
    const std::vector<int> ids = linkEach(lib, lock, logs, names, &busy);
    auto it = state().scans.find(request);
    if (it == state().scans.end()) return;
    PendingScan &scan = it->second;
    scan.busy = std::move(busy);
    for (int id : ids)
        if (Link *l = linkOf(id))
            if (scan.waiting.insert(id).second) send(*l, wire::List{request});
    if (scan.answered()) endScan(lib, request, logs);
}

int open(Library &lib, Lock &lock, int instance, const std::string &peer, int *session) {
    State &st = state();
    std::string owner;
    int remote = 0;
    if (!readClaim(peer, &owner, &remote) || owner == st.self) return kErrNoPeer;
    Instance *in = lib.instance(instance);
    if (!in->roomForEvents(1)) return kErrFull;
    const int mine = lib.newSessionHandle();
    if (mine < 0) return mine;
    // The session waits, unconnected and with no peer session, for the answer;
    // the mesh's thread connects to the process and sends the request.
    Session &s = lib.sessions[mine];
    s.owner = instance;
    s.peerInstance = remote;
    s.peerId = peer;
    s.connected = false;
    const long long request = st.nextRequest++;
    PendingOpen pending{0, instance, mine, false, kErrNoPeer, owner, remote};
    try {
        st.opens[request] = std::move(pending);
        command([](Library &lib2, Lock &lock2, LogBatch &logs2) { connectOpens(lib2, lock2, logs2); });
    } catch (...) {
        st.opens.erase(request);
        lib.sessions.erase(mine);
        throw;
    }
    ++in->promisedEvents;
    const auto deadline = Clock::now() + kAnswerWait;
    st.openCv.wait_until(lock, deadline, [&] { return st.opens.at(request).done; });
    const PendingOpen done = st.opens.at(request);
    st.opens.erase(request);
    if (Instance *again = lib.instance(instance))
        if (again->promisedEvents > 0) --again->promisedEvents;
    auto it = lib.sessions.find(mine);
    if (!done.done || done.result != kOk) {
        if (it != lib.sessions.end() && !it->second.connected) {
            detach(mine, it->second);
            lib.sessions.erase(it);
        }
        return done.done ? done.result : kErrNoPeer;
    }
    if (it == lib.sessions.end()) return kErrInstance;  // ended while it waited
    *session = mine;
    return kOk;
}

void close(int handle, Session &s) {
    Link *l = linkOf(s.mesh.link);
    sessionEnds(l, s);
    detach(handle, s);
    if (l == nullptr || s.peerSession == 0 || !s.connected) return;
    send(*l, wire::Close{s.peerSession});
}

void scan(Library &lib, int instance) {
    Instance *in = lib.instance(instance);
    ++in->promisedEvents;
    command([instance](Library &lib2, Lock &lock, LogBatch &logs) {
        State &st = state();
        const long long request = st.nextRequest++;
        PendingScan &scan = st.scans[request];
        scan.instance = instance;
        scan.deadline = Clock::now() + kScanWait;
        askForLists(lib2, lock, logs, request, processesInFolder(lock));
    });
}

// Sent at once on the links there are, ahead of anything the sender does once
// it has its reply; the mesh's thread lists the folder, connects to the other
// processes (never waiting) and sends it there, ahead of any open the sender
// makes after.
void notify(const std::string &note) {
    std::set<std::string> told;
    for (auto &entry : state().links) {
        Link &l = *entry.second;
        if (l.dead || l.peer.empty() || !told.insert(l.peer).second) continue;
        send(l, wire::Notify{}, note.data(), note.size());
    }
    command([note, told](Library &lib, Lock &lock, LogBatch &logs) {
        std::vector<std::string> untold;
        for (std::string &name : processesInFolder(lock))
            if (told.count(name) == 0) untold.push_back(std::move(name));
        for (int id : linkEach(lib, lock, logs, untold))
            if (Link *l = linkOf(id)) send(*l, wire::Notify{}, note.data(), note.size());
    });
}

}  // namespace zvl::mesh
