#include "folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zvl::mesh {
namespace {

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

// One folder of the walk down the path: its descriptor (O_PATH), what it is,
// and its path as the messages name it.
struct Level {
    Fd fd;
    struct stat st {};
    std::string shown;
};

constexpr int kLinksMax = 40;  // as the system's own limit on links in one lookup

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

std::string below(const std::string &folder, const std::string &name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Why the folder `at` may not lie on the way to the mesh's folder, or "".
// `next` is what the walk found in it, when the walk goes on.
std::string refusal(const Level &at, const struct stat *next, const std::string &nextName, uid_t user) {
    const struct stat &st = at.st;
    if (next == nullptr) {  // the mesh's folder itself
        if (st.st_uid != user) return at.shown + " belongs to uid " + std::to_string(st.st_uid);
        if (st.st_mode & S_IWOTH) return "others may write to " + at.shown;
        if (st.st_mode & S_IWGRP) return "the group may write to " + at.shown;
        return std::string();
    }
    if (st.st_uid != user && st.st_uid != 0) return at.shown + " belongs to uid " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::string();
    // Sticky: the others may add entries, but rename or remove only their own.
    if ((st.st_mode & S_ISVTX) != 0 && next->st_uid == user) return std::string();
    if (st.st_mode & S_ISVTX)
        return "others may write to " + at.shown + ", and " + nextName + " in it is not yours";
    return (st.st_mode & S_IWOTH) ? "others may write to " + at.shown : "the group may write to " + at.shown;
}

}  // namespace

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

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
            if (++links > kLinksMax) return next.shown + ": too many links";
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

int Folder::openFile(const std::string &name, int flags, mode_t mode) const {
    return ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

bool Folder::status(const std::string &name, struct stat &st) const {
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::remove(const std::string &name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool Folder::rename(const std::string &from, const std::string &to) const {
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool Folder::removeSocket(const std::string &name) const {
    struct stat st {};
    if (!status(name, st) || !S_ISSOCK(st.st_mode) || st.st_uid != user_) return false;
    return remove(name);
}

std::vector<std::string> Folder::names() const {
    std::vector<std::string> out;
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

namespace {
bool isClaimFile(const struct stat &st, uid_t user) {
    return S_ISREG(st.st_mode) && st.st_uid == user && st.st_nlink == 1;
}
}  // namespace

bool Folder::readClaim(const std::string &identity, Claim &claim) const {
    const Fd fd(openFile(claimFileName(identity), O_RDONLY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !isClaimFile(st, user_)) return false;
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
    if (!parseClaim(text, c) || c.identity != identity) return false;
    claim = std::move(c);
    return true;
}

int Folder::openClaimFile(const std::string &identity) const {
    const std::string name = claimFileName(identity);
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd fd(openFile(name, O_RDWR | O_CREAT, 0600));
        struct stat held {}, named {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &held) == 0 && isClaimFile(held, user_)) return fd.release();
        if (!status(name, named)) continue;  // gone meanwhile: made again
        // Not a claim file: it goes, unless the name has meanwhile come to
        // hold another file than the one refused.
        if (fd.get() >= 0 && (named.st_ino != held.st_ino || named.st_dev != held.st_dev)) continue;
        if (::unlinkat(fd_, name.c_str(), S_ISDIR(named.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return -1;
    }
    return -1;
}

bool Folder::address(const std::string &name, sockaddr_un &addr, socklen_t &length) const {
    const std::string path = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

int Folder::reclaimEarlySockets(const std::string &self) const {
    int removed = 0;
    for (const std::string &entry : names()) {
        const std::string process = socketOwner(entry, true);
        int pid = 0;
        if (process.empty() || process == self || !isProcessName(process, &pid)) continue;
        // A live process may be between bind and listen; its pid shows it.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        sockaddr_un addr{};
        socklen_t length = 0;
        if (!address(entry, addr, length)) continue;
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) continue;
        const bool refused = ::connect(probe, reinterpret_cast<sockaddr *>(&addr), length) != 0 && errno == ECONNREFUSED;
        ::close(probe);
        if (refused && removeSocket(entry)) ++removed;
    }
    return removed;
}

std::string processNameFor(int pid, unsigned nonce) {
    char name[32];
    std::snprintf(name, sizeof name, "%d-%08x", pid, nonce);
    return name;
}

bool isProcessName(const std::string &name, int *pid) {
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 10 || name.size() != dash + 9) return false;
    if (name[0] == '0') return false;
    long long value = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + (name[i] - '0');
    }
    if (value > INT_MAX) return false;
    for (std::size_t i = dash + 1; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    if (pid != nullptr) *pid = static_cast<int>(value);
    return true;
}

std::string socketOwner(const std::string &entry, bool early) {
    const std::string suffix = early ? kEarlySuffix : kSocketSuffix;
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    std::string process = entry.substr(0, entry.size() - suffix.size());
    return isProcessName(process) ? process : std::string();
}

std::string claimFileName(const std::string &identity) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name = "id-";
    for (unsigned char c : identity) {
        if (c == '/' || c == '%' || c < 0x20 || c == 0x7f) {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        } else {
            name += static_cast<char>(c);
        }
        if (name.size() > kNameMax) break;
    }
    if (name.size() > kNameMax) name = "idh-" + sha256Hex(identity);
    return name;
}

std::string claimText(const Claim &claim) {
    return claim.process + "\n" + std::to_string(claim.handle) + "\n" + claim.identity;
}

bool parseClaim(const std::string &text, Claim &claim) {
    if (text.size() > kClaimTextMax) return false;
    const std::size_t a = text.find('\n');
    const std::size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    if (b == std::string::npos) return false;
    Claim c;
    c.process = text.substr(0, a);
    const std::string handle = text.substr(a + 1, b - a - 1);
    c.identity = text.substr(b + 1);
    if (!isProcessName(c.process) || c.identity.empty() || c.identity.find('\0') != std::string::npos) return false;
    if (handle.empty() || handle.size() > 10 || handle[0] == '0') return false;
    long long value = 0;
    for (char ch : handle) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    if (value > INT_MAX) return false;
    c.handle = static_cast<int>(value);
    claim = std::move(c);
    return true;
}

// FIPS 180-4, for file names only: no secret passes through it.
std::string sha256Hex(const std::string &data) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (i * 8)) & 0xff);
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t chunk = 0; chunk < m.size(); chunk += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto *p = reinterpret_cast<const unsigned char *>(m.data() + chunk + 4 * i);
            w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    char out[65];
    for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return std::string(out, 64);
}

}  // namespace zvl::mesh
