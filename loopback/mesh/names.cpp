// The names the mesh gives things in its folder: each process's socket and
// each identity's claim file. Every path into the folder is made here.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <set>

#include "mesh/state.h"

namespace zvl::mesh {

std::string socketPath(const std::string &process) { return state().folder + "/" + process + ".sock"; }

std::string newSocketPath(const std::string &process) { return state().folder + "/" + process + ".new"; }

// An identity as a file name: bytes a name cannot hold are written %XX. The
// few identities whose name would pass the limit of 255 bytes are named by a
// hash instead; the file's text still holds the whole identity.
std::string claimPath(const std::string &identity) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name = "id-";
    for (unsigned char c : identity) {
        if (c == '/' || c == '%' || c < 0x20) {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        } else {
            name += static_cast<char>(c);
        }
    }
    if (name.size() > 250) {
        std::uint64_t h1 = 1469598103934665603ULL, h2 = 1099511628211ULL;
        for (unsigned char c : identity) {
            h1 = (h1 ^ c) * 1099511628211ULL;
            h2 = (h2 + c) * 6364136223846793005ULL + 1442695040888963407ULL;
        }
        char buf[48];
        std::snprintf(buf, sizeof buf, "idh-%016llx%016llx", static_cast<unsigned long long>(h1),
                      static_cast<unsigned long long>(h2));
        name = buf;
    }
    return state().folder + "/" + name;
}

namespace {

// A socket still under its first name belongs to a process between bind and
// listen, or to one that died there: only its process id tells which.
void reclaimIfAbandoned(const std::string &entry) {
    const std::string suffix = ".new";
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) return;
    const std::string name = entry.substr(0, entry.size() - suffix.size());
    char *end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '-' || pid <= 0 || pid > INT_MAX) return;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return;
    ::unlink(newSocketPath(name).c_str());
}

}  // namespace

std::vector<std::string> socketsInFolder() {
    const State &st = state();
    std::vector<std::string> found;
    std::set<std::string> seen;
    if (DIR *dir = ::opendir(st.folder.c_str())) {
        while (dirent *e = ::readdir(dir)) {
            std::string name(e->d_name);
            reclaimIfAbandoned(name);
            const std::string suffix = ".sock";
            if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            name.resize(name.size() - suffix.size());
            if (name == st.self || !seen.insert(name).second) continue;
            found.push_back(name);
        }
        ::closedir(dir);
    }
    return found;
}

int parseConfig(const std::string &text, std::string &folder) {
    folder.clear();
    const std::string key = std::string(kMeshKey) + "{";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return kOk;
    const std::size_t end = text.find('}', at + key.size());
    if (end == std::string::npos) return kErrArgument;
    std::string path = text.substr(at + key.size(), end - at - key.size());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The socket's address has to hold the folder and a name of up to 40 bytes.
    if (path.empty() || path[0] != '/' || path.size() + 41 >= sizeof(sockaddr_un{}.sun_path)) return kErrArgument;
    // Made owner-only where missing, each level in turn.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return kErrArgument;
        if (slash == std::string::npos) break;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrArgument;
    // Anyone who may change the folder could put a socket of theirs in place of a peer's.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kErrArgument;
    folder = path;
    return kOk;
}

}  // namespace zvl::mesh
