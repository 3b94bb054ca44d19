// Identities across the mesh: each is claimed by a file in the folder that
// its instance's process holds locked, so the kernel frees it when that
// process dies in any way. The file names the process and the handle.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "mesh/state.h"

namespace zvl::mesh {

int claim(Library &, Instance &in) {
    const std::string path = claimPath(in.id);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return kErrInternal;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return errno == EWOULDBLOCK ? kErrDuplicate : kErrInternal;
        }
        // The file may have been released (and removed) between open and
        // lock: only the lock on the file that is in the folder counts.
        struct stat held{}, named{};
        if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const std::string text = state().self + "\n" + std::to_string(in.handle) + "\n" + in.id;
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            ::unlink(path.c_str());
            ::close(fd);
            return kErrInternal;
        }
        in.mesh.claimFd = fd;
        in.mesh.claimed = true;
        return kOk;
    }
    return kErrInternal;
}

void release(Library &, Instance &in) {
    if (in.mesh.claimFd < 0) return;
    ::unlink(claimPath(in.id).c_str());  // while the lock is still held: nobody else's claim goes
    ::close(in.mesh.claimFd);
    in.mesh.claimFd = -1;
}

bool readClaim(const std::string &identity, std::string *process, int *handle) {
    const int fd = ::open(claimPath(identity).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    const std::string all(buf, static_cast<std::size_t>(n));
    const std::size_t a = all.find('\n');
    const std::size_t b = a == std::string::npos ? a : all.find('\n', a + 1);
    if (b == std::string::npos) return false;
    if (all.substr(b + 1) != identity) return false;
    *process = all.substr(0, a);
    *handle = std::atoi(all.substr(a + 1, b - a - 1).c_str());
    return true;
}

}  // namespace zvl::mesh
