// Data between two instances: queues per priority, read events naming the
// queue, messages larger than the reader's buffer, and many threads at once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace zvl::test {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Passes the text's own length, so no terminating NUL travels, and hands back zvcWrite's result
// for callers to compare with the byte count.
int write(int instance, int session, const std::string &text, int prio) {
    return zvcWrite(instance, session, text.data(), static_cast<int>(text.size()), prio);
}

class Transfer : public Connected {};

TEST_F(Transfer, EachPriorityKeepsItsOwnOrderAndEachMessageAnnouncesItsQueue) {
    // Priorities are interleaved on purpose: queue 3 gets a1, a2, a3 with other queues' messages
    // in between, so order within a queue and order of events are checked separately.
    const std::vector<std::pair<std::string, int>> sent = {{"a1", 3}, {"b1", 5}, {"a2", 3}, {"e1", 0},
                                                           {"b2", 5}, {"a3", 3}, {"d1", 7}};
    for (const auto &m : sent) EXPECT_EQ(write(a, sa, m.first, m.second), static_cast<int>(m.first.size()));

    // No data is read yet, so the events must follow the order of the writes across all queues: 3,
    // 5, 3, 0, 5, 3, 7.
    for (const auto &m : sent) {
        Ev e = next(b, 0);
        EXPECT_EQ(e.code, kEvRead);
        EXPECT_EQ(e.session, sb);
        EXPECT_EQ(e.prio, m.second) << m.first;
    }
    // Seven messages give exactly seven events; an eighth would mean one was announced twice.
    EXPECT_EQ(next(b, 0).code, kEvNone);

    EXPECT_EQ(readAll(b, sb, 3, 2), bytesOf("a1a2a3"));
    EXPECT_EQ(readAll(b, sb, 5, 2), bytesOf("b1b2"));
    EXPECT_EQ(readAll(b, sb, 0, 2), bytesOf("e1"));
    EXPECT_EQ(readAll(b, sb, 7, 2), bytesOf("d1"));
    // Nothing was sent at priority 4, so its queue must come back empty rather than borrow from a
    // neighbour.
    EXPECT_EQ(readAll(b, sb, 4, 2), Bytes{});
}

TEST_F(Transfer, ReadTakesOneMessageAtMostAndWritesThePriorityBack) {
    write(a, sa, "first", 2);
    write(a, sa, "second", 2);
    char buf[64];
    int prio = 2;
    // The buffer could hold both messages (11 bytes), yet the read must stop at the end of the
    // first and return 5.
    EXPECT_EQ(zvcRead(b, sb, buf, sizeof buf, &prio), 5);
    EXPECT_EQ(prio, 2);
    EXPECT_EQ(std::string(buf, 5), "first");
    // The pending count is in messages, not bytes: "second" is left, so the answer is 1 and not 6.
    EXPECT_EQ(zvcPend(b, sb, 2), 1);
    EXPECT_EQ(zvcPend(b, sb, kPendAllQueues), 1);
    EXPECT_EQ(zvcPend(b, sb, 6), 0);
}

TEST_F(Transfer, ALargeMessageComesInPartsWithNoByteLostAndTheNextMessageIntact) {
    Bytes large(100000);
    // i * 7 alone repeats every 256 bytes, and 4096 is a multiple of 256, so swapped full buffers
    // would look equal. The i / 251 term shifts the pattern as it goes: byte 251 is 1757 + 1,
    // stored as 222.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 7 + i / 251);
    ASSERT_EQ(zvcWrite(a, sa, large.data(), static_cast<int>(large.size()), 1), static_cast<int>(large.size()));
    ASSERT_EQ(write(a, sa, "after", 1), 5);

    Bytes got;
    std::vector<unsigned char> buf(4096);
    int prio = 1;
    while (got.size() < large.size()) {
        // Peek must report what is left of the current message only, without the 5 bytes of
        // "after" behind it: 100000 at first, then 95904 once 4096 bytes have been taken.
        const int expectedPeek = static_cast<int>(large.size() - got.size());
        // Both calls get a pointer to prio and may write to it, so it is set again on each round.
        prio = 1;
        ASSERT_EQ(zvcPeek(b, sb, &prio), expectedPeek);
        int n = zvcRead(b, sb, buf.data(), static_cast<int>(buf.size()), &prio);
        // A result of 0 would leave got unchanged and the loop would never end, so the test stops
        // here instead.
        ASSERT_GT(n, 0);
        ASSERT_LE(n, static_cast<int>(buf.size()));
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(got, large);
    prio = 1;
    EXPECT_EQ(zvcPeek(b, sb, &prio), 5);
    EXPECT_EQ(readAll(b, sb, 1, 4096), bytesOf("after"));
    prio = 1;
    EXPECT_EQ(zvcPeek(b, sb, &prio), 0);
}

TEST_F(Transfer, ASessionWorksBothWays) {
    write(b, sb, "pong", 4);
    EXPECT_EQ(await(a, kEvRead).session, sa);
    EXPECT_EQ(readAll(a, sa, 4, 16), bytesOf("pong"));
}

// Message: writer id, sequence number, then filler derived from both.
Bytes message(int writer, int seq) {
    // Lengths run from 8 to 307: writer 1 with sequence 10 gives 301 % 300 = 1, so 9 bytes. The 8
    // keeps room for the two 4-byte numbers.
    const std::size_t len = 8 + static_cast<std::size_t>((writer * 131 + seq * 17) % 300);
    Bytes m(len);
    std::memcpy(m.data(), &writer, 4);
    std::memcpy(m.data() + 4, &seq, 4);
    for (std::size_t i = 8; i < len; ++i) m[i] = static_cast<unsigned char>(writer + seq + i);
    return m;
}

TEST_F(Transfer, ManyWritersAndReadersAtOnceDeliverEveryMessageExactlyOnce) {
    constexpr int kWriters = 4, kReaders = 4, kPerWriter = 2000;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int seq = 0; seq < kPerWriter; ++seq) {
                Bytes m = message(w, seq);
                // The sequence number also picks the queue, which lets a reader check the priority
                // it gets back against the message's content.
                ASSERT_EQ(zvcWrite(a, sa, m.data(), static_cast<int>(m.size()), seq % kPrioCount),
                          static_cast<int>(m.size()));
            }
        });
    std::atomic<int> received{0};
    // Each reader appends to its own slot, so no lock is needed; the slots are read only after the
    // join.
    std::vector<std::vector<std::pair<int, int>>> seen(kReaders);
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            // Larger than the longest message (307 bytes), so one read takes a whole message and
            // it can be compared in full.
            unsigned char buf[512];
            // An empty queue does not end a reader, since writers may still be running; only the
            // shared total of 8000 does.
            while (received.load() < kWriters * kPerWriter) {
                for (int p = 0; p < kPrioCount; ++p) {
                    int prio = p;
                    int n = zvcRead(b, sb, buf, sizeof buf, &prio);
                    if (n <= 0) continue;
                    int w, seq;
                    std::memcpy(&w, buf, 4);
                    std::memcpy(&seq, buf + 4, 4);
                    // Rebuilding the message from its first 8 bytes shows up any mixing of two
                    // messages or a wrong length.
                    ASSERT_EQ(Bytes(buf, buf + n), message(w, seq));
                    ASSERT_EQ(prio, seq % kPrioCount);
                    seen[static_cast<std::size_t>(r)].emplace_back(w, seq);
                    ++received;
                }
            }
        });
    for (auto &t : threads) t.join();

    std::set<std::pair<int, int>> all;
    std::size_t count = 0;
    for (const auto &s : seen) {
        all.insert(s.begin(), s.end());
        count += s.size();
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kWriters * kPerWriter));
    // The count alone could hide one loss behind one duplicate; 8000 distinct pairs rule that out.
    EXPECT_EQ(all.size(), count);  // no message twice
    EXPECT_EQ(zvcPend(b, sb, kPendAllQueues), 0);
}

