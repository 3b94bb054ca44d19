// A link: one stream to another process of the mesh, with what the socket has
// not taken yet of what we send on it, and the frame reader of what comes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mesh/reader.h"
#include "mesh/wire.h"

namespace zvl {
struct Session;
}

namespace zvl::mesh {

// What the mesh holds for one peer process, all its links together. A process
// is told apart by its sockets' credentials (SO_PEERCRED: its process id,
// under this account), never by the name its hello gives: a process that
// names itself many ways is still one process.
//
// Limits per peer process. Its links' outbound buffers: a write waits
// (kErrFull) once they hold kPeerOutboundSoft bytes, as it would for a full
// queue; frames the mesh sends on its own (answers, acknowledgements) go on
// until kPeerOutboundMax, and a link that would let them grow past that, by
// its process never reading, ends.
constexpr std::size_t kPeerOutboundSoft = 16 << 20;  // bytes, per peer process
constexpr std::size_t kPeerOutboundMax = 64 << 20;   // bytes, per peer process
// Bytes of its messages received here and not acknowledged, over all its
// sessions: the writer holds its credit to that, and a message that would
// pass it is refused before it gets memory, an empty queue's large message
// included; a write larger than all of it can never cross (kErrTooLong).
constexpr std::size_t kPeerHeldMax = 128 << 20;  // bytes, per peer process
// Sessions over its links, opened by either side, with those of its links
// that ended and that this side has not closed yet.
constexpr std::size_t kPeerSessionsMax = 4096;  // sessions, per peer process
// Links to and from it, with a hello or not: two serve a process, one each way.
constexpr std::size_t kPeerLinksMax = 16;  // links, per peer process

struct PeerProcess {
    int pid = 0;
    std::size_t links = 0;
    // Its links that have not said hello, oldest first.
    std::set<std::pair<std::chrono::steady_clock::time_point, int>> silent;
    std::size_t outbound = 0;  // bytes its links' outbound buffers hold
    std::size_t sessions = 0;  // sessions over its links
    std::size_t held = 0;      // reader's side: bytes of its messages received and not acknowledged
    std::size_t taken = 0;     // reader's side: of those, bytes taken whole, to be acknowledged
    std::set<Session *> unacknowledged;  // its sessions that hold such bytes: a credit request goes to those alone
    std::size_t sent = 0;      // writer's side: bytes sent to it and not acknowledged
    bool creditRequested = false;  // the writer asked for its held bytes back and has had none
    bool refusalLogged = false;    // a link past its share was refused, with its log line
    // Events this process caused at each of our instances and that were not
    // acknowledged (reader's side), and ours at its instances (writer's side).
    std::map<int, long long> eventsIn, eventsOut;
};

struct Link {
    int id = 0;
    int fd = -1;
    std::string peer;  // the peer process's name, from the socket it listens on or from its hello
    int peerPid = 0;   // from the socket's credentials
    PeerProcess *process = nullptr;  // its process's record; null once the link has ended
    bool hello = false;  // the peer's hello came and was accepted
    // Set under the library's lock; the mesh thread also reads it right after
    // a read of the socket, which takes no lock.
    std::atomic<bool> dead{false};
    std::string dropped;  // why this side ended the link, for its log line
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::map<int, long long> eventsTaken;  // by our instance: events the peer caused and that were taken
    std::set<int> sessions;                // the sessions over it, so that its end finds them alone
    // Its part of the process's held, taken and sent bytes: acknowledgements
    // come over the link the messages went on, so each link's part is exact,
    // and goes from the process's count when the link ends.
    std::size_t held = 0, taken = 0, sent = 0;

    // Output: what the socket has not taken yet.
    bool wantOut = false;
    std::vector<char> out;
    std::size_t outAt = 0;
    std::size_t counted = 0;  // what of it the process's record counts
    std::size_t pending() const { return out.size() - outAt; }

    // Input, touched by the mesh thread only.
    FrameReader reader;
};

// Queues a frame; when nothing waits before it, the socket gets it straight
// from the caller's bytes, and only what it does not take is copied.
void send(Link &l, const wire::Header &h, const void *body = nullptr, std::size_t size = 0);
// Sends what waits without blocking; the mesh thread sends the rest once the socket takes more.
void flush(Link &l);

// Ends the link in place of a frame this side would refuse to read: the peer
// would end it anyway, and a stream that lost a frame in its middle would go
// on out of step.
void refuseToSend(Link &l, const std::string &why);

template <typename F>
void send(Link &l, const F &frame, const void *body = nullptr, std::size_t size = 0) {
    wire::Header h;
    std::string why;
    if (wire::encode(frame, size, &h, &why)) send(l, h, body, size);
    else refuseToSend(l, why);
}

}  // namespace zvl::mesh
