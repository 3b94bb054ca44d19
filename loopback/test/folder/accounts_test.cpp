// The mesh's folder against another local account. The test runs as root,
// makes a user and an attacker named for its run (other runs make their own
// at the same time) and removes them; the user's processes are children that
// take the user's identity and call the library as any application would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"
#include "connlib/ops.h"
#include "mesh/claims.h"
#include "mesh/folder.h"
#include "mesh/names.h"
#include "test_accounts.h"

namespace {

using namespace zvl;
namespace fs = std::filesystem;

// A write to a child that has ended fails instead of ending the test before
// it removes its accounts.
[[maybe_unused]] const bool kPipesFailQuietly = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The account tools refuse while another run holds their lock: tried again,
// for a generous while. Returns "" or what the tool said the last time.
std::string tool(const std::string &command) {
    for (int attempt = 0;; ++attempt) {
        std::string said;
        if (FILE *p = popen((command + " 2>&1").c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p) != nullptr) said += buf;
            if (pclose(p) == 0) return std::string();
        }
        if (attempt == 60) return said.empty() ? command + " failed" : said;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// A process of `who`, running `body`: it reports lines to the test and takes
// orders from it, one line each.
class Child {
public:
    using Body = std::function<void(Child &)>;
    Child(const Account &who, const Body &body) {
        int up[2], down[2];
        if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            out_ = up[1];
            in_ = down[0];
            if (who.uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)) {
                say("could not become " + who.name);
                _exit(1);
            }
            body(*this);
            _exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        in_ = up[0];
        out_ = down[1];
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        ::close(out_);
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ::close(in_);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ::close(in_);
    }

    // Both sides: a line to the other, and the next line from it ("" once it
    // has gone or stayed silent for a generous while).
    // In the child: the descriptor the test's orders come on, for a poll.
    int orders() const { return in_; }
    // A line to a side that has gone is lost: the test's own checks then
    // fail on what did not come back, and the test still removes its accounts.
    void say(const std::string &text) {
        const std::string line = text + "\n";
        ssize_t n = ::write(out_, line.data(), line.size());
        (void)n;
    }
    std::string next() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{in_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char chunk[512];
            const ssize_t n = ::read(in_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_;
};

std::string meshConfig(const std::string &folder) { return std::string(kMeshKey) + "{" + folder + "}"; }

int startInstance(const std::string &id) {
    int h = 0;
    const InitRecord init{};
    const int r = zvcInitialize(&h, 0, id.c_str(), "", "", "", &init, nullptr);
    return r == kOk ? h : r;
}

// The next event of `instance` within a generous wait, as "<code>".
int nextEvent(int instance) {
    for (int i = 0; i < 600; ++i) {
        int event = 0, session = 0, prio = 0;
        if (zvcEvent(instance, &event, &session, &prio, 100) == kOk && event != kEvNone) return event;
    }
    return kEvNone;
}

class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "these tests make local accounts, which only root may: run as root";
        tag_ = zvtest::accountsTag();
        ASSERT_FALSE(tag_.empty()) << "the accounts cannot be named: " ZV_TEST_ACCOUNTS;
        // In the shared temporary folder itself, which every account reaches
        // whatever TMPDIR says.
        std::string b = "/tmp/zvfolder-accounts-XXXXXX";
        ASSERT_NE(mkdtemp(b.data()), nullptr);
        base_ = b;
        user_ = account("u");
        attacker_ = account("a");
        // The user's, as any folder of theirs in the sticky temporary folder
        // must be for the mesh to trust what lies below it.
        ASSERT_EQ(chown(base_.c_str(), user_.uid, user_.gid), 0);
        ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    }
    void TearDown() override {
        for (const auto &a : made_) EXPECT_EQ(tool("userdel " + a), "") << "account " << a << " is left";
        if (!base_.empty()) {
            std::error_code ec;
            fs::remove_all(base_, ec);
        }
    }

    Account account(const std::string &role) {
        Account a;
        a.name = tag_ + role;
        EXPECT_EQ(tool("useradd -M -d /nonexistent -s /usr/sbin/nologin -U " + a.name), "");
        made_.push_back(a.name);
        const passwd *pw = getpwnam(a.name.c_str());
        if (pw != nullptr) {
            a.uid = pw->pw_uid;
            a.gid = pw->pw_gid;
        }
        EXPECT_NE(pw, nullptr) << a.name;
        return a;
    }
    std::string at(const std::string &rel) const { return base_ + "/" + rel; }
    void folder(const std::string &rel, const Account *owner, mode_t mode) const {
        ASSERT_EQ(mkdir(at(rel).c_str(), 0700), 0) << rel;
        if (owner != nullptr) {
            ASSERT_EQ(chown(at(rel).c_str(), owner->uid, owner->gid), 0);
        }
        ASSERT_EQ(chmod(at(rel).c_str(), mode), 0);
    }
    void link(const std::string &rel, const std::string &to, const Account &owner) const {
        std::error_code ec;
        fs::remove(at(rel), ec);
        ASSERT_EQ(symlink(to.c_str(), at(rel).c_str()), 0);
        ASSERT_EQ(lchown(at(rel).c_str(), owner.uid, owner.gid), 0);
    }
    // Whether anything under `rel` belongs to the user.
    bool holdsAnythingOfTheUsers(const std::string &rel) const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(at(rel), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            struct stat st {};
            if (lstat(it->path().c_str(), &st) == 0 && st.st_uid == user_.uid) return true;
        }
        return false;
    }

