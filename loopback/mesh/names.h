// The names the mesh gives things in its folder: each process, its socket
// ("<process>.sock", "<process>.new" until it listens) and each identity's
// claim file. An entry of the folder counts only when its name has one of
// these exact forms, and every name a rule makes is one entry of the folder
// itself: no '/', never "." or "..", within a file name's limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/folder.h"

namespace zvl::mesh {

// A process of the mesh is named "<pid>-<8 lowercase hex digits>" (the digits
// random, so that a reused pid never takes a dead process's name).
std::string processNameFor(int pid, unsigned nonce);
// Whether `name` has exactly that form; its pid in `pid` if so.
bool isProcessName(const std::string &name, int *pid = nullptr);

constexpr const char *kSocketSuffix = ".sock";
constexpr const char *kEarlySuffix = ".new";
std::string socketName(const std::string &process);
std::string newSocketName(const std::string &process);  // where a socket is bound before it listens
// The process whose socket `entry` is ("<process>.sock" or, with early,
// "<process>.new"); "" when `entry` is no such socket's name.
std::string socketOwner(const std::string &entry, bool early = false);

// The name of the file that holds the claim of `identity` (1 to kIdentityMax
// bytes, any bytes). Distinct identities get distinct names: "id-" and the
// identity, with '/', '%' and control characters written %XX, while that
// fits kNameMax; past it "idb-" and the identity in base64url, which every
// identity fits. No hash: a peer could otherwise pick an identity whose name
// is another's, and hold that identity's claim file.
constexpr std::size_t kNameMax = 250;
std::string claimFileName(const std::string &identity);

// The processes whose sockets are in `dir`, each once, `self` left out.
// Sockets left under their early name by processes that died go on the way.
std::vector<std::string> socketsInFolder(const Folder &dir, const std::string &self);

// Removes "<process>.new" sockets of the folder's user whose process is gone
// and on which nobody listens: what a process killed between binding its
// socket and giving it its name leaves. `self` is this process's name, never
// removed. Returns how many went.
int reclaimEarlySockets(const Folder &dir, const std::string &self);

}  // namespace zvl::mesh
