// Every field of every frame at the edges of its range and one past each,
// both ways: what the reader takes (and the frame reader with it, before any
// memory goes to a body), and what the writer may send. A header either side
// accepts is byte for byte the one the writer makes of its fields.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/reader.h"
#include "test/internal/wire_ranges.h"

namespace zvl::mesh::test {
namespace {

std::string typeName(Type t) {
    static const char *const names[] = {"",     "hello",           "open",  "opened", "data",     "acknowledgement",
                                        "close", "list",           "listed", "notification", "credit request"};
    const auto i = static_cast<std::uint32_t>(t);
    return i < sizeof names / sizeof *names ? names[i] : "type " + std::to_string(i);
}

// A frame of each type the wire allows, every field set off its edges, with
// a small body where one must be.
wire::Header valid(Type type) {
    wire::Header h{};
    h.type = static_cast<std::uint32_t>(type);
    switch (type) {
        case Type::kHello: h.a = kMeshProtocol; h.size = sizeof wire::kMagic + 7; break;
        case Type::kOpen: h.a = 7; h.b = 2; h.c = 3; h.d = 4; h.size = 6; break;
        case Type::kOpened: h.a = 7; h.b = kOk; h.c = 9; break;
        case Type::kData: h.a = 9; h.b = 3; h.size = 100; break;
        case Type::kAcknowledge: h.a = 9; h.b = 3; h.c = 100; h.d = 2; h.e = 5; h.f = 1; break;
        case Type::kClose: h.a = 9; break;
        case Type::kList: h.a = 8; break;
        case Type::kListed: h.a = 8; h.size = 6; break;
        case Type::kNotify: h.size = 9; break;
        case Type::kCreditRequest: h.a = 9; break;
    }
    return h;
}

struct Row {
    std::string what;
    wire::Header h;
    bool allowed;
    const char *named;   // what the reader's refusal names
    std::string bounds = {};  // and the range it says the value is outside, where the row has one
};

std::string slotName(Slot s) { return s == kBody ? "body size" : std::string("slot ") + static_cast<char>('a' + s); }

void addEdges(std::vector<Row> &rows, Type type, Slot slot, const char *name, std::int64_t lo, std::int64_t hi) {
    std::vector<std::pair<std::int64_t, bool>> values = {{lo, true}, {hi, true}};
    if (lo > INT64_MIN) values.push_back({lo - 1, false});
    if (hi < INT64_MAX) values.push_back({hi + 1, false});
    // The extremes a hostile peer would try first.
    if (lo > INT64_MIN + 1) values.push_back({INT64_MIN, false});
    if (hi < INT64_MAX - 1) values.push_back({INT64_MAX, false});
    for (const auto &v : values) {
        // A body's size is 32 bits wide on the wire: no header says less than 0 or more than that.
        if (slot == kBody && (v.first < 0 || v.first > UINT32_MAX)) continue;
        Row r{typeName(type) + ", " + name + " (" + slotName(slot) + ") " + std::to_string(v.first), valid(type),
              v.second, slot == kBody ? "limit" : name,
              std::string(slot == kBody ? "limits " : "outside ") + std::to_string(lo) + ".." + std::to_string(hi)};
        if (std::string(name) == "unused") r.bounds = "not 0";
        setSlot(r.h, slot, v.first);
        rows.push_back(r);
    }
}

std::vector<Row> everyEdge() {
    std::vector<Row> rows;
    for (std::uint32_t t = kFirstType; t <= kLastType; ++t) {
        const auto type = static_cast<Type>(t);
        for (const FieldRange &r : fieldRanges())
            if (r.type == type) addEdges(rows, type, r.slot, r.name, r.lo, r.hi);
        bool named[kBody + 1];
        namedSlots(type, named);
        for (int s = kA; s < kBody; ++s)
            if (!named[s]) addEdges(rows, type, static_cast<Slot>(s), "unused", 0, 0);
    }
    // An opened frame's result: success, or a refusal from -20 to -10, and only a success names a session.
    const auto opened = [](std::int64_t result, std::int64_t session, bool allowed, const char *named) {
        wire::Header h = valid(Type::kOpened);
        h.b = result;
        h.c = session;
        return Row{"opened, result " + std::to_string(result) + ", session " + std::to_string(session), h, allowed,
                   named};
    };
    for (const Row &r : {
             opened(kOk, 1, true, ""),
             opened(kOk, kHandle, true, ""),
             opened(kOk, 0, false, "session"),
             opened(kOk, kHandle + 1, false, "session"),
             opened(kOk + 1, 0, false, "result"),
             opened(kOk + 1, 1, false, "result"),
             opened(kOk - 1, 0, false, "result"),
             opened(kErrArgument + 1, 0, false, "result"),
             opened(kErrArgument, 0, true, ""),
             opened(kErrNoPeer, 0, true, ""),
             opened(kErrFull, 0, true, ""),
             opened(kErrFull - 1, 0, false, "result"),
             opened(INT64_MIN, 0, false, "result"),
             opened(INT64_MAX, 0, false, "result"),
             opened(kErrNoPeer, 1, false, "session"),
             opened(kErrNoPeer, -1, false, "session"),
         })
        rows.push_back(r);
    // Another protocol's hello is read as far as its protocol, whatever the rest
    // of its header holds (older versions put their process id there).
    for (const std::int64_t protocol : {std::int64_t{kMeshProtocol} - 1, std::int64_t{kMeshProtocol} + 1}) {
        wire::Header h = valid(Type::kHello);
        h.a = protocol;
        h.b = 4242;
        h.c = INT64_MIN;
        h.f = INT64_MAX;
        rows.push_back({"hello of protocol " + std::to_string(protocol) + ", the rest of its header set", h, true, ""});
    }
    for (std::uint32_t unknown : {0u, kLastType + 1, UINT32_MAX}) {
        wire::Header h{};
        h.type = unknown;
        rows.push_back({"unknown type " + std::to_string(unknown), h, false, "unknown type"});
    }
    return rows;
}

// The fuzzer judges every header it makes by withinRanges: it must give each row's verdict.
TEST(WireFields, TheFuzzersJudgeGivesEveryRowsVerdict) {
    for (const Row &r : everyEdge()) EXPECT_EQ(withinRanges(r.h), r.allowed) << r.what;
}

TEST(WireFields, TheReaderTakesEachFieldUpToItsEdgesAndNothingPast) {
    for (const Row &r : everyEdge()) {
        SCOPED_TRACE(r.what);
        wire::Fields fields;
        std::string why;
        ASSERT_EQ(wire::decode(r.h, &fields, &why), r.allowed) << why;
        if (!r.allowed) {
            EXPECT_NE(why.find(r.named), std::string::npos) << why;
            EXPECT_NE(why.find(r.bounds), std::string::npos) << why;
            // The line a dropped link logs says which frame it was.
            if (r.h.type >= kFirstType && r.h.type <= kLastType) {
                const std::string frame =
                    "frame " + std::to_string(r.h.type) + " (" + typeName(static_cast<Type>(r.h.type)) + "): ";
                EXPECT_EQ(why.rfind(frame, 0), 0u) << why;
            }
        } else {
            // What was read is what a writer of those fields sends.
            wire::Header again{};
            ASSERT_TRUE(encodeAny(fields, r.h.size, &again, &why)) << why;
            EXPECT_EQ(std::memcmp(&again, &r.h, sizeof again), 0) << "re-encoded to other bytes";
        }
        // The frame reader the same, before any body has come: a header past an
        // edge breaks the stream with no memory given; one within takes at most
        // the first allocation for its body, whatever it declared.
        FrameReader reader;
        std::vector<Frame> out;
        EXPECT_EQ(reader.feed(reinterpret_cast<const unsigned char *>(&r.h), sizeof r.h, out), r.allowed)
            << reader.error();
        EXPECT_EQ(reader.broken(), !r.allowed);
        EXPECT_LE(reader.held(), r.allowed ? FrameReader::kFirstAllocation : 0u);
        EXPECT_EQ(out.size(), r.allowed && r.h.size == 0 ? 1u : 0u);
    }
}

TEST(WireFields, TheWriterSendsEachFieldUpToItsEdgesAndRefusesPast) {
    int tried = 0;
    for (const Row &r : everyEdge()) {
        SCOPED_TRACE(r.what);
        wire::Fields fields;
        // A value the frame's fields cannot hold (past an int, a slot it does not have) no writer can send.
        if (!fieldsOf(r.h, &fields)) continue;
        ++tried;
        wire::Header got{};
        std::string why;
        ASSERT_EQ(encodeAny(fields, r.h.size, &got, &why), r.allowed) << why;
        if (r.allowed) EXPECT_EQ(std::memcmp(&got, &r.h, sizeof got), 0) << "encoded to other bytes";
        else EXPECT_NE(why.find(r.named), std::string::npos) << why;
    }
    EXPECT_GT(tried, 0);
}

// A body larger than a header can declare is refused before the size is cut to 32 bits.
TEST(WireFields, TheWriterRefusesABodyPastWhatAHeaderDeclares) {
    for (const std::size_t size : {std::size_t{UINT32_MAX} + 1, std::size_t{UINT32_MAX} + 2, SIZE_MAX}) {
        wire::Header h{};
        std::string why;
        EXPECT_FALSE(wire::encode(wire::Data{9, 0}, size, &h, &why)) << size;
        EXPECT_NE(why.find("more than a header can declare"), std::string::npos) << why;
    }
}

// A frame passed over costs no memory at any point, however it is fed: in
// copied chunks, or offered the body's room for reading in place (none).
TEST(WireFields, ASkippedBodyHasNoMemoryWhileItGoesBy) {
    const std::size_t size = 3 * FrameReader::kFirstAllocation + 5;
    for (const std::size_t chunk : {std::size_t{1} << 10, FrameReader::kFirstAllocation, size}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        const FrameReader::Admit admit = [](const wire::Header &, const wire::Fields &f, std::string *) {
            const auto *d = std::get_if<wire::Data>(&f);
            return d != nullptr && d->session == 2 ? FrameReader::Admission::kSkip : FrameReader::Admission::kKeep;
        };
        FrameReader reader;
        std::vector<Frame> out;
        wire::Header h = valid(Type::kData);
        h.a = 2;
        h.size = static_cast<std::uint32_t>(size);
        ASSERT_TRUE(reader.feed(reinterpret_cast<const unsigned char *>(&h), sizeof h, out, admit));
        EXPECT_EQ(reader.held(), 0u) << "memory for a body that is passed over";
        EXPECT_EQ(reader.bodySpace().second, 0u) << "room offered for a body that is passed over";
        EXPECT_FALSE(reader.inLargeBody());
        const std::string body(size, 's');
        for (std::size_t at = 0; at < size; at += chunk) {
            ASSERT_TRUE(reader.feed(reinterpret_cast<const unsigned char *>(body.data()) + at,
                                    std::min(chunk, size - at), out, admit));
            EXPECT_EQ(reader.held(), 0u) << "after " << at + std::min(chunk, size - at) << " bytes";
        }
        // The next frame, kept, comes whole: the skipped one ended where it said.
        wire::Header next = valid(Type::kClose);
        ASSERT_TRUE(reader.feed(reinterpret_cast<const unsigned char *>(&next), sizeof next, out, admit));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<wire::Close>(out[0].fields));
    }
}

}  // namespace
}  // namespace zvl::mesh::test