    std::string tag_, base_;
    Account user_, attacker_;
    std::vector<std::string> made_;
};

// The user's process: sets the configuration, waits for the test's word, then
// starts an instance and reports both results.
void configureThenStart(Child &c, const std::string &config, const std::string &id) {
    c.say("config " + std::to_string(zvcSetConfig(config.c_str())));
    c.next();
    c.say("init " + std::to_string(startInstance(id) > 0 ? 0 : -1));
}

TEST_F(Accounts, TheFolderThroughAnotherAccountsLinkRetargetedBetweenConfigurationAndStartGetsNothing) {
    // The user's real folder; the attacker's open one; the attacker's links in
    // a shared sticky folder, first to the user's folder, then, once the
    // configuration is set, to the attacker's.
    folder("u", &user_, 0700);
    folder("u/mesh", &user_, 0700);
    folder("open", &attacker_, 0777);
    folder("shared", nullptr, 01777);
    struct Case {
        const char *what, *linkName, *userTarget, *attackerTarget, *path;
    } cases[] = {
        {"the link is the folder", "shared/mesh", "u/mesh", "open", "shared/mesh"},
        {"the link is on the way", "shared/via", "u", "open", "shared/via/mesh"},
    };
    folder("open/mesh", &attacker_, 0777);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        link(k.linkName, at(k.userTarget), attacker_);
        Child user(user_, [&](Child &c) { configureThenStart(c, meshConfig(at(k.path)), "bob"); });
        EXPECT_EQ(user.next(), "config " + std::to_string(kErrArgument)) << "a folder another account may redirect";
        link(k.linkName, at(k.attackerTarget), attacker_);
        user.say("start");
        EXPECT_EQ(user.next().rfind("init ", 0), 0u);
        EXPECT_FALSE(holdsAnythingOfTheUsers("open")) << "the user's socket or claim reached the attacker's folder";
    }
}

TEST_F(Accounts, AFolderInsideAnotherAccountsWritableFolderIsRefused) {
    struct Case {
        const char *parent;
        const Account *owner;
        mode_t mode;
        bool trusted;
    } cases[] = {
        {"theirs-open", &attacker_, 0777, false},
        {"theirs-sticky", &attacker_, 01777, false},
        {"theirs-readable", &attacker_, 0755, false},
        {"roots-open", nullptr, 0777, false},
        {"roots-sticky", nullptr, 01777, true},  // as /tmp: others may add entries, not take the user's
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.parent);
        folder(k.parent, k.owner, k.mode);
        const std::string mesh = std::string(k.parent) + "/mesh";
        folder(mesh, &user_, 0700);  // the user's own folder, made before
        Child user(user_, [&](Child &c) { configureThenStart(c, meshConfig(at(mesh)), "bob"); });
        EXPECT_EQ(user.next(), "config " + std::to_string(k.trusted ? kOk : kErrArgument));
        user.say("start");
        EXPECT_EQ(user.next(), "init 0");
        bool socket = false;
        for (const auto &e : fs::directory_iterator(at(mesh))) socket = socket || fs::is_socket(e.path());
        EXPECT_EQ(socket, k.trusted) << "the user's process listens in the folder only when it is trusted";
    }
}

