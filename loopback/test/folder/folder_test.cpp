// The mesh's folder on its own: which layouts are trusted, where identities
// land, which claim texts count. Run as root, the layouts are tried for an
// account of no one's (a uid nobody has, taken with setfsuid), so that folders
// of root's and of a third account can be part of them; run as another
// account, the rows that need a folder of someone else's are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codes.h"
#include "mesh/claims.h"
#include "mesh/folder.h"
#include "mesh/names.h"

namespace zvl::mesh {
namespace {

namespace fs = std::filesystem;

// Taken once, from the effective uid, which setfsuid leaves alone, so it stays true while AsUser
// is in force and the destructor there still knows to switch back.
const bool kRoot = geteuid() == 0;
// As root: the user the layouts are checked for, and a third account. Neither
// has an entry in the account files; only the numbers matter.
const uid_t kUser = kRoot ? 3900000 + static_cast<uid_t>(getpid() % 1000) : geteuid();
// As root with pid 12345, kUser is 3900345 and this is 3901345. The remainder stays below 1000, so
// the two ids cannot meet. Run as another account both are the same uid, which is why a row that
// counts on a foreign owner has to set needsRoot.
const uid_t kOther = kRoot ? kUser + 1000 : geteuid();

// While it lives, files are made and permissions checked as the user.
class AsUser {
public:
    // Only the filesystem ids change; the effective uid stays 0. On Linux, moving the filesystem
    // uid away from 0 also drops root's power to override file permissions, so the kernel checks
    // mode bits as for an ordinary account. The change holds for the calling thread.
    AsUser() {
        if (kRoot) {
            setfsgid(kUser);
            setfsuid(kUser);
        }
    }
    // Goes back to 0, not to the ids found at construction. A second AsUser inside the life of a
    // first would therefore end the first one's effect when it is destroyed, so they are not to be
    // nested.
    ~AsUser() {
        if (kRoot) {
            setfsuid(0);
            setfsgid(0);
        }
    }
};

// A folder of the user's in the system's temporary folder (sticky), removed
// at the end.
class Base {
public:
    // mkdtemp writes the chosen name over the X's in place, hence the writable string and the copy
    // afterwards. A constructor cannot use gtest's ASSERT macros, which return, so failure aborts.
    // As root the folder is then given to kUser, which needs root's rights: a Base has to be made
    // before any AsUser.
    Base() {
        std::string p = fs::temp_directory_path().string() + "/zvfolder-XXXXXX";
        if (mkdtemp(p.data()) == nullptr) std::abort();
        path = p;
        own(path, 0700);
    }
    // Tests declare their AsUser after the Base, so it is destroyed first and the removal runs
    // with root's rights again, which entries of another account may need. The error code keeps a
    // failed removal from throwing out of the destructor.
    ~Base() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string at(const std::string &rel) const { return rel.empty() ? path : path + "/" + rel; }
    // The mode is set by a chmod after the mkdir, since mkdir alone is subject to the umask: with
    // 022, a wanted 0775 would come out as 0755 and the row would test nothing. The parent has to
    // exist already, so layouts make their levels from the outside in.
    void dir(const std::string &rel, mode_t mode, uid_t owner = kUser) const {
        ASSERT_EQ(mkdir(at(rel).c_str(), 0700), 0) << rel;
        own(at(rel), mode, owner);
    }
    // The target text is stored as given and need not exist yet; a relative one is resolved from
    // the folder the link lies in. lchown changes the owner of the link itself, where chown would
    // follow it and change the target.
    void link(const std::string &rel, const std::string &to, uid_t owner = kUser) const {
        ASSERT_EQ(symlink(to.c_str(), at(rel).c_str()), 0) << rel;
        if (kRoot) {
            ASSERT_EQ(lchown(at(rel).c_str(), owner, owner), 0);
        }
    }
    void file(const std::string &rel, uid_t owner = kUser) const {
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before owner and mode change.
        std::ofstream(at(rel)) << "x";
        own(at(rel), 0644, owner);
    }
    // Giving files away takes root's rights, so this must not be called while an AsUser lives. Run
    // as another account, the owner argument is ignored. A failed ASSERT returns from this
    // function only; callers that depend on the result look at HasFatalFailure.
    static void own(const std::string &p, mode_t mode, uid_t owner = kUser) {
        if (kRoot) {
            ASSERT_EQ(chown(p.c_str(), owner, owner), 0) << p;
        }
        ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
    }
    std::string path;
};

// One row of the table: `make` builds the tree with the test's own rights, then `folder` is opened
// as the user. A row with a refusal never gets as far as `resolved`.
struct Layout {
    const char *name;
    std::function<void(const Base &)> make;
    std::string folder;    // relative to the base
    std::string refusal;   // a part of the reason, or "" when the folder is trusted
    std::string resolved;  // where a trusted folder really is, when not `folder`
    bool needsRoot;        // folders of root's or of another account's
};

std::string uidText(uid_t u) { return "uid " + std::to_string(u); }

// Links l0 to l<n-1>, each to the next, the last to the folder "real" that holds "real/mesh".
std::function<void(const Base &)> linksInARow(int n) {
    // Captures n by value because the function returned outlives this call. With n = 40 the links
    // are l0 to l39 and l39 points to "real", so looking up l0/mesh follows exactly 40 links; with
    // 41 it is l40 that points there. Links may be made before what they point to.
    return [n](const Base &b) {
        b.dir("real", 0755);
        b.dir("real/mesh", 0700);
        for (int i = 0; i < n; ++i) b.link("l" + std::to_string(i), i + 1 < n ? "l" + std::to_string(i + 1) : "real");
    };
}

// Levels belong to kUser unless a row says otherwise, and a row that passes 0 or kOther as owner
// sets needsRoot. Each refused row departs from an accepted one in as little as possible, so that
// the reason matched is the one meant. For the link to "/", the ".." after it stays at the root,
// so the path ends at "/" itself.
std::vector<Layout> layouts() {
    return {
        {"the user's own folders", [](const Base &b) { b.dir("a", 0755); b.dir("a/mesh", 0700); }, "a/mesh", "", "",
         false},
        {"missing levels are made", [](const Base &) {}, "made/two/levels", "", "", false},
        {"a level of root's that only root may change",
         [](const Base &b) { b.dir("a", 0755, 0); b.dir("a/mesh", 0700); }, "a/mesh", "", "", true},
        {"the group may write to a level", [](const Base &b) { b.dir("a", 0775); b.dir("a/mesh", 0700); }, "a/mesh",
         "the group may write to", "", false},
        {"anyone may write to a level", [](const Base &b) { b.dir("a", 0777); b.dir("a/mesh", 0700); }, "a/mesh",
         "others may write to", "", false},
        {"nothing is made in a folder anyone may write", [](const Base &b) { b.dir("a", 0777); }, "a/mesh",
         "cannot be made: others may write to", "", false},
        {"the group may write to the folder", [](const Base &b) { b.dir("mesh", 0770); }, "mesh",
         "the group may write to", "", false},
        {"anyone may write to the folder, sticky or not", [](const Base &b) { b.dir("mesh", 01777); }, "mesh",
         "others may write to", "", false},
        {"a sticky level whose entry is the user's",
         [](const Base &b) { b.dir("t", 01777, 0); b.dir("t/mesh", 0700); }, "t/mesh", "", "", true},
        {"a sticky level whose entry is another account's",
         [](const Base &b) { b.dir("t", 01777, 0); b.dir("t/theirs", 0755, kOther); b.dir("t/theirs/mesh", 0700); },
         "t/theirs/mesh", "and theirs in it is not yours", "", true},
        {"a level of another account's", [](const Base &b) { b.dir("a", 0755, kOther); b.dir("a/mesh", 0700); },
         "a/mesh", "belongs to " + uidText(kOther), "", true},
        {"the user's folder inside another account's writable one",
         [](const Base &b) { b.dir("a", 01777, kOther); b.dir("a/mesh", 0700); }, "a/mesh",
         "belongs to " + uidText(kOther), "", true},
        {"the folder is another account's", [](const Base &b) { b.dir("mesh", 0755, kOther); }, "mesh",
         "belongs to " + uidText(kOther), "", true},
        {"the folder is root's", [](const Base &b) { b.dir("mesh", 0755, 0); }, "mesh", "belongs to uid 0", "", true},
        {"the folder is a link", [](const Base &b) { b.dir("real", 0700); b.link("mesh", "real"); }, "mesh",
         "is a link", "", false},
        {"a link of the user's on the way",
         [](const Base &b) { b.dir("real", 0755); b.dir("real/mesh", 0700); b.link("via", "real"); }, "via/mesh", "",
         "real/mesh", false},
        {"a link on the way, relative and through ..",
         [](const Base &b) {
             b.dir("a", 0755);
             b.dir("b", 0755);
             b.dir("b/mesh", 0700);
             // Resolved from "a", where the link lies, "../b" is the base's b, so a/up/mesh has to
             // open b/mesh. Taking the text from the base instead would lead out of it.
             b.link("a/up", "../b");
         },
         "a/up/mesh", "", "b/mesh", false},
        {"a link on the way of another account's",
         [](const Base &b) { b.dir("real", 0755); b.dir("real/mesh", 0700); b.link("via", "real", kOther); },
         "via/mesh", "is a link of " + uidText(kOther), "", true},
        {"a link on the way to a folder anyone may write",
         [](const Base &b) { b.dir("open", 0777, kOther); b.dir("open/mesh", 0700); b.link("via", "open"); },
         "via/mesh", "belongs to " + uidText(kOther), "", true},
        {"a link of another account's in a sticky level",
         [](const Base &b) {
             // The sticky level of root's and the folders behind the link are all acceptable; only
             // the link's owner is wrong. In a sticky folder an entry can still be replaced by its
             // own owner, so the entry passed through has to be the user's, and the reason names
             // it: "via".
             b.dir("t", 01777, 0);
             b.dir("real", 0755);
             b.dir("real/mesh", 0700);
             b.link("t/via", "../real", kOther);
         },
         "t/via/mesh", "and via in it is not yours", "", true},
        {"links in a loop", [](const Base &b) { b.link("x", "y"); b.link("y", "x"); }, "x/mesh", "too many links", "",
         false},
        {"forty links in a row, as many as one lookup of the system follows", linksInARow(40), "l0/mesh", "",
         "real/mesh", false},
        {"forty-one links in a row", linksInARow(41), "l0/mesh", "too many links", "", false},
        {"a link to / and .. after it", [](const Base &b) { b.dir("a", 0755); b.link("a/l", "/"); }, "a/l/..",
         "/ cannot be the mesh's folder", "", false},
        {"a level the user may not search",
         [](const Base &b) {
             // "a" starts as 0700 so that mesh can be made inside it even when the test is not
             // root. Only then does it lose its search bit: 0600 lets the owner list it but not
             // pass through it.
             b.dir("a", 0700);
             b.dir("a/mesh", 0700);
             Base::own(b.at("a"), 0600);
         },
         "a/mesh", "cannot be opened: Permission denied", "", false},
        {"the folder the user may not read", [](const Base &b) { b.dir("mesh", 0300); }, "mesh",
         "cannot be opened: Permission denied", "", false},
        {"a file on the way", [](const Base &b) { b.file("f"); }, "f/mesh", "is not a folder", "", false},
        {"a file as the folder", [](const Base &b) { b.file("f"); }, "f", "is not a folder", "", false},
    };
}

// gtest finds this by argument-dependent lookup and prints the row's name in failures, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

class FolderLayouts : public ::testing::TestWithParam<Layout> {};

// This process's open descriptors. Nothing else runs in the test's process, so
// the count moves only with what the test does.
int openDescriptors() {
    // The iterator's own descriptor is open during the listing and is counted too. The result is
    // thus one higher than the number held otherwise, the same in each call, so only differences
    // between two counts mean anything.
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Opens the layout's folder and checks what the open says and what it opened.
void checkLayout(const Layout &l, const Base &base) {
    // Being local to this function, the Folder is gone when it returns, which lets the caller
    // compare descriptor counts before and after.
    Folder f;
    std::string why;
    {
        // The user's ids cover the open alone, so its permission checks are the user's while the
        // lstat below can look at the tree with the test's own rights.
        AsUser as;
        why = Folder::open(base.at(l.folder), kUser, f);
    }
    // A refusal needs both: the expected part in the reason, so that a row cannot pass by being
    // refused for something else, and a Folder left closed.
    if (!l.refusal.empty()) {
        EXPECT_NE(why.find(l.refusal), std::string::npos) << "refused for: " << why;
        EXPECT_FALSE(f.isOpen());
        return;
    }
    ASSERT_EQ(why, "");
    ASSERT_TRUE(f.isOpen());
    // The inode behind the descriptor is compared with the one at the expected place. For
    // "via/mesh" that place is given as real/mesh, so the expectation does not itself pass through
    // the link being tested.
    struct stat opened {}, expected {};
    ASSERT_EQ(fstat(f.descriptor(), &opened), 0);
    ASSERT_EQ(lstat(base.at(l.resolved.empty() ? l.folder : l.resolved).c_str(), &expected), 0);
    EXPECT_EQ(opened.st_ino, expected.st_ino) << "the folder opened is the one the path leads to";
    EXPECT_EQ(opened.st_uid, kUser);
}

TEST_P(FolderLayouts, OnlyAFolderNobodyElseCanChangeIsTrusted) {
    const Layout &l = GetParam();
    if (l.needsRoot && !kRoot) GTEST_SKIP() << "needs folders of other accounts: run as root";
    Base base;
    l.make(base);
    // The ASSERTs inside `make` leave only the helper they stand in. Without this line a
    // half-built layout would still be opened and would fail for a misleading reason.
    if (::testing::Test::HasFatalFailure()) return;
    // Counted after the layout is built and before the open, so whatever the walk leaves behind,
    // in an accepted or a refused row, shows up as a difference.
    const int before = openDescriptors();
    checkLayout(l, base);
    EXPECT_EQ(openDescriptors(), before) << "a descriptor of the walk or of the folder outlived it";
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderLayouts, ::testing::ValuesIn(layouts()),
                         [](const ::testing::TestParamInfo<Layout> &i) {
                             // gtest takes only letters, digits and underscores in a test's name,
                             // so "links in a loop" becomes links_in_a_loop. Two rows whose names
                             // differ only in punctuation would collide. The cast is there because
                             // isalnum is undefined for negative char values.
                             std::string n;
                             for (char c : std::string(i.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// Each operation on an open folder, done twice, leaves open only what it
// returns; the folder's own descriptor goes with the last Folder that holds it.
TEST(Folder, NothingItOpensOutlivesTheCallOrTheFolder) {
    Base base;
    AsUser as;
    const int before = openDescriptors();
    {
        // The inner block ends the life of f before the last count. The folder "mesh" does not
        // exist yet, so this open also makes it.
        Folder f;
        ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
        const int fd = openClaimFile(f, "bob");
        ASSERT_GE(fd, 0);
        // A complete claim is written, since the read further down has to succeed for "bob". The
        // file's descriptor is closed before the count, which leaves only the folder's own: before
        // + 1.
        const std::string text = claimText({processNameFor(4321, 1), 1, "bob"});
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        const int opened = openDescriptors();
        EXPECT_EQ(opened, before + 1);
        Claim claim;
        struct stat st {};
        sockaddr_un addr{};
        socklen_t length = 0;
        // The second round runs on whatever state the first left. Opening again into the same
        // Folder is the telling one: the new descriptor replaces the old, which has to be closed
        // or the count rises by one each time.
        const std::pair<const char *, std::function<void()>> operations[] = {
            {"names", [&] { f.names(); }},
            {"status", [&] { f.status(claimFileName("bob"), st); }},
            {"address", [&] { f.address("x.sock", addr, length); }},
            {"the claim read", [&] { EXPECT_TRUE(readClaimFile(f, "bob", claim)); }},
            {"no claim read", [&] { EXPECT_FALSE(readClaimFile(f, "carol", claim)); }},
            {"the sockets listed", [&] { socketsInFolder(f, processNameFor(getpid(), 1)); }},
            {"the folder opened again into the same Folder", [&] { EXPECT_EQ(Folder::open(base.at("mesh"), kUser, f), ""); }},
            {"a move and a move back", [&] {
                 // After the two moves f has to own the descriptor again and `moved` has to let go
                 // of it; the count would drop if `moved` closed it on its way out, and the ASSERT
                 // after the loop checks that f is still open.
                 Folder moved(std::move(f));
                 f = std::move(moved);
             }},
        };
        for (const auto &o : operations)
            for (int time = 1; time <= 2; ++time) {
                o.second();
                EXPECT_EQ(openDescriptors(), opened) << o.first << ", time " << time;
            }
        ASSERT_TRUE(f.isOpen());
    }
    EXPECT_EQ(openDescriptors(), before) << "the folder's descriptor outlived it";
}

// Out of descriptors, the walk cannot even start at the root: it says so, and
// opens the folder once one is free again.
TEST(Folder, WithNoDescriptorFreeTheOpenSaysWhy) {
    Base base;
    AsUser as;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // dup returns the lowest free number, so every number below it is in use. With 0, 1 and 2 open
    // it gives 3; a soft limit of 3 then allows only 0 to 2, and the next open fails with EMFILE.
    // This needs descriptor 0 to be open.
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    // Only the soft limit goes down. The hard limit is kept, as an account without privileges
    // could not raise it again.
    const rlimit none{static_cast<rlim_t>(lowest), limit.rlim_max};
    Folder f;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const std::string why = Folder::open(base.at("mesh"), kUser, f);
    // Put back before anything is compared, because the checks and the second open need
    // descriptors themselves.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(why, std::string("/ cannot be opened: ") + strerror(EMFILE));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
}

TEST(Folder, FoldersItMakesAreOwnerOnlyAtEveryLevel) {
    Base base;
    Folder f;
    {
        AsUser as;
        // Neither level exists, so both are made by this one call, under the user's ids; the modes
        // are then read back with the test's own rights.
        ASSERT_EQ(Folder::open(base.at("one/two"), kUser, f), "");
    }
    for (const char *rel : {"one", "one/two"}) {
        struct stat st {};
        ASSERT_EQ(lstat(base.at(rel).c_str(), &st), 0);
        // The mask keeps the setuid, setgid and sticky bits as well, so 0700 has to match exactly,
        // not just in the permission part.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << rel;
        EXPECT_EQ(st.st_uid, kUser) << rel;
    }
}

TEST(Folder, EverythingAfterTheOpenStaysInTheFolderOpened) {
    // The path is made to lead elsewhere once the folder is open: files,
    // sockets and listings still go to the folder that was checked.
    Base base;
    // No AsUser here: the test keeps its own rights throughout, and kUser is only the account the
    // folder is checked for.
    base.dir("mesh", 0700);
    Folder f;
    ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
    // A descriptor stays with the folder through a rename. From here on the name "mesh" leads to
    // "elsewhere", a folder with mode 0777, while f still holds what is now called "moved".
    ASSERT_EQ(rename(base.at("mesh").c_str(), base.at("moved").c_str()), 0);
    base.dir("elsewhere", 0777);
    ASSERT_EQ(symlink("elsewhere", base.at("mesh").c_str()), 0);

    const int fd = f.openFile("id-bob", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    sockaddr_un addr{};
    socklen_t len = 0;
    // The address goes by way of /proc/self/fd and the folder's descriptor, so the bind below
    // resolves the name in the folder held open and not through the path.
    ASSERT_TRUE(f.address("123-0000000a.sock", addr, len));
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), len), 0) << strerror(errno);
    // With room in the queue a connect completes without an accept, so one thread can play both
    // ends. Closing the sockets does not remove the socket's file, which the checks below still
    // find.
    ASSERT_EQ(listen(s, 1), 0);
    const int c = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(c, reinterpret_cast<sockaddr *>(&addr), len), 0) << "the address reaches the socket";
    close(c);
    close(s);

    EXPECT_TRUE(fs::exists(base.at("moved/id-bob")));
    EXPECT_TRUE(fs::is_socket(base.at("moved/123-0000000a.sock")));
    EXPECT_TRUE(fs::is_empty(base.at("elsewhere"))) << "nothing lands where the path leads now";
    const auto names = f.names();
    // Compared as a set, because the order of a folder's entries is not fixed.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"id-bob", "123-0000000a.sock"}));
    EXPECT_TRUE(f.rename("id-bob", "id-carol"));
    EXPECT_TRUE(fs::exists(base.at("moved/id-carol")));
}

TEST(Folder, AnAddressThatWouldNotFitIsRefused) {
    Base base;
    Folder f;
    AsUser as;
    ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
    sockaddr_un addr{};
    socklen_t len = 0;
    // The socket path is built from this prefix and the name. With descriptor 5 the prefix is 16
    // characters; Linux gives sun_path 108 bytes, so 108 - 1 - 16 leaves 91 for the name. The
    // length returned is then 2 + 16 + 91 + 1 = 110, the closing NUL included.
    const std::string prefix = "/proc/self/fd/" + std::to_string(f.descriptor()) + "/";
    const std::size_t room = sizeof addr.sun_path - 1 - prefix.size();  // with its NUL
    EXPECT_TRUE(f.address(std::string(room, 'x'), addr, len));
    EXPECT_EQ(len, offsetof(sockaddr_un, sun_path) + prefix.size() + room + 1);
    EXPECT_FALSE(f.address(std::string(room + 1, 'x'), addr, len));
    // A name with a slash could lead out of the folder, and an empty one would name the folder
    // itself; both are refused whatever their length.
    EXPECT_FALSE(f.address("../x", addr, len));
    EXPECT_FALSE(f.address("", addr, len));
}

// ---- what the stale-socket cleanup may remove -------------------------------------------------------------------

int boundSocket(const Folder &f, const std::string &name, bool listening) {
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!f.address(name, addr, len)) return -1;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), len) != 0 || (listening && listen(s, 4) != 0)) {
        close(s);
        return -1;
    }
    return s;
}