TEST_F(Transfer, ManyThreadsReadingPartsAtOnceLoseAndDuplicateNoByte) {
    // Readers take small parts of large messages concurrently: the bytes of one
    // message may land in several readers, but every byte exactly once.
    constexpr int kWriters = 3, kPerWriter = 200, kReaders = 5;
    std::atomic<long long> writtenCount{0}, writtenSum{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                // Sizes run from 1 to 5000: writer 1 at i = 2 gives 1 + 1755 = 1756 bytes, which
                // takes at least six reads of 333.
                Bytes m(static_cast<std::size_t>(1 + (w * 977 + i * 389) % 5000));
                for (std::size_t k = 0; k < m.size(); ++k) m[k] = static_cast<unsigned char>(w * 31 + i + k);
                ASSERT_EQ(zvcWrite(a, sa, m.data(), static_cast<int>(m.size()), 6), static_cast<int>(m.size()));
                writtenCount += static_cast<long long>(m.size());
                writtenSum += std::accumulate(m.begin(), m.end(), 0LL);
            }
        });
    // Writers finish before any reader starts, so a read of 0 below means the queue is drained,
    // not just empty for the moment.
    for (auto &t : threads) t.join();
    threads.clear();

    std::atomic<long long> readCount{0}, readSum{0};
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            unsigned char buf[333];
            for (;;) {
                int prio = 6;
                int n = zvcRead(b, sb, buf, sizeof buf, &prio);
                if (n == 0) return;
                ASSERT_GT(n, 0);
                readCount += n;
                readSum += std::accumulate(buf, buf + n, 0LL);
            }
        });
    for (auto &t : threads) t.join();
    // Parts of one message may be spread over several readers in no known order, so contents
    // cannot be compared directly. The byte count and the byte sum do not depend on order.
    EXPECT_EQ(readCount.load(), writtenCount.load());
    EXPECT_EQ(readSum.load(), writtenSum.load());
}

TEST_F(Transfer, TheCountersReportTheBytesEachSideSentAndReceived) {
    write(a, sa, std::string(100, 'x'), 0);
    write(b, sb, std::string(30, 'y'), 0);
    int sendSpeed, sendBytes, recvSpeed, recvBytes;
    // Neither side has read anything, so the received bytes must be counted without a zvcRead.
    ASSERT_EQ(zvcPeerFwdStatUsed(a, &sendSpeed, &sendBytes, &recvSpeed, &recvBytes), kOk);
    EXPECT_EQ(sendBytes, 100);
    EXPECT_EQ(recvBytes, 30);
    EXPECT_GT(sendSpeed, 0);
    ASSERT_EQ(zvcPeerFwdStatUsed(b, &sendSpeed, &sendBytes, &recvSpeed, &recvBytes), kOk);
    EXPECT_EQ(sendBytes, 30);
    EXPECT_EQ(recvBytes, 100);
    int speed, bytes;
    ASSERT_EQ(zvcPeerFwdStatistic(a, &speed, &bytes), kOk);
    // This call gives one total for both directions: 100 sent plus 30 received.
    EXPECT_EQ(bytes, 130);

    int status = -1, sessions = -1;
    ASSERT_EQ(zvcPeerFwdStatus(a, &status, &sessions), kOk);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sessions, 1);
    // The status was 0 before this call and must be 1 after it, so the order of the two status
    // checks matters.
    ASSERT_EQ(zvcPeerFwdCfg(a, 1, 0, 0, 0, "relay"), kOk);
    ASSERT_EQ(zvcPeerFwdStatus(a, &status, &sessions), kOk);
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace zvl::test
