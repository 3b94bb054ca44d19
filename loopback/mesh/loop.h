// The mesh's own thread, the top of the mesh: one epoll over the listening
// socket, the commands' wake-up descriptor and every link, and the deadlines
// it keeps. It reads the links and hands their frames to the sessions, and
// ends the links that ended or broke the protocol. The operations reach it
// through mesh.h (join) and through the state's command queue.
#pragma once

#include <chrono>

#include "mesh/sessions.h"

namespace zvl::mesh {

// A link that has not said hello within this is ended.
constexpr auto kHelloWait = std::chrono::seconds(10);
// How long the listening socket rests once the process is out of
// descriptors or at the cap on links, and how many of the oldest links
// without a hello end then.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr int kDropsPerPause = 32;
// How often the mesh's thread looks at its deadlines while any is running.
constexpr int kTickMs = 50;

}  // namespace zvl::mesh
