// Faults of the mesh that no peer can provoke, with a peer process that is
// the mesh tests' quiet echo (ZV_MESH_PEER): it answers every message with
// the same bytes and ends when its standard input does.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../fixture.h"
#include "../mesh/peer.h"
#include "library.h"
#include "mesh/claims.h"
#include "mesh/state.h"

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

// Whether every thread of the process has stopped (a signal to stop reaches
// each in its own time), waiting a generous while for it.
bool everyThreadStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        bool all = true;
        std::error_code ignored;
        for (const auto &task : std::filesystem::directory_iterator(tasks, ignored)) {
            std::ifstream stat(task.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t close = text.rfind(')');
            all = all && close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
        }
        if (all) return true;
    }
    return false;
}

// An open that the other process does not answer within its wait fails and
// leaves no session behind; one that it answers leaves its session.
TEST_F(MeshFaults, AnOpenThatIsNotAnsweredLeavesNoSession) {
    Peer echo(ZV_MESH_PEER, {"quiet", folder_, name("echo")});
    ASSERT_GT(echo.pid(), 0);
    const int a = start("a");
    const auto sessions = [] {
        std::lock_guard<std::mutex> lock(library().mu);
        return library().sessions.size();
    };
    const std::size_t before = sessions();
    const int answered = openOnceStarted(a, name("echo"));
    ASSERT_GT(answered, 0);
    EXPECT_EQ(sessions(), before + 1) << "an open that was answered left no session";
    ASSERT_EQ(zvcClose(a, answered), kOk);
    // Linked already: the open goes out, and the stopped process answers nothing.
    ASSERT_EQ(::kill(echo.pid(), SIGSTOP), 0);
    ASSERT_TRUE(everyThreadStopped(echo.pid())) << "the peer did not stop";
    int s = 0;
    EXPECT_EQ(zvcOpen(a, name("echo").c_str(), &s), kErrNoPeer);
    EXPECT_EQ(sessions(), before) << "an open that was not answered left its session";
    ::kill(echo.pid(), SIGCONT);
}

int entriesIn(const std::string &folder) {
    int n = 0;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Descriptors that can still be opened, each closed again.
int descriptorsFree() {
    std::vector<int> fds;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds.push_back(fd);
    for (int fd : fds) ::close(fd);
    return static_cast<int>(fds.size());
}

// Starting an instance in the mesh takes descriptors: the folder's walk, the
// socket, the epoll, the wake-up, the claim. With none free, then one, and so
// on, each start that runs out leaves no descriptor of the join's open and no
// socket in the folder, and the first with enough starts.
TEST_F(MeshFaults, AJoinThatRunsOutOfDescriptorsLeavesNothingAndJoinsOnceThereAreEnough) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour sanitizer beside it checks the first virtual call on each type by probing memory
    // through a pipe of its own: with no descriptor free it reports a false fault in whatever code runs. The
    // plain and ThreadSanitizer builds run this test.
    GTEST_SKIP() << "skipped: the sanitizer itself needs free descriptors";
#endif
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlimit fewer{std::min<rlim_t>(own.rlim_cur, 256), own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &fewer), 0);
    const std::string identity = name("joined");
    std::vector<int> filling;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filling.push_back(fd);
    const auto joined = [] {
        std::lock_guard<std::mutex> lock(library().mu);
        return mesh::state().listenFd >= 0;
    };
    int r = kErrInternal, h = 0, spare = 0;
    for (; spare < 32 && !filling.empty(); ++spare) {
        const InitRecord init{};
        r = zvcInitialize(&h, 0, identity.c_str(), "", "", "", &init, nullptr);
        if (r == kOk) break;
        // Once joined, it is the claim that ran out: the join's own paths are behind.
        if (!joined()) {
            EXPECT_EQ(descriptorsFree(), spare) << "a join that failed left a descriptor open, " << spare << " free";
            if (spare > 0) {
                EXPECT_EQ(entriesIn(folder_), 0) << "a join that failed left a socket in the folder, " << spare
                                                 << " free";
            }
        }
        ::close(filling.back());
        filling.pop_back();
    }
    for (int fd : filling) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &own);
    ASSERT_EQ(r, kOk) << "no start with " << spare << " descriptors free";
    EXPECT_EQ(zvcCleanup(h), kOk);
}

}  // namespace
}  // namespace zvl::test
