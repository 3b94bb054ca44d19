#include "mesh/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "codes.h"
#include "mesh.h"
#include "parse.h"

namespace zvl::mesh {
namespace {

// One folder of the walk down the path: its descriptor (O_PATH), what it is,
// and its path as the messages name it.
struct Level {
    Fd fd;
    struct stat st {};
    std::string shown;
};

constexpr int kLinkHopsMax = 40;  // symbolic links followed in one walk, as the system's own lookup allows

// Empty parts are dropped, so "/a//b/" gives "a" and "b"; "." and ".." stay in and are left to the
// walk.
std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The root is its own case, since "/" + "/" + name would show a doubled slash.
std::string below(const std::string &folder, const std::string &name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Why the folder `at` may not lie on the way to the mesh's folder, or "".
// `next` is what the walk found in it, when the walk goes on.
std::string refusal(const Level &at, const struct stat *next, const std::string &nextName, uid_t user) {
    const struct stat &st = at.st;
    if (next == nullptr) {  // the mesh's folder itself
        // Root's ownership does not pass here, unlike for the folders on the way, and the sticky
        // bit makes no difference to the write checks either.
        if (st.st_uid != user) return at.shown + " belongs to uid " + std::to_string(st.st_uid);
        if (st.st_mode & S_IWOTH) return "others may write to " + at.shown;
        if (st.st_mode & S_IWGRP) return "the group may write to " + at.shown;
        return std::string();
    }
    // Root may own the folders on the way, as it does "/" and usually "/home".
    if (st.st_uid != user && st.st_uid != 0) return at.shown + " belongs to uid " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::string();
    // Sticky: the others may add entries, but rename or remove only their own.
    if ((st.st_mode & S_ISVTX) != 0 && next->st_uid == user) return std::string();
    // For example, in a root-owned folder of mode 1777 an entry of the user's passes above, while
    // an entry of any other uid, root's included, ends here.
    if (st.st_mode & S_ISVTX)
        return "others may write to " + at.shown + ", and " + nextName + " in it is not yours";
    return (st.st_mode & S_IWOTH) ? "others may write to " + at.shown : "the group may write to " + at.shown;
}

}  // namespace

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// The source keeps -1, so its destructor closes nothing and only the new object owns the
// descriptor.
Folder::Folder(Folder &&other) noexcept : fd_(std::exchange(other.fd_, -1)), user_(other.user_) {}

Folder &Folder::operator=(Folder &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        user_ = other.user_;
    }
    return *this;
}

std::string Folder::open(const std::string &path, uid_t user, Folder &out) {
    if (path.empty() || path[0] != '/') return path + " is not an absolute path";
    // The names still to walk, the next one last.
    std::vector<std::string> todo = components(path);
    if (todo.empty()) return "/ cannot be the mesh's folder";
    std::vector<std::string> rest(todo.rbegin(), todo.rend());
    std::vector<Level> chain;
    auto fromRoot = [&]() -> std::string {
        chain.clear();
        Level root;
        root.fd = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        root.shown = "/";
        if (root.fd.get() < 0 || ::fstat(root.fd.get(), &root.st) != 0)
            return std::string("/ cannot be opened: ") + std::strerror(errno);
        chain.push_back(std::move(root));
        return std::string();
    };
    std::string why = fromRoot();
    if (!why.empty()) return why;
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        Level &at = chain.back();
        if (name == ".") continue;
        if (name == "..") {
            if (chain.size() > 1) chain.pop_back();
            continue;
        }
        Level next;
        next.shown = below(at.shown, name);
        next.fd = Fd(::openat(at.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd.get() < 0 && errno == ENOENT) {
            // Made only inside a folder that passes as a folder on the way, so
            // that nobody else can have put anything in its place.
            struct stat mine {};
            mine.st_uid = user;
            why = refusal(at, &mine, next.shown, user);
            if (!why.empty()) return next.shown + " cannot be made: " + why;
            if (::mkdirat(at.fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                return next.shown + " cannot be made: " + std::strerror(errno);
            next.fd = Fd(::openat(at.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (next.fd.get() < 0) return next.shown + " cannot be opened: " + std::strerror(errno);
        if (::fstat(next.fd.get(), &next.st) != 0) return next.shown + " cannot be read: " + std::strerror(errno);
        why = refusal(at, &next.st, name, user);
        if (!why.empty()) return why;
        if (S_ISLNK(next.st.st_mode)) {
            if (rest.empty()) return next.shown + " is a link";
            // The link lies in a folder nobody else may change, and is the
            // user's or root's: where it leads is walked and checked in turn.
            if (next.st.st_uid != user && next.st.st_uid != 0)
                return next.shown + " is a link of uid " + std::to_string(next.st.st_uid);
            if (++links > kLinkHopsMax) return next.shown + ": too many links";
            std::array<char, PATH_MAX> target{};
            const ssize_t n = ::readlinkat(next.fd.get(), "", target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
                return next.shown + " cannot be read as a link";
            const std::string to(target.data(), static_cast<std::size_t>(n));
            const std::vector<std::string> parts = components(to);
            rest.insert(rest.end(), parts.rbegin(), parts.rend());
            if (to[0] == '/') {
                why = fromRoot();
                if (!why.empty()) return why;
            }
            continue;
        }
        if (!S_ISDIR(next.st.st_mode)) return next.shown + " is not a folder";
        chain.push_back(std::move(next));
    }
    if (chain.size() < 2) return "/ cannot be the mesh's folder";
    why = refusal(chain.back(), nullptr, std::string(), user);
    if (!why.empty()) return why;
    // The folder checked, opened for reading through its own descriptor: no
    // name is looked up again.
    Fd dir(::openat(chain.back().fd.get(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return chain.back().shown + " cannot be opened: " + std::strerror(errno);
    // The mesh makes its sockets and claims there: a read-only folder (or file
    // system) would let every process start and none of them meet.
    if (::faccessat(dir.get(), ".", W_OK, AT_EACCESS) != 0)
        return chain.back().shown + " cannot be written: " + std::strerror(errno);
    // Sockets are named through /proc/self/fd: it has to lead to this folder.
    struct stat viaProc {};
    const std::string proc = "/proc/self/fd/" + std::to_string(dir.get());
    if (::stat(proc.c_str(), &viaProc) != 0 || viaProc.st_dev != chain.back().st.st_dev ||
        viaProc.st_ino != chain.back().st.st_ino)
        return "/proc does not show this process's descriptors, through which the mesh names its sockets";
    out = Folder();
    out.fd_ = dir.release();
    out.user_ = user;
    return std::string();
}

// O_NOFOLLOW makes a link under the name fail, and O_NONBLOCK keeps the open from waiting for the
// other end of a FIFO. mode counts only when flags has O_CREAT.
int Folder::openFile(const std::string &name, int flags, mode_t mode) const {
    return ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

// A link is described itself, not its target; false when the name is not there or cannot be
// examined.
bool Folder::status(const std::string &name, struct stat &st) const {
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::remove(const std::string &name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

// Both names lie in this folder; an existing file under the new name is replaced in one step.
bool Folder::rename(const std::string &from, const std::string &to) const {
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

// Removes the entry only if it is a socket of the folder's user; anything else under that name
// stays and gives false.
bool Folder::removeSocket(const std::string &name) const {
    struct stat st {};
    if (!status(name, st) || !S_ISSOCK(st.st_mode) || st.st_uid != user_) return false;
    return remove(name);
}

std::vector<std::string> Folder::names() const {
    std::vector<std::string> out;
    // A descriptor of its own for each listing: fdopendir takes it over and closedir closes it,
    // while fd_ has to stay open.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return out;
    }
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return out;
}

// Going through the descriptor keeps the address short however long the folder's own path is: with
// descriptor 7 the part before the name is "/proc/self/fd/7/", 16 characters.
bool Folder::address(const std::string &name, sockaddr_un &addr, socklen_t &length) const {
    const std::string path = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // A slash would lead out of the folder's own entries, and a path as long as sun_path would
    // leave no room for its final zero.
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// The folder the configuration's mesh key names, checked now, so that a folder
// nobody could trust is refused with the configuration; the join opens and
// checks it again, and only what it opened is used from then on.
int parseConfig(const std::string &text, std::string &folder, std::string &why) {
    folder.clear();
    std::optional<std::string> value;
    if (!configValue(text, kMeshKey, value, why)) return kErrArgument;
    if (!value) return kOk;
    const std::string key = std::string(kMeshKey) + "{";
    std::string path = *value;
    if (path.empty()) {
        why = key + "}: no folder named";
        return kErrArgument;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    Folder checked;
    const std::string refused = Folder::open(path, ::geteuid(), checked);
    if (!refused.empty()) {
        why = key + path + "}: " + refused;
        return kErrArgument;
    }
    folder = path;
    return kOk;
}

}  // namespace zvl::mesh
