// Native tests of the bridge's pure parts: the configuration switch parser,
// bounded texts and the load entry.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include "bridge/marshal.h"
#include "bridge/recvprio.h"
#include "bridge/state.h"

namespace {

struct SwitchCase {
    const char *config;
    bool found;
    int value;
};

// GoogleTest finds this overload through the argument's type and uses it to print a failing
// parameter, so a report shows the configuration text in quotes instead of the struct's raw bytes.
void PrintTo(const SwitchCase &c, std::ostream *os) { *os << '"' << c.config << '"'; }

class SwitchParse : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchParse, ReadsTheNumberAfterTheFirstBraceAfterTheToken) {
    const SwitchCase &c = GetParam();
    // No row expects -999, so finding it still there after a false return proves that the parser
    // leaves the caller's value untouched when there is nothing to read.
    int value = -999;
    EXPECT_EQ(zv::parseInputRecvPrio(c.config, &value), c.found) << c.config;
    EXPECT_EQ(value, c.found ? c.value : -999) << c.config;
}

// The rows fix three rules. A token without a brace after it is not found, but a brace without a
// leading number is found with value 0. At most one sign counts, so "+-3" gives 0. Numbers outside
// int stop at its ends: 2147483648 gives INT_MAX and -2147483649 gives INT_MIN.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchParse,
    ::testing::Values(SwitchCase{"(InputRecvPrio){1}", true, 1}, SwitchCase{"(InputRecvPrio){0}", true, 0},
                      SwitchCase{"a(InputRecvPrio)(Other){12}", true, 12},  // first brace after the token counts
                      SwitchCase{"(Other){5}(InputRecvPrio)", false, 0},    // a brace before the token does not
                      SwitchCase{"(Other){5}(InputRecvPrio){7}", true, 7},
                      SwitchCase{"(inputrecvprio){1}", false, 0}, SwitchCase{"no token", false, 0},
                      SwitchCase{"", false, 0}, SwitchCase{"(InputRecvPrio)", false, 0},
                      SwitchCase{"(InputRecvPrio){abc}", true, 0}, SwitchCase{"(InputRecvPrio){}", true, 0},
                      SwitchCase{"(InputRecvPrio){ \t\n\v\f\r+42x}", true, 42},
                      SwitchCase{"(InputRecvPrio){-3}", true, -3}, SwitchCase{"(InputRecvPrio){- 3}", true, 0},
                      SwitchCase{"(InputRecvPrio){+-3}", true, 0},
                      SwitchCase{"(InputRecvPrio){2147483647}", true, INT_MAX},
                      SwitchCase{"(InputRecvPrio){2147483648}", true, INT_MAX},
                      SwitchCase{"(InputRecvPrio){99999999999999999999999}", true, INT_MAX},
                      SwitchCase{"(InputRecvPrio){-2147483648}", true, INT_MIN},
                      SwitchCase{"(InputRecvPrio){-2147483649}", true, INT_MIN},
                      SwitchCase{"(InputRecvPrio){-99999999999999999999999}", true, INT_MIN},
                      SwitchCase{"(InputRecvPrio){0000000000000000000000000012}", true, 12},
                      SwitchCase{"(InputRecvPrio)x{(InputRecvPrio){3}", true, 0},
                      SwitchCase{"(InputRecvPrio(InputRecvPrio){9}", true, 9}));

TEST(BoundedText, UsesATextThatEndsInsideItsSlotInPlace) {
    char slot[8] = {'a', 'b', 'c', '\0', 'x', 'x', 'x', 'x'};
    zv::BoundedText<sizeof slot> t(slot);
    // Comparing the pointers, not the texts, is what shows that no copy was made.
    EXPECT_EQ(t.c_str(), slot);
    EXPECT_STREQ(t.c_str(), "abc");
}

TEST(BoundedText, EndsATextThatFillsItsSlotAtTheSlotsEnd) {
    // The slot is followed by more text, as in adjacent record slots.
    char record[12];
    // The 12 bytes are 11 letters and the terminator, so the first 8 hold no terminator and a
    // plain C string read would run on into "XYZ".
    std::memcpy(record, "abcdefghXYZ", 12);
    zv::BoundedText<8> t(record);
    // A different address is needed here: a terminator written in place would overwrite the 'X' of
    // the next slot.
    EXPECT_NE(t.c_str(), record);
    EXPECT_EQ(std::string(t.c_str()), "abcdefgh");
}

TEST(LoadEntry, StoresTheVmAndDeclaresVersion1_2WhateverTheReservedArgument) {
    for (void *reserved : {static_cast<void *>(nullptr), reinterpret_cast<void *>(0x1), reinterpret_cast<void *>(~0ull)}) {
        // There is no VM at this address, only a non-null value to compare with, so the entry may
        // store the pointer but must not call through it.
        auto *vm = reinterpret_cast<JavaVM *>(reinterpret_cast<char *>(&reserved) + 1);
        EXPECT_EQ(JNI_OnLoad(vm, reserved), 0x00010002);
        EXPECT_EQ(zv::g_javaVm, vm);
    }
}

}  // namespace