TEST_F(Accounts, AnIdentityFileSquattedByAnotherAccountTakesNoIdentity) {
    folder("u", &user_, 0700);
    folder("u/mesh", &user_, 0700);
    // The attacker's file in the identity's place, with a claim's text, open
    // to all and locked as a live claim would be.
    const std::string squat = at("u/mesh/" + mesh::claimFileName("bob"));
    std::ofstream(squat) << mesh::claimText({mesh::processNameFor(getpid(), 1), 1, "bob"});
    ASSERT_EQ(chown(squat.c_str(), attacker_.uid, attacker_.gid), 0);
    ASSERT_EQ(chmod(squat.c_str(), 0666), 0);
    const int held = open(squat.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const std::string config = meshConfig(at("u/mesh"));
    Child bob(user_, [&](Child &c) {
        if (zvcSetConfig(config.c_str()) != kOk) c.say("config refused");
        const int me = startInstance("bob");
        c.say("bob " + std::to_string(me > 0 ? 0 : me));
        if (me > 0) c.say("event " + std::to_string(nextEvent(me)));
        c.next();
    });
    ASSERT_EQ(bob.next(), "bob 0") << "the user's bob is refused for the attacker's file";
    Child alice(user_, [&](Child &c) {
        if (zvcSetConfig(config.c_str()) != kOk) c.say("config refused");
        const int me = startInstance("alice");
        int s = 0;
        c.say("open " + std::to_string(me > 0 ? zvcOpen(me, "bob", &s) : me));
        c.next();
    });
    EXPECT_EQ(alice.next(), "open 0");
    EXPECT_EQ(bob.next(), "event " + std::to_string(kEvConnect)) << "the session reached the user's bob";
    struct stat st {};
    ASSERT_EQ(lstat(squat.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user_.uid) << "the claim file is the user's now";
    alice.say("quit");
    bob.say("quit");
    close(held);
}

TEST_F(Accounts, AHostileClaimFileRemovesNoFileOfTheUsers) {
    folder("u", &user_, 0700);
    folder("u/mesh", &user_, 0700);
    // Files of the user's beside the folder: one of them a socket nobody
    // listens on, as the cleanup of a dead process's socket would remove.
    const std::string important = at("u/important.sock");
    std::ofstream(important) << "the user's";
    const std::string socketFile = at("u/dead.sock");
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketFile.c_str(), socketFile.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(s);
    struct Claim {
        const char *identity;
        std::string text;
    } claims[] = {
        {"carol", "../important\n1\ncarol"},
        {"dave", "../dead\n1\ndave"},
        {"erin", "../../u/important\n1\nerin"},
        {"frank", "../../../.." + at("u/important") + "\n1\nfrank"},
    };
    for (const auto &c : claims) {
        const std::string p = at("u/mesh/" + mesh::claimFileName(c.identity));
        std::ofstream(p) << c.text;
    }
    for (const std::string &p : {important, socketFile, at("u/mesh")})
        ASSERT_EQ(lchown(p.c_str(), user_.uid, user_.gid), 0);
    for (const auto &e : fs::directory_iterator(at("u/mesh"))) ASSERT_EQ(lchown(e.path().c_str(), user_.uid, user_.gid), 0);

    const std::string config = meshConfig(at("u/mesh"));
    Child user(user_, [&](Child &c) {
        if (zvcSetConfig(config.c_str()) != kOk) c.say("config refused");
        const int me = startInstance("alice");
        std::string results = "opens";
        for (const auto &k : claims) {
            int session = 0;
            results += " " + std::to_string(me > 0 ? zvcOpen(me, k.identity, &session) : me);
        }
        c.say(results);
        zvcLanScanStart(me);  // goes over the folder's sockets, removing the dead ones
        c.say("scan " + std::to_string(nextEvent(me)));
    });
    const std::string noPeer = std::to_string(kErrNoPeer);
    EXPECT_EQ(user.next(), "opens " + noPeer + " " + noPeer + " " + noPeer + " " + noPeer);
    EXPECT_EQ(user.next(), "scan " + std::to_string(kEvLanScanDone));
    EXPECT_TRUE(fs::is_regular_file(important)) << "the user's file went";
    EXPECT_TRUE(fs::is_socket(socketFile)) << "the user's socket outside the folder went";
}

TEST_F(Accounts, AListenerOfAnotherAccountInTheFolderGetsNothing) {
    // The attacker listens on a socket of its own, which root then moves into
    // the user's folder under a process's name, with a claim of the user's
    // naming that process: only the connecting side's check of the listener's
    // account stands between the user's requests and the attacker.
    folder("u", &user_, 0700);
    folder("u/mesh", &user_, 0700);
    folder("drop", &attacker_, 0700);
    const std::string bound = at("drop/listener.sock");
    Child attacker(attacker_, [&](Child &c) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, bound.c_str(), bound.size() + 1);
        // Open to every account, as an attacker's socket would be.
        if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || chmod(bound.c_str(), 0777) != 0 ||
            listen(s, 16) != 0) {
            c.say("cannot listen");
            return;
        }
        c.say("listening");
        // Whatever reaches it over every connection, until the test has seen
        // the user's process do its work (or a generous while has passed).
        std::size_t got = 0;
        std::vector<int> open;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds{{s, POLLIN, 0}, {c.orders(), POLLIN, 0}};
            for (int fd : open) fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 200) <= 0) continue;
            if (fds[1].revents != 0) break;
            if (fds[0].revents & POLLIN) {
                const int fd = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) open.push_back(fd);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) got += static_cast<std::size_t>(n);
            }
        }
        c.say("got " + std::to_string(got));
    });
    ASSERT_EQ(attacker.next(), "listening");
    const std::string process = mesh::processNameFor(4194304, 0xa77ac4e5);
    ASSERT_EQ(rename(bound.c_str(), at("u/mesh/" + process + mesh::kSocketSuffix).c_str()), 0);
    const std::string claim = at("u/mesh/" + mesh::claimFileName("carol"));
    std::ofstream(claim) << mesh::claimText({process, 1, "carol"});
    ASSERT_EQ(chown(claim.c_str(), user_.uid, user_.gid), 0);

    const std::string config = meshConfig(at("u/mesh"));
    Child user(user_, [&](Child &c) {
        if (zvcSetConfig(config.c_str()) != kOk) c.say("config refused");
        const int me = startInstance("alice");
        int s = 0;
        c.say("open " + std::to_string(me > 0 ? zvcOpen(me, "carol", &s) : me));
        zvcLanScanStart(me);
        c.say("scan " + std::to_string(nextEvent(me)));
    });
    EXPECT_EQ(user.next(), "open " + std::to_string(kErrNoPeer));
    EXPECT_EQ(user.next(), "scan " + std::to_string(kEvLanScanDone));
    attacker.say("stop");
    EXPECT_EQ(attacker.next(), "got 0") << "the user's process sent the other account's listener its hello or a request";
}

