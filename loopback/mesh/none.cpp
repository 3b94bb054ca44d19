// The mesh of systems that have none: the key is refused, and nothing else can reach here.
#include <optional>

#include "library.h"
#include "mesh.h"
#include "parse.h"

namespace zvl::mesh {
// Without the key the folder stays empty and the answer is kOk, so a configuration that does not
// mention the mesh is accepted here too.
int parseConfig(const std::string &text, std::string &folder, std::string &why) {
    folder.clear();
    std::optional<std::string> value;
    if (!configValue(text, kMeshKey, value, why)) return kErrArgument;
    if (!value) return kOk;
    why = std::string(kMeshKey) + ": the mesh is there on Linux only";
    return kErrArgument;
}
// These do no work: those that return a status report an error and touch none of their arguments,
// so open leaves its int pointer unwritten.
int join(Library &, const std::string &) { return kErrArgument; }
int claim(Library &, Instance &) { return kErrArgument; }
void release(Library &, Instance &) {}
int open(Library &, std::unique_lock<std::mutex> &, int, const std::string &, int *) { return kErrNoPeer; }
int write(Instance &, Session &, const void *, int, int) { return kErrClosed; }
void consumed(Session &, int, std::size_t) {}
void eventTaken(Library &, int, const EventEntry &) {}
void close(int, Session &) {}
void scan(Library &, int) {}
void notify(const std::string &) {}
std::string processName() { return std::string(); }
}  // namespace zvl::mesh
