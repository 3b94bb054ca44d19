// Faults that no call from outside can provoke: deferred work that cannot be
// queued, log lines that cannot be made, handle counters at the end of the int
// range, byte counts near the end of long long (the mesh's in
// mesh_faults_test.cpp). These tests are built with the library's sources and
// reach into its state.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "../fixture.h"
#include "library.h"

namespace zvl::test {
namespace {

// Runs f with the library's state locked.
template <typename F>
void locked(F f) {
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mu);
    f(lib);
}

TEST_F(Loopback, AScanWhoseDeferralFailedLeavesNoScanRunning) {
    int a = start("a");
    start("b");
    locked([](Library &lib) { lib.failNext.deferrals = 1; });
    EXPECT_EQ(zvcLanScanStart(a), kErrInternal);
    EXPECT_EQ(zvcLanScanStart(a), kOk);  // not busy: the failed one never started
    EXPECT_EQ(await(a, kEvLanScanDone).code, kEvLanScanDone);
    EXPECT_EQ(next(a, 0).code, kEvNone);  // one completion only
}

TEST_F(Loopback, ARequestWhoseCallFailedIsNeverAnswered) {
    int a = start("a");
    locked([](Library &lib) { lib.failNext.deferrals = 1; });
    EXPECT_EQ(zvcServerRequest(a, "failed", 1), kErrInternal);
    ASSERT_EQ(zvcServerRequest(a, "sent", 2), kOk);
    // The server answers in order: had the failed request been queued, its
    // reply would come first.
    EXPECT_EQ(await(a, kEvServerReply).code, kEvServerReply);
    char buf[1024];
    int param = 0;
    ASSERT_EQ(zvcServerReply(a, buf, sizeof buf, &param), kOk);
    EXPECT_EQ(std::string(buf), std::string(kReplyPrefix) + "sent");
    EXPECT_EQ(param, 2);
    EXPECT_EQ(next(a, 0).code, kEvNone);
    EXPECT_EQ(zvcServerReply(a, buf, sizeof buf, &param), kErrEmpty);
}

int ignoreLog(int, const char *) { return 0; }

TEST_F(Loopback, ACallWhoseLogLineCannotBeMadeStillSucceedsAndIsDelivered) {
    // A log line is made after the work is queued; failing to make it must
    // not turn a request that will be answered into a reported failure.
    int a = start("a", ignoreLog);
    start("b", ignoreLog);
    locked([](Library &lib) { lib.failNext.logLines = 1; });
    ASSERT_EQ(zvcServerRequest(a, "kept", 3), kOk);
    EXPECT_EQ(await(a, kEvServerReply).code, kEvServerReply);
    locked([](Library &lib) { lib.failNext.logLines = 1; });
    ASSERT_EQ(zvcLanScanStart(a), kOk);
    EXPECT_EQ(await(a, kEvLanScanDone).code, kEvLanScanDone);
    EXPECT_EQ(zvcLanScanStart(a), kOk);  // and it is not left busy
}

TEST_F(Loopback, InstanceHandlesWrapPastTheIntRangeSkippingThoseInUse) {
    int first = start("first");
    locked([](Library &lib) { lib.nextInstance = INT_MAX - 1; });
    std::vector<int> handles = {first};
    for (int i = 0; i < 4; ++i) handles.push_back(start("n" + std::to_string(i)));
    EXPECT_EQ(handles[1], INT_MAX - 1);
    EXPECT_EQ(handles[2], INT_MAX);
    std::set<int> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        EXPECT_GT(handles[i], 0) << i;
        char buf[128];
        ASSERT_EQ(zvcSelf(handles[i], buf, sizeof buf), kOk);
        EXPECT_EQ(std::string(buf), name(i == 0 ? "first" : "n" + std::to_string(i - 1)));
    }
}

