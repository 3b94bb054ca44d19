// A small fixture for the loopback library's tests: instances named after the
// running test (the library's state is per process), cleaned up afterwards,
// and helpers to wait for one kind of event.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "codes.h"
#include "connlib/ops.h"

namespace zvl::test {

struct Ev {
    int code = kEvNone;
    int session = 0;
    int prio = 0;
};

class Loopback : public ::testing::Test {
protected:
    void TearDown() override {
        for (int h : live_) zvcCleanup(h);
    }

    std::string name(const std::string &suffix) const {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "." + info->name() + "." + suffix;
    }

    // An instance whose identity is the test's name and the suffix.
    int start(const std::string &suffix, zvcLogFn log = nullptr) {
        int h = 0;
        const InitRecord init{};
        EXPECT_EQ(zvcInitialize(&h, 0, name(suffix).c_str(), "", "", "", &init, log), kOk) << suffix;
        live_.push_back(h);
        return h;
    }

    void end(int h) {
        EXPECT_EQ(zvcCleanup(h), kOk);
        for (auto &l : live_)
            if (l == h) l = 0;
    }

    // The next event of the instance, waiting up to a generous bound: the
    // bound only keeps a broken library from hanging the test.
    static Ev next(int instance, int waitMs = 10000) {
        Ev e;
        e.prio = -1;
        EXPECT_EQ(zvcEvent(instance, &e.code, &e.session, &e.prio, waitMs), kOk);
        return e;
    }

    // Events are taken in order until one of the code arrives.
    static Ev await(int instance, int code) {
        for (int i = 0; i < 1000; ++i) {
            Ev e = next(instance);
            if (e.code == code || e.code == kEvNone) return e;
        }
        return Ev{};
    }

    // Opens a session from a to b; returns {a's session, b's session}.
    std::pair<int, int> connect(int a, int b, const std::string &bSuffix) {
        int sa = 0;
        EXPECT_EQ(zvcOpen(a, name(bSuffix).c_str(), &sa), kOk);
        Ev ea = await(a, kEvConnect);
        Ev eb = await(b, kEvConnect);
        EXPECT_EQ(ea.session, sa);
        return {sa, eb.session};
    }

    static std::vector<unsigned char> readAll(int instance, int session, int prio, int chunk) {
        std::vector<unsigned char> out;
        std::vector<unsigned char> buf(static_cast<std::size_t>(chunk));
        for (;;) {
            int p = prio;
            int n = zvcRead(instance, session, buf.data(), chunk, &p);
            if (n <= 0) break;
            EXPECT_EQ(p, prio);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
        return out;
    }

private:
    std::vector<int> live_;
};

// Two instances, a and b, with a session between them: sa is a's handle of it, sb b's.
class Connected : public Loopback {
protected:
    void SetUp() override {
        a = start("a");
        b = start("b");
        std::tie(sa, sb) = connect(a, b, "b");
    }
    int a = 0, b = 0, sa = 0, sb = 0;
};

}  // namespace zvl::test
