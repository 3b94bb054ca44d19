// A buffer the C heap cannot give. The test binary is linked with malloc
// wrapped (NativeTests.cmake), so that the next allocation can be made to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "bridge/marshal.h"
#include "bridge/state.h"
#include "connlib/ops.h"
#include "fake_jni.h"
#include "standin.h"

extern "C" void *__real_malloc(std::size_t size);

namespace {
std::atomic<bool> g_failNextMalloc{false};
}  // namespace

extern "C" void *__wrap_malloc(std::size_t size) {
    if (g_failNextMalloc.exchange(false)) return nullptr;
    return __real_malloc(size);
}

namespace {

#define ZV(method) Java_com_zelvane_connect_zvJniConnect_##method

const zvtest::FakeClass kOut{"Out", {{"byBuf", "[B"}, {"iPrio", "I"}}};

struct BufferCase {
    const char *name;
    int op;
    std::function<jint(JNIEnv *, jbyteArray, jobject)> call;
};

void PrintTo(const BufferCase &c, std::ostream *os) { *os << c.name; }

class NoBuffer : public ::testing::TestWithParam<BufferCase> {};

// Nothing is sent or received without a buffer: ERR_BRIDGE, the library not
// called, the caller's object as it was; the next call, with the heap back, works.
TEST_P(NoBuffer, RefusesTheCallBeforeTheLibrary) {
    zvtest::FakeJni fake;
    zvsReset();
    zvsScript(GetParam().op, 3, nullptr, 0, nullptr, 0);
    jbyteArray data = fake.byteArray(8);
    jobject out = fake.object(kOut);

    g_failNextMalloc = true;
    EXPECT_EQ(GetParam().call(fake.env(), data, out), zv::ERR_BRIDGE);
    EXPECT_FALSE(g_failNextMalloc.exchange(false)) << "no allocation failed: the path is not the one meant";
    EXPECT_EQ(zvsCalls(GetParam().op), 0);
    EXPECT_TRUE(reinterpret_cast<zvtest::FakeObject *>(out)->refs.empty());
    EXPECT_TRUE(reinterpret_cast<zvtest::FakeObject *>(out)->ints.empty());
    EXPECT_FALSE(fake.exceptionPending());
    fake.endCall();

    EXPECT_EQ(GetParam().call(fake.env(), data, out), 3);
    EXPECT_EQ(zvsCalls(GetParam().op), 1);
    fake.endCall();
}

INSTANTIATE_TEST_SUITE_P(
    BothPaths, NoBuffer,
    ::testing::Values(
        BufferCase{"write", ZVC_ORD_zvcWrite,
                   [](JNIEnv *env, jbyteArray data, jobject) { return ZV(jniWrite)(env, nullptr, 1, 2, data, 0); }},
        BufferCase{"read", ZVC_ORD_zvcRead,
                   [](JNIEnv *env, jbyteArray, jobject out) { return ZV(jniRead)(env, nullptr, 1, 2, 8, out); }}),
    [](const ::testing::TestParamInfo<BufferCase> &info) { return std::string(info.param.name); });

}  // namespace