// The child leaves by _exit, so it neither flushes the test's buffered output a second time nor
// runs its exit handlers. The waitpid matters: until it is reaped, an ended child still occupies
// its pid and would look alive to a signal test.
int deadPid() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

TEST(Folder, OnlyTheUsersOwnSocketsAreRemoved) {
    Base base;
    Folder f;
    // Held by pointer so that the test can end it halfway; a plain local would last to the end of
    // the scope, and the chown below needs root.
    auto as = std::make_unique<AsUser>();
    ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
    std::ofstream(base.at("mesh/1-0000000a.sock")) << "a file of the user's";
    // The link is made first and points to a name the next line binds. By the time removeSocket
    // sees it, it leads to a real socket of the user's, so only a check of the entry itself can
    // refuse it.
    ASSERT_EQ(symlink("2-0000000b.sock", base.at("mesh/1-0000000b.sock").c_str()), 0);
    const int target = boundSocket(f, "2-0000000b.sock", false);
    const int mine = boundSocket(f, "3-0000000c.sock", false);
    ASSERT_GE(target, 0);
    ASSERT_GE(mine, 0);
    EXPECT_FALSE(f.removeSocket("1-0000000a.sock"));
    EXPECT_FALSE(f.removeSocket("1-0000000b.sock")) << "a link to a socket is no socket";
    EXPECT_FALSE(f.removeSocket("nothing.sock"));
    EXPECT_TRUE(f.removeSocket("3-0000000c.sock"));
    EXPECT_TRUE(fs::exists(base.at("mesh/1-0000000a.sock")));
    EXPECT_TRUE(fs::is_symlink(base.at("mesh/1-0000000b.sock")));
    EXPECT_TRUE(fs::is_socket(base.at("mesh/2-0000000b.sock")));
    EXPECT_FALSE(fs::exists(base.at("mesh/3-0000000c.sock")));
    if (kRoot) {
        const int theirs = boundSocket(f, "4-0000000d.sock", false);
        as.reset();  // root again, to give the socket away
        ASSERT_EQ(chown(base.at("mesh/4-0000000d.sock").c_str(), kOther, kOther), 0);
        // Runs with root's rights, which would allow the removal. A refusal can therefore come
        // only from the check of the owner.
        EXPECT_FALSE(f.removeSocket("4-0000000d.sock")) << "another account's socket";
        EXPECT_TRUE(fs::is_socket(base.at("mesh/4-0000000d.sock")));
        close(theirs);
    }
    close(target);
    close(mine);
}

