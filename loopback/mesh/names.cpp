// The names the mesh gives things in its folder: each process's socket and
// each identity's claim file, all looked up through the folder's descriptor
// (mesh/folder.h), never by a path from the root.
#include <unistd.h>

#include <set>

#include "mesh/state.h"

namespace zvl::mesh {

std::string socketName(const std::string &process) { return process + kSocketSuffix; }

std::string newSocketName(const std::string &process) { return process + kEarlySuffix; }

std::vector<std::string> socketsInFolder() {
    const State &st = state();
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const std::string &entry : st.dir.names()) {
        const std::string name = socketOwner(entry);
        if (name.empty() || name == st.self || !seen.insert(name).second) continue;
        found.push_back(name);
    }
    st.dir.reclaimEarlySockets(st.self);
    return found;
}

int parseConfig(const std::string &text, std::string &folder, std::string &why) {
    folder.clear();
    const std::string key = std::string(kMeshKey) + "{";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return kOk;
    const std::size_t end = text.find('}', at + key.size());
    if (end == std::string::npos) {
        why = key + " has no closing }";
        return kErrArgument;
    }
    std::string path = text.substr(at + key.size(), end - at - key.size());
    if (path.empty()) {
        why = key + "}: no folder named";
        return kErrArgument;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Checked now, so that a folder nobody could trust is refused with the
    // configuration; the join opens and checks it again, and only what it
    // opened is used from then on.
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
