// Faults of the mesh that no peer can provoke, with a peer process that is
// the mesh tests' quiet echo (ZV_MESH_PEER): it answers every message with
// the same bytes and ends when its standard input does.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../fixture.h"
#include "../mesh/peer.h"
#include "library.h"
#include "mesh/claims.h"

namespace zvl::test {
namespace {

class MeshFaults : public Loopback {
protected:
    void SetUp() override {
        folder_ = temporaryFolder("faults");
        ASSERT_FALSE(folder_.empty());
        ASSERT_EQ(zvcSetConfig(meshConfig(folder_).c_str()), kOk);
    }
    void TearDown() override {
        Loopback::TearDown();
        zvcSetConfig("");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A session from `from` to the identity `id`, once the peer process that
    // has it has started: until then open finds nobody.
    int openOnceStarted(int from, const std::string &id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int s = 0, r;
        while ((r = zvcOpen(from, id.c_str(), &s)) == kErrNoPeer && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(r, kOk) << "no session to " << id;
        return r == kOk ? s : 0;
    }

    std::string folder_;
};

// A frame from another process that cannot be handled for want of memory ends
// the link to that process as a broken stream would: its sessions close, and
// this process lives on and can reach the other again.
TEST_F(MeshFaults, AFrameThatCannotBeHandledEndsItsLinkNotTheProcess) {
    Peer echo(ZV_MESH_PEER, {"quiet", folder_, name("echo")});
    ASSERT_GT(echo.pid(), 0);
    const int a = start("a");
    const int lost = openOnceStarted(a, name("echo"));
    ASSERT_GT(lost, 0);
    ASSERT_EQ(await(a, kEvConnect).session, lost);
    {
        std::lock_guard<std::mutex> lock(library().mu);
        library().failNext.meshFrames = 1;  // the echo's answer
    }
    ASSERT_EQ(zvcWrite(a, lost, "lost", 4, 0), 4);
    const Ev closed = await(a, kEvClose);
    EXPECT_EQ(closed.code, kEvClose);
    EXPECT_EQ(closed.session, lost);

    const int again = openOnceStarted(a, name("echo"));
    ASSERT_GT(again, 0);
    ASSERT_EQ(await(a, kEvConnect).session, again);
    ASSERT_EQ(zvcWrite(a, again, "back", 4, 3), 4);
    const Ev read = await(a, kEvRead);
    EXPECT_EQ(read.session, again);
    EXPECT_EQ(read.prio, 3);
    char buf[16];
    int prio = 3;
    ASSERT_EQ(zvcRead(a, again, buf, sizeof buf, &prio), 4);
    EXPECT_EQ(std::string(buf, 4), "back");
}

// A claim whose file another process releases (removes) between this one's
// open and its lock holds a file no longer in the folder: it is made again, up
// to eight times, and the claim that counts is the one in the folder. A claim
// that loses the race every time gives up, and the next one claims.
TEST_F(MeshFaults, AClaimFileReleasedBetweenOpenAndLockIsClaimedAgain) {
    const struct {
        int races;
        bool claimed;
    } cases[] = {{1, true}, {7, true}, {8, false}};
    // This process's descriptors on claim files, those removed meanwhile too.
    const std::string claims = std::filesystem::canonical(folder_).string() + "/id";
    const auto claimsHeld = [&] {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            n += std::filesystem::read_symlink(e.path(), ec).string().rfind(claims, 0) == 0 ? 1 : 0;
        }
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.races);
        const std::string id = name("a" + std::to_string(c.races));
        const int held = claimsHeld();
        {
            std::lock_guard<std::mutex> lock(library().mu);
            library().failNext.claimRaces = c.races;
        }
        int h = 0;
        const InitRecord init{};
        const int r = zvcInitialize(&h, 0, id.c_str(), "", "", "", &init, nullptr);
        {
            std::lock_guard<std::mutex> lock(library().mu);
            EXPECT_EQ(library().failNext.claimRaces, 0) << "tried other than once per race";
            library().failNext.claimRaces = 0;
        }
        std::string process;
        int handle = 0;
        if (!c.claimed) {
            EXPECT_EQ(r, kErrInternal);
            EXPECT_FALSE(mesh::readClaim(id, &process, &handle)) << "a claim that gave up is in the folder";
            ASSERT_EQ(zvcInitialize(&h, 0, id.c_str(), "", "", "", &init, nullptr), kOk) << "the next claim failed";
        } else {
            ASSERT_EQ(r, kOk);
        }
        ASSERT_TRUE(mesh::readClaim(id, &process, &handle)) << "the claim is not in the folder";
        EXPECT_EQ(handle, h);
        Peer taker(ZV_MESH_PEER, {"quiet", folder_, id});
        EXPECT_EQ(taker.until("init"), "init " + std::to_string(kErrDuplicate)) << "another process took the identity";
        EXPECT_EQ(claimsHeld(), held + 1) << "a file lost to the race is still open";
        zvcCleanup(h);
    }
}

// A link that ended takes no notification with it: the next one reaches the
// peer's process over a new link, once.
TEST_F(MeshFaults, ANotificationAfterADroppedLinkIsHeardOnce) {
    Peer echo(ZV_MESH_PEER, {"echo", folder_, name("echo")});
    ASSERT_GT(echo.pid(), 0);
    const int a = start("a");
    const int lost = openOnceStarted(a, name("echo"));
    ASSERT_GT(lost, 0);
    ASSERT_EQ(await(a, kEvConnect).session, lost);
    {
        std::lock_guard<std::mutex> lock(library().mu);
        library().failNext.meshFrames = 1;
    }
    ASSERT_EQ(zvcWrite(a, lost, "lost", 4, 0), 4);
    ASSERT_EQ(await(a, kEvClose).session, lost);
    for (const char *text : {"after", "last"}) {
        ASSERT_EQ(zvcServerRequest(a, (std::string("notify:") + text).c_str(), 1), kOk);
        ASSERT_EQ(await(a, kEvServerReply).code, kEvServerReply);
    }
    std::vector<std::string> heard;
    for (std::string l = echo.until("notify "); !l.empty(); l = echo.until("notify ")) {
        heard.push_back(l);
        if (l.find(": last") != std::string::npos) break;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"notify " + name("a") + ": after", "notify " + name("a") + ": last"}));
}

}  // namespace
}  // namespace zvl::test