TEST(Folder, EarlySocketsOfDeadProcessesAreReclaimed) {
    Base base;
    Folder f;
    AsUser as;
    ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
    const std::string self = processNameFor(getpid(), 1);
    const std::string dead = processNameFor(deadPid(), 2);
    // The parent is a process that is certainly another one and is expected to be running while
    // the test does.
    const std::string alive = processNameFor(getppid(), 3);
    std::vector<int> open;
    // None of these listens, so they differ only in who is named and in the ending. Just dead +
    // ".new" meets each condition: its process is gone, it is not this process's own, it ends in
    // .new and nobody answers.
    for (const std::string &name : {dead + ".new", alive + ".new", self + ".new", dead + ".sock"})
        open.push_back(boundSocket(f, name, false));
    const std::string deadListening = processNameFor(deadPid(), 4);  // its pid gone, yet someone listens
    open.push_back(boundSocket(f, deadListening + ".new", true));
    const std::string deadFile = processNameFor(deadPid(), 5);
    std::ofstream(base.at("mesh/" + deadFile + ".new")) << "not a socket";
    for (int s : open) ASSERT_GE(s, 0);

    // The count has to be 1 with five other entries beside the one removed, each kept for a
    // different reason; the checks that follow look at each by name.
    EXPECT_EQ(reclaimEarlySockets(f, self), 1);
    EXPECT_FALSE(fs::exists(base.at("mesh/" + dead + ".new")));
    for (const std::string &kept : {alive + ".new", self + ".new", dead + ".sock", deadListening + ".new"})
        EXPECT_TRUE(fs::is_socket(base.at("mesh/" + kept))) << kept;
    EXPECT_TRUE(fs::is_regular_file(base.at("mesh/" + deadFile + ".new")));
    for (int s : open) close(s);
}

