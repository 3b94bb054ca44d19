// The mesh's wire: every frame is a fixed header and `size` bytes of body.
// Both ends are processes of one machine, so the fields go in the machine's
// own byte order. Each type of frame has its fields named here, one encode
// that places them in the header's slots and one decode that takes them out,
// each checked against its range before anything else sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace zvl::mesh::wire {

enum class Type : std::uint32_t {
    kHello = 1,
    kOpen = 2,
    kOpened = 3,
    kData = 4,
    kAcknowledge = 5,
    kClose = 6,
    kList = 7,
    kListed = 8,
    kNotify = 9,
    kCreditRequest = 10,
};

struct Header {
    std::uint32_t size;
    std::uint32_t type;
    std::int64_t a, b, c, d, e, f;
};
static_assert(sizeof(Header) == 56, "the header has no padding on any ABI");

// The hello's body starts with this text and its NUL; the process's name follows.
constexpr char kMagic[] = "zvloopback-mesh";
// A process's name in the mesh ("<pid>-<nonce>"), as its socket is named.
constexpr std::size_t kProcessNameMax = 40;
// The largest message of a data frame: an empty queue takes any message a
// write can give, and a write's size is an int.
constexpr std::size_t kMessageMax = 0x7fffffff;

// A process's first frame on a link, the one frame every version of the
// protocol shares, so that two versions tell each other apart: a header with
// the protocol alone, and a body of kMagic and the sender's name. Who sent it
// is never taken from it: the socket's credentials say.
struct Hello {
    std::int64_t protocol;
    // The rest of the header: 0 in a hello of this protocol; in another's,
    // whatever that version puts there (older ones, their process id), kept
    // as it came and never read.
    std::int64_t rest[5] = {};
    // body: kMagic with its NUL, then the sender's process name
};
// Asks an instance of the receiver for a session.
struct Open {
    std::int64_t request;
    int instance;        // the instance asked for, the receiver's handle
    int openerInstance;  // the sender's handles of the opening instance and session
    int openerSession;
    // body: the opener's identity
};
// The answer to an Open, on the link it came from.
struct Opened {
    std::int64_t request;
    int result;   // kOk or the refusal's code
    int session;  // the new session's handle on the answering side, 0 if refused
};
// A message for a session of the receiver.
struct Data {
    int session;  // the receiver's handle
    int prio;
    // body: the message
};
// What the reader took since its last acknowledgement: the writer's credit
// comes back by that much. Session 0 carries events alone.
struct Acknowledge {
    int session;  // the writer's handle, or 0
    int prio;
    std::int64_t bytes;     // bytes of whole messages taken from queue prio
    std::int64_t messages;  // messages taken whole from it
    std::int64_t events;    // events of the writer's process its instance took
    int instance;           // that instance, the reader's handle; 0 with no events
};
// The sender's side of a session ended.
struct Close {
    int session;  // the receiver's handle
};
// Asks for the receiver's mesh instances, for a LAN scan.
struct List {
    std::int64_t request;
};
// The answer to a List, on the link it came from.
struct Listed {
    std::int64_t request;
    // body: "<handle>\t<identity>\n" per live mesh instance, at most kLanScanMax of them
};
// A server notification for every mesh instance of the receiver.
struct Notify {
    // body: the notification's text
};
// The writer is out of credit on a session: the reader acknowledges at once
// what it took, and from then on each message it takes.
struct CreditRequest {
    int session;  // the receiver's handle
};

using Fields = std::variant<Hello, Open, Opened, Data, Acknowledge, Close, List, Listed, Notify, CreditRequest>;

// The header of a frame, its body's size given, checked as the reader checks
// what it takes: false, with why set, for a field outside its range or a body
// outside its type's sizes. What this side would refuse to read it never sends.
bool encode(const Hello &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Open &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Opened &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Data &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Acknowledge &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Close &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const List &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Listed &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const Notify &f, std::size_t bodySize, Header *h, std::string *why);
bool encode(const CreditRequest &f, std::size_t bodySize, Header *h, std::string *why);

// The fields of a header, checked: false, with why set, for an unknown type, a
// body outside its type's sizes, a field outside its range or a slot the type
// does not use that is not 0. A header decode accepts is the one encode makes
// of the fields it gives.
bool decode(const Header &h, Fields *fields, std::string *why);

}  // namespace zvl::mesh::wire
