// Flow control between a writer and a reader in two processes. The writer
// holds credit for each queue of the reader's session: it may send while what
// it sent and has had no acknowledgement for stays within the queue's limits.
// The reader acknowledges what it took in batches, or at once when the writer
// has asked (a credit request), and events the same way for the event queue.
#include <algorithm>

#include "mesh/state.h"

namespace zvl::mesh {
namespace {

// What the reader takes goes back to the writer in batches of a quarter of a
// queue's limits, or at once when the writer has said it is out of credit.
constexpr int kEventAckBatch = kEventQueueMax / 16;
constexpr int kMessageAckBatch = kQueueMessagesMax / 4;
constexpr std::size_t kByteAckBatch = kQueueBytesMax / 4;

// The writer's rule, which the reader's queue applies too: a queue takes a
// message while it holds fewer than its limit of messages and the bytes stay
// within the byte limit, or whatever its size when it is empty.
bool withinCredit(const Credit &c, std::size_t p, std::size_t size) {
    return c.messages[p] < kQueueMessagesMax &&
           (c.messages[p] == 0 || c.bytes[p] + size <= static_cast<std::size_t>(kQueueBytesMax));
}

// The writer is told of n events of its taken at `instance`: they are no
// longer held against its credit.
void sendEventAcknowledge(Link &l, int session, int prio, long long bytes, int messages, long long events, int instance) {
    send(l, wire::Acknowledge{session, prio, bytes, messages, events, instance});
    if (events <= 0) return;
    auto &in = state().eventsIn;
    auto peer = in.find(l.peer);
    if (peer == in.end()) return;
    auto held = peer->second.find(instance);
    if (held == peer->second.end()) return;
    held->second -= std::min(held->second, events);
    if (held->second == 0) peer->second.erase(held);
    if (peer->second.empty()) in.erase(peer);
}

}  // namespace

// Tells the writer what the reader took from the session since the last
// time, with the events of the link the session's instance took.
void acknowledge(Link &l, Session &s) {
    bool sent = false;
    auto ev = l.eventsTaken.find(s.owner);
    long long events = ev == l.eventsTaken.end() ? 0 : ev->second;
    Credit &taken = s.mesh.taken;
    Credit &held = s.mesh.held;
    for (int p = 0; p < kPrioCount; ++p) {
        const auto q = static_cast<std::size_t>(p);
        if (taken.messages[q] == 0) continue;
        held.messages[q] -= std::min(held.messages[q], taken.messages[q]);
        held.bytes[q] -= std::min(held.bytes[q], taken.bytes[q]);
        sendEventAcknowledge(l, s.peerSession, p, static_cast<long long>(taken.bytes[q]), taken.messages[q], events,
                             s.owner);
        taken.messages[q] = 0;
        taken.bytes[q] = 0;
        events = 0;
        sent = true;
    }
    if (events > 0) {
        sendEventAcknowledge(l, s.peerSession, 0, 0, 0, events, s.owner);
        sent = true;
    }
    if (ev != l.eventsTaken.end()) l.eventsTaken.erase(ev);
    // A writer that asked waits for an answer with something in it.
    if (sent) s.mesh.acknowledgeAtOnce = false;
}

void creditRequested(Link &l, Session &s) {
    s.mesh.acknowledgeAtOnce = true;
    acknowledge(l, s);
}

void acknowledged(Library &, Link &l, const wire::Acknowledge &f, Session *s) {
    if (s != nullptr) {
        Credit &sent = s->mesh.sent;
        const auto p = static_cast<std::size_t>(f.prio);
        sent.messages[p] -= std::min<int>(sent.messages[p], static_cast<int>(f.messages));
        sent.bytes[p] -= std::min<std::size_t>(sent.bytes[p], static_cast<std::size_t>(f.bytes));
        s->mesh.creditRequested = false;
    }
    auto out = state().eventsOut.find(l.peer);
    if (f.events > 0 && out != state().eventsOut.end()) {
        auto ev = out->second.find(f.instance);
        if (ev != out->second.end()) {
            ev->second -= std::min(ev->second, static_cast<long long>(f.events));
            if (ev->second == 0) out->second.erase(ev);
        }
        if (out->second.empty()) state().eventsOut.erase(out);
    }
}

FrameReader::Admission admit(Library &lib, int link, const wire::Header &h, const wire::Fields &f, std::string *why) {
    const auto *data = std::get_if<wire::Data>(&f);
    if (data == nullptr) return FrameReader::Admission::kKeep;
    std::lock_guard<std::mutex> lock(lib.mu);
    auto it = lib.sessions.find(data->session);
    // A session this side closed while the message was on its way takes nothing.
    if (it == lib.sessions.end()) return FrameReader::Admission::kSkip;
    Session &s = it->second;
    if (s.mesh.link != link) {
        *why = "session " + std::to_string(data->session) + " is not on this link";
        return FrameReader::Admission::kRefuse;
    }
    const auto p = static_cast<std::size_t>(data->prio);
    if (!withinCredit(s.mesh.held, p, h.size)) {
        *why = "a message of " + std::to_string(h.size) + " bytes on queue " + std::to_string(data->prio) +
               " of session " + std::to_string(data->session) + ", past the credit granted (" +
               std::to_string(s.mesh.held.messages[p]) + " messages, " + std::to_string(s.mesh.held.bytes[p]) +
               " bytes not acknowledged)";
        return FrameReader::Admission::kRefuse;
    }
    // Each message posts an event at the session's instance: the writer's
    // process may have as many there as the event queue holds, across its links.
    auto l = state().links.find(link);
    long long *events = l == state().links.end() ? nullptr : &state().eventsIn[l->second->peer][s.owner];
    if (events != nullptr && *events + 1 > kEventQueueMax) {
        *why = "a message on session " + std::to_string(data->session) + ", past the event credit granted (" +
               std::to_string(*events) + " events not acknowledged)";
        return FrameReader::Admission::kRefuse;
    }
    if (events != nullptr) ++*events;
    ++s.mesh.held.messages[p];
    s.mesh.held.bytes[p] += h.size;
    return FrameReader::Admission::kKeep;
}

int write(Library &, Instance &in, Session &s, const void *data, int size, int prio) {
    Link *l = linkOf(s.mesh.link);
    if (l == nullptr) return kErrClosed;
    // A peer that does not read what it was sent gets no more for now.
    if (l->pending() >= kOutboundSoft) return kErrFull;
    const auto p = static_cast<std::size_t>(prio);
    Credit &sent = s.mesh.sent;
    long long &events = state().eventsOut[l->peer][s.peerInstance];
    if (!withinCredit(sent, p, static_cast<std::size_t>(size)) || events + 1 > kEventQueueMax) {
        // Out of credit as far as the writer knows: the reader is asked, once,
        // for what it has taken and not yet acknowledged.
        if (!s.mesh.creditRequested) send(*l, wire::CreditRequest{s.peerSession});
        s.mesh.creditRequested = true;
        return kErrFull;
    }
    send(*l, wire::Data{s.peerSession, prio}, data, static_cast<std::size_t>(size));
    ++sent.messages[p];
    sent.bytes[p] += static_cast<std::size_t>(size);
    ++events;
    in.sentBytes += size;
    return size;
}

void consumed(Library &, Session &s, int prio, std::size_t size) {
    Link *l = linkOf(s.mesh.link);
    if (l == nullptr || !s.connected) return;
    const auto p = static_cast<std::size_t>(prio);
    Credit &taken = s.mesh.taken;
    ++taken.messages[p];
    taken.bytes[p] += size;
    if (s.mesh.acknowledgeAtOnce || taken.messages[p] >= kMessageAckBatch || taken.bytes[p] >= kByteAckBatch)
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
        sendEventAcknowledge(*l, 0, 0, 0, 0, taken, instance);
        l->eventsTaken.erase(instance);
    }
}

}  // namespace zvl::mesh