// Identities a file name cannot hold as they are, across two processes of
// one account: each open reaches the instance of exactly that identity, and
// nothing is made outside the folder.
TEST(AcrossProcesses, EveryIdentityReachesItsOwnInstanceAndNoFileOutsideTheFolder) {
    std::string b = fs::temp_directory_path().string() + "/zvfolder-ids-XXXXXX";
    ASSERT_NE(mkdtemp(b.data()), nullptr);
    const std::string base = b;
    const std::vector<std::string> ids = {"../x", "../../etc/passwd", "a/b", "/", "%2F", "%", "..", ".",
                                          std::string("c\x01\n\x7f", 4), std::string(127, '/'),
                                          std::string(127, '%'), std::string(126, '%') + "x", std::string(127, 'x')};
    const std::string config = meshConfig(base + "/mesh");
    Account me{"", geteuid(), getegid()};
    Child holder(me, [&](Child &c) {
        if (zvcSetConfig(config.c_str()) != kOk) c.say("config refused");
        std::vector<int> handles;
        for (const auto &id : ids) handles.push_back(startInstance(id));
        for (int h : handles)
            if (h <= 0) c.say("init " + std::to_string(h));
        c.say("ready");
        // Each message names the identity it was written to.
        int right = 0;
        std::string wrong;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            for (int tries = 0; tries < 600; ++tries) {
                int event = 0, session = 0, prio = 0;
                if (zvcEvent(handles[i], &event, &session, &prio, 100) != kOk || event != kEvRead) continue;
                char buf[256];
                const int n = zvcRead(handles[i], session, buf, sizeof buf, &prio);
                if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == ids[i]) ++right;
                else wrong += " " + std::to_string(i);
                break;
            }
        }
        c.say("right " + std::to_string(right) + wrong);
        c.next();
    });
    ASSERT_EQ(holder.next(), "ready");
    Child opener(me, [&](Child &c) {
        if (zvcSetConfig(config.c_str()) != kOk) c.say("config refused");
        const int h = startInstance("opener");
        std::string results = "opens";
        for (const auto &id : ids) {
            int s = 0;
            int r = zvcOpen(h, id.c_str(), &s);
            if (r == kOk) r = zvcWrite(h, s, id.data(), static_cast<int>(id.size()), 0) == static_cast<int>(id.size()) ? 0 : -1;
            results += " " + std::to_string(r);
        }
        int s = 0;
        results += " " + std::to_string(zvcOpen(h, "../y", &s));  // one byte off: nobody
        c.say(results);
        c.next();
    });
    std::string expected = "opens";
    for (std::size_t i = 0; i < ids.size(); ++i) expected += " 0";
    EXPECT_EQ(opener.next(), expected + " " + std::to_string(kErrNoPeer));
    EXPECT_EQ(holder.next(), "right " + std::to_string(ids.size()));
    std::vector<std::string> outside, inside;
    for (const auto &e : fs::directory_iterator(base)) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"mesh"}) << "a file was made beside the folder";
    std::set<std::string> claims{mesh::claimFileName("opener")};
    for (const auto &id : ids) claims.insert(mesh::claimFileName(id));
    for (const auto &e : fs::directory_iterator(base + "/mesh")) {
        const std::string name = e.path().filename().string();
        if (claims.count(name) != 0) inside.push_back(name);
        else EXPECT_FALSE(mesh::socketOwner(name).empty()) << name;
    }
    EXPECT_EQ(inside.size(), ids.size() + 1) << "one claim file for each identity and the opener";
    holder.say("quit");
    opener.say("quit");
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
