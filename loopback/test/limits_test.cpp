// The limits on what may wait: each priority queue of a session, and each
// instance's events. A call that would pass one is refused with kErrFull and
// adds nothing; what already waits stays whole and in order.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace zvl::test {
namespace {

class Limits : public Connected {
protected:
    // Writes the message numbered seq (its number in its first four bytes).
    int writeNumbered(int session, int seq, int prio) {
        unsigned char m[4];
        std::memcpy(m, &seq, sizeof m);
        return zvcWrite(a, session, m, sizeof m, prio);
    }

    // Reads every message of b's queue prio on session s and returns their numbers in order.
    std::vector<int> readNumbers(int s, int prio) {
        std::vector<int> seqs;
        unsigned char m[4];
        for (int p = prio; zvcRead(b, s, m, sizeof m, &p) == 4; p = prio) {
            int seq;
            std::memcpy(&seq, m, sizeof seq);
            seqs.push_back(seq);
        }
        return seqs;
    }

    // Takes b's events in order, every one a read event on session s; returns how many.
    int drainReadEvents(int s) {
        int n = 0;
        for (Ev e = next(b, 0); e.code != kEvNone; e = next(b, 0), ++n) {
            EXPECT_EQ(e.code, kEvRead);
            EXPECT_EQ(e.session, s);
        }
        return n;
    }
};

std::vector<int> upTo(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

TEST_F(Limits, AFullPriorityQueueRefusesTheNextMessageAndKeepsWhatWaitsInOrder) {
    for (int i = 0; i < kQueueMessagesMax; ++i) ASSERT_EQ(writeNumbered(sa, i, 2), 4) << i;
    EXPECT_EQ(writeNumbered(sa, kQueueMessagesMax, 2), kErrFull);
    EXPECT_EQ(zvcPend(b, sb, 2), kQueueMessagesMax);
    EXPECT_EQ(writeNumbered(sa, 7, 3), 4);  // the other queues are not affected

    // Taking one message makes room for exactly one more.
    unsigned char m[4];
    int prio = 2;
    ASSERT_EQ(zvcRead(b, sb, m, sizeof m, &prio), 4);
    EXPECT_EQ(writeNumbered(sa, kQueueMessagesMax, 2), 4);
    EXPECT_EQ(writeNumbered(sa, kQueueMessagesMax + 1, 2), kErrFull);

    std::vector<int> expected = upTo(kQueueMessagesMax + 1);
    expected.erase(expected.begin());
    EXPECT_EQ(readNumbers(sb, 2), expected);
    // One event per message that went in, none for the refused ones.
    EXPECT_EQ(drainReadEvents(sb), kQueueMessagesMax + 2);
}

TEST_F(Limits, AQueueTakesUnreadBytesUpToItsLimitAndOneLargerMessageOnlyWhenEmpty) {
    const std::vector<unsigned char> large(static_cast<std::size_t>(kQueueBytesMax) + 1, 'L');
    const std::vector<unsigned char> rest(static_cast<std::size_t>(kQueueBytesMax) - 10, 'r');
    const int largeSize = static_cast<int>(large.size()), restSize = static_cast<int>(rest.size());

    EXPECT_EQ(zvcWrite(a, sa, large.data(), largeSize, 5), largeSize);  // an empty queue takes any message
    EXPECT_EQ(zvcWrite(a, sa, "x", 1, 5), kErrFull);

    ASSERT_EQ(zvcWrite(a, sa, rest.data(), restSize, 6), restSize);
    EXPECT_EQ(zvcWrite(a, sa, "0123456789", 10, 6), 10);  // exactly at the limit
    EXPECT_EQ(zvcWrite(a, sa, "y", 1, 6), kErrFull);

    // Reading part of a message frees that many bytes.
    std::vector<unsigned char> buf(16);
    int prio = 6;
    ASSERT_EQ(zvcRead(b, sb, buf.data(), 16, &prio), 16);
    EXPECT_EQ(zvcWrite(a, sa, "abcdefghijklmnop", 16, 6), 16);
    EXPECT_EQ(zvcWrite(a, sa, "z", 1, 6), kErrFull);

    EXPECT_EQ(readAll(b, sb, 5, 1 << 20), large);
    std::vector<unsigned char> expected(rest.begin() + 16, rest.end());
    for (const char *tail : {"0123456789", "abcdefghijklmnop"})
        expected.insert(expected.end(), tail, tail + std::strlen(tail));
    EXPECT_EQ(readAll(b, sb, 6, 1 << 20), expected);
}

TEST_F(Limits, AFullEventQueueRefusesWhatWouldAddToItButNotTheEndOfASession) {
    // Fill b's events with read events over several sessions, each of whose
    // queues holds less than its own limit.
    std::vector<std::pair<int, int>> sessions = {{sa, sb}};
    for (int i = 0; i < 2; ++i) sessions.push_back(connect(a, b, "b"));
    int written = 0;
    for (int seq = 0;; ++seq) {
        const auto &s = sessions[static_cast<std::size_t>(seq) % sessions.size()];
        int r = writeNumbered(s.first, seq, seq / static_cast<int>(sessions.size()) % kPrioCount);
        if (r == kErrFull) break;
        ASSERT_EQ(r, 4) << seq;
        ++written;
    }
    EXPECT_EQ(written, kEventQueueMax);

    int s = 0;
    EXPECT_EQ(zvcOpen(a, name("b").c_str(), &s), kErrFull);
    EXPECT_EQ(zvcOpen(b, name("a").c_str(), &s), kErrFull);
    EXPECT_EQ(zvcServerRequest(b, "hello", 1), kErrFull);
    EXPECT_EQ(zvcServerRequest(a, "notify:to b as well", 2), kErrFull);
    EXPECT_EQ(zvcLanScanStart(b), kErrFull);
    EXPECT_EQ(zvcLanScanStart(a), kOk);  // a's own events have room
    EXPECT_EQ(await(a, kEvLanScanDone).code, kEvLanScanDone);

    // Closing still tells b: its close event comes after every read event.
    ASSERT_EQ(zvcClose(a, sessions[1].first), kOk);
    int seen = 0;
    for (Ev e = next(b, 0); e.code != kEvNone; e = next(b, 0), ++seen) {
        if (seen < kEventQueueMax) {
            ASSERT_EQ(e.code, kEvRead) << seen;
            ASSERT_EQ(e.session, sessions[static_cast<std::size_t>(seen) % sessions.size()].second) << seen;
            ASSERT_EQ(e.prio, seen / static_cast<int>(sessions.size()) % kPrioCount) << seen;
        } else {
            EXPECT_EQ(e.code, kEvClose);
            EXPECT_EQ(e.session, sessions[1].second);
        }
    }
    EXPECT_EQ(seen, kEventQueueMax + 1);
    // Every message is still there, in order, on each session.
    int count = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        for (int p = 0; p < kPrioCount; ++p) {
            std::vector<int> got = readNumbers(sessions[i].second, p);
            for (std::size_t k = 1; k < got.size(); ++k) EXPECT_LT(got[k - 1], got[k]);
            count += static_cast<int>(got.size());
        }
    EXPECT_EQ(count, kEventQueueMax);
    EXPECT_EQ(writeNumbered(sa, 0, 0), 4);  // room again
}

TEST_F(Limits, ServerRepliesInFlightCountAgainstTheEventLimit) {
    // Fill b's events to one below the limit, so that one request fits and a second does not.
    std::vector<std::pair<int, int>> sessions = {{sa, sb}};
    for (int i = 0; i < 2; ++i) sessions.push_back(connect(a, b, "b"));
    for (int seq = 0; seq < kEventQueueMax - 1; ++seq) {
        const auto &s = sessions[static_cast<std::size_t>(seq) % sessions.size()];
        ASSERT_EQ(writeNumbered(s.first, seq, seq / static_cast<int>(sessions.size()) % kPrioCount), 4) << seq;
    }
    EXPECT_EQ(zvcServerRequest(b, "first", 1), kOk);
    // The reply may not have come yet; its event is promised all the same.
    EXPECT_EQ(zvcServerRequest(b, "second", 2), kErrFull);
    EXPECT_EQ(writeNumbered(sa, 0, 0), kErrFull);
}

}  // namespace
}  // namespace zvl::test
