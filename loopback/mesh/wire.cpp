#include "mesh/wire.h"

#include <climits>
#include <string>

#include "codes.h"
#include "connlib/records.h"

namespace zvl::mesh::wire {
namespace {

constexpr std::int64_t kHandleMax = INT_MAX;
constexpr std::int64_t kRequestMax64 = INT64_MAX;
constexpr std::size_t kSeparator = std::char_traits<char>::length(kNotifySeparator);

// What one slot of a header may hold. A slot without a name is one the type
// does not use: it holds 0, so that a header the reader takes is byte for byte
// the one its writer made of the fields, and nothing rides in a slot unchecked.
struct Range {
    const char *name;
    std::int64_t lo, hi;
};
constexpr Range kUnused{nullptr, 0, 0};

// Each type's body sizes and what its six slots hold, in slot order a to f.
struct Layout {
    const char *type;
    std::size_t bodyLeast, bodyMost;
    Range slots[6];
};

// A line of a list: a handle of up to 10 digits, a tab, an identity and its newline.
constexpr std::size_t kListLine = 10 + 1 + static_cast<std::size_t>(kIdentityMax) + 1;
// The sender's identity, the separator and what follows the request's prefix.
constexpr std::size_t kNoteLeast = 1 + kSeparator;
constexpr std::size_t kNoteMost = static_cast<std::size_t>(kIdentityMax) + kSeparator +
                                  static_cast<std::size_t>(kRequestMax) -
                                  std::char_traits<char>::length(kNotifyRequest);

constexpr Range kRequest{"request", 1, kRequestMax64};
constexpr Range kPrio{"priority", 0, kPrioCount - 1};
constexpr Range kSession{"session", 1, kHandleMax};

bool layoutOf(std::uint32_t type, Layout *out) {
    switch (static_cast<Type>(type)) {
        // A hello's body is checked by who reads it, which says "no mesh hello"
        // of one without the magic, whatever its size.
        case Type::kHello:
            *out = {"hello", 0, sizeof kMagic + kProcessNameMax,
                    {{"protocol", INT64_MIN, INT64_MAX}, kUnused, kUnused, kUnused, kUnused, kUnused}};
            return true;
        case Type::kOpen:
            *out = {"open", 1, static_cast<std::size_t>(kIdentityMax),
                    {kRequest,
                     {"instance", 1, kHandleMax},
                     {"opener's instance", 1, kHandleMax},
                     {"opener's session", 1, kHandleMax},
                     kUnused,
                     kUnused}};
            return true;
        // The session's range follows from the result's (decode checks the pair).
        case Type::kOpened:
            *out = {"opened", 0, 0, {kRequest, {"result", kErrFull, kOk}, {"session", 0, kHandleMax}, kUnused, kUnused, kUnused}};
            return true;
        // A write gives at least one byte.
        case Type::kData:
            *out = {"data", 1, kMessageMax, {kSession, kPrio, kUnused, kUnused, kUnused, kUnused}};
            return true;
        case Type::kAcknowledge:
            *out = {"acknowledgement",
                    0,
                    0,
                    {{"session", 0, kHandleMax},
                     kPrio,
                     {"bytes", 0, static_cast<std::int64_t>(kQueueBytesMax) + static_cast<std::int64_t>(kMessageMax)},
                     {"events", 0, kEventQueueMax},
                     {"instance", 0, kHandleMax},
                     {"messages", 0, kQueueMessagesMax}}};
            return true;
        case Type::kClose: *out = {"close", 0, 0, {kSession, kUnused, kUnused, kUnused, kUnused, kUnused}}; return true;
        case Type::kList: *out = {"list", 0, 0, {kRequest, kUnused, kUnused, kUnused, kUnused, kUnused}}; return true;
        case Type::kListed:
            *out = {"listed", 0, kListLine * static_cast<std::size_t>(zv::kLanScanMax),
                    {kRequest, kUnused, kUnused, kUnused, kUnused, kUnused}};
            return true;
        case Type::kNotify:
            *out = {"notification", kNoteLeast, kNoteMost, {kUnused, kUnused, kUnused, kUnused, kUnused, kUnused}};
            return true;
        case Type::kCreditRequest:
            *out = {"credit request", 0, 0, {kSession, kUnused, kUnused, kUnused, kUnused, kUnused}};
            return true;
    }
    return false;
}

std::string range(std::int64_t lo, std::int64_t hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

bool refuse(std::string *why, const std::string &text) {
    if (why != nullptr) *why = text;
    return false;
}

// Slots a type does not use go out as zero, and decode does not read them. The size is cut to 32
// bits, which kMessageMax fits.
Header make(Type type, std::size_t size, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0,
            std::int64_t d = 0, std::int64_t e = 0, std::int64_t f = 0) {
    Header h{};
    h.size = static_cast<std::uint32_t>(size);
    h.type = static_cast<std::uint32_t>(type);
    h.a = a;
    h.b = b;
    h.c = c;
    h.d = d;
    h.e = e;
    h.f = f;
    return h;
}

// The header made, then read back as the peer will read it.
bool checked(const Header &h, std::size_t bodySize, Header *out, std::string *why) {
    if (bodySize > UINT32_MAX)
        return refuse(why, "frame " + std::to_string(h.type) + ": body of " + std::to_string(bodySize) +
                               " bytes, more than a header can declare");
    Fields back;
    if (!decode(h, &back, why)) return false;
    *out = h;
    return true;
}

}  // namespace

bool encode(const Hello &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kHello, bodySize, f.protocol, f.rest[0], f.rest[1], f.rest[2], f.rest[3], f.rest[4]),
                   bodySize, h, why);
}
bool encode(const Open &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kOpen, bodySize, f.request, f.instance, f.openerInstance, f.openerSession), bodySize,
                   h, why);
}
bool encode(const Opened &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kOpened, bodySize, f.request, f.result, f.session), bodySize, h, why);
}
bool encode(const Data &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kData, bodySize, f.session, f.prio), bodySize, h, why);
}
bool encode(const Acknowledge &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kAcknowledge, bodySize, f.session, f.prio, f.bytes, f.events, f.instance, f.messages),
                   bodySize, h, why);
}
bool encode(const Close &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kClose, bodySize, f.session), bodySize, h, why);
}
bool encode(const List &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kList, bodySize, f.request), bodySize, h, why);
}
bool encode(const Listed &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kListed, bodySize, f.request), bodySize, h, why);
}
bool encode(const Notify &, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kNotify, bodySize), bodySize, h, why);
}
bool encode(const CreditRequest &f, std::size_t bodySize, Header *h, std::string *why) {
    return checked(make(Type::kCreditRequest, bodySize, f.session), bodySize, h, why);
}

