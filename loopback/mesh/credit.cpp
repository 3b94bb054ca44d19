// Flow control between a writer and a reader in two processes. The writer
// holds credit for each queue of the reader's session: it may send while what
// it sent and has had no acknowledgement for stays within the queue's limits,
// and within what the reader lets one process hold over all its sessions.
// The reader acknowledges what it took in batches, or at once when the writer
// has asked (a credit request), and events the same way for the event queue.
// Every byte the reader counted goes back exactly once (taken, skipped or
// closed), so the writer's count of a process never falls below the reader's.
#include <algorithm>

#include "mesh/credit.h"

namespace zvl::mesh {
namespace {

// What the reader takes goes back to the writer in batches: a quarter of a
// queue's limits on messages and bytes, or of what a process may hold, and a
// sixteenth of the event queue for events; at once when the writer has said
// it is out of credit.
constexpr int kEventAckBatch = kEventQueueMax / 16;
constexpr int kMessageAckBatch = kQueueMessagesMax / 4;
constexpr std::size_t kByteAckBatch = kQueueBytesMax / 4;
constexpr std::size_t kPeerAckBatch = kPeerHeldMax / 4;

// The writer's rule, which the reader's queue applies too: a queue takes a
// message while it holds fewer than its limit of messages and the bytes stay
// within the byte limit, or whatever its size when it is empty; and the
// process's bytes stay within what it may hold in all, empty queue or not.
bool withinQueue(const Credit &c, std::size_t p, std::size_t size) {
    return c.messages[p] < kQueueMessagesMax &&
           (c.messages[p] == 0 || c.bytes[p] + size <= static_cast<std::size_t>(kQueueBytesMax));
}
bool withinProcess(std::size_t held, std::size_t size) { return size <= kPeerHeldMax - std::min(held, kPeerHeldMax); }

std::size_t total(const std::array<std::size_t, kPrioCount> &bytes) {
    std::size_t n = 0;
    for (std::size_t b : bytes) n += b;
    return n;
}

// Bytes taken whole that are now acknowledged, or will never be.
void untake(Link &l, std::size_t bytes) {
    const std::size_t b = std::min(l.taken, bytes);
    l.taken -= b;
    if (l.process != nullptr) l.process->taken -= std::min(l.process->taken, b);
}

// The writer is told of n events of its taken at `instance`: they are no
// longer held against its credit.
void sendAcknowledge(Link &l, int session, int prio, long long bytes, int messages, long long events, int instance) {
    send(l, wire::Acknowledge{session, prio, bytes, messages, events, instance});
    const auto b = std::min(l.held, static_cast<std::size_t>(bytes));
    l.held -= b;
    PeerProcess *peer = l.process;
    if (peer == nullptr) return;
    peer->held -= std::min(peer->held, b);
    if (events <= 0) return;
    auto held = peer->eventsIn.find(instance);
    if (held == peer->eventsIn.end()) return;
    held->second -= std::min(held->second, events);
    if (held->second == 0) peer->eventsIn.erase(held);
}

// Tells the writer what the reader took from the session since the last
// time, with the events of the link the session's instance took. A session
// its peer closed is named by no handle: the writer may have let go of its own.
void acknowledge(Link &l, Session &s) {
    bool sent = false;
    auto ev = l.eventsTaken.find(s.owner);
    long long events = ev == l.eventsTaken.end() ? 0 : ev->second;
    Credit &taken = s.mesh.taken;
    Credit &held = s.mesh.held;
    const int session = s.connected ? s.peerSession : 0;
    for (int p = 0; p < kPrioCount; ++p) {
        const auto q = static_cast<std::size_t>(p);
        if (taken.messages[q] == 0) continue;
        held.messages[q] -= std::min(held.messages[q], taken.messages[q]);
        held.bytes[q] -= std::min(held.bytes[q], taken.bytes[q]);
        untake(l, taken.bytes[q]);
        sendAcknowledge(l, session, p, static_cast<long long>(taken.bytes[q]), taken.messages[q], events, s.owner);
        taken.messages[q] = 0;
        taken.bytes[q] = 0;
        events = 0;
        sent = true;
    }
    if (events > 0) {
        sendAcknowledge(l, session, 0, 0, 0, events, s.owner);
        sent = true;
    }
    if (ev != l.eventsTaken.end()) l.eventsTaken.erase(ev);
    if (l.process != nullptr) l.process->unacknowledged.erase(&s);
    // A writer that asked waits for an answer with something in it.
    if (sent) s.mesh.acknowledgeAtOnce = false;
}

}  // namespace

// The writer is out of credit on a session, or on what its process may hold:
// everything taken from its sessions goes back now, not only this one's.
void creditRequested(Link &l, Session &s) {
    s.mesh.acknowledgeAtOnce = true;
    acknowledge(l, s);
    if (l.process == nullptr) return;
    // Only sessions that took something since their last acknowledgement: a
    // request costs no more than what the application took.
    const std::vector<Session *> due(l.process->unacknowledged.begin(), l.process->unacknowledged.end());
    for (Session *other : due)
        if (Link *on = linkOf(other->mesh.link)) acknowledge(*on, *other);
}

void acknowledged(Link &l, const wire::Acknowledge &f, Session *s) {
    if (s != nullptr) {
        Credit &sent = s->mesh.sent;
        const auto p = static_cast<std::size_t>(f.prio);
        sent.messages[p] -= std::min<int>(sent.messages[p], static_cast<int>(f.messages));
        sent.bytes[p] -= std::min<std::size_t>(sent.bytes[p], static_cast<std::size_t>(f.bytes));
        s->mesh.creditRequested = false;
    }
    const auto b = std::min(l.sent, static_cast<std::size_t>(f.bytes));
    l.sent -= b;
    PeerProcess *peer = l.process;
    if (peer == nullptr) return;
    if (b > 0) {
        peer->sent -= std::min(peer->sent, b);
        peer->creditRequested = false;
    }
    if (f.events > 0) {
        auto ev = peer->eventsOut.find(f.instance);
        if (ev != peer->eventsOut.end()) {
            ev->second -= std::min(ev->second, static_cast<long long>(f.events));
            if (ev->second == 0) peer->eventsOut.erase(ev);
        }
    }
}

void sessionEnds(Link *l, Session &s) {
    const std::size_t held = total(s.mesh.held.bytes);
    if (l != nullptr) untake(*l, total(s.mesh.taken.bytes));
    if (l != nullptr && l->process != nullptr) l->process->unacknowledged.erase(&s);
    // Still on a live link, the reader gives the writer's process its credit back.
    if (l != nullptr && held > 0) sendAcknowledge(*l, 0, 0, static_cast<long long>(held), 0, 0, s.owner);
    s.mesh.held = Credit{};
    s.mesh.taken = Credit{};
    s.mesh.sent = Credit{};
    State &st = state();
    st.endedHeld -= std::min(st.endedHeld, s.mesh.ended);
    s.mesh.ended = 0;
}

void linkEnds(Library &lib, Session &s) {
    s.mesh.held = Credit{};
    s.mesh.taken = Credit{};
    s.mesh.sent = Credit{};
    // What came before the end stays readable, within what the whole process
    // keeps of ended links; past that it goes with the link.
    State &st = state();
    const std::size_t unread = total(s.unread);
    if (unread <= kEndedHeldMax - std::min(st.endedHeld, kEndedHeldMax)) {
        st.endedHeld += unread;
        s.mesh.ended += unread;
        return;
    }
    for (auto &q : s.queues) {
        for (Message &m : q) lib.spare.give(std::move(m.bytes));
        q.clear();
    }
    s.unread = {};
}

FrameReader::Admission admit(Library &lib, Link &l, const wire::Header &h, const wire::Fields &f, std::string *why) {
    const auto *data = std::get_if<wire::Data>(&f);
    if (data == nullptr) return FrameReader::Admission::kKeep;
    PeerProcess *peer = l.process;  // null once the link has ended
    if (peer == nullptr) return FrameReader::Admission::kSkip;
    auto it = lib.sessions.find(data->session);
    // A session this side closed while the message was on its way takes
    // nothing; the writer's process gets the bytes back at once.
    if (it == lib.sessions.end()) {
        if (h.size > 0) send(l, wire::Acknowledge{0, 0, static_cast<long long>(h.size), 0, 0, 0});
        return FrameReader::Admission::kSkip;
    }
    Session &s = it->second;
    if (s.mesh.link != l.id) {
        *why = "session " + std::to_string(data->session) + " is not on this link";
        return FrameReader::Admission::kRefuse;
    }
    const auto p = static_cast<std::size_t>(data->prio);
    if (!withinQueue(s.mesh.held, p, h.size) || !withinProcess(peer->held, h.size)) {
        *why = "a message of " + std::to_string(h.size) + " bytes on queue " + std::to_string(data->prio) +
               " of session " + std::to_string(data->session) + ", past the credit granted (" +
               std::to_string(s.mesh.held.messages[p]) + " messages, " + std::to_string(s.mesh.held.bytes[p]) +
               " bytes not acknowledged on the queue, " + std::to_string(peer->held) + " over the process's sessions)";
        return FrameReader::Admission::kRefuse;
    }
    // Each message posts an event at the session's instance: the writer's
    // process may have as many there as the event queue holds, across its links.
    long long &events = peer->eventsIn[s.owner];
    if (events + 1 > kEventQueueMax) {
        *why = "a message on session " + std::to_string(data->session) + ", past the event credit granted (" +
               std::to_string(events) + " events of its process not acknowledged)";
        return FrameReader::Admission::kRefuse;
    }
    ++events;
    ++s.mesh.held.messages[p];
    s.mesh.held.bytes[p] += h.size;
    l.held += h.size;
    peer->held += h.size;
    return FrameReader::Admission::kKeep;
}

int write(Instance &in, Session &s, const void *data, int size, int prio) {
    Link *l = linkOf(s.mesh.link);
    if (l == nullptr || l->process == nullptr) return kErrClosed;
    PeerProcess &peer = *l->process;
    const auto bytes = static_cast<std::size_t>(size);
    // More than the reader lets a process hold in all can never cross.
    if (bytes > kPeerHeldMax) return kErrTooLong;
    // A peer that does not read what it was sent gets no more for now.
    if (peer.outbound >= kPeerOutboundSoft) return kErrFull;
    const auto p = static_cast<std::size_t>(prio);
    Credit &sent = s.mesh.sent;
    long long &events = peer.eventsOut[s.peerInstance];
    const bool queue = withinQueue(sent, p, bytes) && events + 1 <= kEventQueueMax;
    const bool process = withinProcess(peer.sent, bytes);
    if (!queue || !process) {
        // Out of credit as far as the writer knows: the reader is asked, once
        // for the session or once for the process, for what it has taken and
        // not yet acknowledged.
        bool &asked = queue ? peer.creditRequested : s.mesh.creditRequested;
        if (!asked) send(*l, wire::CreditRequest{s.peerSession});
        asked = true;
        return kErrFull;
    }
    send(*l, wire::Data{s.peerSession, prio}, data, bytes);
    ++sent.messages[p];
    sent.bytes[p] += bytes;
    l->sent += bytes;
    peer.sent += bytes;
    ++events;
    in.sentBytes += size;
    return size;
}

void consumed(Session &s, int prio, std::size_t size) {
    Link *l = linkOf(s.mesh.link);
    if (l == nullptr) {
        // Its link ended: the process keeps less of ended links now.
        const std::size_t done = std::min(s.mesh.ended, size);
        s.mesh.ended -= done;
        state().endedHeld -= std::min(state().endedHeld, done);
        return;
    }
    const auto p = static_cast<std::size_t>(prio);
    Credit &taken = s.mesh.taken;
    ++taken.messages[p];
    taken.bytes[p] += size;
    l->taken += size;
    if (l->process != nullptr) {
        l->process->taken += size;
        l->process->unacknowledged.insert(&s);
    }
    if (s.mesh.acknowledgeAtOnce || taken.messages[p] >= kMessageAckBatch || taken.bytes[p] >= kByteAckBatch ||
        (l->process != nullptr && l->process->taken >= kPeerAckBatch))
        acknowledge(*l, s);
}

void eventTaken(Library &lib, int instance, const EventEntry &e) {
    Link *l = linkOf(e.link);
    if (l == nullptr) return;
    long long &taken = l->eventsTaken[instance];
    ++taken;
    auto s = lib.sessions.find(e.session);
    if (s != lib.sessions.end() && s->second.mesh.link == e.link && s->second.mesh.acknowledgeAtOnce) {
        acknowledge(*l, s->second);
    } else if (taken >= kEventAckBatch) {
        sendAcknowledge(*l, 0, 0, 0, 0, taken, instance);
        l->eventsTaken.erase(instance);
    }
}

}  // namespace zvl::mesh
