// The loopback across processes. This program is both the test and the peers
// it starts: run with a role as its first argument it is a peer process that
// joins the mesh of the folder given and does what the role says, reporting
// on its standard output, one line per thing, and taking orders on its
// standard input. The test process is in the mesh too, through one folder of
// its own for its whole life (a process joins one mesh).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"
#include "connlib/ops.h"
#include "mesh/state.h"
#include "mesh/wire.h"
#include "peer.h"


namespace {

using namespace zvl;
using namespace zvl::test;
namespace wire = zvl::mesh::wire;
using Clock = std::chrono::steady_clock;

std::string self;  // this program, for the peers it starts

int startInstance(const std::string &id, zvcLogFn log = nullptr) {
    int h = 0;
    const InitRecord init{};
    const int r = zvcInitialize(&h, 0, id.c_str(), "", "", "", &init, log);
    return r == kOk ? h : r;
}

int countEntries(const std::string &dir) {
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

long rssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Counts of this process: open files, threads, resident KiB.
std::string counts() {
    return std::to_string(countEntries("/proc/self/fd")) + " " + std::to_string(countEntries("/proc/self/task")) +
           " " + std::to_string(rssKiB());
}

// A fast hash of a message, chained so that the order of messages counts too.
std::uint64_t chain(std::uint64_t h, const unsigned char *p, std::size_t n) {
    std::uint64_t m = 0x9E3779B97F4A7C15ULL ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        m = (m ^ w) * 0xFF51AFD7ED558CCDULL;
        m ^= m >> 29;
    }
    for (; i < n; ++i) m = (m ^ p[i]) * 0x100000001B3ULL;
    return (h ^ m) * 0xC4CEB9FE1A85EC53ULL + 1;
}

// The soak's messages: sizes from 1 byte to 1 MiB spread evenly over their
// powers of two (a few large ones, many small ones), random priorities, and
// bytes from the writer's own stream of the seed.
struct SoakPlan {
    std::mt19937_64 rng;
    SoakPlan(std::uint64_t seed, int writer) : rng(seed * 1000003 + static_cast<std::uint64_t>(writer)) {}
    void next(std::vector<unsigned char> &msg, int &prio) {
        std::uniform_real_distribution<double> exp(0.0, 20.0);
        std::size_t size = static_cast<std::size_t>(std::pow(2.0, exp(rng)));
        if (size < 1) size = 1;
        if (size > (1u << 20)) size = 1u << 20;
        prio = static_cast<int>(rng() % kPrioCount);
        msg.resize(size);
        std::uint64_t x = rng();
        for (std::size_t i = 0; i < size; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(msg.data() + i, &x, std::min<std::size_t>(8, size - i));
        }
    }
};

// ---- the peer process ---------------------------------------------------------------------------------------

int peerLog(int, const char *text) {
    std::printf("log %s", text);
    return 0;
}

void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Roles:
//   dialer <socket> <links> <hello|silent> <seconds>   holds as many links to the socket as it is let,
//                             each with a hello of a name of its own or silent, makes again those that end,
//                             says "filled <held>" after 2 s and "done <held> <made>" at the end
//   echo <folder> <id>        answers every message with the same bytes on the same queue; reports events
//   sink <folder> <id>        takes nothing at all
//   quiet <folder> <id>       like echo, reporting nothing but orders' answers
//   writer <folder> <id> <peer> <seed> <count> <n>   the soak's writer number n
// Orders on stdin: "counts", "scan", "notify <text>", "self <id>" (starts another
// instance), "open <id>" (opens a session and closes it again), "quit". End of input quits too.
int dialerMain(int argc, char **argv);

int peerMain(int argc, char **argv) {
    const std::string role = argv[1];
    if (role == "dialer") return dialerMain(argc, argv);
    if (argc < 4 || (role == "writer" && argc < 8)) return 2;
    if (zvcSetConfig(meshConfig(argv[2]).c_str()) != kOk) {
        say("config refused");
        return 3;
    }
    const bool quiet = role == "quiet" || role == "sink" || role == "writer";
    const int me = startInstance(argv[3], quiet ? nullptr : peerLog);
    if (me <= 0) {
        say("init " + std::to_string(me));
        return 4;
    }
    if (role == "writer") {
        int s = 0;
        // A loaded machine may keep the reader's answer past an open's own
        // wait: the writer tries again, for a generous while.
        int opened = kErrNoPeer;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             (opened = zvcOpen(me, argv[4], &s)) == kErrNoPeer && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (opened != kOk) {
            say("open " + std::to_string(opened));
            return 5;
        }
        SoakPlan plan(std::strtoull(argv[5], nullptr, 10), std::atoi(argv[7]));
        const long count = std::atol(argv[6]);
        std::vector<std::uint64_t> hashes(kPrioCount, 0);
        std::vector<long> perPrio(kPrioCount, 0);
        std::vector<unsigned char> msg;
        long long bytes = 0;
        for (long i = 0; i < count; ++i) {
            int prio;
            plan.next(msg, prio);
            int r;
            while ((r = zvcWrite(me, s, msg.data(), static_cast<int>(msg.size()), prio)) == kErrFull)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (r != static_cast<int>(msg.size())) {
                say("write " + std::to_string(r));
                return 6;
            }
            hashes[static_cast<std::size_t>(prio)] = chain(hashes[static_cast<std::size_t>(prio)], msg.data(), msg.size());
            ++perPrio[static_cast<std::size_t>(prio)];
            bytes += static_cast<long long>(msg.size());
        }
        std::ostringstream out;
        out << "done " << bytes;
        for (int p = 0; p < kPrioCount; ++p) out << " " << perPrio[static_cast<std::size_t>(p)] << ":" << hashes[static_cast<std::size_t>(p)];
        say(out.str());
        // Stays until told, so that its session outlives the reader's checks.
        char line[256];
        while (std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "quit", 4) != 0) {
        }
        zvcCleanup(me);
        return 0;
    }
    say("ready " + std::to_string(getpid()) + " " + std::to_string(me));
    std::vector<int> extra;
    std::thread orders([&] {
        char line[2048];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            std::string order(line);
            if (!order.empty() && order.back() == '\n') order.pop_back();
            if (order == "counts") {
                say("counts " + counts());
            } else if (order == "scan") {
                say("scan " + std::to_string(zvcLanScanStart(me)));
            } else if (order.rfind("notify ", 0) == 0) {
                say("request " + std::to_string(zvcServerRequest(me, ("notify:" + order.substr(7)).c_str(), 7)));
            } else if (order.rfind("self ", 0) == 0) {
                const int h = startInstance(order.substr(5));
                extra.push_back(h);
                say("started " + std::to_string(h));
            } else if (order.rfind("open ", 0) == 0) {
                int s = 0;
                const int r = zvcOpen(me, order.substr(5).c_str(), &s);
                if (r == kOk) zvcClose(me, s);
                say("open " + std::to_string(r));
            } else if (order == "quit") {
                break;
            }
        }
        zvcCleanup(me);  // ends the event loop's wait
        for (int h : extra) zvcCleanup(h);
    });
    std::vector<unsigned char> buf(4 << 20);
    for (;;) {
        int code = 0, session = 0, prio = 4;
        if (role == "sink") {
            // Never takes an event nor a message: waits on an instance that
            // gets none, and only the end of the orders ends it.
            if (zvcSelf(me, reinterpret_cast<char *>(buf.data()), 16) != kOk) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (zvcEvent(me, &code, &session, &prio, 1000) != kOk) break;
        if (code == kEvNone) continue;
        if (!quiet) say("ev " + std::to_string(code) + " " + std::to_string(session) + " " + std::to_string(prio));
        if (code == kEvRead) {
            int p = prio;
            const int size = zvcPeek(me, session, &p);
            std::vector<unsigned char> whole;
            while (whole.size() < static_cast<std::size_t>(size)) {
                const int n = zvcRead(me, session, buf.data(), static_cast<int>(buf.size()), &p);
                if (n <= 0) break;
                whole.insert(whole.end(), buf.begin(), buf.begin() + n);
            }
            // Out of credit, the echo tries again a while, as a writer does.
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 zvcWrite(me, session, whole.data(), static_cast<int>(whole.size()), prio) == kErrFull &&
                 std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (code == kEvClose) {
            // As every program should: a session its peer ended is closed here too.
            zvcClose(me, session);
        } else if (code == kEvServerNotify) {
            char text[2048];
            if (zvcServerNotify(me, text, sizeof text) == kOk) say(std::string("notify ") + text);
        } else if (code == kEvLanScanDone) {
            LanScanRecord records[32];
            const int n = zvcLanScanResult(me, records, 32);
            std::string line = "found";
            for (int i = 0; i < n; ++i) line += std::string(" ") + records[i].id + "@" + records[i].addr;
            say(line);
        } else if (code == kEvServerReply) {
            char text[2048];
            int param = 0;
            if (zvcServerReply(me, text, sizeof text, &param) == kOk) say(std::string("reply ") + text);
        }
    }
    orders.join();
    return 0;
}

// A process that takes links: it connects to the socket again and again, as
// many links as it is given, each with a hello of a name of its own (a
// process that names itself many ways) or none at all, and makes again every
// one that the other side ends, until its time is up.
int dialerMain(int argc, char **argv) {
    if (argc < 6) return 2;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[2], sizeof addr.sun_path - 1);
    const std::size_t want = std::strtoul(argv[3], nullptr, 10);
    const bool hello = std::string(argv[4]) == "hello";
    const auto began = std::chrono::steady_clock::now();
    const auto until = began + std::chrono::seconds(std::atoi(argv[5]));
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    setrlimit(RLIMIT_NOFILE, &own);
    std::vector<pollfd> held;
    long made = 0;
    unsigned serial = 0;
    bool filled = false;
    while (std::chrono::steady_clock::now() < until) {
        while (held.size() < want) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                ::close(fd);
                break;  // the backlog is full for now
            }
            ++made;
            if (hello) {
                char name[32];
                std::snprintf(name, sizeof name, "%d-d%07x", static_cast<int>(getpid()), ++serial & 0xfffffff);
                const std::string body = std::string(wire::kMagic, sizeof wire::kMagic) + name;
                wire::Header h{static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(wire::Type::kHello),
                               kMeshProtocol, 0, 0, 0, 0, 0};
                std::string bytes(reinterpret_cast<const char *>(&h), sizeof h);
                bytes += body;
                (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            held.push_back({fd, POLLIN, 0});
        }
        if (poll(held.data(), held.size(), 5) > 0) {
            char buf[4096];
            for (auto it = held.begin(); it != held.end();) {
                ssize_t n = 1;
                if (it->revents != 0) {
                    while ((n = ::recv(it->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 1;
                }
                if (n <= 0) {
                    ::close(it->fd);
                    it = held.erase(it);
                } else {
                    it->revents = 0;
                    ++it;
                }
            }
        }
        if (!filled && std::chrono::steady_clock::now() - began >= std::chrono::seconds(2)) {
            filled = true;
            say("filled " + std::to_string(held.size()));
        }
    }
    say("done " + std::to_string(held.size()) + " " + std::to_string(made));
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "quit", 4) != 0) {
    }
    for (const pollfd &p : held) ::close(p.fd);
    return 0;
}

// ---- the test's side ----------------------------------------------------------------------------------------

std::string testFolder;  // the test process's mesh

std::string uniqueName(const std::string &what) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->name()) + "." + what + "." + std::to_string(getpid());
}

struct Ev {
    int code = kEvNone, session = 0, prio = 4;
};

