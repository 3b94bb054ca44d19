// The mesh's folder, trusted once. Every process of one account that names the
// folder meets the others there: their sockets and their identity claims are
// its entries. Whoever may change a component of its path could put a socket
// of theirs in place of a peer's, or take an identity, so the path is checked
// from the root down when it is opened, and from then on only the descriptor
// is used: no name is ever looked up from the root again.
//
// The names in the folder are the mesh's own: a process's socket is
// "<process>.sock" ("<process>.new" until it listens), an identity's claim is
// claimFileName(identity). Nothing read from a file or a peer becomes a name
// unless it has one of these exact forms.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zvl::mesh {

// A claim file's text: the process that holds the identity, the instance's
// handle there and the identity, one a line.
struct Claim {
    std::string process;
    int handle = 0;
    std::string identity;
};

class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // Opens the folder at the absolute `path` for the account `user`, making
    // the folders that are missing owner-only, each inside a parent already
    // checked. Every component from the root down must be the user's or root's
    // and writable by nobody else, but for a sticky folder (as /tmp) whose entry
    // on the way is the user's own; the folder itself must be the user's and
    // writable by nobody else. A link on the way is followed when it lies in a
    // folder that passed and is the user's or root's (its target is checked as
    // any other path); the folder itself may not be a link. Returns "" with
    // `out` open, or why the folder cannot be used.
    static std::string open(const std::string &path, uid_t user, Folder &out);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    // A file of the folder: openat with O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC
    // added, so that neither a link nor a pipe put there is ever followed or
    // waited on. -1 with errno set if it fails.
    int openFile(const std::string &name, int flags, mode_t mode = 0600) const;
    bool status(const std::string &name, struct stat &st) const;  // of the entry itself, a link not followed
    bool remove(const std::string &name) const;
    bool rename(const std::string &from, const std::string &to) const;
    // Removes the entry only when it is a socket of the user's own.
    bool removeSocket(const std::string &name) const;
    std::vector<std::string> names() const;  // every entry but "." and ".."

    // The claim of `identity` as the folder holds it: false (no claim) unless
    // its file is a regular file of the user's with one name, whose text has
    // the exact form claimText writes and names that identity.
    bool readClaim(const std::string &identity, Claim &claim) const;
    // The claim file of `identity`, made if missing, open for reading and
    // writing: a regular file of the user's with one name. Whatever else is
    // in its place (another account's file, a link, a pipe, a folder) is
    // removed first. -1 if that fails.
    int openClaimFile(const std::string &identity) const;

    // The address of the socket `name` in the folder, through the folder's
    // descriptor (/proc/self/fd/<n>/<name>), so that binding and connecting
    // reach this folder whatever its path has become. False when the address
    // would not fit a socket address.
    bool address(const std::string &name, sockaddr_un &addr, socklen_t &length) const;

    // Removes "<process>.new" sockets of the user's whose process is gone and
    // on which nobody listens: what a process killed between binding its socket
    // and giving it its name leaves. `self` is this process's name, never removed.
    // Returns how many went.
    int reclaimEarlySockets(const std::string &self) const;

private:
    int fd_ = -1;
    uid_t user_ = 0;
};

// A process of the mesh is named "<pid>-<8 lowercase hex digits>" (the digits
// random, so that a reused pid never takes a dead process's name).
std::string processNameFor(int pid, unsigned nonce);
// Whether `name` has exactly that form; its pid in `pid` if so.
bool isProcessName(const std::string &name, int *pid = nullptr);

constexpr const char *kSocketSuffix = ".sock";
constexpr const char *kEarlySuffix = ".new";
// The process whose socket `entry` is ("<process>.sock" or, with early,
// "<process>.new"); "" when `entry` is no such socket's name.
std::string socketOwner(const std::string &entry, bool early = false);

// The name of the file that holds the claim of `identity`. Distinct
// identities get distinct names that stay inside the folder: bytes a file name
// cannot hold, '%' and control characters are written %XX after the prefix
// "id-"; a name that would pass kNameMax is "idh-" and the SHA-256 of the
// identity in hex instead (the claim's text holds the whole identity, so that
// even a collision could not send a session to another identity).
constexpr std::size_t kNameMax = 250;
std::string claimFileName(const std::string &identity);

constexpr std::size_t kClaimTextMax = 4096;
std::string claimText(const Claim &claim);
// Accepts only the exact form claimText writes; anything else is no claim.
bool parseClaim(const std::string &text, Claim &claim);

// The SHA-256 of `data`, as 64 lowercase hex digits.
std::string sha256Hex(const std::string &data);

}  // namespace zvl::mesh
