/*
 * Makes and parses the names of processes, their sockets and claim files, and finds or clears
 * sockets by them. Parsing is strict: an entry of the folder loses its suffix in socketOwner, and
 * what remains must pass isProcessName, so stray files are passed over. Listing the sockets also
 * sweeps early ones left by dead processes. Nothing is kept between calls; the folder itself is
 * the state.
 */
#include "mesh/names.h"

#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "codes.h"
#include "parse.h"

namespace zvl::mesh {

// For a positive pid the longest result is ten digits, a dash and eight more, which fits the
// buffer; pid 4242 with nonce 0xbeef gives "4242-0000beef".
std::string processNameFor(int pid, unsigned nonce) {
    char name[32];
    std::snprintf(name, sizeof name, "%d-%08x", pid, nonce);
    return name;
}

bool isProcessName(const std::string &name, int *pid) {
    const std::size_t dash = name.find('-');
    int value = 0;
    // The first dash must have exactly eight characters after it: "4242-0000beef" has its dash at
    // 4 and a size of 13. A second dash fails the digit check below.
    if (dash == std::string::npos || name.size() != dash + 9 || !positiveDecimal(name.substr(0, dash), value))
        return false;
    for (std::size_t i = dash + 1; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    if (pid != nullptr) *pid = value;
    return true;
}

std::string socketName(const std::string &process) { return process + kSocketSuffix; }

std::string newSocketName(const std::string &process) { return process + kEarlySuffix; }

std::string socketOwner(const std::string &entry, bool early) {
    const std::string suffix = early ? kEarlySuffix : kSocketSuffix;
    // An entry that is the suffix alone names nobody.
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    std::string process = entry.substr(0, entry.size() - suffix.size());
    return isProcessName(process) ? process : std::string();
}

namespace {

constexpr const char *kEscapedPrefix = "id-";
constexpr const char *kEncodedPrefix = "idb-";

// Base64url without padding: '-' and '_' in place of '+' and '/', so that no
// identity's name holds a '/'. Its length follows from the identity's.
std::string base64url(const std::string &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;  // only the low bits not yet written count
    int held = 0;
    for (unsigned char c : bytes) {
        // Old bits may shift out of the top, since at most 13 are ever pending. One byte 0xff
        // writes digit 63, '_', and leaves two bits, which the last step pads to 48, 'w'.
        bits = bits << 8 | c;
        for (held += 8; held >= 6;) {
            held -= 6;
            out += digits[(bits >> held) & 63];
        }
    }
    if (held > 0) out += digits[(bits << (6 - held)) & 63];
    return out;
}

constexpr std::size_t encodedLength(std::size_t bytes) { return (bytes * 4 + 2) / 3; }
static_assert(std::char_traits<char>::length(kEncodedPrefix) + encodedLength(kIdentityMax) <= kNameMax,
              "every identity's encoded name fits a file name");

}  // namespace

std::string claimFileName(const std::string &identity) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name = kEscapedPrefix;
    for (unsigned char c : identity) {
        // '%' is escaped too, or two identities could share a name: "a/b" becomes "a%2Fb", while
        // "a%2Fb" becomes "a%252Fb".
        if (c == '/' || c == '%' || c < 0x20 || c == 0x7f) {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        } else {
            name += static_cast<char>(c);
        }
        // Checked after each byte, so a long identity stops early; the part built so far is
        // dropped and the whole identity encoded afresh. The prefixes differ at their third
        // character, so the two forms never meet.
        if (name.size() > kNameMax) return kEncodedPrefix + base64url(identity);
    }
    return name;
}

std::vector<std::string> socketsInFolder(const Folder &dir, const std::string &self) {
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const std::string &entry : dir.names()) {
        const std::string name = socketOwner(entry);
        if (name.empty() || name == self || !seen.insert(name).second) continue;
        found.push_back(name);
    }
    reclaimEarlySockets(dir, self);
    return found;
}

int reclaimEarlySockets(const Folder &dir, const std::string &self) {
    int removed = 0;
    for (const std::string &entry : dir.names()) {
        const std::string process = socketOwner(entry, true);
        int pid = 0;
        if (process.empty() || process == self || !isProcessName(process, &pid)) continue;
        // A live process may be between bind and listen; its pid shows it.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        sockaddr_un addr{};
        socklen_t length = 0;
        if (!dir.address(entry, addr, length)) continue;
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) continue;
        // Only a refusal shows that nobody listens; any other failure leaves the entry in place.
        // errno is read here, before close can change it.
        const bool refused = ::connect(probe, reinterpret_cast<sockaddr *>(&addr), length) != 0 && errno == ECONNREFUSED;
        ::close(probe);
        if (refused && dir.removeSocket(entry)) ++removed;
    }
    return removed;
}

}  // namespace zvl::mesh