// ---- identities as file names -----------------------------------------------------------------------------------

std::string repeated(const std::string &part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

TEST(ClaimFileName, NoIdentityNamesAFileOutsideTheFolderOrAnotherIdentitysFile) {
    // Starts at 1, leaving out NUL, and stops at 127: bytes past that are covered by their own
    // cases.
    const std::string all = [] {
        std::string a;
        for (int c = 1; c < 128; ++c) a += static_cast<char>(c);
        return a;
    }();
    // The numbers put kNameMax at 250: 81 percent signs escape to 243 characters, and with "id-"
    // and four x's that is 250; a fifth x makes 251 and switches to the encoded form. That form is
    // URL-style base64 without padding: 83 slashes are 27 groups of three and two bytes over,
    // hence 27 times "Ly8v" and then "Ly8". An escaped name has "-" as its third character and an
    // encoded one "b", so the two forms cannot collide.
    struct Case {
        std::string identity, name;
    } cases[] = {
        {"bob", "id-bob"},
        {"..", "id-.."},
        {"../x", "id-..%2Fx"},
        {"/", "id-%2F"},
        {"%2F", "id-%252F"},
        {"a\nb", "id-a%0Ab"},
        {std::string("\x01\x1f\x7f", 3), "id-%01%1F%7F"},
        {"caf\xc3\xa9", "id-caf\xc3\xa9"},
        // The longest identity of bytes a name holds as they are stays readable; of bytes it cannot hold, 82
        // written %XX fill 249 characters, and 83 would pass kNameMax: encoded.
        {std::string(kIdentityMax, 'x'), "id-" + std::string(kIdentityMax, 'x')},
        {std::string(82, '/'), "id-" + repeated("%2F", 82)},
        {std::string(83, '/'), "idb-" + repeated("Ly8v", 27) + "Ly8"},
        // Escaped to exactly kNameMax, and one past it.
        {std::string(81, '%') + "xxxx", "id-" + repeated("%25", 81) + "xxxx"},
        {std::string(81, '%') + "xxxxx", "idb-" + repeated("JSUl", 27) + "eHh4eHg"},
        // The bytes 1 to 127 in order, each as it is or %XX; 0xff and the other bytes past 127 as they are.
        {all, "id-%01%02%03%04%05%06%07%08%09%0A%0B%0C%0D%0E%0F"
              "%10%11%12%13%14%15%16%17%18%19%1A%1B%1C%1D%1E%1F !\"#$%25&'()*+,-.%2F0123456789:;<=>?@"
              "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~%7F"},
        {std::string(kIdentityMax, '\xff'), "id-" + std::string(kIdentityMax, '\xff')},
        // The encoding's three endings (a length of 3n+2, 3n, 3n+1), and its digits '-' and '_'.
        {std::string(125, '\x01'), "idb-" + repeated("AQEB", 41) + "AQE"},
        {std::string(126, '\x01'), "idb-" + repeated("AQEB", 42)},
        {std::string(127, '\x01'), "idb-" + repeated("AQEB", 42) + "AQ"},
        {std::string(84, '%') + "\xfb\xff\xbf", "idb-" + repeated("JSUl", 28) + "-_-_"},
    };
    for (const auto &c : cases) EXPECT_EQ(claimFileName(c.identity), c.name) << c.identity;

    // Every identity of one or two bytes, and long ones that differ in one
    // byte: distinct names, each a single entry of the folder.
    std::vector<std::string> ids;
    // 255 single bytes and 7 pairs for each give 2040 identities. The second bytes include ones
    // that are escaped and ones that are kept, so an escape running into its neighbour would show
    // as a shared name.
    for (int a = 1; a < 256; ++a) {
        ids.push_back(std::string(1, static_cast<char>(a)));
        for (int b : {0x01, int{'/'}, int{'%'}, int{'.'}, int{'A'}, 0x7f, 0xff}) ids.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    // Of the longest identities, escaped ('x', 0xff) and encoded ('%'): the first byte, one inside, the last.
    for (int c = 1; c < 256; ++c)
        for (std::size_t at : {std::size_t{0}, std::size_t{64}, std::size_t{kIdentityMax - 1}})
            for (char fill : {'%', 'x', '\xff'}) {
                // A change in the first byte, at 64 or in the last shows whether a long name is
                // cut short or loses its tail. Where c equals the fill the result repeats, which
                // the loop over the names allows for.
                std::string id(kIdentityMax, fill);
                id[at] = static_cast<char>(c);
                ids.push_back(id);
            }
    for (const auto &c : cases) ids.push_back(c.identity);
    Base base;
    Folder f;
    AsUser as;
    ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
    std::set<std::string> names;
    for (const auto &id : ids) {
        const std::string name = claimFileName(id);
        ASSERT_LE(name.size(), kNameMax) << id;
        ASSERT_EQ(name.find('/'), std::string::npos) << id;
        // Names reach the system as C strings, so a NUL would silently cut one short and could
        // make it another identity's.
        ASSERT_EQ(name.find('\0'), std::string::npos) << id;
        ASSERT_NE(name[0], '.') << id;
        // Needed because of O_EXCL below, which fails on a name that already exists. With repeats
        // skipped, such a failure means the file system itself took two distinct names for one.
        if (!names.insert(name).second) continue;  // the same identity twice in the list
        const int fd = f.openFile(name, O_RDWR | O_CREAT | O_EXCL);
        ASSERT_GE(fd, 0) << name << ": " << strerror(errno);
        close(fd);
    }
    // Equal counts of distinct identities and distinct names mean that no two identities in the
    // list share a name.
    EXPECT_EQ(names.size(), std::set<std::string>(ids.begin(), ids.end()).size()) << "two identities share a name";
    EXPECT_EQ(f.names().size(), names.size()) << "each identity is one entry of the folder";
    EXPECT_EQ(std::distance(fs::directory_iterator(base.path), fs::directory_iterator()), 1)
        << "nothing was made beside the folder";
}

// ---- claim texts ------------------------------------------------------------------------------------------------

TEST(ClaimText, OnlyTheFormTheMeshWritesIsAClaim) {
    // The text is three parts split by line feeds: here "4321-deadbeef", "17" and "bob". The round
    // trip checks each field.
    Claim written{processNameFor(4321, 0xdeadbeef), 17, "bob"};
    Claim read;
    ASSERT_TRUE(parseClaim(claimText(written), read));
    EXPECT_EQ(read.process, "4321-deadbeef");
    EXPECT_EQ(read.handle, 17);
    EXPECT_EQ(read.identity, "bob");
    // The identity is whatever follows the second line feed, so it may hold line feeds of its own.
    // The handle is the largest int, the upper end of what is accepted; the list below has the
    // next number, 2147483648, refused.
    const Claim slashes{processNameFor(1, 0), 2147483647, "a/../b\n%"};
    ASSERT_TRUE(parseClaim(claimText(slashes), read));
    EXPECT_EQ(read.identity, slashes.identity) << "an identity's own bytes are kept";
    EXPECT_EQ(read.handle, 2147483647);

    // Each text breaks one rule: eight lower-case hex digits after the dash, a pid and a handle in
    // plain decimal from 1 to the largest int without sign, space or leading zero, and an identity
    // that is neither empty nor holds a NUL. The characters / and : stand just outside 0 to 9, `
    // and g just outside a to f. The count of 19 keeps the NUL in the string, where a plain
    // literal would end at it.
    const std::string hostile[] = {
        "../../home/user/important\n1\nbob",
        "4321-deadbeef/../../x\n1\nbob",
        "../4321-deadbeef\n1\nbob",
        "4321-deadbee\n1\nbob",
        "4321-deadbeef0\n1\nbob",
        "4321-DEADBEEF\n1\nbob",
        // Each end of the random part, by the characters beside the hex digits' ranges.
        "4321-Deadbeef\n1\nbob",
        "4321-deadbeeF\n1\nbob",
        "4321-/eadbeef\n1\nbob",
        "4321-deadbee:\n1\nbob",
        "4321-`eadbeef\n1\nbob",
        "4321-deadbeeg\n1\nbob",
        "04321-deadbeef\n1\nbob",
        "-4321-deadbeef\n1\nbob",
        "-deadbeef\n1\nbob",
        "99999999999-deadbeef\n1\nbob",
        "2147483648-deadbeef\n1\nbob",
        "4321-deadbeef\r\n1\nbob",
        " 4321-deadbeef\n1\nbob",
        "4321-deadbeef\n0\nbob",
        "4321-deadbeef\n-1\nbob",
        "4321-deadbeef\n01\nbob",
        "4321-deadbeef\n+1\nbob",
        "4321-deadbeef\n 1\nbob",
        "4321-deadbeef\n1 \nbob",
        "4321-deadbeef\n2147483648\nbob",
        "4321-deadbeef\n99999999999999999999\nbob",
        "4321-deadbeef\n\nbob",
        "4321-deadbeef\n1\n",
        "4321-deadbeef\n1",
        "4321-deadbeef",
        "",
        std::string("4321-deadbeef\n1\nb\0b", 19),
        "4321-deadbeef\n1\n" + std::string(kClaimTextMax, 'b'),
    };
    for (const auto &text : hostile) EXPECT_FALSE(parseClaim(text, read)) << text;
}

// What may lie at an identity's claim file, and whether it is a claim.
struct Planted {
    // `claim` is what readClaimFile should answer and `kept` whether openClaimFile goes on with
    // the same file. They are independent: a valid claim for "bobby" in bob's file does not count
    // as bob's, yet it is the user's own file and stays to be rewritten.
    const char *what;
    std::function<void(const Base &, const std::string &file)> plant;
    bool claim;      // read as the claim written below
    bool kept;       // a file of the user's the claim rewrites, not replaced
    bool needsRoot;
};

const Claim kWritten{processNameFor(4321, 0xdeadbeef), 17, "bob"};

// From here on this name hides the system's write within the namespace. The test above that writes
// to a descriptor depends on standing before it.
void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The rows hold the mesh's own text wherever the kind of file is the point, so a refusal there
// cannot be due to the content. The pipe is a case apart: a plain open for reading would wait on
// it for a writer.
std::vector<Planted> planted() {
    return {
        {"the mesh's own claim", [](const Base &, const std::string &f) { write(f, claimText(kWritten)); }, true,
         true, false},
        {"another identity's claim",
         [](const Base &, const std::string &f) { write(f, claimText({kWritten.process, 17, "bobby"})); }, false,
         true, false},
        {"a text the mesh never writes", [](const Base &, const std::string &f) { write(f, "../../x\n17\nbob"); },
         false, true, false},
        {"a claim longer than any claim",
         [](const Base &, const std::string &f) { write(f, claimText(kWritten) + std::string(kClaimTextMax, 'b')); },
         false, true, false},
        {"a link to the mesh's own claim",
         [](const Base &b, const std::string &f) {
             write(b.at("elsewhere"), claimText(kWritten));
             ASSERT_EQ(symlink(b.at("elsewhere").c_str(), f.c_str()), 0);
         },
         false, false, false},
        {"a second name of a file",
         [](const Base &b, const std::string &f) {
             // The hard link gives the file two names, so its link count is 2. Rewriting it under
             // the claim's name would change "elsewhere" as well, which the test checks at its
             // end.
             write(b.at("elsewhere"), claimText(kWritten));
             ASSERT_EQ(::link(b.at("elsewhere").c_str(), f.c_str()), 0);
         },
         false, false, false},
        {"a pipe", [](const Base &, const std::string &f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, false, false, false},
        {"a folder", [](const Base &, const std::string &f) { ASSERT_EQ(mkdir(f.c_str(), 0700), 0); }, false, false, false},
        {"another account's file with the mesh's text",
         [](const Base &, const std::string &f) {
             // Mode 0666 lets the user read and write the file, and its text is right, so its
             // owner is the only thing left to refuse it for.
             write(f, claimText(kWritten));
             Base::own(f, 0666, kOther);
         },
         false, false, true},
    };
}

class ClaimFiles : public ::testing::TestWithParam<Planted> {};
void PrintTo(const Planted &p, std::ostream *os) { *os << p.what; }

TEST_P(ClaimFiles, OnlyTheUsersOwnFileWithTheMeshsTextIsAClaimAndAnythingElseMakesWay) {
    const Planted &p = GetParam();
    if (p.needsRoot && !kRoot) GTEST_SKIP() << "needs a file of another account's: run as root";
    Base base;
    base.dir("mesh", 0700);
    const std::string file = base.at("mesh/" + claimFileName("bob"));
    p.plant(base, file);
    if (::testing::Test::HasFatalFailure()) return;
    // Links are not followed by lchown, so a link and its target are handed over separately. The
    // row that needs root has already set its owner and is left as it is.
    if (kRoot) {  // what root planted is the user's, but for another account's file
        const bool elsewhere = fs::exists(base.at("elsewhere"));
        EXPECT_TRUE(!elsewhere || lchown(base.at("elsewhere").c_str(), kUser, kUser) == 0);
        EXPECT_TRUE(p.needsRoot || lchown(file.c_str(), kUser, kUser) == 0);
    }
    struct stat before {};
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    // Starts only after the planting and the changes of owner, which need root's rights; the
    // reading and opening below run as the user.
    AsUser as;
    Folder f;
    ASSERT_EQ(Folder::open(base.at("mesh"), kUser, f), "");
    Claim read;
    EXPECT_EQ(readClaimFile(f, "bob", read), p.claim);
    if (p.claim) {
        EXPECT_EQ(claimText(read), claimText(kWritten));
    }

    // Whatever was planted, this has to return a usable descriptor: unfit entries, even a folder,
    // are replaced by a new file.
    const int fd = openClaimFile(f, "bob");
    ASSERT_GE(fd, 0) << strerror(errno);
    struct stat held {}, named {};
    ASSERT_EQ(fstat(fd, &held), 0);
    ASSERT_EQ(lstat(file.c_str(), &named), 0);
    close(fd);
    // The three conditions that make a file fit to hold a claim: a regular file, owned by the
    // user, with no second name.
    EXPECT_TRUE(S_ISREG(held.st_mode) && held.st_uid == kUser && held.st_nlink == 1);
    EXPECT_EQ(held.st_ino, named.st_ino) << "the file opened is the one the name holds";
    if (p.kept) {
        EXPECT_EQ(held.st_ino, before.st_ino) << "the user's file is kept, for the claim to rewrite";
        // The opening must not truncate: the old text has to be there until the claim is
        // rewritten.
        EXPECT_EQ(held.st_size, before.st_size) << "opening it changes nothing in it";
    }
    if (fs::exists(base.at("elsewhere"))) {
        EXPECT_EQ(fs::file_size(base.at("elsewhere")), claimText(kWritten).size()) << "a file elsewhere is untouched";
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, ClaimFiles, ::testing::ValuesIn(planted()),
                         [](const ::testing::TestParamInfo<Planted> &i) {
                             // The same mapping as for the layouts: "the mesh's own claim" becomes
                             // the_mesh_s_own_claim, and the results have to stay distinct.
                             std::string n;
                             for (char c : std::string(i.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// The flag chooses the ending rather than adding one: without it only .sock counts, with it only
// .new, so the same process name is found or not by the ending asked for. Anything else yields an
// empty string.
TEST(SocketOwner, OnlyAProcessesSocketNameHasAnOwner) {
    EXPECT_EQ(socketOwner("4321-deadbeef.sock"), "4321-deadbeef");
    EXPECT_EQ(socketOwner("4321-deadbeef.new", true), "4321-deadbeef");
    for (const char *entry : {"4321-deadbeef.new", ".sock", "x.sock", "../4321-deadbeef.sock", "id-bob",
                              "4321-deadbeef.sock.sock", "4321-deadbeef", "4321-deadbeef.soc"})
        EXPECT_EQ(socketOwner(entry), "") << entry;
    EXPECT_EQ(socketOwner("4321-deadbeef.sock", true), "");
    // The pid's edges, and the random part's.
    struct Named {
        const char *name;
        int pid;
    } named[] = {
        {"2147483647-00000000", 2147483647}, {"1-ffffffff", 1}, {"9-09afaf90", 9}, {"1000000000-a0b1c2d3", 1000000000}};
    for (const auto &n : named) {
        // Starts at 0, which no row expects, so a call that returns true without storing the pid
        // is caught.
        int pid = 0;
        EXPECT_TRUE(isProcessName(n.name, &pid)) << n.name;
        EXPECT_EQ(pid, n.pid) << n.name;
    }
}

}  // namespace
}  // namespace zvl::mesh
