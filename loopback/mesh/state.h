// What the parts of the mesh share: the process's place in the mesh, its
// links and the peer processes they run to, and the requests that wait for an
// answer. Everything here is under Library::mu, but for a link's frame reader,
// which only the mesh's thread touches, and its `dead` flag, which that thread
// also reads without the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "mesh.h"
#include "mesh/claims.h"
#include "mesh/folder.h"
#include "mesh/names.h"
#include "mesh/reader.h"
#include "mesh/wire.h"

namespace zvl::mesh {

using Lock = std::unique_lock<std::mutex>;
using Clock = std::chrono::steady_clock;
// Work for the mesh's thread: it runs with the lock held, and may let go of
// it while it connects.
using Command = std::function<void(Library &, Lock &, LogBatch &)>;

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

struct PendingOpen {
    int link;  // 0 while the mesh's thread has not connected yet
    int instance;
    int session;
    bool done = false;
    int result = kErrNoPeer;
    std::string process;  // the process that holds the identity
    int remote = 0;       // the identity's instance there
};

struct PendingScan {
    int instance;
    std::set<int> waiting;  // links whose answer is due
    std::set<std::string> busy;  // processes whose listener was busy: tried again until the deadline
    std::vector<ScanEntry> found;
    Clock::time_point deadline;
    // Every process asked has answered, and none is left to try.
    bool answered() const { return waiting.empty() && busy.empty(); }
};

struct State {
    std::string folder;  // as configured, to tell whether a later join names the same
    Folder dir;          // opened and checked once: every name below is looked up through it
    std::string self;  // "<pid>-<nonce>": the process in the mesh, and its socket's name
    int pid = 0;
    int listenFd = -1, epollFd = -1, wakeFd = -1;
    bool acceptPaused = false;
    Clock::time_point acceptResume;
    std::thread thread;
    std::map<int, std::shared_ptr<Link>> links;
    int nextLink = 1;
    // Every peer process with a link, by its process id.
    std::map<int, PeerProcess> peers;
    bool peersFullLogged = false;  // a process past kPeersMax was refused, with its log line
    // Links by the peer's name, once known: two processes may hold two links.
    std::multimap<std::string, int> named;
    std::size_t endedHeld = 0;  // bytes of messages of ended links, still to be read
    // Sessions whose link ended and that this side has not closed yet, by the
    // peer's process id: they count against its sessions when it links again.
    std::map<int, std::size_t> outlived;
    std::map<long long, PendingOpen> opens;
    std::condition_variable openCv;  // waits on Library::mu
    std::map<long long, PendingScan> scans;
    long long nextRequest = 1;
    std::deque<Command> commands;  // what the operations hand to the mesh's thread
    // Instances that got data while the mesh thread held the lock: woken once
    // it is released. Here, in the state that is never destroyed, since the
    // thread may still run while the process exits.
    std::vector<std::shared_ptr<Instance>> toWake;
};

// The mesh's one state of the process, never destroyed, like the library's:
// the mesh's thread may still run while the process exits.
State &state();

// Queues work for the mesh's thread and wakes it: how an operation hands it
// what must run there (connecting, above all, which is never done on the
// caller's thread).
void command(Command c);

}  // namespace zvl::mesh