bool decode(const Header &h, Fields *fields, std::string *why) {
    Layout layout{};
    if (!layoutOf(h.type, &layout)) return refuse(why, "frame of unknown type " + std::to_string(h.type));
    const std::string frame = "frame " + std::to_string(h.type) + " (" + layout.type + "): ";
    if (h.size < layout.bodyLeast || h.size > layout.bodyMost)
        return refuse(why, frame + "body of " + std::to_string(h.size) + " bytes, outside its limits " +
                               range(static_cast<std::int64_t>(layout.bodyLeast), static_cast<std::int64_t>(layout.bodyMost)));
    // The slots are 64 bits wide on the wire; nothing narrower sees a value before this check.
    const std::int64_t slot[6] = {h.a, h.b, h.c, h.d, h.e, h.f};
    // Another protocol's hello is read only as far as its protocol, to say which it speaks.
    const bool foreignHello = h.type == static_cast<std::uint32_t>(Type::kHello) && h.a != kMeshProtocol;
    for (int i = 0; i < (foreignHello ? 1 : 6); ++i) {
        const Range &r = layout.slots[i];
        if (slot[i] >= r.lo && slot[i] <= r.hi) continue;
        if (r.name == nullptr)
            return refuse(why, frame + "slot " + std::string(1, static_cast<char>('a' + i)) + ", unused, holds " +
                                   std::to_string(slot[i]) + ", not 0");
        return refuse(why, frame + r.name + " " + std::to_string(slot[i]) + " outside " + range(r.lo, r.hi));
    }
    const auto handle = [](std::int64_t v) { return static_cast<int>(v); };
    switch (static_cast<Type>(h.type)) {
        case Type::kHello: *fields = Hello{h.a, {h.b, h.c, h.d, h.e, h.f}}; break;
        case Type::kOpen: *fields = Open{h.a, handle(h.b), handle(h.c), handle(h.d)}; break;
        case Type::kOpened: {
            // A result is success or one of the refusals, and only a success has a session.
            const bool ok = h.b == kOk;
            if (!ok && h.b > kErrArgument)
                return refuse(why, frame + "result " + std::to_string(h.b) + " outside " + range(kErrFull, kErrArgument) +
                                       " and " + std::to_string(kOk));
            if (ok ? h.c < 1 : h.c != 0)
                return refuse(why, frame + "session " + std::to_string(h.c) + " outside " +
                                       (ok ? range(1, kHandleMax) : range(0, 0)) + " for result " + std::to_string(h.b));
            *fields = Opened{h.a, handle(h.b), handle(h.c)};
            break;
        }
        case Type::kData: *fields = Data{handle(h.a), handle(h.b)}; break;
        case Type::kAcknowledge: *fields = Acknowledge{handle(h.a), handle(h.b), h.c, h.f, h.d, handle(h.e)}; break;
        case Type::kClose: *fields = Close{handle(h.a)}; break;
        case Type::kList: *fields = List{h.a}; break;
        case Type::kListed: *fields = Listed{h.a}; break;
        case Type::kNotify: *fields = Notify{}; break;
        case Type::kCreditRequest: *fields = CreditRequest{handle(h.a)}; break;
    }
    return true;
}

}  // namespace zvl::mesh::wire
