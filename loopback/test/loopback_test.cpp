// Instances, sessions, events, the built-in server, the LAN scan, logging and
// the refusal of bad arguments.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fixture.h"

namespace zvl::test {
namespace {

// Drives the zvc calls inside a single process and compares their return codes, out-values, events
// and log lines with what is expected. A typical test starts instances through the fixture, joins
// two of them with connect() or zvcOpen, then takes the resulting events with next() or await()
// before looking at the data they announce. LogKey and BadArguments run one test body over a table
// of rows. The log tests share recordLog and its containers, guarded by logMu. The configuration
// belongs to no instance, so a test that changes it has to put the empty text back before the next
// one runs.
TEST_F(Loopback, AnIdentityIsUniqueWhileItsInstanceLives) {
    int first = start("x");
    int h = 0;
    const InitRecord init{};
    // The identity is compared with those of live instances only: the same call fails here and
    // succeeds once end(first) has run.
    EXPECT_EQ(zvcInitialize(&h, 0, name("x").c_str(), "", "", "", &init, nullptr), kErrDuplicate);
    end(first);
    EXPECT_EQ(zvcInitialize(&h, 0, name("x").c_str(), "", "", "", &init, nullptr), kOk);
    EXPECT_NE(h, first);  // handles are not reused
    EXPECT_EQ(zvcCleanup(h), kOk);
    // A second cleanup of the same handle is an ordinary refusal, since the first one already
    // retired it.
    EXPECT_EQ(zvcCleanup(h), kErrInstance);
}

TEST_F(Loopback, SelfAndVersionWriteTheirTextsCutToTheBuffer) {
    int h = start("self");
    // 128 bytes hold any identity with its terminator, as an identity of 128 bytes is itself
    // refused by zvcInitialize.
    char buf[128];
    ASSERT_EQ(zvcSelf(h, buf, sizeof buf), kOk);
    EXPECT_EQ(std::string(buf), name("self"));
    char small[5];
    ASSERT_EQ(zvcSelf(h, small, sizeof small), kOk);
    // Five bytes take four characters and the terminator. Cutting is not an error here: the call
    // still returns kOk, unlike zvcServerReply, which refuses a buffer that is too small.
    EXPECT_EQ(std::string(small), name("self").substr(0, 4));
    ASSERT_EQ(zvcVersion(buf, sizeof buf), kOk);
    EXPECT_STREQ(buf, kVersionText);
    EXPECT_EQ(zvcLoginNow(h, 0), kOk);
    EXPECT_EQ(zvcSetConfig("(InputRecvPrio){1}"), kOk);
}

TEST_F(Loopback, OpeningASessionConnectsBothSidesEachWithItsOwnHandle) {
    int a = start("a"), b = start("b");
    int sa = 0;
    ASSERT_EQ(zvcOpen(a, name("b").c_str(), &sa), kOk);
    // The waits of 0 demand that both connect events are already queued when zvcOpen returns, on
    // the opened side as well as the opener's.
    Ev ea = next(a, 0), eb = next(b, 0);
    EXPECT_EQ(ea.code, kEvConnect);
    EXPECT_EQ(ea.session, sa);
    EXPECT_EQ(eb.code, kEvConnect);
    EXPECT_NE(eb.session, sa);
    EXPECT_EQ(zvcConnected(a, sa), 1);
    EXPECT_EQ(zvcConnected(b, eb.session), 1);
    EXPECT_EQ(zvcConnected(b, sa), kErrSession);  // a's handle is not b's

    InfoRecord info;
    // Filling the record with non-zero bytes makes a field that zvcInfo leaves unwritten, or a
    // text it leaves unterminated, show up instead of passing for an empty one.
    std::memset(&info, 0x7f, sizeof info);
    ASSERT_EQ(zvcInfo(a, sa, &info), kOk);
    EXPECT_EQ(std::string(info.peerId), name("b"));
    EXPECT_EQ(std::string(info.addrPub), "loopback:" + std::to_string(b));
    // Both addresses describe the peer: with b = 2 and its session handle 5, the public one is
    // "loopback:2" and the private one "loopback:2.5".
    EXPECT_EQ(std::string(info.addrPriv), "loopback:" + std::to_string(b) + "." + std::to_string(eb.session));
    // This is the asking instance's own identity, not the peer's.
    EXPECT_EQ(std::string(info.listenId), name("a"));
    EXPECT_EQ(info.cnntType, kCnntLoopback);
}

TEST_F(Loopback, ClosingTellsThePeerWhichKeepsWhatWasAlreadySent) {
    int a = start("a"), b = start("b");
    auto [sa, sb] = connect(a, b, "b");
    ASSERT_EQ(zvcWrite(a, sa, "bye", 3, 4), 3);
    ASSERT_EQ(zvcClose(a, sa), kOk);
    EXPECT_EQ(await(b, kEvClose).session, sb);
    // The two sides end differently. The peer's handle stays known in a closed state: it reports
    // 0, refuses writes with kErrClosed and can still be read. The closer's own handle is gone at
    // once and gives kErrSession.
    EXPECT_EQ(zvcConnected(b, sb), 0);
    EXPECT_EQ(zvcWrite(b, sb, "x", 1, 4), kErrClosed);
    // The read has to come before b's own zvcClose, which retires the handle.
    EXPECT_EQ(readAll(b, sb, 4, 8), (std::vector<unsigned char>{'b', 'y', 'e'}));
    EXPECT_EQ(zvcConnected(a, sa), kErrSession);
    EXPECT_EQ(zvcClose(b, sb), kOk);
    EXPECT_EQ(zvcClose(b, sb), kErrSession);
}

TEST_F(Loopback, CleanupClosesEverySessionOfTheInstanceWithACloseEventToEachPeer) {
    int a = start("a"), b = start("b"), c = start("c");
    // connect() returns the opener's handle first and the peer's second; only the peers' handles
    // matter here, as a is about to end.
    int sb = connect(a, b, "b").second;
    int sc = connect(a, c, "c").second;
    end(a);
    EXPECT_EQ(await(b, kEvClose).session, sb);
    EXPECT_EQ(await(c, kEvClose).session, sc);
    EXPECT_EQ(zvcConnected(b, sb), 0);
    int s = 0;
    // The ended instance's identity no longer resolves, so opening to it fails just as for a name
    // never used.
    EXPECT_EQ(zvcOpen(b, name("a").c_str(), &s), kErrNoPeer);
}

TEST_F(Loopback, AnEventWaitReturnsNoEventWhenNothingCame) {
    int a = start("a");
    // Starting from -1 shows that the call writes both out-values even when there is no event to
    // report.
    int code = -1, session = -1, prio = 4;
    // Running out of time is not an error: the code is kOk, and kEvNone in the out-value tells the
    // caller that nothing came.
    EXPECT_EQ(zvcEvent(a, &code, &session, &prio, 0), kOk);
    EXPECT_EQ(code, kEvNone);
    EXPECT_EQ(session, 0);
    EXPECT_EQ(zvcEvent(a, &code, &session, &prio, 20), kOk);
    EXPECT_EQ(code, kEvNone);
}

TEST_F(Loopback, AWaitingThreadWakesForAnEventFromAnotherThread) {
    int a = start("a"), b = start("b");
    auto [sa, sb] = connect(a, b, "b");
    Ev got;
    // The init capture copies sb, because a structured binding cannot be captured by name before
    // C++20.
    std::thread waiter([&, sb = sb] {
        // Either order passes: the write wakes a thread already waiting, or leaves an event that
        // the later call finds. The variable got needs no lock, as it is read only after join().
        got = next(b, 60000);
        (void)sb;
    });
    ASSERT_EQ(zvcWrite(a, sa, "wake", 4, 6), 4);
    waiter.join();
    EXPECT_EQ(got.code, kEvRead);
    EXPECT_EQ(got.session, sb);
    // The event carries the priority the message was written with, so a reader knows which queue
    // to read.
    EXPECT_EQ(got.prio, 6);
}

TEST_F(Loopback, CleanupEndsAWaitOnTheInstance) {
    int a = start("a");
    int result = 0;
    std::thread waiter([&] {
        int code, session, prio = 4;
        result = zvcEvent(a, &code, &session, &prio, 60000);
    });
    // The waiter may not be waiting yet: then its call finds the instance gone.
    end(a);
    // If cleanup failed to wake the waiter, this join would last the full minute and the result
    // would be kOk with no event, not kErrInstance.
    waiter.join();
    EXPECT_EQ(result, kErrInstance);
}

TEST_F(Loopback, TheServerEchoesEachRequestWithItsIntAndAnnouncesTheReply) {
    int a = start("a");
    ASSERT_EQ(zvcServerRequest(a, "hello", 42), kOk);
    ASSERT_EQ(zvcServerRequest(a, "again", -7), kOk);
    // Two requests give two events, one per reply. The events are taken first; the texts wait in a
    // queue of their own until zvcServerReply fetches them.
    EXPECT_EQ(await(a, kEvServerReply).code, kEvServerReply);
    EXPECT_EQ(await(a, kEvServerReply).code, kEvServerReply);
    char buf[1024];
    int param = 0;
    // Replies come out in the order of the requests, each with the int of its own request: "hello"
    // with 42, then "again" with -7.
    ASSERT_EQ(zvcServerReply(a, buf, sizeof buf, &param), kOk);
    EXPECT_EQ(std::string(buf), std::string(kReplyPrefix) + "hello");
    EXPECT_EQ(param, 42);
    char small[8];
    // The prefix and "again" do not fit in 8 bytes. The reply is refused whole rather than cut, so
    // the next call with the larger buffer still gets all of it.
    EXPECT_EQ(zvcServerReply(a, small, sizeof small, &param), kErrTooLong);  // left waiting
    ASSERT_EQ(zvcServerReply(a, buf, sizeof buf, &param), kOk);
    EXPECT_EQ(std::string(buf), std::string(kReplyPrefix) + "again");
    EXPECT_EQ(param, -7);
    EXPECT_EQ(zvcServerReply(a, buf, sizeof buf, &param), kErrEmpty);
    EXPECT_EQ(zvcServerRequest(a, std::string(kRequestMax + 1, 'r').c_str(), 0), kErrTooLong);
}

TEST_F(Loopback, ANotifyRequestReachesEveryOtherInstance) {
    int a = start("a"), b = start("b"), c = start("c");
    ASSERT_EQ(zvcServerRequest(a, (std::string(kNotifyRequest) + "news").c_str(), 1), kOk);
    // A notify request is also answered like any other, so the sender gets a reply event besides
    // what the others receive.
    EXPECT_EQ(await(a, kEvServerReply).code, kEvServerReply);
    for (int other : {b, c}) {
        EXPECT_EQ(await(other, kEvServerNotify).code, kEvServerNotify);
        char buf[2048];
        ASSERT_EQ(zvcServerNotify(other, buf, sizeof buf), kOk);
        // The receiver sees the sender's identity, a colon and a space, then the text without the
        // request's notify prefix.
        EXPECT_EQ(std::string(buf), name("a") + ": news");
        EXPECT_EQ(zvcServerNotify(other, buf, sizeof buf), kErrEmpty);
    }
    char buf[2048];
    // The sender is left out of its own notification.
    EXPECT_EQ(zvcServerNotify(a, buf, sizeof buf), kErrEmpty);
}

TEST_F(Loopback, ALanScanFindsTheOtherLiveInstancesAtMost32) {
    int a = start("a");
    std::set<std::string> others;
    // Forty candidates are more than a scan returns, so the count checked below has to come from
    // the cap and not from running out of instances.
    for (int i = 0; i < 40; ++i) {
        start("n" + std::to_string(i));
        others.insert(name("n" + std::to_string(i)));
    }
    // An instance that ended before the scan must not be found. Its name is not put in others, and
    // neither is the scanner's, so either one in the records fails the membership check.
    end(start("gone"));
    ASSERT_EQ(zvcLanScanStart(a), kOk);
    EXPECT_EQ(await(a, kEvLanScanDone).code, kEvLanScanDone);
    std::vector<LanScanRecord> records(zv::kLanScanMax);
    int n = zvcLanScanResult(a, records.data(), zv::kLanScanMax);
    ASSERT_EQ(n, zv::kLanScanMax);
    std::set<std::string> found;
    for (const auto &r : records) {
        found.insert(r.id);
        // rfind with position 0 matches only at the start, which makes this a test for the prefix.
        EXPECT_EQ(std::string(r.addr).rfind("loopback:", 0), 0u) << r.addr;
        EXPECT_TRUE(others.count(r.id)) << r.id;
    }
    // The set drops repeats, so equal sizes mean that no instance was reported twice.
    EXPECT_EQ(found.size(), records.size());
    // A smaller count yields just that many records, and the earlier read has not used the result
    // up.
    EXPECT_EQ(zvcLanScanResult(a, records.data(), 3), 3);
}

// Log lines and the threads they came from.
std::mutex logMu;
// Guarded by logMu, as is logThreads, because the callback also runs on the library's own thread.
// Lines pile up across tests until LogKey clears them.
std::vector<std::string> logLines;
std::set<std::thread::id> logThreads;
// Copies the text, so nothing here depends on the pointer once the callback has returned.
int recordLog(int, const char *text) {
    std::lock_guard<std::mutex> lock(logMu);
    logLines.emplace_back(text);
    logThreads.insert(std::this_thread::get_id());
    return 0;
}

TEST_F(Loopback, LogLinesReachTheCallbackAlsoFromTheLibrarysOwnThreadBeforeTheirEvent) {
    int a = start("a", recordLog);
    start("b");
    ASSERT_EQ(zvcLanScanStart(a), kOk);
    // No sleep follows: the scan's line must have been logged before its event is delivered, so it
    // has to be in logLines by now.
    EXPECT_EQ(await(a, kEvLanScanDone).code, kEvLanScanDone);
    // Make no call that may log while this lock is held: recordLog takes the same non-recursive
    // mutex and would deadlock on this thread.
    std::lock_guard<std::mutex> lock(logMu);
    bool scanLine = false;
    for (const auto &l : logLines) {
        EXPECT_EQ(l.back(), '\n');
        // The one node is "b"; the scanning instance does not count itself.
        if (l.find("LAN scan finished: 1 node") != std::string::npos) scanLine = true;
    }
    EXPECT_TRUE(scanLine);
    EXPECT_TRUE(logThreads.count(std::this_thread::get_id()));
    // The two are the test's thread, which called into the library, and the thread that ran the
    // scan.
    EXPECT_EQ(logThreads.size(), 2u);
}

// The configuration's log key: where "logged in" goes for each text. A refused
// text changes nothing, so the lines still reach the callback. @FILE@ stands for
// a fresh file of the test's, @MISSING@ for one in a folder that does not exist.
struct LogCase {
    const char *config;
    int result;
    // At most one of the three flags is true in a row: a named destination takes the lines away
    // from the callback instead of adding to it.
    bool toCallback;
    bool toStderr;
    bool toFile;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's text in
// failures instead of the struct's raw bytes.
void PrintTo(const LogCase &c, std::ostream *os) { *os << '"' << c.config << '"'; }

class LogKey : public Loopback, public ::testing::WithParamInterface<LogCase> {
protected:
    // The setting would outlive the test and send later tests' lines to this row's destination, so
    // the empty text goes back first.
    void TearDown() override {
        EXPECT_EQ(zvcSetConfig(""), kOk);
        Loopback::TearDown();
    }
};

// Replaces every occurrence, turning "(LoopbackLog){@FILE@}" into "(LoopbackLog){/tmp/x}" for the
// path /tmp/x. Each search starts again from the beginning, so the replacement must not contain
// the searched text, or the loop would never end.
std::string replaced(std::string text, const std::string &what, const std::string &with) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, what.size(), with);
    return text;
}

// A file that does not exist gives an empty string, which lets rows that name no file use the same
// checks.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(LogKey, SendsTheLibrarysLinesWhereTheConfigurationSays) {
    const LogCase &c = GetParam();
    // The process id keeps runs going on at the same time from sharing a file.
    const std::string file = ::testing::TempDir() + "zvloopback-log-" + std::to_string(::getpid()) + ".txt";
    // Log files are appended to, so a leftover from an earlier run has to go first.
    std::remove(file.c_str());
    std::string config = replaced(c.config, "@FILE@", file);
    config = replaced(config, "@MISSING@", file + ".missing/log.txt");
    // Switching logging off first makes the next step prove something: the callback works again
    // because the empty text restored it, not because it was never replaced.
    ASSERT_EQ(zvcSetConfig("(LoopbackLog){off}"), kOk);
    ASSERT_EQ(zvcSetConfig(""), kOk);  // a text without the key restores the callback
    EXPECT_EQ(zvcSetConfig(config.c_str()), c.result);
    const int h = start("log", recordLog);
    {
        std::lock_guard<std::mutex> lock(logMu);
        // Drops the lines of earlier tests and of this instance's start, so that only the login's
        // line can be there at the end. The block releases the lock before zvcLoginNow calls
        // recordLog.
        logLines.clear();
    }
    const std::size_t started = contents(file).size();  // the instance's own start line
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zvcLoginNow(h, 0), kOk);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "[zvloopback " + name("log") + "] logged in\n";
    std::lock_guard<std::mutex> lock(logMu);
    // Whole vectors are compared, so a missing line, a changed one and an extra one all fail.
    EXPECT_EQ(logLines, c.toCallback ? std::vector<std::string>{line} : std::vector<std::string>{});
    EXPECT_EQ(err, c.toStderr ? line : "");
    // Skips what the file held before the login. The file only grows in between, so the offset
    // never passes its end.
    EXPECT_EQ(contents(file).substr(started), c.toFile ? line : "");
    std::remove(file.c_str());
}

