// The wire's ranges as the tests state them, apart from the wire's own code:
// every field of every frame, where it sits in the header and what it may
// hold, from the library's limits. The field table and the fuzzer both judge
// the wire against it, so a range the code gets wrong shows as a difference.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codes.h"
#include "connlib/records.h"
#include "mesh/wire.h"

namespace zvl::mesh::test {

using wire::Type;

// Where a field sits: the header's slots a to f, or the body's size.
enum Slot { kA, kB, kC, kD, kE, kF, kBody };

struct FieldRange {
    Type type;
    Slot slot;
    const char *name;  // as the reader's refusal names it
    std::int64_t lo, hi;
    bool narrow;  // the frame's field is an int: a value past INT_MIN..INT_MAX cannot be written at all
};

constexpr std::int64_t kHandle = INT_MAX;
constexpr auto length = [](const char *text) { return static_cast<std::int64_t>(std::char_traits<char>::length(text)); };
// A notification: the sender's identity, the separator, and the request after its prefix.
constexpr std::int64_t kNoteLeast = 1 + length(kNotifySeparator);
constexpr std::int64_t kNoteMost = kIdentityMax + length(kNotifySeparator) + kRequestMax - length(kNotifyRequest);
// A list: a line per instance, of a handle's 10 digits at most, a tab, an identity and a newline.
constexpr std::int64_t kListedMost = zv::kLanScanMax * (10 + 1 + kIdentityMax + 1);

// Every field but the opened frame's result and session, whose ranges go
// together (rows of their own); a slot no row names holds 0.
inline const std::vector<FieldRange> &fieldRanges() {
    static const std::vector<FieldRange> all = {
        {Type::kHello, kA, "protocol", INT64_MIN, INT64_MAX, false},
        {Type::kHello, kBody, "body", 0, sizeof wire::kMagic + wire::kProcessNameMax, false},
        {Type::kOpen, kA, "request", 1, INT64_MAX, false},
        {Type::kOpen, kB, "instance", 1, kHandle, true},
        {Type::kOpen, kC, "opener's instance", 1, kHandle, true},
        {Type::kOpen, kD, "opener's session", 1, kHandle, true},
        {Type::kOpen, kBody, "body", 1, kIdentityMax, false},
        {Type::kOpened, kA, "request", 1, INT64_MAX, false},
        {Type::kOpened, kBody, "body", 0, 0, false},
        {Type::kData, kA, "session", 1, kHandle, true},
        {Type::kData, kB, "priority", 0, kPrioCount - 1, true},
        {Type::kData, kBody, "body", 1, INT_MAX, false},
        {Type::kAcknowledge, kA, "session", 0, kHandle, true},
        {Type::kAcknowledge, kB, "priority", 0, kPrioCount - 1, true},
        // What a reader may take before it acknowledges: a full queue and one message of any size.
        {Type::kAcknowledge, kC, "bytes", 0, std::int64_t{kQueueBytesMax} + INT_MAX, false},
        {Type::kAcknowledge, kD, "events", 0, kEventQueueMax, false},
        // 0 where it carries no events (bytes given back for a message passed over, say).
        {Type::kAcknowledge, kE, "instance", 0, kHandle, true},
        {Type::kAcknowledge, kF, "messages", 0, kQueueMessagesMax, false},
        {Type::kAcknowledge, kBody, "body", 0, 0, false},
        {Type::kClose, kA, "session", 1, kHandle, true},
        {Type::kClose, kBody, "body", 0, 0, false},
        {Type::kList, kA, "request", 1, INT64_MAX, false},
        {Type::kList, kBody, "body", 0, 0, false},
        {Type::kListed, kA, "request", 1, INT64_MAX, false},
        {Type::kListed, kBody, "body", 0, kListedMost, false},
        {Type::kNotify, kBody, "body", kNoteLeast, kNoteMost, false},
        {Type::kCreditRequest, kA, "session", 1, kHandle, true},
        {Type::kCreditRequest, kBody, "body", 0, 0, false},
    };
    return all;
}

constexpr std::uint32_t kFirstType = 1, kLastType = 10;

inline std::int64_t slotOf(const wire::Header &h, Slot s) {
    switch (s) {
        case kA: return h.a;
        case kB: return h.b;
        case kC: return h.c;
        case kD: return h.d;
        case kE: return h.e;
        case kF: return h.f;
        case kBody: return h.size;
    }
    return 0;
}

inline void setSlot(wire::Header &h, Slot s, std::int64_t v) {
    switch (s) {
        case kA: h.a = v; break;
        case kB: h.b = v; break;
        case kC: h.c = v; break;
        case kD: h.d = v; break;
        case kE: h.e = v; break;
        case kF: h.f = v; break;
        case kBody: h.size = static_cast<std::uint32_t>(v); break;
    }
}

// The slots a type names: its fields', and an opened frame's result and session.
inline void namedSlots(Type type, bool (&named)[kBody + 1]) {
    for (bool &n : named) n = false;
    for (const FieldRange &r : fieldRanges())
        if (r.type == type) named[r.slot] = true;
    if (type == Type::kOpened) named[kB] = named[kC] = true;
}

// Whether the header is one the wire allows: a known type, every field in its
// range, every other slot 0 (but in another protocol's hello), and an opened
// frame's result a success with a session or a refusal (-20 to -10) without one.
inline bool withinRanges(const wire::Header &h) {
    if (h.type < kFirstType || h.type > kLastType) return false;
    const auto type = static_cast<Type>(h.type);
    for (const FieldRange &r : fieldRanges())
        if (r.type == type && (slotOf(h, r.slot) < r.lo || slotOf(h, r.slot) > r.hi)) return false;
    if (type == Type::kOpened) {
        const bool ok = h.b == kOk && h.c >= 1 && h.c <= kHandle;
        const bool refused = h.b >= kErrFull && h.b <= kErrArgument && h.c == 0;
        if (!ok && !refused) return false;
    }
    // Another protocol's hello is its own below its protocol.
    if (type == Type::kHello && h.a != kMeshProtocol) return true;
    bool named[kBody + 1];
    namedSlots(type, named);
    for (int s = kA; s < kBody; ++s)
        if (!named[s] && slotOf(h, static_cast<Slot>(s)) != 0) return false;
    return true;
}

// The frame's fields from a header's slots, as the writer would fill them in;
// false when a slot holds what the frame's fields cannot: a value past an int
// for a field that is one, or anything in a slot the type does not use.
inline bool fieldsOf(const wire::Header &h, wire::Fields *out) {
    if (h.type < kFirstType || h.type > kLastType) return false;
    const auto type = static_cast<Type>(h.type);
    const auto fitsInt = [](std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; };
    for (const FieldRange &r : fieldRanges())
        if (r.type == type && r.narrow && !fitsInt(slotOf(h, r.slot))) return false;
    if (type == Type::kOpened && (!fitsInt(h.b) || !fitsInt(h.c))) return false;
    bool named[kBody + 1];
    namedSlots(type, named);
    // A hello has room for the rest of its header, whatever the protocol.
    if (type == Type::kHello) named[kB] = named[kC] = named[kD] = named[kE] = named[kF] = true;
    for (int s = kA; s < kBody; ++s)
        if (!named[s] && slotOf(h, static_cast<Slot>(s)) != 0) return false;
    const auto i = [](std::int64_t v) { return static_cast<int>(v); };
    switch (type) {
        case Type::kHello: *out = wire::Hello{h.a, {h.b, h.c, h.d, h.e, h.f}}; break;
        case Type::kOpen: *out = wire::Open{h.a, i(h.b), i(h.c), i(h.d)}; break;
        case Type::kOpened: *out = wire::Opened{h.a, i(h.b), i(h.c)}; break;
        case Type::kData: *out = wire::Data{i(h.a), i(h.b)}; break;
        case Type::kAcknowledge: {
            wire::Acknowledge a{};
            a.session = i(h.a);
            a.prio = i(h.b);
            a.bytes = h.c;
            a.events = h.d;
            a.instance = i(h.e);
            a.messages = h.f;
            *out = a;
            break;
        }
        case Type::kClose: *out = wire::Close{i(h.a)}; break;
        case Type::kList: *out = wire::List{h.a}; break;
        case Type::kListed: *out = wire::Listed{h.a}; break;
        case Type::kNotify: *out = wire::Notify{}; break;
        case Type::kCreditRequest: *out = wire::CreditRequest{i(h.a)}; break;
    }
    return true;
}

// The writer's side of a frame of any type.
inline bool encodeAny(const wire::Fields &f, std::size_t bodySize, wire::Header *h, std::string *why) {
    return std::visit([&](const auto &x) { return wire::encode(x, bodySize, h, why); }, f);
}

}  // namespace zvl::mesh::test
