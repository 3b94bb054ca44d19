// The frame reader on bytes alone: frames split anywhere come out whole, a
// header the wire cannot have breaks the stream before its body has any
// memory, and a body's memory follows what has come, not what was declared.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/reader.h"

namespace zvl::mesh {
namespace {

using wire::Type;

// The header goes out as its raw bytes in memory, with the body right behind it. Nothing compares
// h.size with body.size(), so a caller may declare more than it sends, as the memory test does
// with INT_MAX declared and 1000 bytes present.
std::string bytesOf(const wire::Header &h, const std::string &body = std::string()) {
    return std::string(reinterpret_cast<const char *>(&h), sizeof h) + body;
}

// Fills the slots as given, without a check, so that tests can build headers that encode would not
// take. The slots a to f are 64 bits wide, so a value past the int range reaches the reader uncut.
wire::Header header(Type type, std::uint32_t size, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0,
                    std::int64_t d = 0, std::int64_t e = 0, std::int64_t f = 0) {
    return wire::Header{size, static_cast<std::uint32_t>(type), a, b, c, d, e, f};
}

// A frame through its own encode, which must take it.
template <typename F>
std::string framed(const F &f, const std::string &body = std::string()) {
    wire::Header h{};
    std::string why;
    // The size is taken from the body itself, so header and body agree here. This is an EXPECT
    // because gtest's ASSERT macros return void and cannot be used in a function that returns a
    // string.
    EXPECT_TRUE(wire::encode(f, body.size(), &h, &why)) << why;
    return bytesOf(h, body);
}

// One frame of each type, each field set, through its own encode.
std::string everyType(std::vector<std::string> *bodies) {
    // sizeof takes the whole of the magic, any zero byte in it included, where a plain C string
    // would end at the first one.
    const std::string hello = std::string(wire::kMagic, sizeof wire::kMagic) + "123-abc";
    const std::string data(100000, 'd');
    *bodies = {hello, "opener", "", data, "", "", "", "1\tbob\n", "alice: hi", ""};
    // The order matters: frame i must be the variant's alternative i, because the split test
    // compares fields.index() with i, and it also reads frames 1 and 4 by position. A new type
    // goes in at its variant's place, here and in bodies alike.
    std::string s;
    s += framed(wire::Hello{kMeshProtocol}, hello);
    s += framed(wire::Open{7, 2, 3, 4}, "opener");
    s += framed(wire::Opened{7, kOk, 9});
    s += framed(wire::Data{9, 7}, data);
    // The values differ from each other so that two swapped fields show. A swap is easy here: the
    // wire keeps events in slot d and messages in slot f, while this list gives messages before
    // events.
    s += framed(wire::Acknowledge{9, 7, 100000, 1, 3, 2});
    s += framed(wire::Close{9});
    s += framed(wire::List{8});
    s += framed(wire::Listed{8}, "1\tbob\n");
    s += framed(wire::Notify{}, "alice: hi");
    s += framed(wire::CreditRequest{9});
    return s;
}

TEST(FrameReader, FramesSplitAtAnyPointComeOutWholeWithTheirFieldsNamed) {
    std::vector<std::string> bodies;
    const std::string stream = everyType(&bodies);
    // A header is 56 bytes (two 32-bit fields and six of 64 bits), so 55, 56 and 57 end the first
    // read one byte short of it, exactly at its end and one byte into the body. The last size
    // brings all ten frames in a single call.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{55}, std::size_t{56}, std::size_t{57},
                              std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        FrameReader reader;
        std::vector<Frame> out;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(reader.feed(reinterpret_cast<const unsigned char *>(stream.data()) + at,
                                    std::min(chunk, stream.size() - at), out))
                << reader.error();
        // Fatal on a mismatch, since the loop below indexes bodies by the frames that came out and
        // the lines after it take frames 4 and 1.
        ASSERT_EQ(out.size(), bodies.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].fields.index(), i) << "frame " << i << " decoded as another type";
            EXPECT_EQ(std::string(out[i].body.begin(), out[i].body.end()), bodies[i]) << "frame " << i;
        }
        const auto &ack = std::get<wire::Acknowledge>(out[4].fields);
        EXPECT_EQ(ack.session, 9);
        EXPECT_EQ(ack.prio, 7);
        EXPECT_EQ(ack.bytes, 100000);
        EXPECT_EQ(ack.messages, 1);
        EXPECT_EQ(ack.events, 3);
        EXPECT_EQ(ack.instance, 2);
        const auto &open = std::get<wire::Open>(out[1].fields);
        EXPECT_EQ(open.request, 7);
        EXPECT_EQ(open.instance, 2);
        EXPECT_EQ(open.openerInstance, 3);
        EXPECT_EQ(open.openerSession, 4);
    }
}

