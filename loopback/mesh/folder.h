// The mesh's folder, trusted once. Every process of one account that names the
// folder meets the others there: their sockets and their identity claims are
// its entries. Whoever may change a component of its path could put a socket
// of theirs in place of a peer's, or take an identity, so the path is checked
// from the root down when it is opened, and from then on only the descriptor
// is used: no name is ever looked up from the root again.
//
// What the entries are called is the mesh's own rule (mesh/names.h), and what
// a claim holds is the claim's (mesh/claims.h): nothing read from a file or a
// peer becomes a name unless it has one of those exact forms.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace zvl::mesh {

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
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
    uid_t user() const { return user_; }  // the account whose folder it is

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

    // The address of the socket `name` in the folder, through the folder's
    // descriptor (/proc/self/fd/<n>/<name>), so that binding and connecting
    // reach this folder whatever its path has become. False when the address
    // would not fit a socket address.
    bool address(const std::string &name, sockaddr_un &addr, socklen_t &length) const;

private:
    int fd_ = -1;
    uid_t user_ = 0;
};

}  // namespace zvl::mesh
