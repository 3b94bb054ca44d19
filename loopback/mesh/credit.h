// Flow control between a writer and a reader in two processes, over the
// links of mesh/link.h: what a writer may send on each queue of a session and
// what its process may have held here, the acknowledgements that give it
// back, and what a session keeps when its link ends. All of it runs with
// Library::mu held. The writes, reads and events of the operations' side
// (write, consumed, eventTaken) are declared with the mesh's operations.
#pragma once

#include <cstddef>
#include <string>

#include "mesh/link.h"

namespace zvl::mesh {

// Messages of links that ended, which the application may still read: what
// would pass this goes with its link.
constexpr std::size_t kEndedHeldMax = kPeerHeldMax;  // bytes, whole process
// What the mesh may hold for its peers in all: each peer process's outbound
// buffers and messages, and the messages of links that ended. Sessions and
// events cost besides, each bounded by its own limit.
constexpr std::size_t kMeshHeldMax = kPeersMax * (kPeerOutboundMax + kPeerHeldMax) + kEndedHeldMax;  // bytes, whole process

// Whether a frame that has come on link l may have its body: a data frame
// past the credit this side granted may not (kRefuse, with why), one for a
// session this side closed meanwhile is passed over; a data frame that is
// kept is counted against its writer's credit at once.
FrameReader::Admission admit(Library &lib, Link &l, const wire::Header &h, const wire::Fields &f, std::string *why);
// An acknowledgement from the link; s is the writer's session it names, if that is still there.
void acknowledged(Link &l, const wire::Acknowledge &f, Session *s);
// The writer is out of credit: what the link's process took goes back now.
void creditRequested(Link &l, Session &s);
// A session of this side ends, on its live link l or after the link's end
// (l null): the credit it holds from either side goes back.
void sessionEnds(Link *l, Session &s);
// The session's link has ended: its credit went with the link, and what
// came before the end stays readable, as far as the process keeps that.
void linkEnds(Library &lib, Session &s);

}  // namespace zvl::mesh