// The socket's side reads a large body straight into place (bodySpace, then
// commit) and, after a large body, the next header alone (headerSpace, then
// commitHeader), with a read cut short anywhere: the same frames come out, and
// the reader says at each step which way the next bytes go.
TEST(FrameReader, TheWaysInOfTheSocketsSideGiveTheSameFrames) {
    std::vector<std::string> bodies;
    // A body past the first allocation, read in place, grows as it comes.
    std::string grown(2 * FrameReader::kFirstAllocation + 3, '\0');
    // The value steps up every 8 or 9 bytes (i = 8 gives 248 >> 8 = 0, i = 9 gives 279 >> 8 = 1),
    // so a piece written a little off its place shows in the comparison, which it would not in a
    // body of one repeated letter.
    for (std::size_t i = 0; i < grown.size(); ++i) grown[i] = static_cast<char>(i * 31 >> 8);
    // Each of the two large bodies has another frame behind it, so that a header follows a large
    // body; the close at the end also leaves the reader with a last frame that is not large.
    const std::string stream = everyType(&bodies) + framed(wire::Data{9, 1}, grown) +
                               framed(wire::Data{9, 2}, std::string(FrameReader::kLargeBody, 'f')) +
                               framed(wire::Close{9});
    bodies.push_back(grown);
    bodies.push_back(std::string(FrameReader::kLargeBody, 'f'));
    bodies.push_back("");
    const auto *p = reinterpret_cast<const unsigned char *>(stream.data());
    for (std::size_t most : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20, stream.size()}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most));
        FrameReader reader;
        std::vector<Frame> out;
        int inPlace = 0, headersAlone = 0;
        // The step is not in the loop's head because n may shrink to the room the reader offers;
        // at moves on by what was really handed over.
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t n = std::min(most, stream.size() - at);
            if (reader.inLargeBody()) {
                const auto space = reader.bodySpace();
                // Without room n would become 0 and the loop would never end.
                ASSERT_GT(space.second, 0u);
                n = std::min(n, space.second);
                std::memcpy(space.first, p + at, n);
                reader.commit(n, out);
                ++inPlace;
            } else if (reader.lastWasLarge() && reader.headerSpace().second > 0) {
                // The room is asked for anew before each copy, as it shrinks with what has come:
                // with reads of 7 bytes a header takes 8 rounds.
                const auto space = reader.headerSpace();
                EXPECT_EQ(reader.bodySpace().second, 0u) << "room for a body while the header is not whole";
                n = std::min(n, space.second);
                std::memcpy(space.first, p + at, n);
                ASSERT_TRUE(reader.commitHeader(n, out)) << reader.error();
                ++headersAlone;
            } else {
                // Besides the start of the stream, this takes the bytes after a header that is
                // already whole but whose body is not read in place: headerSpace is then empty,
                // even if the frame before was large.
                ASSERT_TRUE(reader.feed(p + at, n, out)) << reader.error();
            }
            at += n;
        }
        // The whole stream as one read goes to feed in the first round, when no large body has
        // begun or ended, so both counters stay 0.
        if (most < stream.size()) {  // one read of it all goes through feed alone
            EXPECT_GT(inPlace, 0);
            EXPECT_GT(headersAlone, 0);
        }
        ASSERT_EQ(out.size(), bodies.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(std::string(out[i].body.begin(), out[i].body.end()), bodies[i]) << "frame " << i;
        EXPECT_FALSE(reader.lastWasLarge()) << "the last frame, a close, has no body";
        EXPECT_EQ(reader.headerSpace().second, sizeof(wire::Header)) << "the next header has all its room";
    }
}

// Each header breaks the stream, with the field or limit named in the error.
TEST(FrameReader, AHeaderOutsideTheWireBreaksTheStream) {
    struct Case {
        // Many values sit just past an edge: 1LL << 31 is 2147483648, one more than INT_MAX, and
        // kPrioCount is one past the last priority.
        wire::Header h;
        // A part of the error's text, which the loop looks for with find; the wording around it is
        // free to change.
        const char *named;
    } cases[] = {
        {header(static_cast<Type>(0), 0), "unknown type"},
        {header(static_cast<Type>(11), 0), "unknown type"},
        {header(Type::kData, 1, INT_MIN, 0), "session"},
        {header(Type::kData, 1, 0, 0), "session"},
        {header(Type::kData, 1, 1LL << 31, 0), "session"},
        {header(Type::kData, 1, 1, -1), "priority"},
        {header(Type::kData, 1, 1, kPrioCount), "priority"},
        {header(Type::kData, UINT32_MAX, 1, 0), "limit"},
        {header(Type::kAcknowledge, 0, 1, 0, INT_MIN, 0, 1, 0), "bytes"},
        {header(Type::kAcknowledge, 0, 1, 0, 0, 0, 1, -1), "messages"},
        {header(Type::kAcknowledge, 0, 1, 0, 0, INT64_MIN, 1, 0), "events"},
        {header(Type::kAcknowledge, 0, 1, 0, 0, kEventQueueMax + 1, 1, 0), "events"},
        {header(Type::kAcknowledge, 0, -1, 0), "session"},
        {header(Type::kAcknowledge, 1, 1, 0), "limit"},
        {header(Type::kOpen, 1, 0, 1, 1, 1), "request"},
        {header(Type::kOpen, 1, 1, INT_MIN, 1, 1), "instance"},
        {header(Type::kOpen, kIdentityMax + 1, 1, 1, 1, 1), "limit"},
        {header(Type::kOpened, 0, 1, kOk, 0), "session"},      // accepted, yet no session
        {header(Type::kOpened, 0, 1, kErrNoPeer, 5), "session"},  // refused, yet a session
        {header(Type::kOpened, 0, 1, INT_MIN, 0), "result"},
        {header(Type::kClose, 0, INT_MIN), "session"},
        {header(Type::kList, 0, -1), "request"},
        {header(Type::kNotify, 1 << 20), "limit"},
        {header(Type::kCreditRequest, 0, 0), "session"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        // A new reader for each case, because a broken one stays broken and would fail the next
        // case for the wrong reason.
        FrameReader reader;
        std::vector<Frame> out;
        // Only the header is sent, even where it declares a body, so the refusal must come from
        // the header alone and in the very call that completes it.
        const std::string bytes = bytesOf(c.h);
        EXPECT_FALSE(reader.feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out))
            << "type " << c.h.type << " a " << c.h.a << " b " << c.h.b;
        EXPECT_TRUE(out.empty());
        EXPECT_NE(reader.error().find(c.named), std::string::npos) << reader.error();
        EXPECT_EQ(reader.held(), 0u) << "memory given to a refused frame's body";
        EXPECT_EQ(reader.headerSpace().second, 0u) << "room offered on a broken stream";
        EXPECT_EQ(reader.bodySpace().second, 0u) << "room offered on a broken stream";
        // One byte is too little to be judged as a header, so this false can only come from the
        // reader remembering that it broke.
        const unsigned char more = 0;
        EXPECT_FALSE(reader.feed(&more, 1, out)) << "a broken stream takes more";
    }
}

