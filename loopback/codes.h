// The loopback connection library's own codes: results, event codes, priorities
// and the texts of its built-in server. loopback/README.md explains each one.
#pragma once

namespace zvl {

// Results. Operations return 0 or a positive count on success, one of these on failure.
enum Result : int {
    kOk = 0,
    kErrArgument = -10,   // null pointer, size below 1, priority outside 0..7, negative wait, bad identity, refused configuration
    kErrInstance = -11,   // no live instance with that handle
    kErrSession = -12,    // no session with that handle on that instance
    kErrDuplicate = -13,  // another live instance already has that identity
    kErrNoPeer = -14,     // no live instance has the identity asked for
    kErrClosed = -15,     // the peer has closed the session
    kErrEmpty = -16,      // no server reply or notification is waiting
    kErrTooLong = -17,    // a request text too long, a buffer too small for the waiting text, or a mesh write past what a process may hold
    kErrBusy = -18,       // a LAN scan of this instance is still running, or the process is in another folder's mesh
    kErrInternal = -19,   // out of memory or another failure inside the library
    kErrFull = -20,       // a queue the call would add to is full, or every handle is in use; nothing was added
};

// Event codes, as the event operation writes them.
enum Event : int {
    kEvNone = 0,          // nothing happened within the wait
    kEvConnect = 1,       // a session was opened (both sides get one, each with its own handle)
    kEvClose = 2,         // the peer closed the session or ended its instance
    kEvRead = 3,          // a message arrived; the priority field names its queue
    kEvServerReply = 4,   // a server reply is waiting
    kEvServerNotify = 5,  // a server notification is waiting
    kEvLanScanDone = 6,   // the LAN scan has finished; its result can be fetched
};

constexpr int kPrioCount = 8;         // message priorities 0 to 7, one queue each per session
constexpr int kEventPrio = 4;          // priority of events that concern no queue
constexpr int kPendAllQueues = -1;    // pend option: count the messages of every queue
constexpr int kCnntLoopback = 1;      // connection type: the peer is in the same process
constexpr int kCnntMesh = 2;          // connection type: the peer is another process of the mesh
constexpr int kMeshProtocol = 1;      // the mesh's wire version; processes of another one refuse each other
constexpr const char *kMeshKey = "(LoopbackMesh)";  // the configuration key, followed by {<absolute folder>}
// Where the library's own log lines go, chosen by the configuration text: the
// key followed by {stdout}, {stderr} or {off}. Without the key they go through
// the log callback each instance was given, which writes them to standard output.
constexpr const char *kLogKey = "(LoopbackLog)";
constexpr const char *kLogStdout = "stdout";  // through the instance's log callback (the default)
constexpr const char *kLogStderr = "stderr";  // written by the library itself to standard error
constexpr const char *kLogOff = "off";        // not written at all
constexpr int kIdentityMax = 127;     // bytes of an identity, so that it fits a 128-byte slot with its NUL
constexpr int kRequestMax = 1000;     // bytes of a server request text

// Limits on what waits; a call that would pass one is refused with kErrFull.
constexpr int kQueueMessagesMax = 4096;  // messages in one priority queue of a session
constexpr int kQueueBytesMax = 8 << 20;  // unread bytes in one priority queue; an empty queue takes any message
constexpr int kEventQueueMax = 65536;    // events of one instance, counting those its accepted work will post
constexpr const char *kReplyPrefix = "echo: ";       // a reply is this prefix and the request text
constexpr const char *kNotifyRequest = "notify:";    // a request starting so is also sent to every other instance
constexpr const char *kNotifySeparator = ": ";       // a notification is the sender's identity, this, and the rest
constexpr const char *kVersionText = "zvloopback 1.0.0";

}  // namespace zvl
