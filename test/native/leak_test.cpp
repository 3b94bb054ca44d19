// No leak on any path: every native method that takes a text, a buffer or
// makes Java objects, through its success path, its refusals, the library's
// failures and every JNI call that can fail, run call after call. A text not
// released shows in the environment's count of texts held; a buffer or text
// kept in the C heap shows in the heap's bytes in use (and, in the sanitizer
// build, in LeakSanitizer's report at exit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/marshal.h"
#include "bridge/state.h"
#include "connlib/ops.h"
#include "fake_jni.h"
#include "heap_in_use.h"
#include "standin.h"

namespace {

using zvtest::FakeClass;
using zvtest::FakeJni;

// Pastes a method's name onto the JNI export prefix, so the cases call the bridge's exported
// functions directly, as the VM would after linking them.
#define ZV(method) Java_com_zelvane_connect_zvJniConnect_##method

constexpr int kBuffer = 4096;  // per read and write: a buffer kept per call costs this much
constexpr int kCalls = 200;
// Over kCalls calls this is 16384 / 200, or about 82 bytes a call. One kBuffer kept per call would
// come to 819200 bytes, fifty times the limit.
constexpr long long kHeapSlack = 16 << 10;  // a few hundred bytes kept per call already pass it

// One class with every field of every out-object class but the scan item's,
// from the bridge's tables; a name two classes share is there once.
FakeClass fakeOutClass() {
    FakeClass c{"Out", {}};
    for (const zv::OutClass &oc : zv::kOutClasses) {
        // The bridge makes scan items itself and looks their class up by name, so they have a
        // class of their own, kItem. Their fields are left out here so that the out-object does
        // not stand in for an item.
        if (std::strcmp(oc.cls, zv::OutLanScanItem::kClass) == 0) continue;
        for (std::size_t i = 0; i < oc.count; ++i) {
            std::pair<std::string, std::string> f{oc.fields[i].name, oc.fields[i].sig};
            // Name and descriptor are compared together, so two fields that share a name but
            // differ in type are both kept.
            if (std::find(c.fields.begin(), c.fields.end(), f) == c.fields.end()) c.fields.push_back(f);
        }
    }
    return c;
}

// Copies one table entry as it stands, under its own class name, which is the name defineClass()
// registers and FindClass must be given.
FakeClass fakeClass(const zv::OutClass &oc) {
    FakeClass c{oc.cls, {}};
    for (std::size_t i = 0; i < oc.count; ++i) c.fields.emplace_back(oc.fields[i].name, oc.fields[i].sig);
    return c;
}

// These classes live as long as the program because objects, the name map and field IDs all hold
// addresses into them.
const FakeClass kOut = fakeOutClass();
// With no fields, each GetFieldID on this class fails with a pending exception that the bridge has
// to clear.
const FakeClass kBare{"Bare", {}};
const FakeClass kItem = fakeClass(zv::outClass<zv::OutLanScanItem>());

// What a case's call is given: the environment and the caller's objects.
struct Args {
    // All the references here point at objects owned by the fixture's FakeJni, so they stay valid
    // from one call to the next and are not touched by endCall().
    JNIEnv *env;
    jobject self, out, bare;
    jstring text;  // a long text, so that one kept per call is plain to see
    jbyteArray data, empty;
};

// Builds n records of width bytes, zero except for a 't' at each slot offset, so each of those
// slots reads as the text "t". For records(32, 192, {0, 64}) that is 6144 bytes, with the second
// record's letters at 192 and 256.
std::vector<unsigned char> records(int n, int width, std::initializer_list<int> slots) {
    std::vector<unsigned char> r(static_cast<std::size_t>(n * width), 0);
    for (int i = 0; i < n; ++i)
        for (int slot : slots) r[static_cast<std::size_t>(i * width + slot)] = 't';
    return r;
}

// The library answers `result`, writes `ints` to its out-ints and `bytes` into its buffer.
std::function<void()> answers(int op, int result, std::vector<int> ints = {}, std::vector<unsigned char> bytes = {}) {
    // The capture is by value because the script runs later, in SetUp, when the arguments given to
    // answers() are long gone.
    return [=] {
        // An empty list is passed as null with length 0, so a case that names no ints or bytes
        // hands the library none.
        zvsScript(op, result, ints.empty() ? nullptr : ints.data(), static_cast<int>(ints.size()),
                  bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
    };
}

struct LeakCase {
    const char *name;
    // Run once in SetUp, before any call, and not again between the repeated calls.
    std::function<void()> script;
    // Returns a jint for every method. The cases whose method returns a string turn it into 0 for
    // a string and 1 for null, so that one expected value fits all.
    std::function<jint(const Args &)> call;
    jint expected;     // the result with no JNI call failing: shows the path is the one meant
    int recvPrio = 0;  // the receive-priority switch during the call
};

// Without this, GoogleTest would describe a failing case by the bytes of its function objects.
void PrintTo(const LeakCase &c, std::ostream *os) { *os << c.name; }

class NoLeak : public ::testing::TestWithParam<LeakCase> {
protected:
    void SetUp() override {
        zvsReset();
        // Scan items are the one class registered by name; a FindClass for anything else fails in
        // this environment.
        fake.defineClass(kItem);
        // In order: env, self, out, bare, text, data, empty. The text has 1018 characters, 1000 of
        // them filler, and ends in a valid switch set to 0, so the configuration case also has the
        // parser walk through a long text.
        args = {fake.env(),          fake.object(kBare), fake.object(kOut),    fake.object(kBare),
                fake.string(std::string(1000, 'c') + "(InputRecvPrio){0}"), fake.byteArray(kBuffer),
                fake.byteArray(0)};
        GetParam().script();
        // Set directly rather than through jniSetConfig, so a case can pick the read path without
        // a configuration call of its own.
        zv::g_inputRecvPrio.store(GetParam().recvPrio);
    }
    // The switch is a global that outlives the fixture, so it goes back to 0 for whatever test
    // runs next in this process.
    void TearDown() override { zv::g_inputRecvPrio.store(0); }

    // One call with the k-th failable JNI call failing (none for 0).
    jint callFailing(int k) {
        // This also sets the count of failable calls back to 0, so k is counted within this one
        // call.
        fake.failAt(k);
        jint r = GetParam().call(args);
        // This has to be checked before endCall(), which clears the pending flag. A native method
        // that returned with one pending would throw in its Java caller.
        EXPECT_FALSE(fake.exceptionPending()) << "an exception left pending, failing call " << k;
        // Frees the Java objects the call made, so that they do not add to the heap growth
        // measured by the test.
        fake.endCall();
        return r;
    }

    FakeJni fake;
    Args args{};
};

TEST_P(NoLeak, OnAnyPathNothingIsKeptCallAfterCall) {
    // The first run fails nothing and must give the case's expected result. Without this check, a
    // case that turned back early would pass the leak checks without reaching the path it is meant
    // for.
    ASSERT_EQ(callFailing(0), GetParam().expected);
    // Read now, because the next callFailing() starts the count again. It covers the failable
    // calls of the run without failures, and each of them is then made to fail in turn.
    const int failable = fake.failableCalls();
    // Starts at 0 so that the undisturbed path is measured too. With 5 failable calls there are 6
    // rounds of 203 calls each. Results are not compared here, since a failed JNI call may change
    // them.
    for (int k = 0; k <= failable; ++k) {
        for (int i = 0; i < 3; ++i) callFailing(k);  // the heap's own caches settle
        const long long before = heapInUse();
        // The same failure is repeated many times so that even a small loss per call adds up to
        // more than the slack, while one-time allocations do not.
        for (int i = 0; i < kCalls; ++i) callFailing(k);
        const long long kept = heapInUse() - before;
        // The difference is signed, since the heap may also shrink during a round, and that
        // passes.
        EXPECT_LT(kept, kHeapSlack) << kept << " bytes more in the heap after " << kCalls
                                    << " calls, failing JNI call " << k << " of " << failable;
        // This needs no slack: each text obtained must have been released by now, whichever call
        // failed. The count is not reset between rounds, so a text lost in an early one would show
        // in the later ones as well.
        EXPECT_EQ(fake.textsHeld(), 0) << "failing JNI call " << k << " of " << failable;
    }
    // Both counters add up over all the rounds, so one check at the end covers every call made
    // above.
    EXPECT_EQ(fake.badReleases(), 0);
    EXPECT_EQ(fake.callsWithExceptionPending(), 0);
}

// Each method appears with the answers that send it down different paths. Two of them claim more
// than there is room for, 4097 bytes for a 4096-byte buffer and 33 scan records, and must give
// ERR_BRIDGE. A class without fields does not change a read's result of 5, but turns forward usage
// into ERR_FIELD_MISSING. A trailing 1 turns the receive-priority switch on.
INSTANTIATE_TEST_SUITE_P(
    EveryMethod, NoLeak,
    ::testing::Values(
        LeakCase{"setConfig accepted", answers(ZVC_ORD_zvcSetConfig, 0),
                 [](const Args &a) { return ZV(jniSetConfig)(a.env, a.self, a.text); }, 0},
        LeakCase{"setConfig refused", answers(ZVC_ORD_zvcSetConfig, -5),
                 [](const Args &a) { return ZV(jniSetConfig)(a.env, a.self, a.text); }, -5},
        LeakCase{"initialize", answers(ZVC_ORD_zvcInitialize, 0, {7}),
                 [](const Args &a) {
                     // The fourth of the five texts is null and the call must still succeed. The
                     // result is 7, the scripted out-int, and not the library's answer of 0.
                     return ZV(jniInitialize)(a.env, a.self, 0, a.text, a.text, a.text, nullptr, a.text, 1, 2, 3, 4,
                                              5, 6, 7, 8);
                 },
                 7},
        LeakCase{"initialize refused", answers(ZVC_ORD_zvcInitialize, -9),
                 [](const Args &a) {
                     // All five texts are given here, so the rounds make each of them fail in
                     // turn, with the ones obtained before it still to be released.
                     return ZV(jniInitialize)(a.env, a.self, 0, a.text, a.text, a.text, a.text, a.text, 1, 2, 3, 4,
                                              5, 6, 7, 8);
                 },
                 -9},
        LeakCase{"initialize with a null text", answers(ZVC_ORD_zvcInitialize, 0),
                 [](const Args &a) {
                     // The third text, unlike the fourth, may not be null: the call must give
                     // ERR_BRIDGE although the library is scripted to answer 0, and the texts
                     // around it must not be kept.
                     return ZV(jniInitialize)(a.env, a.self, 0, a.text, a.text, nullptr, a.text, a.text, 1, 2, 3, 4,
                                              5, 6, 7, 8);
                 },
                 zv::ERR_BRIDGE},
        LeakCase{"version", answers(ZVC_ORD_zvcVersion, 0, {}, {'v', 0}),
                 [](const Args &a) { return ZV(jniVersion)(a.env, a.self) != nullptr ? 0 : 1; }, 0},
        LeakCase{"self", answers(ZVC_ORD_zvcSelf, -1),
                 [](const Args &a) { return ZV(jniSelf)(a.env, a.self, 1) != nullptr ? 0 : 1; }, 0},
        LeakCase{"open", answers(ZVC_ORD_zvcOpen, 0, {3}),
                 [](const Args &a) { return ZV(jniOpen)(a.env, a.self, 1, a.text); }, 3},
        LeakCase{"open refused", answers(ZVC_ORD_zvcOpen, -4),
                 [](const Args &a) { return ZV(jniOpen)(a.env, a.self, 1, a.text); }, -4},
        LeakCase{"event", answers(ZVC_ORD_zvcEvent, 0, {1, 2, 3}),
                 [](const Args &a) { return ZV(jniEvent)(a.env, a.self, 1, 0, a.out); }, 0},
        LeakCase{"event failed", answers(ZVC_ORD_zvcEvent, -2),
                 [](const Args &a) { return ZV(jniEvent)(a.env, a.self, 1, 0, a.out); }, -2},
        LeakCase{"info", answers(ZVC_ORD_zvcInfo, 0, {}, records(1, 400, {0, 128, 192, 256})),
                 [](const Args &a) { return ZV(jniInfo)(a.env, a.self, 1, 2, a.out); }, 0},
        LeakCase{"info failed", answers(ZVC_ORD_zvcInfo, -2),
                 [](const Args &a) { return ZV(jniInfo)(a.env, a.self, 1, 2, a.out); }, -2},
        LeakCase{"write", answers(ZVC_ORD_zvcWrite, kBuffer),
                 [](const Args &a) { return ZV(jniWrite)(a.env, a.self, 1, 2, a.data, 4); }, kBuffer},
        LeakCase{"write failed", answers(ZVC_ORD_zvcWrite, -6),
                 [](const Args &a) { return ZV(jniWrite)(a.env, a.self, 1, 2, a.data, 4); }, -6},
        LeakCase{"write of an empty array", answers(ZVC_ORD_zvcWrite, 0),
                 [](const Args &a) { return ZV(jniWrite)(a.env, a.self, 1, 2, a.empty, 4); }, zv::ERR_BRIDGE},
        LeakCase{"read", answers(ZVC_ORD_zvcRead, kBuffer, {6}, std::vector<unsigned char>(kBuffer, 'r')),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.out); }, kBuffer},
        LeakCase{"read with the switch on", answers(ZVC_ORD_zvcRead, 10, {6}, std::vector<unsigned char>(10, 'r')),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.out); }, 10, 1},
        LeakCase{"read of nothing", answers(ZVC_ORD_zvcRead, 0),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.out); }, 0},
        LeakCase{"read of nothing with the switch on", answers(ZVC_ORD_zvcRead, 0),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.out); }, 0, 1},
        LeakCase{"read failed", answers(ZVC_ORD_zvcRead, -7),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.out); }, -7},
        LeakCase{"read past the buffer", answers(ZVC_ORD_zvcRead, kBuffer + 1),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.out); }, zv::ERR_BRIDGE},
        LeakCase{"read into a class without fields", answers(ZVC_ORD_zvcRead, 5),
                 [](const Args &a) { return ZV(jniRead)(a.env, a.self, 1, 2, kBuffer, a.bare); }, 5, 1},
        LeakCase{"peek", answers(ZVC_ORD_zvcPeek, 9, {2}),
                 [](const Args &a) { return ZV(jniPeek)(a.env, a.self, 1, 2, a.out); }, 9, 1},
        LeakCase{"peek of nothing", answers(ZVC_ORD_zvcPeek, 0),
                 [](const Args &a) { return ZV(jniPeek)(a.env, a.self, 1, 2, a.out); }, 0, 1},
        LeakCase{"peek failed", answers(ZVC_ORD_zvcPeek, -7),
                 [](const Args &a) { return ZV(jniPeek)(a.env, a.self, 1, 2, a.out); }, -7},
        LeakCase{"server request", answers(ZVC_ORD_zvcServerRequest, 0),
                 [](const Args &a) { return ZV(jniServerRequest)(a.env, a.self, 1, a.text, 5); }, 0},
        LeakCase{"server request failed", answers(ZVC_ORD_zvcServerRequest, -8),
                 [](const Args &a) { return ZV(jniServerRequest)(a.env, a.self, 1, a.text, 5); }, -8},
        LeakCase{"server reply", answers(ZVC_ORD_zvcServerReply, 0, {4}, {'r', 0}),
                 [](const Args &a) { return ZV(jniServerReply)(a.env, a.self, 1, a.out); }, 0},
        LeakCase{"server reply failed", answers(ZVC_ORD_zvcServerReply, -8),
                 [](const Args &a) { return ZV(jniServerReply)(a.env, a.self, 1, a.out); }, -8},
        LeakCase{"server notify", answers(ZVC_ORD_zvcServerNotify, 0, {}, {'n', 0}),
                 [](const Args &a) { return ZV(jniServerNotify)(a.env, a.self, 1, a.out); }, 0},
        LeakCase{"server notify failed", answers(ZVC_ORD_zvcServerNotify, -8),
                 [](const Args &a) { return ZV(jniServerNotify)(a.env, a.self, 1, a.out); }, -8},
        LeakCase{"full scan", answers(ZVC_ORD_zvcLanScanResult, 32, {}, records(32, 192, {0, 64})),
                 [](const Args &a) { return ZV(jniLanScanResult)(a.env, a.self, 1, a.out); }, 32},
        LeakCase{"empty scan", answers(ZVC_ORD_zvcLanScanResult, 0),
                 [](const Args &a) { return ZV(jniLanScanResult)(a.env, a.self, 1, a.out); }, 0},
        LeakCase{"scan failed", answers(ZVC_ORD_zvcLanScanResult, -3),
                 [](const Args &a) { return ZV(jniLanScanResult)(a.env, a.self, 1, a.out); }, -3},
        LeakCase{"scan past its records", answers(ZVC_ORD_zvcLanScanResult, 33),
                 [](const Args &a) { return ZV(jniLanScanResult)(a.env, a.self, 1, a.out); }, zv::ERR_BRIDGE},
        LeakCase{"forward usage", answers(ZVC_ORD_zvcPeerFwdStatUsed, 0, {1, 2, 3, 4}),
                 [](const Args &a) { return ZV(jniPeerFwdStatUsed)(a.env, a.self, 1, a.out); }, 0},
        LeakCase{"forward usage failed", answers(ZVC_ORD_zvcPeerFwdStatUsed, -9),
                 [](const Args &a) { return ZV(jniPeerFwdStatUsed)(a.env, a.self, 1, a.out); }, -9},
        LeakCase{"forward usage without its fields", answers(ZVC_ORD_zvcPeerFwdStatUsed, 0),
                 [](const Args &a) { return ZV(jniPeerFwdStatUsed)(a.env, a.self, 1, a.bare); },
                 zv::ERR_FIELD_MISSING},
        LeakCase{"forward status", answers(ZVC_ORD_zvcPeerFwdStatus, 0, {1, 2}),
                 [](const Args &a) { return ZV(jniPeerFwdStatus)(a.env, a.self, 1, a.out); }, 0},
        LeakCase{"forward statistic", answers(ZVC_ORD_zvcPeerFwdStatistic, 0, {1, 2}),
                 [](const Args &a) { return ZV(jniPeerFwdStatistic)(a.env, a.self, 1, a.out); }, 0},
        LeakCase{"forward configuration", answers(ZVC_ORD_zvcPeerFwdCfg, 0),
                 [](const Args &a) { return ZV(jniPeerFwdCfg)(a.env, a.self, 1, 2, 3, 4, 5, a.text); }, 0},
        LeakCase{"forward configuration refused", answers(ZVC_ORD_zvcPeerFwdCfg, -9),
                 [](const Args &a) { return ZV(jniPeerFwdCfg)(a.env, a.self, 1, 2, 3, 4, 5, a.text); }, -9}),
    [](const ::testing::TestParamInfo<LeakCase> &info) {
        std::string name;
        // GoogleTest does not accept spaces in a parameter's name, so only letters and digits are
        // kept: "read of nothing" becomes "readofnothing". Names must still differ after this, as
        // duplicates are refused. The cast is needed because isalnum is undefined for negative
        // char values.
        for (const char *c = info.param.name; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

}  // namespace
