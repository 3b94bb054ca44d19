// A link: one stream to another process of the mesh, with what the socket has
// not taken yet of what we send on it, and the frame reader of what comes.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "mesh/reader.h"
#include "mesh/wire.h"

namespace zvl::mesh {

// What a link's outbound buffer holds at most. A write waits (kErrFull) once
// the buffer holds kOutboundSoft, as it would for a full queue; frames the
// mesh sends on its own (answers, acknowledgements) go on until kOutboundMax,
// and a peer that lets it grow past that, by never reading, loses its link.
constexpr std::size_t kOutboundSoft = 16 << 20;
constexpr std::size_t kOutboundMax = 64 << 20;

struct Link {
    int id = 0;
    int fd = -1;
    std::string peer;  // the peer process's name, from the socket it listens on or from its hello
    int peerPid = 0;   // from the socket's credentials
    bool hello = false;  // the peer's hello came and was accepted
    bool dead = false;
    std::string dropped;  // why this side ended the link, for its log line
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::map<int, long long> eventsTaken;  // by our instance: events the peer caused and that were taken

    // Output: what the socket has not taken yet.
    bool wantOut = false;
    std::vector<char> out;
    std::size_t outAt = 0;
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