Ev next(int instance, int waitMs = 10000) {
    Ev e;
    EXPECT_EQ(zvcEvent(instance, &e.code, &e.session, &e.prio, waitMs), kOk);
    return e;
}

Ev await(int instance, int code, int waitMs = 10000) {
    for (int i = 0; i < 100000; ++i) {
        Ev e = next(instance, waitMs);
        if (e.code == code || e.code == kEvNone) return e;
    }
    return Ev{};
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class Mesh : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zvcSetConfig(meshConfig(testFolder).c_str()), kOk); }
    void TearDown() override {
        for (int h : live_) zvcCleanup(h);
    }
    int start(const std::string &id) {
        const int h = startInstance(id);
        EXPECT_GT(h, 0) << id;
        live_.push_back(h);
        return h;
    }
    // A peer process in the test's mesh, ready.
    std::unique_ptr<Peer> peer(const std::string &role, const std::string &id) {
        auto p = std::make_unique<Peer>(self, std::vector<std::string>{role, testFolder, id});
        const std::string ready = p->until("ready");
        EXPECT_FALSE(ready.empty()) << role << " " << id << " did not start";
        return p;
    }

private:
    std::vector<int> live_;
};

// ---- the tests -------------------------------------------------------------------------------------------------

TEST(MeshConfig, TheKeyIsRefusedUnlessItNamesAFolderOnlyThisAccountMayChange) {
    const std::string root = temporaryFolder("config");
    ASSERT_EQ(chmod(root.c_str(), 0700), 0);
    const std::string file = root + "/a-file";
    std::ofstream(file) << "x";
    const std::string open = root + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string group = root + "/group";
    ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
    ASSERT_EQ(chmod(group.c_str(), 0770), 0);
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"(LoopbackMesh){relative/folder}", kErrArgument},
        {"(LoopbackMesh){}", kErrArgument},
        {"(LoopbackMesh){" + root + "/unended", kErrArgument},
        {"(LoopbackMesh){" + file + "/below}", kErrArgument},  // cannot be made
        {"(LoopbackMesh){" + file + "}", kErrArgument},        // not a folder
        {"(LoopbackMesh){" + open + "}", kErrArgument},        // anyone may write it
        {"(LoopbackMesh){" + group + "}", kErrArgument},       // the group may write it
        // A socket's address names the folder through its descriptor, never by its path.
        {"(LoopbackMesh){" + root + "/" + std::string(200, 'x') + "/" + std::string(200, 'y') + "}", kOk},
        {"(Other){1}(LoopbackMesh){" + root + "/made/two/levels}(More){2}", kOk},
        {"(Other){1}", kOk},
    };
    for (const auto &c : cases) EXPECT_EQ(zvcSetConfig(c.text.c_str()), c.result) << c.text;
    struct stat st{};
    ASSERT_EQ(stat((root + "/made/two/levels").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder the library makes is owner-only";
    ASSERT_EQ(stat((root + "/made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A refused text leaves no mesh behind: instances stay in the process.
    EXPECT_EQ(zvcSetConfig("(LoopbackMesh){relative}"), kErrArgument);
    std::system(("rm -rf " + root).c_str());
}

TEST_F(Mesh, SessionsToAnotherProcessBehaveAsWithinOne) {
    const std::string peerId = uniqueName("echo");
    auto echo = peer("echo", peerId);
    const std::vector<std::string> ready;
    const int me = start(uniqueName("me"));

    // Identities are the mesh's: the peer's cannot be taken here.
    EXPECT_EQ(startInstance(peerId), kErrDuplicate);
    int s = 0;
    EXPECT_EQ(zvcOpen(me, (peerId + ".nobody").c_str(), &s), kErrNoPeer);

    ASSERT_EQ(zvcOpen(me, peerId.c_str(), &s), kOk);
    EXPECT_EQ(await(me, kEvConnect).session, s);
    const auto connect = words(echo->until("ev 1 "));
    ASSERT_EQ(connect.size(), 4u);
    EXPECT_EQ(connect[3], "4");
    EXPECT_EQ(zvcConnected(me, s), 1);

    InfoRecord info{};
    ASSERT_EQ(zvcInfo(me, s, &info), kOk);
    EXPECT_EQ(info.cnntType, kCnntMesh);
    EXPECT_EQ(std::string(info.peerId), peerId);
    const std::string pub = "loopback:" + std::to_string(echo->pid()) + "/";
    EXPECT_EQ(std::string(info.addrPub).rfind(pub, 0), 0u) << info.addrPub;
    EXPECT_EQ(std::string(info.addrPriv), std::string(info.addrPub) + "." + connect[2]);

    // Messages on every queue, one larger than a read, come back in order per queue.
    std::map<int, std::vector<std::string>> sent;
    for (int i = 0; i < 40; ++i) {
        const int prio = (i * 5) % kPrioCount;
        std::string m = "message " + std::to_string(i) + " on " + std::to_string(prio);
        if (i == 17) m += std::string(3 << 20, 'x');
        ASSERT_EQ(zvcWrite(me, s, m.data(), static_cast<int>(m.size()), prio), static_cast<int>(m.size()));
        sent[prio].push_back(m);
    }
    std::map<int, std::vector<std::string>> got;
    for (int n = 0; n < 40; ++n) {
        const Ev e = await(me, kEvRead);
        ASSERT_EQ(e.session, s);
        int p = e.prio;
        const int size = zvcPeek(me, s, &p);
        ASSERT_GT(size, 0);
        std::string m;
        std::vector<char> part(1 << 20);
        while (m.size() < static_cast<std::size_t>(size)) {
            const int r = zvcRead(me, s, part.data(), static_cast<int>(part.size()), &p);
            ASSERT_GT(r, 0);
            m.append(part.data(), static_cast<std::size_t>(r));
        }
        got[e.prio].push_back(m);
    }
    EXPECT_EQ(got, sent);
    for (int p = 0; p < kPrioCount; ++p) EXPECT_EQ(zvcPend(me, s, p), 0);

    // The forwarding counters count what crossed.
    int sendSpeed, sendBytes, recvSpeed, recvBytes;
    ASSERT_EQ(zvcPeerFwdStatUsed(me, &sendSpeed, &sendBytes, &recvSpeed, &recvBytes), kOk);
    EXPECT_EQ(sendBytes, recvBytes);
    EXPECT_GT(sendBytes, 3 << 20);

    // Close reaches the other side.
    ASSERT_EQ(zvcClose(me, s), kOk);
    EXPECT_FALSE(echo->until("ev 2 " + connect[2]).empty());
}

// The stream's end reaches the mesh's thread at once; the wait is generous
// only for a loaded machine (make bench reports the latency).
TEST_F(Mesh, APeerProcessKilledEndsItsSessionsAndFreesItsIdentity) {
    const std::string peerId = uniqueName("victim");
    auto victim = peer("echo", peerId);
    const int a = start(uniqueName("a"));
    const int b = start(uniqueName("b"));
    int sa = 0, sb = 0;
    ASSERT_EQ(zvcOpen(a, peerId.c_str(), &sa), kOk);
    ASSERT_EQ(zvcOpen(b, peerId.c_str(), &sb), kOk);
    ASSERT_EQ(await(a, kEvConnect).session, sa);
    ASSERT_EQ(await(b, kEvConnect).session, sb);
    victim->kill9();
    for (auto side : {std::make_pair(a, sa), std::make_pair(b, sb)}) {
        Ev e = next(side.first, 30000);
        EXPECT_EQ(e.code, kEvClose) << "no close within 30 s of the kill";
        EXPECT_EQ(e.session, side.second);
        EXPECT_EQ(zvcConnected(side.first, side.second), 0);
        EXPECT_EQ(zvcWrite(side.first, side.second, "x", 1, 4), kErrClosed);
    }
    const int again = start(peerId);
    EXPECT_GT(again, 0) << "the dead process's identity is free again";
}

TEST_F(Mesh, ScanServerAndNotifyReachEveryProcess) {
    const std::string one = uniqueName("one"), two = uniqueName("two");
    auto p1 = peer("echo", one);
    auto p2 = peer("echo", two);
    const int me = start(uniqueName("me"));
    ASSERT_EQ(zvcLanScanStart(me), kOk);
    ASSERT_EQ(await(me, kEvLanScanDone).code, kEvLanScanDone);
    LanScanRecord records[32];
    const int n = zvcLanScanResult(me, records, 32);
    std::map<std::string, std::string> found;
    for (int i = 0; i < n; ++i) found[records[i].id] = records[i].addr;
    ASSERT_EQ(found.count(one), 1u);
    ASSERT_EQ(found.count(two), 1u);
    EXPECT_EQ(found[one].rfind("loopback:" + std::to_string(p1->pid()) + "/", 0), 0u) << found[one];
    EXPECT_EQ(found[two].rfind("loopback:" + std::to_string(p2->pid()) + "/", 0), 0u) << found[two];

    // A peer's scan finds the test's instance and the other peer.
    p1->order("scan");
    const std::string seen = p1->until("found");
    EXPECT_NE(seen.find(" " + two + "@loopback:" + std::to_string(p2->pid()) + "/"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" " + uniqueName("me") + "@"), std::string::npos) << seen;

    // The server answers in the asking process; notify reaches every other process.
    ASSERT_EQ(zvcServerRequest(me, "notify:hello mesh", 3), kOk);
    ASSERT_EQ(await(me, kEvServerReply).code, kEvServerReply);
    char text[256];
    int param = 0;
    ASSERT_EQ(zvcServerReply(me, text, sizeof text, &param), kOk);
    EXPECT_STREQ(text, "echo: notify:hello mesh");
    EXPECT_EQ(p1->until("notify"), "notify " + uniqueName("me") + ": hello mesh");
    EXPECT_EQ(p2->until("notify"), "notify " + uniqueName("me") + ": hello mesh");
    p2->order("notify from two");
    EXPECT_EQ(p2->until("reply"), "reply echo: notify:from two");
    EXPECT_EQ(p1->until("notify"), "notify " + two + ": from two");
    ASSERT_EQ(await(me, kEvServerNotify).code, kEvServerNotify);
    ASSERT_EQ(zvcServerNotify(me, text, sizeof text), kOk);
    EXPECT_EQ(std::string(text), two + ": from two");
}

// What a reader that never reads may hold, and its writer: the 8 MiB queue and 65536 small messages, with room for
// that twice. A sanitizer's allocator puts a redzone around every block and keeps freed ones a while (ASan's
// quarantine), which the small messages multiply, so its builds get more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kNeverReadKiB = 120 * 1024;
#else
constexpr long kNeverReadKiB = 40 * 1024;
#endif

TEST_F(Mesh, AReaderThatNeverReadsGivesTheWriterFullWithBothSidesBounded) {
    const std::string sinkId = uniqueName("sink");
    auto sink = peer("sink", sinkId);
    const int me = start(uniqueName("writer"));
    int s[3];
    for (int &x : s) {
        ASSERT_EQ(zvcOpen(me, sinkId.c_str(), &x), kOk);
        ASSERT_EQ(await(me, kEvConnect).session, x);
    }
    sink->order("counts");
    const long sinkBase = std::atol(words(sink->until("counts"))[3].c_str());
    const long myBase = rssKiB();

    // One queue: its message count, then another: its bytes.
    long events = 0;  // the sink's three connect events count for no writer: each open needed room for its own
    int accepted = 0;
    while (zvcWrite(me, s[0], "m", 1, 0) == 1) ++accepted;
    EXPECT_EQ(accepted, kQueueMessagesMax);
    events += accepted;
    std::vector<unsigned char> mib(1 << 20, 7);
    accepted = 0;
    while (zvcWrite(me, s[0], mib.data(), static_cast<int>(mib.size()), 1) > 0) ++accepted;
    EXPECT_EQ(accepted, kQueueBytesMax >> 20);
    events += accepted;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(zvcWrite(me, s[0], mib.data(), static_cast<int>(mib.size()), 1), kErrFull);

    // Then the sink's events: every queue takes messages until they make the limit.
    for (int session : s)
        for (int p = 0; p < kPrioCount; ++p) {
            if (session == s[0] && p < 2) continue;
            for (int r; events < kEventQueueMax && (r = zvcWrite(me, session, "e", 1, p)) == 1;) ++events;
        }
    EXPECT_EQ(events, kEventQueueMax);
    EXPECT_EQ(zvcWrite(me, s[2], "e", 1, 7), kErrFull) << "accepted past the reader's event limit";
    EXPECT_EQ(zvcWrite(me, s[1], "e", 1, 0), kErrFull);

    sink->order("counts");
    const long sinkNow = std::atol(words(sink->until("counts"))[3].c_str());
    EXPECT_LT(sinkNow - sinkBase, kNeverReadKiB) << "the reader's memory grew past its limits";
    EXPECT_LT(rssKiB() - myBase, kNeverReadKiB) << "the writer's memory grew past what is in flight";
}

TEST_F(Mesh, TenThousandOpensAndClosesLeaveNoFileOrThread) {
    const std::string peerId = uniqueName("quiet");
    auto quiet = peer("quiet", peerId);
    const int me = start(uniqueName("me"));
    // One round first: the link to the peer's process stays for the process's life.
    int s = 0;
    ASSERT_EQ(zvcOpen(me, peerId.c_str(), &s), kOk);
    ASSERT_EQ(zvcClose(me, s), kOk);
    ASSERT_EQ(await(me, kEvConnect).code, kEvConnect);
    quiet->order("counts");
    const auto before = words(quiet->until("counts"));
    const auto mine = words("counts " + counts());
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(zvcOpen(me, peerId.c_str(), &s), kOk) << i;
        ASSERT_EQ(next(me).code, kEvConnect);
        ASSERT_EQ(zvcWrite(me, s, "ping", 4, i % kPrioCount), 4);
        ASSERT_EQ(next(me).code, kEvRead);
        ASSERT_EQ(zvcClose(me, s), kOk);
    }
    quiet->order("counts");
    const auto after = words(quiet->until("counts"));
    const auto mineAfter = words("counts " + counts());
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], before[1]) << "the peer's open files";
    EXPECT_EQ(after[2], before[2]) << "the peer's threads";
    EXPECT_EQ(mineAfter[1], mine[1]) << "this process's open files";
    EXPECT_EQ(mineAfter[2], mine[2]) << "this process's threads";
}

TEST(MeshFolder, ASocketLeftByADeadProcessIsReclaimed) {
    const std::string folder = temporaryFolder("stale");
    const std::string id = "stale." + std::to_string(getpid());
    std::string leftover;
    {
        // Started with nothing masked: the socket and the claim are owner-only by the modes the mesh gives them.
        const mode_t mask = umask(0);
        Peer dead(self, {"echo", folder, id});
        umask(mask);
        const auto ready = words(dead.until("ready"));
        ASSERT_EQ(ready.size(), 3u);
        int made = 0;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d)) {
                struct stat st {};
                if (e->d_name[0] == '.' || lstat((folder + "/" + e->d_name).c_str(), &st) != 0) continue;
                ++made;
                EXPECT_EQ(st.st_mode & 077, 0u) << e->d_name << " is open to others";
            }
            closedir(d);
        }
        EXPECT_EQ(made, 2) << "a socket and a claim";
        dead.kill9();
        leftover = folder + "/" + ready[1] + "-";
    }
    auto sockets = [&] {
        int n = 0;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name).rfind(leftover.substr(folder.size() + 1), 0) == 0) ++n;
            closedir(d);
        }
        return n;
    };
    ASSERT_EQ(sockets(), 1) << "the killed process left its socket";
    {
        Peer next(self, {"quiet", folder, id});
        EXPECT_FALSE(next.until("ready").empty()) << "the dead process's identity could not be taken";
        // The join's sweep runs on the mesh's thread, soon after the join.
        for (int i = 0; i < 2000 && sockets() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sockets(), 0) << "the dead process's socket is still there";
        next.order("quit");
        EXPECT_EQ(next.exitCode(), 0);
    }
    EXPECT_EQ(countEntries(folder), 0) << "a process that ended left something in the folder";
    rmdir(folder.c_str());
}