// The rows place the log key alone, before and after another key. "stdout" leaves the lines with
// the callback; a relative path, "Off" with a capital, an empty value and an unclosed brace are
// refused. The last row has a good log key beside a refused mesh key and still expects the
// callback: a text takes effect as a whole or not at all.
INSTANTIATE_TEST_SUITE_P(Texts, LogKey, ::testing::Values(
    LogCase{"", kOk, true, false, false},
    LogCase{"(InputRecvPrio){1}", kOk, true, false, false},
    LogCase{"(LoopbackLog){stdout}", kOk, true, false, false},
    LogCase{"(LoopbackLog){stderr}", kOk, false, true, false},
    LogCase{"(InputRecvPrio){1}(LoopbackLog){stderr}", kOk, false, true, false},
    LogCase{"(LoopbackLog){off}", kOk, false, false, false},
    LogCase{"(LoopbackLog){off}(InputRecvPrio){1}", kOk, false, false, false},
    LogCase{"(LoopbackLog){@FILE@}", kOk, false, false, true},
    LogCase{"(InputRecvPrio){1}(LoopbackLog){@FILE@}", kOk, false, false, true},
    LogCase{"(LoopbackLog){@MISSING@}", kErrArgument, true, false, false},
    LogCase{"(LoopbackLog){relative/log.txt}", kErrArgument, true, false, false},
    LogCase{"(LoopbackLog){Off}", kErrArgument, true, false, false},
    LogCase{"(LoopbackLog){}", kErrArgument, true, false, false},
    LogCase{"(LoopbackLog){off", kErrArgument, true, false, false},
    LogCase{"(LoopbackLog){stderr}(LoopbackMesh){relative}", kErrArgument, true, false, false}));

