// The loopback's mesh against a plain Unix socket between the same two
// processes, measured in one run: the throughput of 64 KiB messages, and the
// round trip of a 64-byte message (write, event, read, answer). Each figure is
// the best of several rounds, the mesh and the plain socket taking turns, so
// that both see the same load. Then the time from a peer's kill -9 to the
// close event of its session, over a few kills. The program starts its other
// processes itself (the same program, with a role).
//   zvloopback_mesh_bench [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"
#include "connlib/ops.h"

extern char **environ;

namespace {

using namespace zvl;
using Clock = std::chrono::steady_clock;

constexpr int kBulk = 64 << 10;
constexpr int kBulkMessages = 20000;  // 1.25 GiB a round
constexpr int kSmall = 64;
constexpr int kTrips = 20000;
constexpr int kKills = 7;

std::string self;

int logLine(int, const char *text) {
    std::fputs(text, stderr);
    return 0;
}

int startInstance(const std::string &folder, const std::string &id) {
    if (zvcSetConfig((std::string(kMeshKey) + "{" + folder + "}").c_str()) != kOk) return -1;
    int h = 0;
    const InitRecord init{};
    return zvcInitialize(&h, 0, id.c_str(), "", "", "", &init, std::getenv("ZV_BENCH_LOG") ? logLine : nullptr) == kOk ? h : -1;
}

bool readFull(int fd, void *buf, std::size_t n) {
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeFull(int fd, const void *buf, std::size_t n) {
    const auto *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Waits for the next read event of the instance and takes its message.
int receive(int h, int *session, std::vector<unsigned char> &buf) {
    for (;;) {
        int code = 0, prio = 4;
        if (zvcEvent(h, &code, session, &prio, 10000) != kOk || code == kEvNone || code == kEvClose) return -1;
        if (code != kEvRead) continue;
        // The event's message, which fits the buffer whole.
        return zvcRead(h, *session, buf.data(), static_cast<int>(buf.size()), &prio);
    }
}

// The second process. Roles:
//   mesh <folder>   takes every message; answers small ones with the same bytes,
//                   and a bulk round with one byte once it has them all
//   plain <fd>      the same over the socket it was given
int peer(int argc, char **argv) {
    // A benchmark that fails or is stopped takes its peer along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) return 3;
    const std::string role = argv[1];
    std::vector<unsigned char> buf(kBulk);
    if (role == "plain" && argc > 2) {
        const int fd = std::atoi(argv[2]);
        for (;;) {
            unsigned char kind;
            if (!readFull(fd, &kind, 1)) return 0;
            if (kind == 'b') {
                for (int i = 0; i < kBulkMessages; ++i)
                    if (!readFull(fd, buf.data(), kBulk)) return 1;
                if (!writeFull(fd, "k", 1)) return 1;
            } else {
                for (int i = 0; i < kTrips; ++i) {
                    if (!readFull(fd, buf.data(), kSmall) || !writeFull(fd, buf.data(), kSmall)) return 1;
                }
            }
        }
    }
    if (role == "mesh" && argc > 2) {
        const int h = startInstance(argv[2], argc > 3 ? argv[3] : "bench.peer");
        if (h <= 0) return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        int bulk = 0;
        for (;;) {
            int s = 0;
            const int n = receive(h, &s, buf);
            if (n < 0) return 0;  // the benchmark has ended
            if (n == kBulk) {
                if (++bulk == kBulkMessages) {
                    bulk = 0;
                    zvcWrite(h, s, "k", 1, 4);
                }
            } else {
                zvcWrite(h, s, buf.data(), n, 4);
            }
        }
    }
    return 2;
}

pid_t spawn(std::vector<std::string> args, int stdoutFd) {
    std::vector<char *> argv;
    args.insert(args.begin(), self);
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int fail(int line) {
    std::fprintf(stderr, "zvloopback_mesh_bench: failed at line %d\n", line);
    return 1;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char **argv) {
    char exe[4096];
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    self = len > 0 ? std::string(exe, static_cast<std::size_t>(len)) : argv[0];
    if (argc > 1 && (std::strcmp(argv[1], "mesh") == 0 || std::strcmp(argv[1], "plain") == 0))
        return peer(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // The plain side: a socket pair, one end in the peer.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return fail(__LINE__);
    fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    const pid_t plainPeer = spawn({"plain", std::to_string(pair[1])}, -1);
    ::close(pair[1]);
    const int sock = pair[0];

    // The mesh side.
    std::string folder = std::filesystem::temp_directory_path().string() + "/zvmesh-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return fail(__LINE__);
    // The folder goes on every way out, a failure's too.
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } removeFolder{folder};
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return fail(__LINE__);
    const pid_t meshPeer = spawn({"mesh", folder}, out[1]);
    ::close(out[1]);
    char ready[16] = {};
    if (!readFull(out[0], ready, 6)) return fail(__LINE__);
    const int me = startInstance(folder, "bench.self");
    int s = 0;
    if (me <= 0 || zvcOpen(me, "bench.peer", &s) != kOk) return fail(__LINE__);

    std::vector<unsigned char> buf(kBulk, 0x5a);
    double bestMeshBulk = 1e9, bestPlainBulk = 1e9, bestMeshTrip = 1e9, bestPlainTrip = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        if (!writeFull(sock, "b", 1)) return fail(__LINE__);
        for (int i = 0; i < kBulkMessages; ++i)
            if (!writeFull(sock, buf.data(), kBulk)) return fail(__LINE__);
        if (!readFull(sock, buf.data(), 1)) return fail(__LINE__);
        bestPlainBulk = std::min(bestPlainBulk, seconds(t));

        t = Clock::now();
        for (int i = 0; i < kBulkMessages; ++i) {
            int w;
            while ((w = zvcWrite(me, s, buf.data(), kBulk, 4)) == kErrFull) std::this_thread::yield();
            if (w != kBulk) return fail(w);
        }
        int from = 0;
        if (receive(me, &from, buf) != 1) return fail(__LINE__);
        bestMeshBulk = std::min(bestMeshBulk, seconds(t));

        t = Clock::now();
        if (!writeFull(sock, "p", 1)) return fail(__LINE__);
        for (int i = 0; i < kTrips; ++i)
            if (!writeFull(sock, buf.data(), kSmall) || !readFull(sock, buf.data(), kSmall)) return fail(__LINE__);
        bestPlainTrip = std::min(bestPlainTrip, seconds(t) / kTrips);

        t = Clock::now();
        for (int i = 0; i < kTrips; ++i)
            if (zvcWrite(me, s, buf.data(), kSmall, 4) != kSmall || receive(me, &from, buf) != kSmall) return fail(__LINE__);
        bestMeshTrip = std::min(bestMeshTrip, seconds(t) / kTrips);
    }
    // A peer killed: from the kill to its session's close event here.
    std::vector<double> closes;
    for (int k = 0; k < kKills; ++k) {
        int victimOut[2];
        if (pipe2(victimOut, O_CLOEXEC) != 0) return fail(__LINE__);
        const std::string victimId = "bench.victim." + std::to_string(k);
        const pid_t victim = spawn({"mesh", folder, victimId}, victimOut[1]);
        ::close(victimOut[1]);
        char line[16] = {};
        const bool started = readFull(victimOut[0], line, 6);
        ::close(victimOut[0]);
        int vs = 0, code = 0, session = 0, prio = 4;
        if (!started || zvcOpen(me, victimId.c_str(), &vs) != kOk) return fail(__LINE__);
        while (zvcEvent(me, &code, &session, &prio, 10000) == kOk && code != kEvConnect && code != kEvNone) {
        }
        const auto killed = Clock::now();
        ::kill(victim, SIGKILL);
        do {
            if (zvcEvent(me, &code, &session, &prio, 30000) != kOk || code == kEvNone) return fail(__LINE__);
        } while (code != kEvClose || session != vs);
        closes.push_back(seconds(killed) * 1e3);
        int status;
        waitpid(victim, &status, 0);
        zvcClose(me, vs);
    }
    std::sort(closes.begin(), closes.end());

    const double bytes = static_cast<double>(kBulk) * kBulkMessages;
    const double meshRate = bytes / bestMeshBulk / (1 << 20), plainRate = bytes / bestPlainBulk / (1 << 20);
    std::printf("64 KiB messages between two processes, best of %d rounds of %d:\n", rounds, kBulkMessages);
    std::printf("  mesh         %8.0f MiB/s\n  plain socket %8.0f MiB/s\n  ratio        %8.2f (mesh / plain)\n",
                meshRate, plainRate, meshRate / plainRate);
    std::printf("64-byte round trip (write, event, read, answer), best of %d rounds of %d:\n", rounds, kTrips);
    std::printf("  mesh         %8.2f us\n  plain socket %8.2f us\n  ratio        %8.2f (mesh / plain)\n",
                bestMeshTrip * 1e6, bestPlainTrip * 1e6, bestMeshTrip / bestPlainTrip);
    std::printf("close after kill -9, %d kills:\n  median       %8.2f ms\n  slowest      %8.2f ms\n", kKills,
                closes[closes.size() / 2], closes.back());
    double load[3] = {0, 0, 0};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf("load average at the end (1, 5, 15 minutes): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // The same, for the benchmark report to read.
    std::printf("result rounds %d\n", rounds);
    std::printf("result bulk %.0f %.0f\nresult trip %.2f %.2f\nresult load %.2f %.2f %.2f\n", meshRate, plainRate,
                bestMeshTrip * 1e6, bestPlainTrip * 1e6, load[0], load[1], load[2]);
    std::printf("result close %.2f %.2f\n", closes[closes.size() / 2], closes.back());

    zvcCleanup(me);
    ::close(sock);
    int status;
    waitpid(plainPeer, &status, 0);
    waitpid(meshPeer, &status, 0);
    return 0;
}