// A socket still under its first name is a process between bind and listen,
// or the leftover of one killed there: only the second kind is removed.
TEST_F(Mesh, ASocketLeftUnderItsFirstNameByADeadProcessIsReclaimed) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process id nobody has now
    const auto leave = [](const std::string &path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);  // bound, never listening: what a process killed before listen leaves
        return bound;
    };
    const std::string dead = testFolder + "/" + std::to_string(child) + "-0badf00d.new";
    const std::string starting = testFolder + "/" + std::to_string(getpid()) + "-0000beef.new";
    ASSERT_TRUE(leave(dead));
    ASSERT_TRUE(leave(starting));
    const int me = start(uniqueName("me"));
    ASSERT_EQ(zvcLanScanStart(me), kOk);
    ASSERT_EQ(await(me, kEvLanScanDone).code, kEvLanScanDone);
    EXPECT_NE(access(dead.c_str(), F_OK), 0) << "a dead process's socket is still there";
    EXPECT_EQ(access(starting.c_str(), F_OK), 0) << "a live process's socket was taken away";
    ::unlink(starting.c_str());
}

// The test process's own socket, found in its folder.
std::string ownSocket() {
    const std::string prefix = std::to_string(getpid()) + "-";
    std::string found;
    if (DIR *d = opendir(testFolder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found = testFolder + "/" + e->d_name;
        closedir(d);
    }
    return found;
}

std::vector<std::string> logged;
std::mutex loggedMu;
int keepLog(int, const char *text) {
    std::lock_guard<std::mutex> lock(loggedMu);
    logged.emplace_back(text);
    return 0;
}

bool loggedSoon(const std::string &part) {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(loggedMu);
            for (const auto &l : logged)
                if (l.find(part) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Connects to the socket and sends a hello of the given protocol; returns the
// fd, or -1 if it could not connect. A side that refuses may have ended the
// stream before the hello goes: that is left to the reading.
int rawHello(const std::string &path, std::int64_t protocol) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    struct {
        std::uint32_t size, type;
        std::int64_t a, b, c, d, e, f;
    } h{};  // the mesh's frame header
    const char body[] = "zvloopback-mesh\0future";
    h.size = sizeof body - 1;
    h.type = 1;
    h.a = protocol;
    h.b = getpid();
    if (::send(fd, &h, sizeof h, MSG_NOSIGNAL) == sizeof h) ::send(fd, body, sizeof body - 1, MSG_NOSIGNAL);
    return fd;
}

// Reads until the end; returns the bytes, or -1 if the wait ran out first.
long readToEnd(int fd, std::int64_t *protocol) {
    long total = 0;
    unsigned char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return total;
        if (total == 0 && n >= 16) std::memcpy(protocol, buf + 8, sizeof *protocol);
        total += n;
    }
    return -1;
}

// An empty queue takes one message past the byte limit, across processes as
// within one: the writer, refused while its credit is not back, asks for it,
// and the retry goes through once the reader has taken what was there. Up to
// what a reader lets one process hold in all, and not a byte past it: that
// never crosses, and is refused at once rather than full for ever. A message
// of all a process may hold needs back the credit of what another session of
// the process took: asked for, it comes, both ways.
TEST_F(Mesh, AMessageOverTheByteLimitGoesOnceTheQueueIsEmpty) {
    const std::string peerId = uniqueName("echo");
    auto echo = peer("quiet", peerId);
    const int me = start(uniqueName("me"));
    int sessions[2] = {0, 0};
    for (int &x : sessions) {
        ASSERT_EQ(zvcOpen(me, peerId.c_str(), &x), kOk);
        ASSERT_EQ(await(me, kEvConnect).session, x);
    }
    std::vector<char> buf((kQueueBytesMax + (1 << 20)) + 1);
    constexpr int kProcessMax = static_cast<int>(mesh::kPeerHeldMax);
    const int first = sessions[0], other = sessions[1];
    const std::pair<int, int> writes[] = {{1000, first},
                                          {kQueueBytesMax + (1 << 20), first},
                                          {1000, other},
                                          {kQueueBytesMax + (1 << 20), first},
                                          {kProcessMax, first}};
    for (const auto &w : writes) {
        const int size = w.first, s = w.second;
        SCOPED_TRACE(size);
        const std::string m(static_cast<std::size_t>(size), static_cast<char>('a' + size % 26));
        // 128 MiB there and back: under ThreadSanitizer, on a machine shared with other builds, that alone
        // took longer than 30 s; the deadline proves the message goes, not how fast.
        constexpr int kLargeWaitMs = 180000;
        int r = kErrFull;
        for (const auto until = Clock::now() + std::chrono::milliseconds(kLargeWaitMs);
             (r = zvcWrite(me, s, m.data(), size, 6)) == kErrFull && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(r, size) << "refused for good, though the reader's queue is empty";
        ASSERT_EQ(await(me, kEvRead, kLargeWaitMs).session, s);
        std::string back;
        int prio = 6;
        while (back.size() < m.size()) {
            const int n = zvcRead(me, s, buf.data(), static_cast<int>(buf.size()), &prio);
            ASSERT_GT(n, 0);
            back.append(buf.data(), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(back, m);
    }
    const std::string past(static_cast<std::size_t>(kProcessMax) + 1, 'p');
    EXPECT_EQ(zvcWrite(me, other, past.data(), kProcessMax + 1, 6), kErrTooLong);
}

// Older and newer versions alike: each side of two versions writes its own line.
TEST_F(Mesh, AProcessOfAnotherProtocolIsRefusedWithALogLine) {
    const int me = startInstance(uniqueName("listener"), keepLog);
    ASSERT_GT(me, 0);
    const std::string path = ownSocket();
    ASSERT_FALSE(path.empty());
    for (const std::int64_t protocol : {std::int64_t{0}, std::int64_t{kMeshProtocol - 1}, std::int64_t{kMeshProtocol + 1},
                                        std::int64_t{INT64_MIN}, std::int64_t{INT64_MAX}}) {
        SCOPED_TRACE("protocol " + std::to_string(protocol));
        const int fd = rawHello(path, protocol);
        ASSERT_GE(fd, 0);
        std::int64_t theirs = 0;
        EXPECT_GT(readToEnd(fd, &theirs), 0) << "the library did not end the link";
        EXPECT_EQ(theirs, kMeshProtocol) << "the library's own hello names its protocol";
        ::close(fd);
        EXPECT_TRUE(loggedSoon("speaks mesh protocol " + std::to_string(protocol) + ","));
    }
    zvcCleanup(me);
}

TEST_F(Mesh, AProcessOfAnotherAccountIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a local account for the other side";
    // A random name, never one another run may be using: useradd refuses a taken one, and then the next is tried.
    struct Account {
        std::string name;
        Account() {
            std::random_device random;
            for (int tries = 0; tries < 8 && name.empty(); tries++) {
                char candidate[16];
                std::snprintf(candidate, sizeof candidate, "zvm%08x", static_cast<unsigned>(random()));
                const std::string add = std::string("useradd -M -N -s /usr/sbin/nologin ") + candidate + " >/dev/null 2>&1";
                if (std::system(add.c_str()) == 0) name = candidate;
            }
        }
        ~Account() {
            if (!name.empty()) std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
        }
    } made;
    ASSERT_FALSE(made.name.empty()) << "useradd failed";
    const passwd *pw = getpwnam(made.name.c_str());
    ASSERT_NE(pw, nullptr) << "useradd failed";
    // A folder of the other account is refused as a mesh folder, even with no write bits for others.
    const std::string theirs = temporaryFolder("owned");
    ASSERT_EQ(chown(theirs.c_str(), pw->pw_uid, pw->pw_gid), 0);
    EXPECT_EQ(zvcSetConfig(meshConfig(theirs).c_str()), kErrArgument);
    rmdir(theirs.c_str());
    const int me = startInstance(uniqueName("guarded"), keepLog);
    ASSERT_GT(me, 0);
    // The folder and socket are owner-only; opened up here, so that only the
    // check of the connecting process's account stands in the other's way.
    const std::string path = ownSocket();
    ASSERT_EQ(chmod(testFolder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    const uid_t uid = pw->pw_uid;
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(pw->pw_gid) != 0 || setuid(uid) != 0) _exit(20);
        const int fd = rawHello(path, kMeshProtocol);
        if (fd < 0) _exit(21);
        std::int64_t protocol = 0;
        // Refused: the link ends without the library's hello.
        _exit(readToEnd(fd, &protocol) == 0 ? 0 : 22);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(testFolder.c_str(), 0700);
    chmod(path.c_str(), 0600);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other account's process was not refused (21: could not connect)";
    EXPECT_TRUE(loggedSoon("another account (uid " + std::to_string(uid) + ")"));
    zvcCleanup(me);
}

TEST_F(Mesh, SoakTwoWritersRandomSizesAndPrioritiesNothingLostOrReordered) {
    const long count = std::getenv("ZV_SOAK_MESSAGES") ? std::atol(std::getenv("ZV_SOAK_MESSAGES")) : 100000;
    const std::uint64_t seed = std::getenv("ZV_SOAK_SEED") ? std::strtoull(std::getenv("ZV_SOAK_SEED"), nullptr, 10)
                                                           : 20261218;
    const std::string readerId = uniqueName("reader");
    const int me = start(readerId);
    std::printf("soak: seed %llu, %ld messages from each of 2 writers\n", static_cast<unsigned long long>(seed), count);
    const auto began = Clock::now();
    Peer w1(self, {"writer", testFolder, uniqueName("writer1"), readerId, std::to_string(seed), std::to_string(count), "1"});
    Peer w2(self, {"writer", testFolder, uniqueName("writer2"), readerId, std::to_string(seed), std::to_string(count), "2"});
    std::map<int, int> writerOf;  // session -> writer 0 or 1, told apart by the peer's identity
    std::vector<std::vector<std::uint64_t>> hashes(2, std::vector<std::uint64_t>(kPrioCount, 0));
    std::vector<std::vector<long>> counted(2, std::vector<long>(kPrioCount, 0));
    long long bytes = 0;
    long messages = 0;
    std::vector<unsigned char> buf(1 << 20);
    const auto limit = began + std::chrono::seconds(240);
    while (messages < 2 * count && Clock::now() < limit) {
        const Ev e = next(me, 5000);
        // A writer that failed ends before it has sent everything, and says why;
        // the other one's messages may keep the reader busy meanwhile.
        if (e.code == kEvNone || messages % 4096 == 0) {
            for (Peer *writer : {&w1, &w2}) ASSERT_FALSE(writer->ended()) << "a writer ended early: " << writer->line(0);
        }
        if (e.code == kEvNone) continue;
        if (e.code == kEvConnect) {
            InfoRecord info{};
            ASSERT_EQ(zvcInfo(me, e.session, &info), kOk);
            writerOf[e.session] = std::string(info.peerId) == uniqueName("writer1") ? 0 : 1;
            continue;
        }
        if (e.code != kEvRead) continue;
        int p = e.prio;
        const int n = zvcRead(me, e.session, buf.data(), static_cast<int>(buf.size()), &p);
        ASSERT_GT(n, 0);
        const int w = writerOf.at(e.session);
        hashes[static_cast<std::size_t>(w)][static_cast<std::size_t>(p)] =
            chain(hashes[static_cast<std::size_t>(w)][static_cast<std::size_t>(p)], buf.data(), static_cast<std::size_t>(n));
        ++counted[static_cast<std::size_t>(w)][static_cast<std::size_t>(p)];
        bytes += n;
        ++messages;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_EQ(messages, 2 * count) << "not every message came within the bound; per writer and priority: "
                                   << ::testing::PrintToString(counted);
    int w = 0;
    for (Peer *writer : {&w1, &w2}) {
        const auto done = words(writer->until("done"));
        ASSERT_EQ(done.size(), 2u + kPrioCount);
        for (int p = 0; p < kPrioCount; ++p) {
            const std::string expected = done[static_cast<std::size_t>(p) + 2];
            const std::string got = std::to_string(counted[static_cast<std::size_t>(w)][static_cast<std::size_t>(p)]) +
                                    ":" + std::to_string(hashes[static_cast<std::size_t>(w)][static_cast<std::size_t>(p)]);
            EXPECT_EQ(got, expected) << "writer " << w + 1 << ", priority " << p << ": messages:hash differ";
        }
        writer->order("quit");
        EXPECT_EQ(writer->exitCode(), 0);
        ++w;
    }
    std::printf("soak: %ld messages, %lld bytes in %.1f s, seed %llu\n", messages, bytes, seconds,
                static_cast<unsigned long long>(seed));
}


// ---- a faulty peer ------------------------------------------------------------------------------------------
// A peer of the same account that speaks the wire itself: it may be old, new,
// broken or hostile. Nothing it sends may end this process, exhaust it or
// reach another session; it may lose its own link.

// One stream to a mesh socket, written and read frame by frame.
class RawLink {
public:
    explicit RawLink(int fd) : fd_(fd) {}
    explicit RawLink(const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    RawLink(const RawLink &) = delete;
    RawLink &operator=(const RawLink &) = delete;
    ~RawLink() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // A header with the fields given and declared as the body's size unless size is given.
    bool frame(std::uint32_t type, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0, std::int64_t d = 0,
               std::int64_t e = 0, std::int64_t f = 0, const std::string &body = std::string(),
               std::int64_t size = -1) {
        wire::Header h{};
        h.size = static_cast<std::uint32_t>(size < 0 ? static_cast<std::int64_t>(body.size()) : size);
        h.type = type;
        h.a = a;
        h.b = b;
        h.c = c;
        h.d = d;
        h.e = e;
        h.f = f;
        std::string bytes(reinterpret_cast<const char *>(&h), sizeof h);
        return raw(bytes + body);
    }
    bool frame(wire::Type type, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0, std::int64_t d = 0,
               std::int64_t e = 0, std::int64_t f = 0, const std::string &body = std::string(), std::int64_t size = -1) {
        return frame(static_cast<std::uint32_t>(type), a, b, c, d, e, f, body, size);
    }
    bool raw(const std::string &bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // A hello as this process's own would be, but for the protocol and the name.
    bool hello(std::int64_t protocol = kMeshProtocol, const std::string &name = std::string()) {
        static int serial = 0;
        const std::string me = name.empty() ? std::to_string(getpid()) + "-raw" + std::to_string(++serial) : name;
        name_ = me;
        return frame(wire::Type::kHello, protocol, 0, 0, 0, 0, 0, std::string(wire::kMagic, sizeof wire::kMagic) + me);
    }
    // The next frame of the type, skipping others; false at the end of the stream or after the wait.
    bool until(wire::Type type, wire::Header *h, std::string *body = nullptr, int waitMs = 20000) {
        for (;;) {
            wire::Header got{};
            std::string b;
            if (!read(&got, sizeof got, waitMs)) return false;
            b.resize(got.size);
            if (got.size > 0 && !read(b.data(), got.size, waitMs)) return false;
            if (got.type == static_cast<std::uint32_t>(type)) {
                *h = got;
                if (body != nullptr) *body = b;
                return true;
            }
        }
    }
    // Whether the other side ends the stream within the wait, whatever it sends first.
    bool ended(int waitMs = 20000) {
        char buf[65536];
        pollfd p{fd_, POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (Clock::now() < deadline) {
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        }
        return false;
    }
    // A session of this link with an instance of the library: the library's handle of it.
    int open(int instance, const std::string &opener) {
        if (!frame(wire::Type::kOpen, 1, instance, 1, 1, 0, 0, opener)) return 0;
        wire::Header h{};
        return until(wire::Type::kOpened, &h) && h.b == kOk ? static_cast<int>(h.c) : 0;
    }
    int fd() const { return fd_; }
    const std::string &name() const { return name_; }  // the process its hello named

private:
    bool read(void *to, std::size_t n, int waitMs) {
        auto *p = static_cast<char *>(to);
        for (std::size_t got = 0; got < n;) {
            pollfd pf{fd_, POLLIN, 0};
            if (poll(&pf, 1, waitMs) <= 0) return false;
            const ssize_t r = ::recv(fd_, p + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
    std::string name_;
};

int countLogged(const std::string &part) {
    std::lock_guard<std::mutex> lock(loggedMu);
    return static_cast<int>(std::count_if(logged.begin(), logged.end(),
                                           [&](const std::string &l) { return l.find(part) != std::string::npos; }));
}

// What a faulty peer may cost this process in resident memory: the outbound
// cap and the largest body in flight, with room to spare. A sanitizer's
// allocator keeps freed blocks a while (ASan's quarantine), so its builds get more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kFaultyPeerKiB = 1024 * 1024;
#else
constexpr long kFaultyPeerKiB = 256 * 1024;
#endif

// Another session of this process, to a peer process, that each row checks.
class FaultyPeer : public Mesh {
protected:
    void SetUp() override {
        Mesh::SetUp();
        me_ = startInstance(uniqueName("me"), keepLog);
        ASSERT_GT(me_, 0);
        echo_ = peer("quiet", uniqueName("echo"));
        ASSERT_EQ(zvcOpen(me_, uniqueName("echo").c_str(), &honest_), kOk);
        ASSERT_EQ(await(me_, kEvConnect).session, honest_);
        socket_ = ownSocket();
        ASSERT_FALSE(socket_.empty());
        baseKiB_ = rssKiB();
    }
    void TearDown() override {
        zvcCleanup(me_);
        Mesh::TearDown();
    }
    // 64 KiB to the echo and back, whole and in order.
    void honestSessionHolds(const std::string &row) {
        std::string m(64 << 10, '\0');
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<char>((i * 7 + round_) & 0xff);
        ++round_;
        ASSERT_EQ(zvcWrite(me_, honest_, m.data(), static_cast<int>(m.size()), 2), static_cast<int>(m.size())) << row;
        for (;;) {
            const Ev e = next(me_, 20000);
            ASSERT_NE(e.code, kEvNone) << row << ": the echo's answer did not come";
            ASSERT_NE(e.code == kEvClose && e.session == honest_, true) << row << ": the honest session was closed";
            if (e.code != kEvRead || e.session != honest_) continue;
            std::string got(m.size() + 1, '\0');
            int prio = 2;
            ASSERT_EQ(zvcRead(me_, honest_, got.data(), static_cast<int>(got.size()), &prio), static_cast<int>(m.size()))
                << row;
            got.resize(m.size());
            ASSERT_EQ(got, m) << row << ": the honest session's data changed";
            break;
        }
        EXPECT_LT(rssKiB() - baseKiB_, kFaultyPeerKiB) << row << ": memory grew past the bound";
    }
    int me_ = 0, honest_ = 0;
    std::unique_ptr<Peer> echo_;
    std::string socket_;
    long baseKiB_ = 0;
    int round_ = 0;
};

// Each row: a link says hello, opens a session of its own where the row needs
// one, and sends what the row says. A frame the protocol cannot have ends
// that link (with one log line); a frame that may come in a race (an answer
// too late, a message for a session just closed) is passed over, and the link
// lives. Either way this process and its other session go on untouched.
TEST_F(FaultyPeer, EveryFrameIsCheckedBeforeUse) {
    using T = wire::Type;
    const std::int64_t kMin = INT_MIN;
    struct Context {
        int mine;    // the link's own session, the library's handle
        int honest;  // the other link's session
    };
    // What becomes of the link: dropped by the library, alive (it still gets
    // answers), or ended by the peer in the middle of a frame.
    enum Outcome { kDropped, kLives, kEnds };
    struct Row {
        const char *what;
        Outcome outcome;
        std::function<bool(RawLink &, const Context &)> send;
    };
    const std::string mib9(9 << 20, 'l');
    // Messages of one byte on every queue of each session given, as many as
    // each queue's credit allows: each posts an event at the instance.
    const auto fillQueues = [](RawLink &r, const std::vector<int> &sessions) {
        std::string burst;
        const auto message = [&](int session, int prio) {
            wire::Header h{1, static_cast<std::uint32_t>(T::kData), session, prio, 0, 0, 0, 0};
            burst.append(reinterpret_cast<const char *>(&h), sizeof h).append("e");
        };
        for (int session : sessions)
            for (int prio = 0; prio < kPrioCount; ++prio)
                for (int i = 0; i < kQueueMessagesMax; ++i) message(session, prio);
        return r.raw(burst);
    };
    // Sessions enough that the event credit runs out before any queue's.
    constexpr int kSessionsToFillEvents = kEventQueueMax / (kPrioCount * kQueueMessagesMax);
    static_assert(kSessionsToFillEvents * kPrioCount * kQueueMessagesMax == kEventQueueMax, "the queues fill the events");
    const auto sessionsOf = [&](RawLink &r, const Context &c, int n) {
        std::vector<int> sessions{c.mine};
        while (static_cast<int>(sessions.size()) < n) {
            const int more = r.open(me_, "raw" + std::to_string(sessions.size()));
            if (more <= 0) return std::vector<int>{};
            sessions.push_back(more);
        }
        return sessions;
    };
    const std::vector<Row> rows = {
        {"unknown type 0", kDropped, [](RawLink &r, const Context &) { return r.frame(0u); }},
        {"unknown type 11", kDropped, [](RawLink &r, const Context &) { return r.frame(11u); }},
        {"unknown type UINT32_MAX", kDropped, [](RawLink &r, const Context &) { return r.frame(UINT32_MAX); }},
        {"a second hello", kDropped, [](RawLink &r, const Context &) { return r.hello(); }},
        {"data, session INT_MIN", kDropped, [&](RawLink &r, const Context &) { return r.frame(T::kData, kMin, 0, 0, 0, 0, 0, "x"); }},
        {"data, session -1", kDropped, [](RawLink &r, const Context &) { return r.frame(T::kData, -1, 0, 0, 0, 0, 0, "x"); }},
        {"data, session past INT_MAX", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kData, (1LL << 32) + c.mine, 0, 0, 0, 0, 0, "x"); }},
        {"data, session of another link", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kData, c.honest, 0, 0, 0, 0, 0, "x"); }},
        {"data, priority -1", kDropped, [](RawLink &r, const Context &c) { return r.frame(T::kData, c.mine, -1, 0, 0, 0, 0, "x"); }},
        {"data, priority 8", kDropped, [](RawLink &r, const Context &c) { return r.frame(T::kData, c.mine, 8, 0, 0, 0, 0, "x"); }},
        {"data, priority INT_MIN", kDropped,
         [&](RawLink &r, const Context &c) { return r.frame(T::kData, c.mine, kMin, 0, 0, 0, 0, "x"); }},
        {"data, body of 4 GiB - 1 declared", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kData, c.mine, 0, 0, 0, 0, 0, "x", UINT32_MAX); }},
        {"data past the message credit", kDropped,
         [](RawLink &r, const Context &c) {
             std::string burst;
             for (int i = 0; i <= kQueueMessagesMax; ++i) {
                 wire::Header h{1, static_cast<std::uint32_t>(T::kData), c.mine, 0, 0, 0, 0, 0};
                 burst.append(reinterpret_cast<const char *>(&h), sizeof h).append("m");
             }
             return r.raw(burst);
         }},
        {"data past the byte credit", kDropped,
         [&](RawLink &r, const Context &c) {
             return r.frame(T::kData, c.mine, 1, 0, 0, 0, 0, "m") &&
                    r.frame(T::kData, c.mine, 1, 0, 0, 0, 0, std::string(kQueueBytesMax, 'b'));
         }},
        {"data up to the event credit, over sessions", kLives,
         [&](RawLink &r, const Context &c) {
             const auto sessions = sessionsOf(r, c, kSessionsToFillEvents);
             return !sessions.empty() && fillQueues(r, sessions);
         }},
        {"data past the event credit, over sessions", kDropped,
         [&](RawLink &r, const Context &c) {
             auto sessions = sessionsOf(r, c, kSessionsToFillEvents + 1);
             if (sessions.empty()) return false;
             const int last = sessions.back();
             sessions.pop_back();
             // Every queue of the sessions full, and one message on a session of its own.
             if (!fillQueues(r, sessions)) return false;
             return r.frame(T::kData, last, 0, 0, 0, 0, 0, "e");
         }},
        // Two links of one process: the event credit is the process's, not each link's.
        {"data past the event credit, over two links of one process", kLives,
         [&](RawLink &r, const Context &c) {
             RawLink second(socket_);
             if (!second.ok() || !second.hello(kMeshProtocol, r.name())) return false;
             const int theirs = second.open(me_, "raw-second");
             const int last = second.open(me_, "raw-third");
             if (theirs <= 0 || last <= 0 || !fillQueues(r, {c.mine})) return false;
             // The first link's messages are all in once it answers what follows them.
             wire::Header h{};
             if (!r.frame(T::kList, 78) || !r.until(T::kListed, &h)) return false;
             if (!fillQueues(second, {theirs}) || !second.frame(T::kData, last, 0, 0, 0, 0, 0, "e")) return false;
             EXPECT_TRUE(second.ended()) << "the link that went past the process's event credit was not dropped";
             return true;
         }},
        {"data larger than the byte limit into an empty queue", kLives,
         [&](RawLink &r, const Context &c) { return r.frame(T::kData, c.mine, 3, 0, 0, 0, 0, mib9); }},
        {"data of 2 GiB - 1 declared, 100 bytes sent", kEnds,
         [](RawLink &r, const Context &c) { return r.frame(T::kData, c.mine, 4, 0, 0, 0, 0, std::string(100, 'd'), INT_MAX); }},
        {"acknowledgement, bytes INT_MIN", kDropped,
         [&](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.mine, 0, kMin, 0, 1, 1); }},
        {"acknowledgement, messages -1", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.mine, 0, 0, 0, 1, -1); }},
        {"acknowledgement, events INT_MIN", kDropped,
         [&](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.mine, 0, 0, kMin, 1, 0); }},
        {"acknowledgement, events past the event limit", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.mine, 0, 0, kEventQueueMax + 1, 1, 0); }},
        {"acknowledgement, priority 8", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.mine, 8, 0, 0, 1, 1); }},
        {"acknowledgement, session of another link", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.honest, 0, 1, 0, 1, 1); }},
        {"acknowledgement with a body", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kAcknowledge, c.mine, 0, 0, 0, 1, 0, "x"); }},
        {"close, session INT_MIN", kDropped, [&](RawLink &r, const Context &) { return r.frame(T::kClose, kMin); }},
        {"close, session of another link", kDropped, [](RawLink &r, const Context &c) { return r.frame(T::kClose, c.honest); }},
        {"credit request, session of another link", kDropped,
         [](RawLink &r, const Context &c) { return r.frame(T::kCreditRequest, c.honest); }},
        {"credit request, session -1", kDropped, [](RawLink &r, const Context &) { return r.frame(T::kCreditRequest, -1); }},
        {"open, instance INT_MIN", kDropped,
         [&](RawLink &r, const Context &) { return r.frame(T::kOpen, 7, kMin, 1, 1, 0, 0, "x"); }},
        {"open, opener's session -1", kDropped, [](RawLink &r, const Context &) { return r.frame(T::kOpen, 7, 1, 1, -1, 0, 0, "x"); }},
        {"open, identity past 127 bytes", kDropped,
         [](RawLink &r, const Context &) { return r.frame(T::kOpen, 7, 1, 1, 1, 0, 0, std::string(kIdentityMax + 1, 'i')); }},
        {"opened, request -1", kDropped, [](RawLink &r, const Context &) { return r.frame(T::kOpened, -1, kOk, 5); }},
        {"opened, result INT_MIN", kDropped, [&](RawLink &r, const Context &) { return r.frame(T::kOpened, 9, kMin, 5); }},
        {"opened, for a request nobody waits for", kLives,
         [](RawLink &r, const Context &) { return r.frame(T::kOpened, 1LL << 60, kOk, 5); }},
        {"list, request 0", kDropped, [](RawLink &r, const Context &) { return r.frame(T::kList, 0); }},
        {"listed, for a scan not running", kLives,
         [](RawLink &r, const Context &) { return r.frame(T::kListed, 1LL << 60, 0, 0, 0, 0, 0, "1\tx\n"); }},
        {"listed, body past 32 lines", kDropped,
         [](RawLink &r, const Context &) { return r.frame(T::kListed, 1, 0, 0, 0, 0, 0, std::string(32 * 140, 'l')); }},
        {"notification of 1 MiB", kDropped,
         [](RawLink &r, const Context &) { return r.frame(T::kNotify, 0, 0, 0, 0, 0, 0, std::string(1 << 20, 'n')); }},
        {"a header cut short, then the end", kEnds,
         [](RawLink &r, const Context &) { return r.raw(std::string(20, '\x04')); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int droppedBefore = countLogged("mesh: dropped the link");
        {
            RawLink r(socket_);
            ASSERT_TRUE(r.ok());
            ASSERT_TRUE(r.hello());
            const int mine = r.open(me_, "raw");
            ASSERT_GT(mine, 0) << "the link's own session";
            ASSERT_EQ(await(me_, kEvConnect).session, mine);
            row.send(r, Context{mine, honest_});
            if (row.outcome == kDropped) {
                EXPECT_TRUE(r.ended()) << "the link was not dropped";
            } else if (row.outcome == kEnds) {
                // While the frame is still open: what it declared has cost no memory yet.
                honestSessionHolds(row.what);
            } else {
                // The link lives: it still gets answers.
                ASSERT_TRUE(r.frame(wire::Type::kList, 77));
                wire::Header h{};
                EXPECT_TRUE(r.until(wire::Type::kListed, &h)) << "the link was dropped";
                EXPECT_EQ(h.a, 77);
            }
        }
        if (row.outcome == kDropped) {
            for (int i = 0; i < 2000 && countLogged("mesh: dropped the link") == droppedBefore; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(countLogged("mesh: dropped the link"), droppedBefore + 1) << "one log line per dropped link";
        }
        honestSessionHolds(row.what);
    }
}

// A socket of this process's name in the folder, listening: the library takes
// it for another process of the mesh (its name begins with this process's id,
// as the socket's credentials say, and has the form of a process's name) and
// sends it its requests. `tag` only tells the fakes apart in a reader's eyes.
class FakeProcess {
public:
    explicit FakeProcess(const std::string &tag, int backlog = 16) {
        static unsigned made = 0;
        char nonce[16];
        std::snprintf(nonce, sizeof nonce, "%08x", 0xfa000000u | ++made);
        name_ = std::to_string(getpid()) + "-" + nonce;
        tag_ = tag;
        path_ = testFolder + "/" + name_ + ".sock";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd_, backlog) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FakeProcess() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool ok() const { return fd_ >= 0; }
    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    // The next connection the library makes, or -1 after the wait.
    int accept(int waitMs = 20000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    std::string name_, path_, tag_;
    int fd_ = -1;
};

// Request ids are sequential: a peer that has seen one may guess the next. It
// answers the opens this process sends to another process; only the link a
// request went out on may answer it, and the peer loses its link instead.
TEST_F(FaultyPeer, AnswersAreTakenOnlyFromTheLinkTheRequestWentOutOn) {
    FakeProcess fake("guesser");
    ASSERT_TRUE(fake.ok());
    ASSERT_EQ(zvcLanScanStart(me_), kOk);  // the scan's request shows the guesser where the ids are
    const int fd = fake.accept();
    ASSERT_GE(fd, 0);
    RawLink guesser(fd);
    ASSERT_TRUE(guesser.hello(kMeshProtocol, fake.name()));
    wire::Header list{};
    ASSERT_TRUE(guesser.until(wire::Type::kList, &list));
    const std::int64_t seen = list.a;
    // Ids are taken by opens and scans alone: the next open takes the id after
    // the scan's. The guesser answers that id and the next few, over and over.
    std::atomic<std::int64_t> next{seen + 1};
    std::atomic<bool> stop{false}, dropped{false};
    std::atomic<int> bursts{0};
    std::thread spray([&] {
        while (!stop) {
            std::string burst;
            const std::int64_t from = next;
            for (std::int64_t r = from; r < from + 50; ++r) {
                wire::Header h{0, static_cast<std::uint32_t>(wire::Type::kOpened), r, kErrNoPeer, 0, 0, 0, 0};
                burst.append(reinterpret_cast<const char *>(&h), sizeof h);
            }
            if (!guesser.raw(burst)) break;
            ++bursts;
        }
        dropped = true;
    });
    // The guesses are on their way before the first open goes out.
    for (int i = 0; i < 2000 && bursts < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A guess must meet an open while it waits for its answer, which takes the
    // spray's thread being run at that moment: on a loaded machine the opens go
    // on until one guess has (for 20 s at most, and within the room the events
    // of 5,000 opens take in the queue nobody reads here), and never fewer than 60.
    int failed = 0, opens = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while ((opens < 60 || !dropped) && opens < 5000 && Clock::now() < deadline) {
        int s = 0;
        if (zvcOpen(me_, uniqueName("echo").c_str(), &s) != kOk) ++failed;
        else zvcClose(me_, s);
        next = seen + 1 + ++opens;
    }
    stop = true;
    spray.join();
    EXPECT_EQ(failed, 0) << "honest opens answered by another link";
    EXPECT_TRUE(guesser.ended()) << "the link that answered others' requests was not dropped";
    honestSessionHolds("after the guesser");
}

// A peer that floods requests and never reads their answers: its link ends at
// the outbound cap, and this process's memory stays bounded.
TEST_F(FaultyPeer, APeerThatFloodsAndNeverReadsLosesItsLink) {
    RawLink r(socket_);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.hello());
    std::string burst;
    for (int i = 1; i <= 4096; ++i) {
        wire::Header h{0, static_cast<std::uint32_t>(wire::Type::kList), i, 0, 0, 0, 0, 0};
        burst.append(reinterpret_cast<const char *>(&h), sizeof h);
    }
    bool cut = false;
    for (const auto until = Clock::now() + std::chrono::seconds(60); !cut && Clock::now() < until;) cut = !r.raw(burst);
    EXPECT_TRUE(cut) << "the link of a peer that never reads lived on";
    EXPECT_TRUE(loggedSoon("has not read")) << "no log line for the dropped link";
    honestSessionHolds("after the flood");
}

// Identities a file name cannot hold as they are: each is claimed across the
// mesh, reached from another process, and names no file outside the folder.
TEST_F(Mesh, IdentitiesOfAnyBytesAreClaimedInsideTheFolder) {
    const std::string tag = std::to_string(getpid());
    const std::vector<std::string> ids = {
        "a/b." + tag, "../escape." + tag, "../../" + tag, "100%." + tag, "%2F." + tag, "tab\there." + tag,
        "line\nbreak." + tag, std::string("\x01\x1f.") + tag, std::string(kIdentityMax, '/'),
        std::string(kIdentityMax, '%'), std::string(kIdentityMax - 1, 'x') + "/",
    };
    const int me = start(uniqueName("me"));
    const std::string parent = std::filesystem::path(testFolder).parent_path().string();
    const auto claims = [] {
        int n = 0;
        if (DIR *d = opendir(testFolder.c_str())) {
            while (dirent *e = readdir(d)) n += std::strncmp(e->d_name, "id", 2) == 0;
            closedir(d);
        }
        return n;
    };
    for (const std::string &id : ids) {
        SCOPED_TRACE(::testing::PrintToString(id));
        const int before = claims();
        auto p = peer("quiet", id);
        EXPECT_EQ(claims(), before + 1) << "the claim is not a file of the mesh's folder";
        EXPECT_EQ(startInstance(id), kErrDuplicate) << "the identity is not claimed across the mesh";
        int s = 0;
        ASSERT_EQ(zvcOpen(me, id.c_str(), &s), kOk);
        ASSERT_EQ(await(me, kEvConnect).session, s);
        ASSERT_EQ(zvcWrite(me, s, id.data(), static_cast<int>(id.size()), 5), static_cast<int>(id.size()));
        ASSERT_EQ(await(me, kEvRead).session, s);
        std::string back(id.size() + 1, '\0');
        int prio = 5;
        ASSERT_EQ(zvcRead(me, s, back.data(), static_cast<int>(back.size()), &prio), static_cast<int>(id.size()));
        back.resize(id.size());
        EXPECT_EQ(back, id);
        InfoRecord info{};
        ASSERT_EQ(zvcInfo(me, s, &info), kOk);
        EXPECT_EQ(std::string(info.peerId), id);
        ASSERT_EQ(zvcClose(me, s), kOk);
        p->order("quit");
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const std::string &outside : {parent + "/escape." + tag, parent + "/" + tag, testFolder + "/a"})
        EXPECT_NE(access(outside.c_str(), F_OK), 0) << outside << ": an identity named a file outside the claims";
}

// Sockets whose listener takes nothing (a full backlog) cost a scan no more
// than its deadline, and no other call anything: the scan tries them again
// until its second is over, connecting on the mesh's thread with the library's
// lock let go, while a call on another thread goes on; the process that
// answers is still found.
TEST_F(Mesh, SocketsWithAFullBacklogDoNotHoldAScan) {
    const std::string peerId = uniqueName("found");
    auto found = peer("quiet", peerId);
    std::vector<std::unique_ptr<FakeProcess>> stuck;
    std::vector<int> filling;
    for (int i = 0; i < 40; ++i) {
        stuck.push_back(std::make_unique<FakeProcess>("full" + std::to_string(i), 0));
        ASSERT_TRUE(stuck.back()->ok());
        for (int n = 0; n < 64; ++n) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, stuck.back()->path().c_str(), sizeof addr.sun_path - 1);
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                ::close(fd);
                break;
            }
            filling.push_back(fd);
        }
    }
    const int me = start(uniqueName("me"));
    // The scan runs on one thread, an unrelated call again and again on
    // another; this thread only watches them, with no call of its own that a
    // held lock could stop. A library whose lock stays held cannot be left in
    // any state a later test could use: the run ends there.
    std::atomic<bool> scanStarted{false}, scanDone{false}, stop{false};
    std::atomic<long> calls{0};
    std::atomic<int> scanResult{kEvNone}, selfResult{kOk};
    std::thread scanner([&] {
        if (zvcLanScanStart(me) == kOk) scanStarted = true;
        else return;
        scanResult = await(me, kEvLanScanDone, 30000).code;
        scanDone = true;
    });
    std::thread other([&] {
        char id[128];
        while (!stop) {
            const int r = zvcSelf(me, id, sizeof id);
            if (r != kOk) selfResult = r;
            ++calls;
        }
    });
    const auto within = [](const std::function<bool()> &done) {
        for (const auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const auto wedged = [&](const char *what) {
        ADD_FAILURE() << what;
        std::fflush(nullptr);
        std::_Exit(1);
    };
    const auto otherGoesOn = [&] {
        const long before = calls;
        return within([&] { return calls >= before + 100; });
    };
    if (!within([&] { return scanStarted.load(); })) wedged("the scan could not start: the library's lock is held");
    if (!otherGoesOn()) wedged("a call on another thread was held up while the scan started");
    // The old blocking connects took a second for each stuck socket: 40 s here.
    const bool ended = within([&] { return scanDone.load(); });
    if (!otherGoesOn()) wedged("a call on another thread was held up while the scan waited on the stuck sockets");
    if (!ended) wedged("the scan waited on the stuck sockets past its deadline");
    stop = true;
    scanner.join();
    other.join();
    EXPECT_EQ(selfResult, kOk);
    ASSERT_EQ(scanResult, kEvLanScanDone) << "the scan waited on the stuck sockets";
    LanScanRecord records[32];
    const int n = zvcLanScanResult(me, records, 32);
    bool seen = false;
    for (int i = 0; i < n; ++i) seen = seen || records[i].id == peerId;
    EXPECT_TRUE(seen) << "the live process was not found";
    for (int fd : filling) ::close(fd);
}

// Each notification reaches each other process once: sent twice, heard twice.
TEST_F(Mesh, EachNotificationIsHeardOnce) {
    auto p1 = peer("echo", uniqueName("one"));
    const int me = start(uniqueName("me"));
    int s = 0;
    ASSERT_EQ(zvcOpen(me, uniqueName("one").c_str(), &s), kOk);  // a link each way is possible now
    p1->order("scan");
    ASSERT_FALSE(p1->until("found").empty());
    // The last one marks the end: the peer prints notifications in the order they come.
    for (const char *text : {"first", "second", "last"}) {
        ASSERT_EQ(zvcServerRequest(me, (std::string("notify:") + text).c_str(), 1), kOk);
        ASSERT_EQ(await(me, kEvServerReply).code, kEvServerReply);
    }
    const std::string from = "notify " + uniqueName("me") + ": ";
    std::vector<std::string> heard;
    for (std::string l = p1->until("notify "); !l.empty(); l = p1->until("notify ")) {
        heard.push_back(l);
        if (l == from + "last") break;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{from + "first", from + "second", from + "last"}));
}

