// Links: the streams to the other processes of the mesh (the Link of
// mesh/state.h), what goes out on them, making them and ending them. A link
// knows nothing of what runs over it: what its end means for the sessions'
// credit and for the requests that waited on it, it returns to the caller.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "mesh/state.h"
#include "mesh/wire.h"

namespace zvl::mesh {

// Peer processes linked at once, and so the links at most: each process
// may hold its share of them (kPeerLinksMax) and no more, so that one
// process never takes the links the others need. A link of a process past
// its share, or of a process past these, is refused with a log line.
constexpr std::size_t kPeersMax = 32;  // peer processes, whole process
constexpr std::size_t kLinksMax = kPeersMax * kPeerLinksMax;  // links, whole process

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

// The live link of that id, if there is one.
Link *linkOf(int id);
// The live link to the process of that name, if there is one.
Link *linkNamed(const std::string &name);
// A new link to or from process pid, if its process may have one more (else
// the descriptor is closed, with a log line the first time).
Link *addLink(Library &lib, LogBatch &logs, int fd, const std::string &peer, int pid);
// False when the process is at its cap on links: the listening socket rests, as it does without descriptors.
bool accepted(Library &lib, int fd);
// Whether the link's process may have one more session: those over its links
// and those of its ended links that this side has not closed yet.
bool roomForSession(const Link &l);
// A session now runs over the link, or no longer does.
void attach(Link &l, int handle, Session &s);
void detach(int handle, Session &s);
// The links to the processes named, in their order (0 for one not reached).
// Called on the mesh's thread with `lock` held; it lets go of the lock while
// it connects to those that have no link yet, and never waits on a socket.
// The names of processes whose listener has more connections waiting than it
// takes go to `busy`: the operation tries them again until its deadline.
std::vector<int> linkEach(Library &lib, Lock &lock, LogBatch &logs, const std::vector<std::string> &names,
                          std::set<std::string> *busy = nullptr);
// socketsInFolder with `lock` let go while the folder is read.
std::vector<std::string> processesInFolder(Lock &lock);
// The oldest link that has not said hello, of the process holding the most
// links; 0 if there is none.
int oldestWithoutHello();

// What ending a link leaves to the parts above it.
struct Dropped {
    std::vector<int> sessions;    // the sessions that ran over it, still there: their credit goes with it
    std::vector<long long> scans;  // the scans it was the last answer of: each is now over
};
// Ends the link: its socket closes, with one log line when this side ended
// it (Link::dropped says why); every session over it is told the peer's
// process is gone, and the opens that waited on it get no answer.
Dropped dropLink(Library &lib, int id, LogBatch &logs);
// A line for every instance of this process that is in the mesh.
void logAll(Library &lib, LogBatch &logs, const std::string &text);

}  // namespace zvl::mesh
