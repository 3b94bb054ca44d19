/*
 * Turns the typed fields of a mesh frame into a fixed header and back. On the way out an encode
 * hands its fields to make, which lays them in the slots a to f. On the way in decode asks
 * bodyLimit about the type and size first, then takes the fields through Fields64, which narrows a
 * slot only after its range check. An encode and the matching case in decode must agree on the
 * slot of each field, and the compiler does not check that they do. No state is kept between
 * calls, and the bytes of a body are not looked at here.
 */
#include "mesh/wire.h"

#include <climits>

#include "codes.h"
#include "connlib/records.h"

namespace zvl::mesh::wire {
namespace {

// Handles are int once decoded, so a slot within this bound keeps its value in the cast.
constexpr std::int64_t kHandleMax = INT_MAX;
constexpr std::int64_t kRequestMax64 = INT64_MAX;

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

// Takes one field out of its slot, if it is within [lo, hi]. The slots are
// 64 bits wide on the wire; nothing narrower sees a value before this check.
class Fields64 {
public:
    // Keeps a reference to the header, which must outlive this object; why may be null.
    Fields64(const Header &h, std::string *why) : h_(h), why_(why) {}
    template <typename T>
    Fields64 &take(std::int64_t slot, std::int64_t lo, std::int64_t hi, const char *name, T *out) {
        // After the first failure the later takes do nothing, so why names the first bad field and
        // the remaining outputs keep their initial values.
        if (!ok_) return *this;
        // Both ends are included, so lo equal to hi lets exactly one value through.
        if (slot < lo || slot > hi) {
            ok_ = false;
            if (why_ != nullptr)
                *why_ = "frame " + std::to_string(h_.type) + ": " + name + " " + std::to_string(slot) +
                        " outside " + std::to_string(lo) + ".." + std::to_string(hi);
            return *this;
        }
        *out = static_cast<T>(slot);
        return *this;
    }
    bool ok() const { return ok_; }

private:
    const Header &h_;
    std::string *why_;
    bool ok_ = true;
};

}  // namespace

Header encode(const Hello &f, std::size_t bodySize) { return make(Type::kHello, bodySize, f.protocol); }
Header encode(const Open &f, std::size_t bodySize) {
    return make(Type::kOpen, bodySize, f.request, f.instance, f.openerInstance, f.openerSession);
}
Header encode(const Opened &f) { return make(Type::kOpened, 0, f.request, f.result, f.session); }
Header encode(const Data &f, std::size_t bodySize) { return make(Type::kData, bodySize, f.session, f.prio); }
// The message count travels in slot f, after the instance, unlike its place in the struct; decode
// reads it from there.
Header encode(const Acknowledge &f) {
    return make(Type::kAcknowledge, 0, f.session, f.prio, f.bytes, f.events, f.instance, f.messages);
}
Header encode(const Close &f) { return make(Type::kClose, 0, f.session); }
Header encode(const List &f) { return make(Type::kList, 0, f.request); }
Header encode(const Listed &f, std::size_t bodySize) { return make(Type::kListed, bodySize, f.request); }
Header encode(const Notify &, std::size_t bodySize) { return make(Type::kNotify, bodySize); }
Header encode(const CreditRequest &f) { return make(Type::kCreditRequest, 0, f.session); }

// The enum has a fixed underlying type, so any 32-bit value may be cast to it; one that matches no
// case falls out of the switch and leaves limit unset.
bool bodyLimit(std::uint32_t type, std::size_t *limit) {
    // A line of a list: a handle of up to 10 digits, a tab, an identity and its newline.
    constexpr std::size_t kListLine = 10 + 1 + static_cast<std::size_t>(kIdentityMax) + 1;
    switch (static_cast<Type>(type)) {
        // sizeof counts the NUL of the magic: 16 + 40 = 56 bytes at most.
        case Type::kHello: *limit = sizeof kMagic + kProcessNameMax; return true;
        case Type::kOpen: *limit = static_cast<std::size_t>(kIdentityMax); return true;
        case Type::kData: *limit = kMessageMax; return true;
        case Type::kListed: *limit = kListLine * static_cast<std::size_t>(zv::kLanScanMax); return true;
        // An identity, ": " and a request's text after its prefix.
        case Type::kNotify: *limit = static_cast<std::size_t>(kIdentityMax) + 2 + kRequestMax; return true;
        // These frames are all header: a single byte of body is over the limit.
        case Type::kOpened:
        case Type::kAcknowledge:
        case Type::kClose:
        case Type::kList:
        case Type::kCreditRequest: *limit = 0; return true;
    }
    return false;
}

// The fields may be used only when this returns true: a field out of range still leaves a partly
// filled struct in them.
bool decode(const Header &h, Fields *fields, std::string *why) {
    std::size_t limit = 0;
    if (!bodyLimit(h.type, &limit)) {
        if (why != nullptr) *why = "frame of unknown type " + std::to_string(h.type);
        return false;
    }
    if (h.size > limit) {
        if (why != nullptr)
            *why = "frame " + std::to_string(h.type) + ": body of " + std::to_string(h.size) + " bytes, over its limit of " +
                   std::to_string(limit);
        return false;
    }
    Fields64 in(h, why);
    switch (static_cast<Type>(h.type)) {
        case Type::kHello: {
            Hello f{};
            // Any protocol number decodes; comparing it is left to whoever handles the hello.
            in.take(h.a, INT64_MIN, INT64_MAX, "protocol", &f.protocol);
            *fields = f;
            break;
        }
        case Type::kOpen: {
            Open f{};
            in.take(h.a, 1, kRequestMax64, "request", &f.request)
                .take(h.b, 1, kHandleMax, "instance", &f.instance)
                .take(h.c, 1, kHandleMax, "opener's instance", &f.openerInstance)
                .take(h.d, 1, kHandleMax, "opener's session", &f.openerSession);
            *fields = f;
            break;
        }
        case Type::kOpened: {
            Opened f{};
            // The session's range depends on the result taken just before it, which works because
            // C++17 finishes the calls to the left before it evaluates the arguments. A result of
            // kOk with session 0 is refused, and so is a refusal with session 5.
            in.take(h.a, 1, kRequestMax64, "request", &f.request)
                .take(h.b, kErrFull, kOk, "result", &f.result)
                .take(h.c, f.result == kOk ? 1 : 0, f.result == kOk ? kHandleMax : 0, "session", &f.session);
            *fields = f;
            break;
        }
        case Type::kData: {
            Data f{};
            // The bound on the priority makes it usable as an index into a session's queues.
            in.take(h.a, 1, kHandleMax, "session", &f.session).take(h.b, 0, kPrioCount - 1, "priority", &f.prio);
            *fields = f;
            break;
        }
        case Type::kAcknowledge: {
            Acknowledge f{};
            // Session 0 is let through for an acknowledgement of events alone. The byte bound is a
            // full queue plus one largest message, added in 64 bits because kMessageMax by itself
            // already fills an int.
            in.take(h.a, 0, kHandleMax, "session", &f.session)
                .take(h.b, 0, kPrioCount - 1, "priority", &f.prio)
                .take(h.c, 0, static_cast<std::int64_t>(kQueueBytesMax) + static_cast<std::int64_t>(kMessageMax),
                      "bytes", &f.bytes)
                .take(h.d, 0, kEventQueueMax, "events", &f.events)
                .take(h.e, 0, kHandleMax, "instance", &f.instance)
                .take(h.f, 0, kQueueMessagesMax, "messages", &f.messages);
            *fields = f;
            break;
        }
        case Type::kClose: {
            Close f{};
            in.take(h.a, 1, kHandleMax, "session", &f.session);
            *fields = f;
            break;
        }
        case Type::kList: {
            List f{};
            in.take(h.a, 1, kRequestMax64, "request", &f.request);
            *fields = f;
            break;
        }
        case Type::kListed: {
            Listed f{};
            in.take(h.a, 1, kRequestMax64, "request", &f.request);
            *fields = f;
            break;
        }
        case Type::kNotify: *fields = Notify{}; break;
        case Type::kCreditRequest: {
            CreditRequest f{};
            in.take(h.a, 1, kHandleMax, "session", &f.session);
            *fields = f;
            break;
        }
    }
    return in.ok();
}

}  // namespace zvl::mesh::wire
