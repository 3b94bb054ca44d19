// The loopback across processes: every process that names the same folder in
// its configuration joins one network with the others. Each process listens
// on a Unix socket of its own in the folder and keeps one stream to each
// process it talks to; identities are claimed by locked files in the folder,
// so that the kernel frees them when a process dies in any way.
//
// The in-process library stays as it is; a session whose peer lives in
// another process carries the link it runs over, and the operations hand
// what concerns it to the mesh. The operations call everything here with
// Library::mu held, but parseConfig, which reads only the text and the
// folder; open lets go of the lock while it waits for its answer. The mesh's
// own thread reads its sockets and connects to other processes without the
// lock, and takes it for what it does to the state.
//
// The parts of the mesh (loopback/mesh/), each behind its own header; each
// calls only those below it, and a lower part returns what an upper one must
// act on (a link's end returns the sessions and scans it ended):
//
//   operations.cpp        the library's operations: the core's, and the mesh's
//     |                   through this header
//   loop                  the mesh's thread: epoll, reads, deadlines; join
//   sessions              what each frame does; open, close, scan, notify
//   credit                flow control; write, consumed, eventTaken
//   link                  the streams to the other processes: send, make, end
//   names, claims         the names in the folder, and the identity claims
//   state                 what the parts share, and the command queue to the loop
//   folder, reader, wire  the folder trusted once; frames from bytes, their fields
//   library.h/.cpp        the in-process core: instances, sessions, events, logs
//   parse                 configuration keys and decimal numbers, for the core and the mesh
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "codes.h"

namespace zvl {

struct Library;
struct Instance;
struct Session;
struct EventEntry;
class LogBatch;

// Flow control, per priority queue of a session: messages and their bytes.
struct Credit {
    std::array<int, kPrioCount> messages{};
    std::array<std::size_t, kPrioCount> bytes{};
};

// What a session whose peer lives in another process adds to the session.
// The writer counts what it sent and has had no acknowledgement for, and
// refuses a write by the rule the reader's queue applies, so a write that
// passes is sure to fit when it arrives; the reader counts what it received
// and has not acknowledged, and ends the link of a peer that sends past that.
struct MeshSession {
    int link = 0;     // the link it runs over; 0 for a session within the process
    int peerPid = 0;  // the peer's process id, for the session's addresses
    Credit sent;      // writer's side: sent and not acknowledged
    Credit held;      // reader's side: received and not acknowledged
    Credit taken;     // reader's side: taken whole and not yet acknowledged
    bool creditRequested = false;  // the writer asked for an acknowledgement and has had none
    bool acknowledgeAtOnce = false;  // the peer is out of credit: what is taken goes back at once
    std::size_t ended = 0;  // bytes of its unread messages, after its link ended, that the mesh still counts
    bool outlivedLink = false;  // its link ended first: it counts against the peer's process until closed here
};

// What an instance of the mesh adds to the instance.
struct MeshInstance {
    bool claimed = false;  // its identity is claimed across the mesh
    int claimFd = -1;      // the locked file that holds the claim
};

// What the library keeps for the mesh.
struct MeshSettings {
    std::string folder;  // instances initialised while it is set join that folder's mesh
};

namespace mesh {

// Finds the mesh key in a configuration text. Returns 0 with folder empty
// when the text has no key, 0 with the folder when it names a usable one
// (made owner-only if missing), kErrArgument otherwise, with why set to the
// key, the folder it names and the rule the folder breaks.
int parseConfig(const std::string &text, std::string &folder, std::string &why);

// Makes the process join the folder's mesh if it has not yet (socket, thread);
// kErrInternal if that fails, kErrBusy if it is in another folder's mesh with
// instances still live there.
int join(Library &lib, const std::string &folder);

// Claims an identity for the whole mesh: kOk, kErrDuplicate if a live
// instance of any process has it.
int claim(Library &lib, Instance &in);
void release(Library &lib, Instance &in);

// Opens a session to an instance of another process. Called with the lock
// held through `lock`, which it releases while it waits for the answer.
int open(Library &lib, std::unique_lock<std::mutex> &lock, int instance, const std::string &peer, int *session);

// A write on a session whose peer is in another process; the same results as
// the in-process write.
int write(Instance &in, Session &s, const void *data, int size, int prio);

// The reader took a whole message of size bytes from queue prio: the writer
// gets the room back.
void consumed(Session &s, int prio, std::size_t size);

// An event that came from another process was taken from the instance's queue.
void eventTaken(Library &lib, int instance, const EventEntry &e);

// The session's own side ends (it is about to go): its peer is told, and gets back the credit it held.
void close(int handle, Session &s);

// A LAN scan of a mesh instance: finished on the mesh's thread once every
// other process has answered (or a second has passed).
void scan(Library &lib, int instance);

// A notification for every live mesh instance of the other processes.
void notify(const std::string &note);

// The process part of a mesh address ("<pid>/"), empty outside the mesh.
std::string processName();

}  // namespace mesh
}  // namespace zvl