// A log file keeps what was written to it when the next text names another
// destination, and takes the lines of its own time only.
TEST_F(Loopback, ALogFileHoldsTheLinesOfTheTimeItWasNamed) {
    const std::string file = ::testing::TempDir() + "zvloopback-log-time-" + std::to_string(::getpid()) + ".txt";
    std::remove(file.c_str());
    // Started before the file is named, so the instance's own start line is not among the lines
    // counted below.
    const int h = start("logtime", recordLog);
    ASSERT_EQ(zvcSetConfig(("(LoopbackLog){" + file + "}").c_str()), kOk);
    EXPECT_EQ(zvcLoginNow(h, 0), kOk);
    EXPECT_EQ(zvcLoginNow(h, 0), kOk);
    ASSERT_EQ(zvcSetConfig("(LoopbackLog){off}"), kOk);
    // This login falls in the time of "off" and must be missing from the file: two lines are
    // expected next, not three.
    EXPECT_EQ(zvcLoginNow(h, 0), kOk);
    const std::string line = "[zvloopback " + name("logtime") + "] logged in\n";
    EXPECT_EQ(contents(file), line + line);
    ASSERT_EQ(zvcSetConfig(("(LoopbackLog){" + file + "}").c_str()), kOk);  // appended to, not replaced
    EXPECT_EQ(zvcLoginNow(h, 0), kOk);
    // The file is still the log's destination while it is read, so each line has to be in it by
    // the time zvcLoginNow returns.
    EXPECT_EQ(contents(file), line + line + line);
    // This fixture does not reset the configuration as LogKey does, so the test does it itself,
    // before removing the file.
    ASSERT_EQ(zvcSetConfig(""), kOk);
    std::remove(file.c_str());
}

