// Identities across the mesh: each is claimed by a file in the folder that
// its instance's process holds locked, so the kernel frees it when that
// process dies in any way. The file names the process and the handle, in one
// exact form; anything else in its place is no claim.
#pragma once

#include <cstddef>
#include <string>

#include "mesh/folder.h"

namespace zvl::mesh {

// A claim file's text: the process that holds the identity, the instance's
// handle there and the identity, one a line.
struct Claim {
    std::string process;
    int handle = 0;
    std::string identity;
};

constexpr std::size_t kClaimTextMax = 4096;
std::string claimText(const Claim &claim);
// Accepts only the exact form claimText writes; anything else is no claim.
bool parseClaim(const std::string &text, Claim &claim);

// The claim of `identity` as `dir` holds it: false (no claim) unless its file
// is a regular file of the folder's user with one name, whose text has the
// exact form claimText writes and names that whole identity.
bool readClaimFile(const Folder &dir, const std::string &identity, Claim &claim);
// The claim file of `identity`, made if missing, open for reading and
// writing: a regular file of the folder's user with one name. Whatever else
// is in its place (another account's file, a link, a pipe, a folder) is
// removed first. -1 if that fails.
int openClaimFile(const Folder &dir, const std::string &identity);

// The process and the instance's handle the mesh's claim of `identity` names,
// if its file is there and holds that identity.
bool readClaim(const std::string &identity, std::string *process, int *handle);

}  // namespace zvl::mesh
