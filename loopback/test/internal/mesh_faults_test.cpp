// Faults of the mesh that no peer can provoke, with a peer process that is
// the mesh tests' echo (ZV_MESH_PEER): it answers every message with the same
// bytes and ends when its standard input does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../fixture.h"
#include "library.h"

extern char **environ;

namespace zvl::test {
namespace {

// The echo peer in the mesh of `folder`, with identity `id`; ended when the
// object goes (killed if it does not end by itself within a few seconds).
class EchoProcess {
public:
    EchoProcess(const std::string &folder, const std::string &id) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {ZV_MESH_PEER, "echo", folder, id};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, ZV_MESH_PEER, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        stdin_ = in[1];
    }
    EchoProcess(const EchoProcess &) = delete;
    EchoProcess &operator=(const EchoProcess &) = delete;
    ~EchoProcess() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ <= 0) return;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

class MeshFaults : public Loopback {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path().string() + "/zvmesh-faults-XXXXXX";
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        ASSERT_EQ(zvcSetConfig(("(LoopbackMesh){" + folder_ + "}").c_str()), kOk);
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
    EchoProcess echo(folder_, name("echo"));
    ASSERT_TRUE(echo.started());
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

}  // namespace
}  // namespace zvl::test
