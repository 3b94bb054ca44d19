// What the parts of the mesh share: the process's place in the mesh, its
// links, and the requests that wait for an answer. Everything here is under
// Library::mu, except a link's input, which only the mesh's thread touches.
#pragma once

#include <chrono>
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
#include "mesh/link.h"
#include "mesh/names.h"

namespace zvl::mesh {

using Lock = std::unique_lock<std::mutex>;
using Clock = std::chrono::steady_clock;

constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kScanWait = std::chrono::seconds(1);
// A link that has not said hello within this is ended.
constexpr auto kHelloWait = std::chrono::seconds(10);
// Peer processes linked at once, and so the links at most: each process
// may hold its share of them (kPeerLinksMax) and no more, so that one
// process never takes the links the others need. A link of a process past
// its share, or of a process past these, is refused with a log line.
constexpr std::size_t kPeersMax = 32;  // peer processes, whole process
constexpr std::size_t kLinksMax = kPeersMax * kPeerLinksMax;  // links, whole process
// Messages of links that ended, which the application may still read: what
// would pass this goes with its link.
constexpr std::size_t kEndedHeldMax = kPeerHeldMax;  // bytes, whole process
// What the mesh may hold for its peers in all: each peer process's outbound
// buffers and messages, and the messages of links that ended. Sessions and
// events cost besides, each bounded by its own limit.
constexpr std::size_t kMeshHeldMax = kPeersMax * (kPeerOutboundMax + kPeerHeldMax) + kEndedHeldMax;  // bytes, whole process
// How long the listening socket rests once the process is out of
// descriptors or at the cap on links, and how many of the oldest links
// without a hello end then.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr int kDropsPerPause = 32;
// How often the mesh's thread looks at its deadlines while any is running.
constexpr int kTickMs = 50;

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
    // What the operations hand to the mesh's thread: each runs with the lock
    // held, and may let go of it while it connects.
    std::deque<std::function<void(Library &, Lock &, LogBatch &)>> commands;
    // Instances that got data while the mesh thread held the lock: woken once
    // it is released. Here, in the state that is never destroyed, since the
    // thread may still run while the process exits.
    std::vector<std::shared_ptr<Instance>> toWake;
};

State &state();

// ---- links (link.cpp) ----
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
// links, ends; false if there is none.
bool dropOldestWithoutHello(Library &lib, LogBatch &logs);
void dropLink(Library &lib, int id, LogBatch &logs);
void logAll(Library &lib, LogBatch &logs, const std::string &text);

// ---- the event loop (loop.cpp) ----
void command(std::function<void(Library &, Lock &, LogBatch &)> c);
void startLoop(Library &lib);

// ---- session handlers (sessions.cpp) ----
// Connects the opens that wait for a link, and sends their requests.
void connectOpens(Library &lib, Lock &lock, LogBatch &logs);
// Sends the scan's request to the processes named, linking those that have
// no link yet; those that are busy wait for the next tick.
void askForLists(Library &lib, Lock &lock, LogBatch &logs, long long request, const std::vector<std::string> &names);
// One frame from the link, with the state locked. False ends the link.
bool handle(Library &lib, Link &l, Frame &f, LogBatch &logs);
void endScan(Library &lib, long long request, LogBatch &logs);

// ---- flow control (credit.cpp) ----
void acknowledge(Link &l, Session &s);
// An acknowledgement from the link; s is the writer's session it names, if that is still there.
void acknowledged(Library &lib, Link &l, const wire::Acknowledge &f, Session *s);
void creditRequested(Link &l, Session &s);
// A session of this side ends, on its live link l or after the link's end:
// the credit it holds from either side goes back.
void sessionEnds(Link *l, Session &s);
// The session's link ends: its credit goes with the link, and what came
// before the end stays readable, as far as the process keeps that.
void linkEnds(Library &lib, Link &l, Session &s);
// Whether a frame that has come on link `link` may have its body: a data
// frame past the credit this side granted may not. Locks the library.
FrameReader::Admission admit(Library &lib, int link, const wire::Header &h, const wire::Fields &f, std::string *why);

}  // namespace zvl::mesh