TEST(FrameReader, ABodyHasMemoryForWhatHasComeNotWhatWasDeclared) {
    FrameReader reader;
    std::vector<Frame> out;
    // INT_MAX is a size the wire allows for data, unlike the UINT32_MAX refused above, so the
    // reader has to accept the header and wait for the body.
    const std::string start = bytesOf(header(Type::kData, INT_MAX, 1, 0), std::string(1000, 'x'));
    ASSERT_TRUE(reader.feed(reinterpret_cast<const unsigned char *>(start.data()), start.size(), out));
    EXPECT_LE(reader.held(), FrameReader::kFirstAllocation) << "2 GiB declared, 1000 bytes come";
    const std::string more(3 << 20, 'y');
    ASSERT_TRUE(reader.feed(reinterpret_cast<const unsigned char *>(more.data()), more.size(), out));
    // With 3145728 and 1000 bytes come, the bound is 6293456 bytes, far below the 2147483647
    // declared.
    EXPECT_LE(reader.held(), 2 * (more.size() + 1000)) << "memory beyond twice what came";
    EXPECT_TRUE(out.empty());
}

// A frame passed over (a message for a session closed meanwhile) costs no
// memory; one refused breaks the stream; the frames around them come whole.
TEST(FrameReader, AdmissionPassesOverOrRefusesAFrameBeforeItsBody) {
    int asked = 0;
    const FrameReader::Admit admit = [&](const wire::Header &, const wire::Fields &f, std::string *why) {
        ++asked;
        const auto *d = std::get_if<wire::Data>(&f);
        // Frames other than data are kept whatever their session, so the close below comes out.
        if (d == nullptr || d->session == 1) return FrameReader::Admission::kKeep;
        if (d->session == 2) return FrameReader::Admission::kSkip;
        *why = "past its credit";
        // The text left in why becomes the reader's error().
        return FrameReader::Admission::kRefuse;
    };
    FrameReader reader;
    std::vector<Frame> out;
    const std::string stream = bytesOf(header(Type::kData, 3, 1, 0), "one") +
                               bytesOf(header(Type::kData, 1 << 20, 2, 0), std::string(1 << 20, 's')) +
                               bytesOf(header(Type::kClose, 0, 1)) + bytesOf(header(Type::kData, 5, 3, 0), "three");
    const auto *p = reinterpret_cast<const unsigned char *>(stream.data());
    // The offset of the last header: 56 bytes of header and the 5 of "three" before the end.
    // Cutting there lets held() be read between frames, before the refusal.
    const std::size_t refusedAt = stream.size() - sizeof(wire::Header) - 5;
    ASSERT_TRUE(reader.feed(p, refusedAt, out, admit));
    // The skipped megabyte has gone by in full, and the body "one" left the reader with its frame,
    // so nothing remains held.
    EXPECT_EQ(reader.held(), 0u);
    EXPECT_FALSE(reader.feed(p + refusedAt, stream.size() - refusedAt, out, admit));
    EXPECT_EQ(reader.error(), "past its credit");
    // Once for each of the four frames, the skipped and the refused ones included, however long
    // the body.
    EXPECT_EQ(asked, 4);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::string(out[0].body.begin(), out[0].body.end()), "one");
    // The close directly follows "one" in out, which shows that exactly the skipped body was
    // consumed; one byte more or less and its header would have been read from the wrong place.
    EXPECT_TRUE(std::holds_alternative<wire::Close>(out[1].fields));
}

}  // namespace
}  // namespace zvl::mesh
