/*
 * Claims an identity by creating its file in the mesh's shared folder, locking it and writing who
 * holds it; reading an identity back parses that text. A claim passes through opening, locking,
 * checking that the name still leads to the locked file, and only then writing. The open
 * descriptor carries the lock, so it stays in the instance from claim until release.
 */
#include "mesh/claims.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "mesh/names.h"
#include "mesh/state.h"
#include "parse.h"

namespace zvl::mesh {

std::string claimText(const Claim &claim) {
    return claim.process + "\n" + std::to_string(claim.handle) + "\n" + claim.identity;
}

// Splits at the first two newlines only, so an identity may itself contain newlines: "P\n7\na\nb"
// gives handle 7 and identity "a\nb". On failure the caller's claim is left untouched.
bool parseClaim(const std::string &text, Claim &claim) {
    if (text.size() > kClaimTextMax) return false;
    const std::size_t a = text.find('\n');
    const std::size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    if (b == std::string::npos) return false;
    Claim c;
    c.process = text.substr(0, a);
    c.identity = text.substr(b + 1);
    if (!isProcessName(c.process) || c.identity.empty() || c.identity.find('\0') != std::string::npos) return false;
    if (!positiveDecimal(text.substr(a + 1, b - a - 1), c.handle)) return false;
    claim = std::move(c);
    return true;
}

namespace {
// A link count of 1 refuses a file that also has a name elsewhere, and one already unlinked (count
// 0).
bool isClaimFile(const struct stat &st, uid_t user) {
    return S_ISREG(st.st_mode) && st.st_uid == user && st.st_nlink == 1;
}
}  // namespace

bool readClaimFile(const Folder &dir, const std::string &identity, Claim &claim) {
    const Fd fd(dir.openFile(claimFileName(identity), O_RDONLY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !isClaimFile(st, dir.user())) return false;
    // One byte over the limit, so a file that is too long shows: 4097 bytes read make parseClaim
    // refuse, where a cut at 4096 could pass.
    std::string text(kClaimTextMax + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    Claim c;
    // The name alone never decides: only a claim of this very identity counts.
    if (!parseClaim(text, c) || c.identity != identity) return false;
    claim = std::move(c);
    return true;
}

int openClaimFile(const Folder &dir, const std::string &identity) {
    const std::string name = claimFileName(identity);
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd fd(dir.openFile(name, O_RDWR | O_CREAT, 0600));
        struct stat held {}, named {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &held) == 0 && isClaimFile(held, dir.user())) return fd.release();
        if (!dir.status(name, named)) continue;  // gone meanwhile: made again
        // Not a claim file: it goes, unless the name has meanwhile come to
        // hold another file than the one refused.
        if (fd.get() >= 0 && (named.st_ino != held.st_ino || named.st_dev != held.st_dev)) continue;
        // A directory goes only if it is empty; otherwise the call fails with -1. A name already
        // gone counts as removed, and the next attempt creates the file.
        if (::unlinkat(dir.descriptor(), name.c_str(), S_ISDIR(named.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
            errno != ENOENT)
            return -1;
    }
    return -1;
}

int claim(Library &lib, Instance &in) {
    const Folder &dir = state().dir;
    const std::string name = claimFileName(in.id);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = openClaimFile(dir, in.id);
        if (fd < 0) return kErrInternal;
        // Forces the race checked below: each count removes the file between open and lock and
        // costs one of the 8 attempts. With 2 set and no other claimant, the third attempt
        // succeeds.
        if (lib.failNext.claimRaces > 0) {
            --lib.failNext.claimRaces;
            dir.remove(name);
        }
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
        // A dead process's file can still hold longer text. Without the truncation, "P\n7\nbob"
        // over "P\n12\nbob" would leave "P\n7\nbobb", which names another identity.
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
    // Makes a second release return early instead of removing a file that a later claimant may
    // hold by then.
    in.mesh.claimFd = -1;
}

// Does not test the lock, so a file left behind by a dead process still yields its process and
// handle. The outputs are set only on success.
bool readClaim(const std::string &identity, std::string *process, int *handle) {
    Claim c;
    if (!readClaimFile(state().dir, identity, c)) return false;
    *process = c.process;
    *handle = c.handle;
    return true;
}

}  // namespace zvl::mesh
