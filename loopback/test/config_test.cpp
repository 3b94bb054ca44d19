// A configuration text the library refuses: the code, one log line that names
// the key, the folder and the rule it broke, and nothing of the text applied,
// neither its mesh nor its log key. The line reaches every live instance, or,
// with none live, the next instance to start, once.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fixture.h"
#include "mesh/peer.h"

namespace zvl::test {
namespace {

std::mutex linesMu;
std::vector<std::string> lines;
int keepLine(int, const char *text) {
    std::lock_guard<std::mutex> lock(linesMu);
    lines.emplace_back(text);
    return 0;
}
std::vector<std::string> takeLines() {
    std::lock_guard<std::mutex> lock(linesMu);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
}
int countWith(const std::vector<std::string> &all, const std::string &part) {
    int n = 0;
    for (const auto &l : all) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// A folder of each kind the mesh refuses, made for the test and removed after.
struct Refusal {
    const char *what;
    std::string folder;  // what the key names
    std::string rule;    // what the line says of it
};

class Folders {
public:
    Folders() {
        root_ = temporaryFolder("refused");
        chmod(root_.c_str(), 0700);
    }
    ~Folders() {
        if (mounted_) umount(readOnly_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string folder(const std::string &name, mode_t mode) {
        const std::string path = root_ + "/" + name;
        mkdir(path.c_str(), 0700);
        chmod(path.c_str(), mode);
        return path;
    }
    std::vector<Refusal> all() {
        std::vector<Refusal> out = {
            {"relative", "relative/mesh", "relative/mesh is not an absolute path"},
            {"empty", "", "no folder named"},
            {"open to everyone", folder("open", 0777), "others may write to " + root_ + "/open"},
            {"the shared temporary folder itself", "/tmp", "others may write to /tmp"},
        };
        if (geteuid() == 0) {
            // Root may chown to any account, and writes anywhere but on a read-only file system.
            const std::string theirs = folder("theirs", 0700);
            if (chown(theirs.c_str(), 4242, 4242) == 0)
                out.push_back({"another account's", theirs, theirs + " belongs to uid 4242"});
            readOnly_ = folder("read-only", 0700);
            mounted_ = mount("tmpfs", readOnly_.c_str(), "tmpfs", MS_RDONLY, "mode=0700") == 0;
            if (mounted_)
                out.push_back({"read-only", readOnly_, readOnly_ + " cannot be written: " + std::strerror(EROFS)});
        } else {
            out.push_back({"read-only", folder("read-only", 0500),
                           root_ + "/read-only cannot be written: " + std::strerror(EACCES)});
        }
        return out;
    }

private:
    std::string root_, readOnly_;
    bool mounted_ = false;
};

class RefusedConfig : public Loopback {
protected:
    void SetUp() override {
        ASSERT_EQ(zvcSetConfig(""), kOk);
        takeLines();
    }
    void TearDown() override {
        Loopback::TearDown();
        zvcSetConfig("");
    }
    // The refused text's own log key, when it has one, says where the line goes.
    static std::string text(const Refusal &r, bool toStderr) {
        return std::string(toStderr ? "(LoopbackLog){stderr}" : "") + kMeshKey + "{" + r.folder + "}(InputRecvPrio){1}";
    }
};

TEST_F(RefusedConfig, EachFolderRefusedNamesItsRuleOnceAndNothingOfTheTextApplies) {
    Folders folders;
    const std::vector<Refusal> refusals = folders.all();
    ASSERT_GE(refusals.size(), 5u);
    for (const Refusal &r : refusals) {
        for (const bool toStderr : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (toStderr ? ", its line to standard error" : ", its line to the callback"));
            const std::string line = "configuration refused, nothing in it applied: " + std::string(kMeshKey) + "{" +
                                     r.folder + "}: " + r.rule + "\n";
            // An instance live at the refusal logs the line at once.
            const int live = start("live", keepLine);
            takeLines();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(zvcSetConfig(text(r, toStderr).c_str()), kErrArgument);
            const std::string err = ::testing::internal::GetCapturedStderr();
            const std::string mine = "[zvloopback " + name("live") + "] " + line;
            EXPECT_EQ(toStderr ? err : "", toStderr ? mine : "");
            EXPECT_EQ(takeLines(), toStderr ? std::vector<std::string>{} : std::vector<std::string>{mine});
            // Nothing of the text applied: its log key neither, so lines still reach the callback.
            EXPECT_EQ(zvcLoginNow(live, 0), kOk);
            EXPECT_EQ(countWith(takeLines(), "logged in"), 1);
            end(live);
            takeLines();

            // With no instance live, the next to start logs it, and only that one.
            EXPECT_EQ(zvcSetConfig(text(r, toStderr).c_str()), kErrArgument);
            ::testing::internal::CaptureStderr();
            const int first = start("first", keepLine);
            const int second = start("second", keepLine);
            const std::string later = ::testing::internal::GetCapturedStderr();
            const std::vector<std::string> got = takeLines();
            const std::string firsts = "[zvloopback " + name("first") + "] " + line;
            EXPECT_EQ(countWith(toStderr ? std::vector<std::string>{later} : got, firsts), 1);
            EXPECT_EQ(countWith(got, "configuration refused") + countWith({later}, "configuration refused"), 1)
                << "the second instance logged it too";
            // Both started in this process alone: the mesh was not taken either.
            EXPECT_EQ(countWith(got, "in the mesh"), 0);
            EXPECT_EQ(countWith(got, "started"), 2);
            end(first);
            end(second);
            takeLines();
        }
    }
}

// The other refusals of a text: the same line, and a text taken afterwards
// clears what no instance has logged yet.
TEST_F(RefusedConfig, AnyRefusedKeyNamesWhyAndATextTakenLaterClearsIt) {
    const struct {
        std::string text, why;
    } rows[] = {
        {"(LoopbackLog){loud}", "(LoopbackLog){loud}: the value is none of stdout, stderr, off, nor an absolute path"},
        {"(LoopbackLog){relative/log.txt}",
         "(LoopbackLog){relative/log.txt}: the value is none of stdout, stderr, off, nor an absolute path"},
        {"(LoopbackLog){/nonexistent-folder-of-the-test/log.txt}",
         "(LoopbackLog){/nonexistent-folder-of-the-test/log.txt}: the file cannot be opened for appending"},
        {"(LoopbackLog){off", "(LoopbackLog){ has no closing }"},
        {std::string(kMeshKey) + "{/unended", std::string(kMeshKey) + "{ has no closing }"},
        // The folder as it is checked and named: without the slashes after it.
        {std::string(kMeshKey) + "{/tmp//}", std::string(kMeshKey) + "{/tmp}: others may write to /tmp"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(zvcSetConfig(row.text.c_str()), kErrArgument);
        const int h = start("after", keepLine);
        EXPECT_EQ(countWith(takeLines(), "configuration refused, nothing in it applied: " + row.why + "\n"), 1);
        end(h);
        // Refused, then taken: the next instance has nothing to say of it.
        EXPECT_EQ(zvcSetConfig(row.text.c_str()), kErrArgument);
        EXPECT_EQ(zvcSetConfig(""), kOk);
        const int again = start("again", keepLine);
        EXPECT_EQ(countWith(takeLines(), "configuration refused"), 0);
        end(again);
    }
}

}  // namespace
}  // namespace zvl::test
