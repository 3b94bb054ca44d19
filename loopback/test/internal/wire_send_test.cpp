// What a link sends: a frame the writer encodes goes out whole; one it would
// refuse to read never does, and the link ends with the reason instead, the
// first time and the second.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "mesh/link.h"

namespace zvl::mesh {
namespace {

class LinkSend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        link_.id = 1;
        link_.fd = fds_[0];
    }
    void TearDown() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // What the other end has been sent by now.
    std::string received() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    int fds_[2] = {-1, -1};
    Link link_;
};

TEST_F(LinkSend, AFrameWithinTheRangesGoesOutWhole) {
    send(link_, wire::Data{INT_MAX, kPrioCount - 1}, "m", 1);
    send(link_, wire::Close{1});
    const std::string got = received();
    ASSERT_EQ(got.size(), 2 * sizeof(wire::Header) + 1);
    wire::Header h{};
    std::memcpy(&h, got.data(), sizeof h);
    EXPECT_EQ(h.type, static_cast<std::uint32_t>(wire::Type::kData));
    EXPECT_EQ(h.a, INT_MAX);
    EXPECT_EQ(got[sizeof h], 'm');
    EXPECT_FALSE(link_.dead);
}

TEST_F(LinkSend, AFrameTheReaderWouldRefuseEndsTheLinkUnsent) {
    const struct {
        const char *what;
        std::function<void(Link &)> send;
        const char *named;
    } rows[] = {
        {"data on session 0", [](Link &l) { send(l, wire::Data{0, 0}, "m", 1); }, "session"},
        {"data of no bytes", [](Link &l) { send(l, wire::Data{1, 0}); }, "limit"},
        {"an acknowledgement past the message limit",
         [](Link &l) { send(l, wire::Acknowledge{1, 0, 1, kQueueMessagesMax + 1, 0, 1}); }, "messages"},
        {"an open from session 0", [](Link &l) { send(l, wire::Open{1, 1, 1, 0}, "id", 2); }, "opener's session"},
        {"an answer above success", [](Link &l) { send(l, wire::Opened{1, kOk + 1, 0}); }, "result"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Link fresh;
        fresh.id = 2;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        fresh.fd = pair[0];
        row.send(fresh);
        EXPECT_TRUE(fresh.dead);
        EXPECT_NE(fresh.dropped.find("outside the wire's ranges"), std::string::npos) << fresh.dropped;
        EXPECT_NE(fresh.dropped.find(row.named), std::string::npos) << fresh.dropped;
        // The second time: the link stays ended with its first reason, and nothing went out either time.
        const std::string first = fresh.dropped;
        row.send(fresh);
        EXPECT_EQ(fresh.dropped, first);
        char c;
        EXPECT_EQ(::recv(pair[1], &c, 1, MSG_DONTWAIT), 0) << "bytes of a refused frame reached the peer";
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

}  // namespace
}  // namespace zvl::mesh