// CPU seconds a process has used, from /proc.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atol(field.c_str());
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// 1,100 connections that never say hello, to a process whose descriptors run
// out before them (200) or not (1,024, past the cap on links): it neither
// spins nor stops serving its sessions, and each silent link ends after its wait.
class SilentConnections : public Mesh, public ::testing::WithParamInterface<int> {};

TEST_P(SilentConnections, NeitherExhaustNorStallAProcess) {
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 1300) GTEST_SKIP() << "this process may not open 1,300 descriptors";
    const rlimit raised{own.rlim_max, own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    const std::string peerId = uniqueName("target");
    auto target = peer("quiet", peerId);
    const rlimit limit{static_cast<rlim_t>(GetParam()), static_cast<rlim_t>(GetParam())};
    ASSERT_EQ(prlimit(target->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::string path;
    if (DIR *d = opendir(testFolder.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind(std::to_string(target->pid()) + "-", 0) == 0 && n.size() > 5 && n.substr(n.size() - 5) == ".sock")
                path = testFolder + "/" + n;
        }
        closedir(d);
    }
    ASSERT_FALSE(path.empty());
    std::vector<int> silent;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    for (const auto until = Clock::now() + std::chrono::seconds(60); silent.size() < 1100 && Clock::now() < until;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            silent.push_back(fd);
            continue;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the backlog is full: the target is accepting
    }
    EXPECT_EQ(silent.size(), 1100u);
    const double before = cpuSeconds(target->pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(cpuSeconds(target->pid()) - before, 1.0) << "the target spins while its descriptors are out";
    // The target serves a session all the same.
    const int me = start(uniqueName("me"));
    int s = 0, r = kErrNoPeer;
    for (const auto until = Clock::now() + std::chrono::seconds(30);
         (r = zvcOpen(me, peerId.c_str(), &s)) == kErrNoPeer && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(r, kOk) << "the target took no new session";
    ASSERT_EQ(await(me, kEvConnect).session, s);
    ASSERT_EQ(zvcWrite(me, s, "still here", 10, 0), 10);
    EXPECT_EQ(await(me, kEvRead).session, s);
    // Every silent link ends, by the cap or by its wait for a hello.
    std::size_t ended = 0;
    std::vector<bool> done(silent.size(), false);
    for (const auto until = Clock::now() + std::chrono::seconds(40); ended < silent.size() && Clock::now() < until;) {
        for (std::size_t i = 0; i < silent.size(); ++i) {
            if (done[i]) continue;
            char c;
            const ssize_t n = ::recv(silent[i], &c, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                done[i] = true;
                ++ended;
            } else if (n > 0) {
                while (::recv(silent[i], &c, 1, MSG_DONTWAIT) > 0) {
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ended, silent.size()) << "links that never said hello lived on";
    for (int fd : silent) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &own);
}

INSTANTIATE_TEST_SUITE_P(DescriptorLimits, SilentConnections, ::testing::Values(200, 1024));


// ---- limits per peer process ------------------------------------------------------------------------------
// What the mesh lets a peer have is counted per peer process, all its links
// together, the process told apart by its socket's credentials: naming itself
// many ways, or opening many links, buys it no more.

// Messages of one byte on every queue of each session given, as many as each
// queue's credit allows: each posts an event at the instance.
bool fillEveryQueue(RawLink &r, const std::vector<int> &sessions) {
    std::string burst;
    for (int session : sessions)
        for (int prio = 0; prio < kPrioCount; ++prio)
            for (int i = 0; i < kQueueMessagesMax; ++i) {
                wire::Header h{1, static_cast<std::uint32_t>(wire::Type::kData), session, prio, 0, 0, 0, 0};
                burst.append(reinterpret_cast<const char *>(&h), sizeof h).append("e");
            }
    return r.raw(burst);
}

// Whether the link still answers: everything sent on it before has been handled.
bool answers(RawLink &r, std::int64_t request) {
    wire::Header h{};
    return r.frame(wire::Type::kList, request) && r.until(wire::Type::kListed, &h) && h.a == request;
}

// A hello of a name of this process's own that no other link gives.
bool helloAs(RawLink &r, const char *tag, int n) {
    char name[40];
    std::snprintf(name, sizeof name, "%d-%s%06x", static_cast<int>(getpid()), tag, n);
    return r.hello(kMeshProtocol, name);
}

// A hello of a name of its own and a session of its own with the instance:
// the library's handle of the session, 0 if either failed.
int sessionOfItsOwn(RawLink &r, int instance, const char *tag, int n = 0) {
    if (!r.ok() || !helloAs(r, tag, n)) return 0;
    return r.open(instance, std::string("raw-") + tag + std::to_string(n));
}

// n opens at once on the link: the library's handles of those it took, and
// how many it refused with kErrFull (the first refusal on, all are).
std::vector<int> openMany(RawLink &r, int instance, int n, int *full) {
    std::string burst;
    for (int i = 1; i <= n; ++i) {
        wire::Header h{3, static_cast<std::uint32_t>(wire::Type::kOpen), i, instance, 1, i, 0, 0};
        burst.append(reinterpret_cast<const char *>(&h), sizeof h).append("raw");
    }
    std::vector<int> opened;
    *full = 0;
    std::thread sender([&] { r.raw(burst); });
    for (int i = 0; i < n; ++i) {
        wire::Header h{};
        if (!r.until(wire::Type::kOpened, &h)) break;
        if (h.b == kOk) opened.push_back(static_cast<int>(h.c));
        else if (h.b == kErrFull) ++*full;
    }
    sender.join();
    return opened;
}

void closeAll(int instance, const std::vector<int> &sessions) {
    for (int s : sessions) zvcClose(instance, s);
}

// Each row: links of this one process, as many and named as the row says,
// that try to have more than a process may. The one past the process's share
// is refused (a frame past it ends that link, with one log line); the
// others, and this process's other session, go on untouched.
TEST_F(FaultyPeer, WhatAPeerMayHaveIsCountedPerProcess) {
    using T = wire::Type;
    struct Row {
        const char *what;
        std::function<void()> run;
    };
    const std::vector<Row> rows = {
        // Two sessions' queues full hold the event credit: the process's, whatever its links call themselves.
        {"events over four links named as four processes",
         [&] {
             RawLink links[4] = {RawLink(socket_), RawLink(socket_), RawLink(socket_), RawLink(socket_)};
             std::vector<int> sessions;
             for (int i = 0; i < 4; ++i) {
                 sessions.push_back(sessionOfItsOwn(links[i], me_, "e", i));
                 ASSERT_GT(sessions.back(), 0);
             }
             static_assert(2 * kPrioCount * kQueueMessagesMax == kEventQueueMax, "two sessions' queues are the event credit");
             for (int i = 0; i < 2; ++i) {
                 ASSERT_TRUE(fillEveryQueue(links[i], {sessions[static_cast<std::size_t>(i)]}));
                 ASSERT_TRUE(answers(links[i], 80 + i));
             }
             const int before = countLogged("past the event credit");
             for (int i = 2; i < 4; ++i) {
                 ASSERT_TRUE(links[i].frame(T::kData, sessions[static_cast<std::size_t>(i)], 0, 0, 0, 0, 0, "e"));
                 EXPECT_TRUE(links[i].ended()) << "link " << i << " went past its process's event credit and lived";
             }
             EXPECT_TRUE(answers(links[0], 90)) << "a link within the credit was dropped";
             EXPECT_TRUE(loggedSoon("past the event credit"));
             EXPECT_EQ(countLogged("past the event credit"), before + 2) << "one log line per dropped link";
             closeAll(me_, sessions);
         }},
        {"sessions past the process's share, over two links",
         [&] {
             RawLink a(socket_), b(socket_);
             ASSERT_TRUE(a.ok() && helloAs(a, "s", 0) && b.ok() && helloAs(b, "s", 1));
             int full = 0;
             const std::vector<int> opened = openMany(a, me_, static_cast<int>(mesh::kPeerSessionsMax) + 1, &full);
             EXPECT_EQ(opened.size(), mesh::kPeerSessionsMax) << "sessions the process was let open";
             EXPECT_EQ(full, 1) << "the open past the share was not refused as full";
             wire::Header h{};
             ASSERT_TRUE(b.frame(T::kOpen, 1, me_, 1, 1, 0, 0, "raw-b") && b.until(T::kOpened, &h));
             EXPECT_EQ(h.b, kErrFull) << "another link of the same process opened past its share";
             if (h.b == kOk) zvcClose(me_, static_cast<int>(h.c));
             EXPECT_TRUE(answers(a, 81)) << "refusing an open ended the link";
             // The link ends; its sessions, until this side closes them, still count.
             ASSERT_TRUE(a.frame(0u));
             EXPECT_TRUE(a.ended());
             ASSERT_TRUE(b.frame(T::kOpen, 3, me_, 1, 3, 0, 0, "raw-b") && b.until(T::kOpened, &h));
             EXPECT_EQ(h.b, kErrFull) << "the sessions of an ended link, not closed here, counted no more";
             if (h.b == kOk) zvcClose(me_, static_cast<int>(h.c));
             closeAll(me_, opened);
             // Closed here, they count no more: the process may open again.
             ASSERT_TRUE(b.frame(T::kOpen, 2, me_, 1, 2, 0, 0, "raw-b") && b.until(T::kOpened, &h));
             EXPECT_EQ(h.b, kOk) << "sessions closed here still count against the process";
             if (h.b == kOk) zvcClose(me_, static_cast<int>(h.c));
         }},
        // An empty queue takes a message larger than its byte limit, but not one past what the process may hold.
        {"bytes past what the process may hold, over two links",
         [&] {
             RawLink a(socket_), b(socket_);
             const int sa = sessionOfItsOwn(a, me_, "b", 0), sb = sessionOfItsOwn(b, me_, "b", 1);
             ASSERT_GT(sa, 0);
             ASSERT_GT(sb, 0);
             const std::string eighth(mesh::kPeerHeldMax / kPrioCount, 'h');
             for (int prio = 0; prio < kPrioCount; ++prio) ASSERT_TRUE(a.frame(T::kData, sa, prio, 0, 0, 0, 0, eighth));
             ASSERT_TRUE(answers(a, 82)) << "messages within what the process may hold ended the link";
             ASSERT_TRUE(b.frame(T::kData, sb, 0, 0, 0, 0, 0, "x"));
             EXPECT_TRUE(b.ended()) << "a byte past what the process may hold, on another link, was taken";
             EXPECT_TRUE(answers(a, 83));
             closeAll(me_, {sa, sb});
         }},
        {"a message larger than the process may hold, into an empty queue",
         [&] {
             RawLink a(socket_);
             const int sa = sessionOfItsOwn(a, me_, "m");
             ASSERT_GT(sa, 0);
             ASSERT_TRUE(a.frame(T::kData, sa, 5, 0, 0, 0, 0, std::string(100, 'm'),
                                 static_cast<std::int64_t>(mesh::kPeerHeldMax) + 1));
             EXPECT_TRUE(a.ended()) << "a message past what a process may hold was taken";
             closeAll(me_, {sa});
         }},
        // A message on its way while this side closes the session takes nothing, and its bytes go back to the writer.
        {"data for a session this side closed",
         [&] {
             RawLink a(socket_);
             const int sa = sessionOfItsOwn(a, me_, "x");
             ASSERT_GT(sa, 0);
             ASSERT_EQ(zvcClose(me_, sa), kOk);
             ASSERT_TRUE(a.frame(T::kData, sa, 2, 0, 0, 0, 0, std::string(100, 'x')));
             wire::Header h{};
             ASSERT_TRUE(a.until(T::kAcknowledge, &h)) << "the bytes did not come back";
             EXPECT_EQ(h.a, 0);
             EXPECT_EQ(h.c, 100);
             EXPECT_TRUE(answers(a, 86)) << "the link was dropped";
         }},
        // Credit given back that was never taken, and asked for again and again: nothing to count, nothing to walk.
        {"an acknowledgement of every byte, on session 0, and a flood of credit requests",
         [&] {
             RawLink a(socket_);
             const int sa = sessionOfItsOwn(a, me_, "c");
             ASSERT_GT(sa, 0);
             ASSERT_TRUE(a.frame(T::kAcknowledge, 0, 0, static_cast<std::int64_t>(kQueueBytesMax) + INT_MAX, 0, 0, 0));
             std::string burst;
             for (int i = 0; i < 100000; ++i) {
                 wire::Header h{0, static_cast<std::uint32_t>(T::kCreditRequest), sa, 0, 0, 0, 0, 0};
                 burst.append(reinterpret_cast<const char *>(&h), sizeof h);
             }
             ASSERT_TRUE(a.raw(burst));
             EXPECT_TRUE(answers(a, 85)) << "the link was dropped";
             closeAll(me_, {sa});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.run();
        honestSessionHolds(row.what);
    }
}

// A process's instances, as many as a scan takes and more, each with an
// identity of the longest kind: its answer holds what a scan takes, the link
// lives, and the scan finds them.
TEST_F(Mesh, AScanOfAProcessWithManyLongIdentitiesFindsThem) {
    const auto longId = [](int i) {
        std::string id = uniqueName("long") + "." + std::to_string(i) + ".";
        id.resize(kIdentityMax, 'x');
        return id;
    };
    auto many = peer("quiet", longId(0));
    constexpr int kInstances = zv::kLanScanMax + 3;
    for (int i = 1; i < kInstances; ++i) {
        many->order("self " + longId(i));
        ASSERT_NE(many->until("started"), "started " + std::to_string(kErrArgument));
    }
    const int me = start(uniqueName("me"));
    int s = 0;
    ASSERT_EQ(zvcOpen(me, longId(0).c_str(), &s), kOk);
    ASSERT_EQ(await(me, kEvConnect).session, s);
    ASSERT_EQ(zvcLanScanStart(me), kOk);
    ASSERT_EQ(await(me, kEvLanScanDone).code, kEvLanScanDone);
    LanScanRecord records[zv::kLanScanMax];
    const int n = zvcLanScanResult(me, records, zv::kLanScanMax);
    int found = 0;
    for (int i = 0; i < n; ++i) found += std::string(records[i].id).rfind(uniqueName("long"), 0) == 0;
    EXPECT_EQ(found, zv::kLanScanMax) << "the scan did not find the process's instances";
    EXPECT_EQ(zvcConnected(me, s), 1) << "the answer ended the link and the session on it";
    ASSERT_EQ(zvcWrite(me, s, "still", 5, 1), 5);
    EXPECT_EQ(await(me, kEvRead).session, s);
    many->order("quit");
}

// A process that takes as many links as it can, with a hello on each under
// names of its own or silent and made again as they end, gets its share of
// links and no more, with one log line: this process still makes the links
// it needs, another process still reaches it, and the links that have said
// hello stay.
class LinkShare : public FaultyPeer, public ::testing::WithParamInterface<const char *> {};

TEST_P(LinkShare, OneProcessTakesNoMoreThanItsShare) {
    // Descriptors run out later than the links: the cap is what a process meets first.
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 1024) GTEST_SKIP() << "this process may not open 1,024 descriptors";
    const rlimit fewer{1024, own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &fewer), 0);
    Peer dialer(self, {"dialer", socket_, "1100", GetParam(), "5"});
    ASSERT_FALSE(dialer.until("filled").empty()) << "the dialer did not start";
    const double cpuBefore = cpuSeconds(getpid());
    const auto began = Clock::now();
    // A process that joins now: this one links to it, and it to this one.
    const std::string lateId = uniqueName("late");
    auto late = peer("quiet", lateId);
    int failedHere = 0, failedThere = 0;
    for (int i = 0; i < 10; ++i) {
        int s = 0;
        const int r = zvcOpen(me_, lateId.c_str(), &s);
        if (r != kOk) ++failedHere;
        else zvcClose(me_, s);
        late->order("open " + uniqueName("me"));
        if (late->until("open ") != "open 0") ++failedThere;
    }
    honestSessionHolds("while a process takes links");
    const std::string done = dialer.until("done");
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const double cpu = cpuSeconds(getpid()) - cpuBefore;
    std::printf("links taken %s: %s; opens failed: %d of 10 from here, %d of 10 from another process; "
                "this process used %.2f s of CPU in %.1f s\n",
                GetParam(), done.c_str(), failedHere, failedThere, cpu, seconds);
    EXPECT_EQ(failedHere, 0) << "this process's own opens failed";
    EXPECT_EQ(failedThere, 0) << "another process's opens to this one failed";
    EXPECT_EQ(countLogged("mesh: refused a link of process " + std::to_string(dialer.pid()) + ":"), 1)
        << "a process past its share of links is refused with one log line";
    dialer.order("quit");
    late->order("quit");
    setrlimit(RLIMIT_NOFILE, &own);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkShare, ::testing::Values("hello", "silent"));

// One link opens as many sessions as it may; then a process makes 1,100
// silent connections and makes them again as they are refused or dropped, and
// the link ends. What a dropped link costs is that link's own sessions: a call
// on another thread is never held up for as long as an open's 5 s deadline,
// and opens to another process go through.
TEST_F(FaultyPeer, ADroppedLinkOfManySessionsHoldsUpNoOtherCall) {
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        int code, session, prio;
        while (!stop) zvcEvent(me_, &code, &session, &prio, 10);
    });
    int full = 0;
    std::vector<int> opened;
    {
        RawLink r(socket_);
        ASSERT_TRUE(r.ok() && r.hello());
        opened = openMany(r, me_, 200000, &full);
        EXPECT_LE(opened.size(), mesh::kPeerSessionsMax) << "one process opened past its share of sessions";
        stop = true;
        drain.join();
        std::atomic<bool> watching{true};
        std::atomic<long long> longestUs{0};
        std::thread watcher([&] {
            char id[128];
            while (watching) {
                const auto t = Clock::now();
                zvcSelf(me_, id, sizeof id);
                const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
                if (us > longestUs) longestUs = us;
            }
        });
        Peer dialer(self, {"dialer", socket_, "1100", "silent", "6"});
        ASSERT_FALSE(dialer.until("filled").empty()) << "the dialer did not start";
        int failed = 0;
        for (int i = 0; i < 4; ++i) {
            int s = 0;
            if (zvcOpen(me_, uniqueName("echo").c_str(), &s) != kOk) ++failed;
            else zvcClose(me_, s);
        }
        r.frame(0u);  // a frame of no type: the link ends, with its sessions
        EXPECT_TRUE(r.ended());
        dialer.until("done");
        dialer.order("quit");
        watching = false;
        watcher.join();
        std::printf("sessions opened %zu (%d refused); honest opens failed %d of 4; zvcSelf waited at most %.1f ms\n",
                    opened.size(), full, failed, static_cast<double>(longestUs) / 1000.0);
        EXPECT_EQ(failed, 0) << "opens to another process failed while a link of many sessions ended";
        EXPECT_LT(longestUs, 5000000) << "a call waited as long as an open's deadline";
    }
    closeAll(me_, opened);
    honestSessionHolds("after the link of many sessions");
}

// What one process may cost this one in all: its links' outbound buffers and
// the messages it has here; measured, with room for its sessions (some 6 KiB
// each), for buffers that grow by doubling and for what the allocator keeps of
// what was freed. A sanitizer's shadow of every byte touched counts in the
// resident memory too: its builds get that times its factor.
constexpr long kProcessShareSlackKiB = 160 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kShadowFactor = 6;
#else
constexpr long kShadowFactor = 1;
#endif

TEST_F(FaultyPeer, AProcessHoldsNoMoreThanItsShareOfMemory) {
    std::atomic<bool> sampling{true};
    std::atomic<long> peakKiB{rssKiB()};
    std::thread sampler([&] {
        while (sampling) {
            const long now = rssKiB();
            if (now > peakKiB) peakKiB = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // The messages' bytes are this side's before the measure starts, and go out without a copy.
    const std::string eighth(mesh::kPeerHeldMax / kPrioCount, 'h');
    const long base = rssKiB();
    RawLink holder(socket_);
    ASSERT_TRUE(holder.ok() && helloAs(holder, "h", 0));
    int full = 0;
    const std::vector<int> sessions = openMany(holder, me_, static_cast<int>(mesh::kPeerSessionsMax), &full);
    ASSERT_FALSE(sessions.empty());
    for (int prio = 0; prio < kPrioCount; ++prio) {
        const wire::Header h{static_cast<std::uint32_t>(eighth.size()), static_cast<std::uint32_t>(wire::Type::kData),
                             sessions[0], prio, 0, 0, 0, 0};
        ASSERT_TRUE(holder.raw(std::string(reinterpret_cast<const char *>(&h), sizeof h)) && holder.raw(eighth));
    }
    ASSERT_TRUE(answers(holder, 84));
    // Links that ask for lists and never read the answers, all at once.
    constexpr int kFlooders = 8;
    std::vector<std::unique_ptr<RawLink>> flooders;
    for (int i = 0; i < kFlooders; ++i) {
        flooders.push_back(std::make_unique<RawLink>(socket_));
        ASSERT_TRUE(flooders.back()->ok() && helloAs(*flooders.back(), "f", i));
    }
    std::atomic<int> cut{0};
    std::vector<std::thread> floods;
    for (auto &f : flooders)
        floods.emplace_back([&, link = f.get()] {
            std::string burst;
            for (int i = 1; i <= 4096; ++i) {
                wire::Header h{0, static_cast<std::uint32_t>(wire::Type::kList), i, 0, 0, 0, 0, 0};
                burst.append(reinterpret_cast<const char *>(&h), sizeof h);
            }
            for (const auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;)
                if (!link->raw(burst)) {
                    ++cut;
                    return;
                }
        });
    for (auto &t : floods) t.join();
    sampling = false;
    sampler.join();
    const long grewKiB = peakKiB - base;
    const long shareKiB = static_cast<long>((mesh::kPeerOutboundMax + mesh::kPeerHeldMax) >> 10);
    std::printf("one process's links, messages and %zu sessions: resident memory grew by %ld MiB at most "
                "(its share: %ld MiB of buffers and messages; the whole mesh's: %zu MiB)\n",
                sessions.size(), grewKiB >> 10, shareKiB >> 10, mesh::kMeshHeldMax >> 20);
    EXPECT_EQ(cut, kFlooders) << "links of a process that never reads lived on";
    EXPECT_LT(grewKiB, (shareKiB + kProcessShareSlackKiB) * kShadowFactor) << "the process held more than its share";
    closeAll(me_, sessions);
    honestSessionHolds("after the process's share");
}
}  // namespace

int main(int argc, char **argv) {
    self = argv[0];
    if (argc > 1 && argv[1][0] != '-') return peerMain(argc, argv);
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) self.assign(exe, static_cast<std::size_t>(n));
    testFolder = temporaryFolder("test");
    if (testFolder.empty()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    const int r = RUN_ALL_TESTS();
    std::system(("rm -rf " + testFolder).c_str());
    return r;
}
