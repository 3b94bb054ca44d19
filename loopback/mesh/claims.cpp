// Identities across the mesh: each is claimed by a file in the folder that
// its instance's process holds locked, so the kernel frees it when that
// process dies in any way. The file names the process and the handle, in the
// one form the folder's readClaim accepts.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "mesh/state.h"

namespace zvl::mesh {

int claim(Library &, Instance &in) {
    const Folder &dir = state().dir;
    const std::string name = claimFileName(in.id);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = dir.openClaimFile(in.id);
        if (fd < 0) return kErrInternal;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return errno == EWOULDBLOCK ? kErrDuplicate : kErrInternal;
        }
        // The file may have been released (and removed) between open and
        // lock: only the lock on the file that is in the folder counts.
        struct stat held{}, named{};
        if (::fstat(fd, &held) != 0 || !dir.status(name, named) || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const std::string text = claimText({state().self, in.handle, in.id});
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            dir.remove(name);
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
    state().dir.remove(claimFileName(in.id));  // while the lock is still held: nobody else's claim goes
    ::close(in.mesh.claimFd);
    in.mesh.claimFd = -1;
}

bool readClaim(const std::string &identity, std::string *process, int *handle) {
    Claim c;
    if (!state().dir.readClaim(identity, c)) return false;
    *process = c.process;
    *handle = c.handle;
    return true;
}

}  // namespace zvl::mesh