TEST_F(Loopback, SessionHandlesWrapPastTheIntRangeSkippingThoseInUse) {
    int a = start("a"), b = start("b");
    auto low = connect(a, b, "b");
    locked([](Library &lib) { lib.nextSession = INT_MAX - 2; });
    std::vector<std::pair<int, int>> sessions = {low};
    for (int i = 0; i < 3; ++i) sessions.push_back(connect(a, b, "b"));
    EXPECT_EQ(sessions[1].first, INT_MAX - 2);
    EXPECT_EQ(sessions[2].first, INT_MAX);
    std::set<int> distinct;
    for (const auto &s : sessions) {
        EXPECT_GT(s.first, 0);
        EXPECT_GT(s.second, 0);
        distinct.insert(s.first);
        distinct.insert(s.second);
    }
    EXPECT_EQ(distinct.size(), 2 * sessions.size());
    // Each handle still names its own session: data goes where it was sent.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const std::string text = "to " + std::to_string(i);
        ASSERT_EQ(zvcWrite(a, sessions[i].first, text.data(), static_cast<int>(text.size()), 1),
                  static_cast<int>(text.size()));
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const std::string text = "to " + std::to_string(i);
        EXPECT_EQ(readAll(b, sessions[i].second, 1, 64), std::vector<unsigned char>(text.begin(), text.end()));
    }
}

TEST_F(Loopback, SpeedsOfHugeByteCountsSaturate) {
    int a = start("a");
    for (long long bytes : {LLONG_MAX / 1000 + 1, LLONG_MAX / 2, LLONG_MAX}) {
        locked([&](Library &lib) {
            lib.instance(a)->sentBytes = bytes;
            lib.instance(a)->recvBytes = 0;
        });
        int sendSpeed = 0, sendBytes = 0, recvSpeed = -1, recvBytes = -1;
        ASSERT_EQ(zvcPeerFwdStatUsed(a, &sendSpeed, &sendBytes, &recvSpeed, &recvBytes), kOk);
        EXPECT_EQ(sendSpeed, INT_MAX) << bytes;
        EXPECT_EQ(sendBytes, INT_MAX) << bytes;
        EXPECT_EQ(recvSpeed, 0);
        EXPECT_EQ(recvBytes, 0);
        int speed = 0, total = 0;
        ASSERT_EQ(zvcPeerFwdStatistic(a, &speed, &total), kOk);
        EXPECT_EQ(speed, INT_MAX) << bytes;
        EXPECT_EQ(total, INT_MAX) << bytes;
    }
}

// The pool the mesh reads large messages into: what it hands out has the size
// asked for, a buffer given back is used again, and what it keeps stays
// within its bound whatever it is given.
TEST(SparePool, ReusesWhatItIsGivenAndKeepsNoMoreThanItsBound) {
    SparePool pool;
    Bytes big(64 << 10);
    const unsigned char *const at = big.data();
    pool.give(std::move(big));
    Bytes again = pool.take(40 << 10);
    EXPECT_EQ(again.size(), std::size_t{40 << 10});
    EXPECT_EQ(again.data(), at) << "a buffer large enough was given back, and a new one was made";
    EXPECT_NE(pool.take(40 << 10).data(), at) << "one buffer went out twice";

    Bytes small(SparePool::kSmallest - 1);
    const unsigned char *const smallAt = small.data();
    pool.give(std::move(small));
    EXPECT_NE(pool.take(100).data(), smallAt) << "a small buffer was kept";

    // Given far more than it may keep, it hands back at most its bound. The
    // buffers it refuses stay with the caller, alive here, so that no new
    // buffer below can take the place of one of them.
    std::vector<Bytes> made;
    std::set<const unsigned char *> given;
    for (int i = 0; i < 3 * static_cast<int>(SparePool::kHeld / (256 << 10)); ++i) {
        made.emplace_back(256 << 10);
        given.insert(made.back().data());
    }
    for (auto &b : made) pool.give(std::move(b));
    std::size_t reused = 0;
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < given.size(); ++i) {
        out.push_back(pool.take(256 << 10));
        if (given.count(out.back().data()) != 0) reused += out.back().capacity();
    }
    EXPECT_GT(reused, 0u);
    EXPECT_LE(reused, SparePool::kHeld);
}

}  // namespace
}  // namespace zvl::test
