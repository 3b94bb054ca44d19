// Plays the Java VM's part without a VM. Loads zvJniConnect.dll by full path,
// as a VM loads a native library, so that the Windows loader binds the
// bridge's imports by ordinal to the zvDllConnect.dll in the program's folder
// (the bridge's own folder is not searched for its imports); then
// calls JNI_OnLoad, looks up every native method, and calls jniVersion,
// jniInitialize and jniCleanup with a JNI environment of its own, so that real
// calls cross the ordinal binding into the library and back.
//   zvsmoke NAME...   the names the bridge must export
// Prints one "ok"/"FAIL" line per check, and the instance handle, so that the
// caller can find the library's log line for it in the same output.
#include <windows.h>

#include <jni.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com_zelvane_connect_zvJniConnect.h"

namespace {

int g_failures = 0;

void check(bool ok, const std::string &what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++g_failures;
}

// A JNI or invocation function the bridge has no business calling here: names
// its slot in the table and stops the program.
constexpr char kEnvTable[] = "JNIEnv";
constexpr char kVmTable[] = "JavaVM";

template <const char *Table, std::size_t Slot>
void JNICALL unexpected() {
    std::fflush(stdout);
    std::fprintf(stderr, "FAIL unexpected call of %s function table slot %u\n", Table, static_cast<unsigned>(Slot));
    std::abort();
}

template <const char *Name, typename Table, std::size_t... Slot>
void fillUnexpected(Table &table, std::index_sequence<Slot...>) {
    void(JNICALL *const fns[])() = {&unexpected<Name, Slot>...};
    static_assert(sizeof fns == sizeof table, "one function per slot");
    std::memcpy(&table, fns, sizeof table);
}

template <const char *Name, typename Table>
void fillUnexpected(Table &table) {
    static_assert(sizeof(Table) % sizeof(void *) == 0, "a table of pointers");
    fillUnexpected<Name>(table, std::make_index_sequence<sizeof(Table) / sizeof(void *)>{});
}

// Java strings of this environment: a jstring is the address of one of these.
struct FakeString {
    std::string text;
};

std::vector<std::unique_ptr<FakeString>> g_made;  // strings made by NewStringUTF
int g_held = 0;                                    // texts handed out and not released
int g_badReleases = 0;                             // releases of a text not handed out for that string

jstring javaString(FakeString &s) { return reinterpret_cast<jstring>(&s); }
FakeString &fakeString(jstring s) { return *reinterpret_cast<FakeString *>(s); }

const char *JNICALL getStringUTFChars(JNIEnv *, jstring s, jboolean *isCopy) {
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    ++g_held;
    return fakeString(s).text.c_str();
}

void JNICALL releaseStringUTFChars(JNIEnv *, jstring s, const char *chars) {
    if (chars != fakeString(s).text.c_str()) ++g_badReleases;
    --g_held;
}

jstring JNICALL newStringUTF(JNIEnv *, const char *utf) {
    g_made.push_back(std::make_unique<FakeString>(FakeString{utf}));
    return javaString(*g_made.back());
}

void JNICALL exceptionClear(JNIEnv *) {}

template <typename Fn>
Fn resolve(HMODULE module, const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

#define ZV_METHOD(name) "Java_com_zelvane_connect_zvJniConnect_" #name
#define ZV_METHOD_TYPE(name) decltype(&Java_com_zelvane_connect_zvJniConnect_##name)

}  // namespace

int main(int argc, char **argv) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"zvJniConnect.dll";
    HMODULE bridge = LoadLibraryW(path.c_str());
    if (bridge == nullptr) {
        // 126: a DLL was not found; 127: zvDllConnect.dll lacks an ordinal the bridge imports.
        std::printf("FAIL LoadLibrary of zvJniConnect.dll: error %lu\n", GetLastError());
        return 1;
    }
    check(true, "zvJniConnect.dll loaded, its imports bound");

    JNIInvokeInterface_ vmFunctions;
    fillUnexpected<kVmTable>(vmFunctions);
    JavaVM vm;
    vm.functions = &vmFunctions;
    auto onLoad = resolve<decltype(&JNI_OnLoad)>(bridge, "JNI_OnLoad");
    check(onLoad != nullptr, "JNI_OnLoad is exported");
    if (onLoad == nullptr) return 1;
    int reserved = 0;
    check(onLoad(&vm, &reserved) == 0x00010002, "JNI_OnLoad declares JNI 1.2");

    check(argc > 1, "the expected exports are named");
    for (int i = 1; i < argc; ++i)
        check(GetProcAddress(bridge, argv[i]) != nullptr, std::string("GetProcAddress finds ") + argv[i]);

    JNINativeInterface_ envFunctions;
    fillUnexpected<kEnvTable>(envFunctions);
    envFunctions.GetStringUTFChars = getStringUTFChars;
    envFunctions.ReleaseStringUTFChars = releaseStringUTFChars;
    envFunctions.NewStringUTF = newStringUTF;
    envFunctions.ExceptionClear = exceptionClear;
    JNIEnv env;
    env.functions = &envFunctions;
    int receiver = 0;  // the bridge never looks at the Java object a method is called on
    jobject self_ = reinterpret_cast<jobject>(&receiver);

    auto version = resolve<ZV_METHOD_TYPE(jniVersion)>(bridge, ZV_METHOD(jniVersion));
    auto initialize = resolve<ZV_METHOD_TYPE(jniInitialize)>(bridge, ZV_METHOD(jniInitialize));
    auto cleanup = resolve<ZV_METHOD_TYPE(jniCleanup)>(bridge, ZV_METHOD(jniCleanup));
    auto setConfig = resolve<ZV_METHOD_TYPE(jniSetConfig)>(bridge, ZV_METHOD(jniSetConfig));
    if (version == nullptr || initialize == nullptr || cleanup == nullptr || setConfig == nullptr) return 1;

    jstring text = version(&env, self_);
    check(text != nullptr && !fakeString(text).text.empty(), "jniVersion returns the library's version text");
    if (text != nullptr) std::printf("version: %s\n", fakeString(text).text.c_str());

    // The loopback's mesh is Linux only: its key is refused here, and a text without it is taken.
    FakeString mesh{"(LoopbackMesh){C:\\zvmesh}"}, plain{"(InputRecvPrio){0}"};
    check(setConfig(&env, self_, javaString(mesh)) == -10, "jniSetConfig refuses the loopback's mesh key");
    check(setConfig(&env, self_, javaString(plain)) == 0, "jniSetConfig takes a text without the mesh key");
    check(g_held == 0 && g_badReleases == 0, "jniSetConfig released every text it read, and only those");

    FakeString id{"zvsmoke"}, empty{""};
    jint instance = initialize(&env, self_, 0, javaString(id), javaString(empty), javaString(empty), nullptr,
                               javaString(empty), 1, 2, 3, 4, 5, 6, 7, 8);
    check(instance > 0, "jniInitialize returns an instance handle");
    check(g_held == 0 && g_badReleases == 0, "jniInitialize released every text it read, and only those");
    std::printf("instance: %ld\n", static_cast<long>(instance));
    if (instance > 0) check(cleanup(&env, self_, instance) == 0, "jniCleanup ends the instance");

    // The DLLs stay loaded until the process ends, as they do in a VM.
    std::printf("%s\n", g_failures == 0 ? "smoke passed" : "smoke FAILED");
    std::fflush(stdout);
    return g_failures == 0 ? 0 : 1;
}