// Every operation refuses bad arguments with a code.
struct BadCall {
    const char *what;
    // Receives a live instance and its end of an open session; a row spoils what it needs to, for
    // example by adding 1000 to get a handle nobody was given.
    std::function<int(int instance, int session)> call;
    int expected;
};

void PrintTo(const BadCall &c, std::ostream *os) { *os << c.what; }

class BadArguments : public Loopback, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadArguments, AreRefusedWithACode) {
    int a = start("a"), b = start("b");
    // A working session is set up for every row, even those that ignore it, so that a refusal
    // comes from the argument the row names and not from a missing session.
    int sa = connect(a, b, "b").first;
    EXPECT_EQ(GetParam().call(a, sa), GetParam().expected);
}

char buf[64];
// Out-values shared by the rows; at namespace scope the lambdas reach them without a capture. Rows
// that pass a priority in write &(i1 = 4): the assignment yields i1 itself, so it is set and its
// address taken in one expression.
int i1, i2, i3, i4;
const InitRecord rec{};
LanScanRecord scan[2];
InfoRecord infoRec;

// Ranges are tried just outside their ends, such as priorities -1 and 8 or a size of 0. Handles
// are tried both unknown and misplaced: s + 1000 is no session, while s + 1 stands for the peer's,
// which this instance may not use.
INSTANTIATE_TEST_SUITE_P(
    Table, BadArguments,
    ::testing::Values(
        BadCall{"init: no out-int", [](int, int) { return zvcInitialize(nullptr, 0, "q", "", "", "", &rec, nullptr); },
                kErrArgument},
        BadCall{"init: no identity", [](int, int) { return zvcInitialize(&i1, 0, nullptr, "", "", "", &rec, nullptr); },
                kErrArgument},
        BadCall{"init: empty identity", [](int, int) { return zvcInitialize(&i1, 0, "", "", "", "", &rec, nullptr); },
                kErrArgument},
        BadCall{"init: identity of 128 bytes",
                [](int, int) {
                    // The temporary string lives until the whole expression ends, so the pointer
                    // stays valid throughout the call.
                    return zvcInitialize(&i1, 0, std::string(128, 'i').c_str(), "", "", "", &rec, nullptr);
                },
                kErrArgument},
        BadCall{"cleanup: unknown instance", [](int a, int) { return zvcCleanup(a + 1000); }, kErrInstance},
        BadCall{"self: unknown instance", [](int a, int) { return zvcSelf(a + 1000, buf, 64); }, kErrInstance},
        BadCall{"self: no buffer", [](int a, int) { return zvcSelf(a, nullptr, 64); }, kErrArgument},
        BadCall{"self: size 0", [](int a, int) { return zvcSelf(a, buf, 0); }, kErrArgument},
        BadCall{"version: size -1", [](int, int) { return zvcVersion(buf, -1); }, kErrArgument},
        BadCall{"event: no out-int", [](int a, int) { return zvcEvent(a, &i1, nullptr, &i3, 0); }, kErrArgument},
        BadCall{"event: negative wait", [](int a, int) { return zvcEvent(a, &i1, &i2, &i3, -1); }, kErrArgument},
        BadCall{"event: unknown instance", [](int a, int) { return zvcEvent(a + 1000, &i1, &i2, &i3, 0); },
                kErrInstance},
        BadCall{"open: no peer", [](int a, int) { return zvcOpen(a, nullptr, &i1); }, kErrArgument},
        BadCall{"open: no out-int", [](int a, int) { return zvcOpen(a, "x", nullptr); }, kErrArgument},
        BadCall{"open: unknown peer", [](int a, int) { return zvcOpen(a, "nobody here", &i1); }, kErrNoPeer},
        BadCall{"open: unknown instance", [](int a, int) { return zvcOpen(a + 1000, "x", &i1); }, kErrInstance},
        BadCall{"write: no data", [](int a, int s) { return zvcWrite(a, s, nullptr, 1, 4); }, kErrArgument},
        BadCall{"write: size 0", [](int a, int s) { return zvcWrite(a, s, buf, 0, 4); }, kErrArgument},
        BadCall{"write: priority 8", [](int a, int s) { return zvcWrite(a, s, buf, 1, 8); }, kErrArgument},
        BadCall{"write: priority -1", [](int a, int s) { return zvcWrite(a, s, buf, 1, -1); }, kErrArgument},
        BadCall{"write: unknown session", [](int a, int s) { return zvcWrite(a, s + 1000, buf, 1, 4); }, kErrSession},
        BadCall{"write: the peer's session", [](int a, int s) { return zvcWrite(a, s + 1, buf, 1, 4); }, kErrSession},
        BadCall{"write: unknown instance", [](int a, int s) { return zvcWrite(a + 1000, s, buf, 1, 4); },
                kErrInstance},
        BadCall{"read: no buffer", [](int a, int s) { return zvcRead(a, s, nullptr, 1, &(i1 = 4)); }, kErrArgument},
        BadCall{"read: size 0", [](int a, int s) { return zvcRead(a, s, buf, 0, &(i1 = 4)); }, kErrArgument},
        BadCall{"read: no priority", [](int a, int s) { return zvcRead(a, s, buf, 1, nullptr); }, kErrArgument},
        BadCall{"read: priority 9", [](int a, int s) { return zvcRead(a, s, buf, 1, &(i1 = 9)); }, kErrArgument},
        BadCall{"read: unknown session", [](int a, int s) { return zvcRead(a, s + 1000, buf, 1, &(i1 = 4)); },
                kErrSession},
        BadCall{"peek: no priority", [](int a, int s) { return zvcPeek(a, s, nullptr); }, kErrArgument},
        BadCall{"peek: unknown session", [](int a, int s) { return zvcPeek(a, s + 1000, &(i1 = 4)); }, kErrSession},
        BadCall{"info: no record", [](int a, int s) { return zvcInfo(a, s, nullptr); }, kErrArgument},
        BadCall{"info: unknown session", [](int a, int s) { return zvcInfo(a, s + 1000, &infoRec); }, kErrSession},
        BadCall{"pend: option 8", [](int a, int s) { return zvcPend(a, s, 8); }, kErrArgument},
        BadCall{"connected: unknown instance", [](int a, int s) { return zvcConnected(a + 1000, s); }, kErrInstance},
        BadCall{"close: unknown session", [](int a, int s) { return zvcClose(a, s + 1000); }, kErrSession},
        BadCall{"request: no text", [](int a, int) { return zvcServerRequest(a, nullptr, 0); }, kErrArgument},
        BadCall{"reply: nothing waiting", [](int a, int) { return zvcServerReply(a, buf, 64, &i1); }, kErrEmpty},
        BadCall{"reply: no param", [](int a, int) { return zvcServerReply(a, buf, 64, nullptr); }, kErrArgument},
        BadCall{"reply: size 0", [](int a, int) { return zvcServerReply(a, buf, 0, &i1); }, kErrArgument},
        BadCall{"notify: no buffer", [](int a, int) { return zvcServerNotify(a, nullptr, 64); }, kErrArgument},
        BadCall{"scan start: unknown instance", [](int a, int) { return zvcLanScanStart(a + 1000); }, kErrInstance},
        BadCall{"scan result: no records", [](int a, int) { return zvcLanScanResult(a, nullptr, 2); }, kErrArgument},
        BadCall{"scan result: count 0", [](int a, int) { return zvcLanScanResult(a, scan, 0); }, kErrArgument},
        BadCall{"config: no text", [](int, int) { return zvcSetConfig(nullptr); }, kErrArgument},
        BadCall{"login: unknown instance", [](int a, int) { return zvcLoginNow(a + 1000, 0); }, kErrInstance},
        BadCall{"fwd status: no out-int", [](int a, int) { return zvcPeerFwdStatus(a, &i1, nullptr); }, kErrArgument},
        BadCall{"fwd statistic: no out-int", [](int a, int) { return zvcPeerFwdStatistic(a, nullptr, &i2); },
                kErrArgument},
        BadCall{"fwd usage: no out-int", [](int a, int) { return zvcPeerFwdStatUsed(a, &i1, &i2, &i3, nullptr); },
                kErrArgument},
        BadCall{"fwd usage: unknown instance",
                [](int a, int) { return zvcPeerFwdStatUsed(a + 1000, &i1, &i2, &i3, &i4); }, kErrInstance},
        BadCall{"fwd config: no text", [](int a, int) { return zvcPeerFwdCfg(a, 1, 2, 3, 4, nullptr); },
                kErrArgument}));

}  // namespace
}  // namespace zvl::test
