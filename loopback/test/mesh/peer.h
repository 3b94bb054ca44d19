// What the mesh's tests share: folders for a mesh, its configuration text,
// and the peer processes they talk to.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"

extern char **environ;

namespace zvl::test {

// A new owner-only folder in the system's temporary folder.
inline std::string temporaryFolder(const std::string &what) {
    std::string path = std::filesystem::temp_directory_path().string() + "/zvmesh-" + what + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) return std::string();
    return path;
}

inline std::string meshConfig(const std::string &folder) { return std::string(kMeshKey) + "{" + folder + "}"; }

// A peer process: `program` started with `args`, its standard input and output
// piped to the test. Ended (kill -9 if it must) when the object goes.
class Peer {
public:
    Peer(const std::string &program, std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        std::vector<char *> argv;
        args.insert(args.begin(), program);
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0 && !reaped_) {
            // A peer that does not end by itself in a few seconds is killed.
            for (int i = 0; i < 300 && !reaped_; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
                else std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!reaped_) kill9();
        }
        ::close(out_);
    }

    void order(const std::string &text) {
        const std::string line = text + "\n";
        ssize_t n = ::write(in_, line.data(), line.size());
        EXPECT_EQ(n, static_cast<ssize_t>(line.size()));
    }

    // The next line, or "" once the peer has ended or stayed silent for the wait.
    std::string line(int waitMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return "";
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Lines up to the first that starts with prefix (skipping log lines and others), or "".
    std::string until(const std::string &prefix, int waitMs = 20000) {
        for (std::string l = line(waitMs); !l.empty(); l = line(waitMs))
            if (l.rfind(prefix, 0) == 0) return l;
        return "";
    }

    void kill9() {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

    // Whether the peer has ended (reaping it), without waiting.
    bool ended() {
        if (!reaped_ && waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
        return reaped_;
    }

    int exitCode() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_;
    bool reaped_ = false;
};

}  // namespace zvl::test
