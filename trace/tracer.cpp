// The tracing library: it stands in for the connection library between the
// module and the library the user named, exports every operation as that
// library does (by name; on Windows by the same ordinals, through the same
// .def), forwards each call unchanged, and writes one record per call.
//
// The module asks for the connection library by name only (its NEEDED entry on
// Linux, its import's DLL name on Windows), and the system gives it a library
// already loaded under that name. So the loader loads this library first, from
// its checked cache, where it carries that name (as its SONAME on Linux, as its
// file name on Windows); then the real library by the absolute path the loader
// checked; then the module, which binds here. This library finds the real one
// by that same path, read from the configuration the loader wrote beside it in
// the same checked folder, and never by a search of the system's.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#define ZVC_BUILDING_LIBRARY
#include "connlib/ops.h"
#include "record.h"
#include "writer.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <sddl.h>
#define ZV_TRACE_EXPORT  // exported by ordinal through zvDllConnect.def
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#define ZV_TRACE_EXPORT __attribute__((visibility("default")))
#endif

namespace zvtrace {
namespace {

constexpr int kNoLibrary = -127;  // the module's own failure code: the call never reached a library
constexpr int kMaxOrdinal = 32;
constexpr std::size_t kDefaultBuffer = 8u << 20;
constexpr std::size_t kLogTextMax = 4096;   // a log line beyond this is cut in the trace (not for the module)
constexpr std::size_t kInTextMax = 65536;   // a text the module passes, cut there in the trace only

struct Config {
    std::string library, file;
    bool data = false;
    std::size_t buffer = kDefaultBuffer;
};

// What one process's tracing holds; made once, at load, and kept for the
// process's life: the library's threads may call the log callback until the end.
struct State {
    Config config;
    Writer *writer = nullptr;
#ifdef _WIN32
    HANDLE file = INVALID_HANDLE_VALUE;
    HMODULE real = nullptr;
#else
    int fd = -1;
    void *real = nullptr;
#endif
    std::once_flag resolved;
    void *ops[kMaxOrdinal + 1] = {};
    std::atomic<zvcLogFn> moduleLog{nullptr};
};

State *g_state = nullptr;

std::string folderOfThisLibrary() {
#ifdef _WIN32
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&folderOfThisLibrary), &self)) {
        return {};
    }
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(self, path, 32768);
    if (n == 0 || n >= 32768) return {};
    std::wstring w(path, n);
    std::size_t slash = w.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    w.resize(slash + 1);
    int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], len, nullptr, nullptr);
    return s;
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&folderOfThisLibrary), &info) || !info.dli_fname) return {};
    std::string s(info.dli_fname);
    std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
#endif
}

#ifdef _WIN32
std::wstring wide(const std::string &s) {
    int len = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], len);
    return w;
}
#endif

// The loader's configuration, trace.conf beside this library: key=value lines.
bool readConfig(const std::string &folder, Config &c) {
    std::string path = folder + "trace.conf";
    std::string text;
#ifdef _WIN32
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[4096];
    DWORD n = 0;
    while (text.size() < 65536 && ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    CloseHandle(h);
#else
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    while (text.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
#endif
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "library") c.library = v;
        else if (k == "file") c.file = v;
        else if (k == "data") c.data = v == "true";
        else if (k == "buffer") c.buffer = static_cast<std::size_t>(std::strtoull(v.c_str(), nullptr, 10));
    }
    return !c.library.empty() && !c.file.empty() && c.buffer > 0;
}

// The trace file, made new and for its owner alone: an existing file, or a
// link planted in its place, is never opened.
bool createTraceFile(State &s) {
#ifdef _WIN32
    // Protected (no inherited entries), full access for the file's owner only.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", 1, &sd, nullptr)) return false;
    sa.lpSecurityDescriptor = sd;
    s.file = CreateFileW(wide(s.config.file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    LocalFree(sd);
    return s.file != INVALID_HANDLE_VALUE;
#else
    s.fd = open(s.config.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return s.fd >= 0;
#endif
}

void writeAll(State &s, const std::string &text) {
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
#ifdef _WIN32
        DWORD n = 0;
        if (!WriteFile(s.file, p, static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left), &n, nullptr) || n == 0) {
            return;
        }
#else
        ssize_t n = write(s.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk: the rest of this batch is lost, the process goes on
#endif
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Kept loaded for the process's life, whichever class loader loaded it and
// whenever that one goes: the trace is the process's, its file is made once,
// and the library's threads may call the log callback until the end.
void pinThisLibrary() {
#ifdef _WIN32
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinThisLibrary), &self);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&pinThisLibrary), &info) && info.dli_fname) {
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // a handle never closed, on purpose
    }
#endif
}

void start() {
    Config c;
    if (!readConfig(folderOfThisLibrary(), c)) return;
    pinThisLibrary();
    State *s = new State();
    s->config = c;
    if (!createTraceFile(*s)) {
        delete s;
        return;
    }
    s->writer = new Writer(c.buffer, [s](const std::string &text) { writeAll(*s, text); });
    Json j;
    j.begin();
    j.time();
    j.text("trace", "zvJniConnect", 64);
    j.text("library", c.library.c_str(), c.library.size() + 1);
    j.key("pid");
#ifdef _WIN32
    j.number(static_cast<long long>(GetCurrentProcessId()));
#else
    j.number(static_cast<long long>(getpid()));
#endif
    j.key("data");
    j.boolean(c.data);
    j.key("buffer");
    j.number(static_cast<long long>(c.buffer));
    j.end();
    s->writer->push(j.text());
    g_state = s;
}

void finishAtExit(bool processEnding) {
    if (g_state) g_state->writer->finish(processEnding);
}

// The real library, by the path the loader checked and loaded it from already.
void resolve(State &s) {
#ifdef _WIN32
    s.real = LoadLibraryExW(wide(s.config.library).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!s.real) return;
#define ZVC_OPERATION(ordinal, result, name, parameters)                                                         \
    s.ops[ordinal] = reinterpret_cast<void *>(GetProcAddress(s.real, MAKEINTRESOURCEA(ordinal)));
#include "connlib/operations.inc"
#undef ZVC_OPERATION
#else
    s.real = dlopen(s.config.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.real) return;
#define ZVC_OPERATION(ordinal, result, name, parameters) s.ops[ordinal] = dlsym(s.real, #name);
#include "connlib/operations.inc"
#undef ZVC_OPERATION
#endif
}

void *operation(int ordinal) {
    State *s = g_state;
    if (!s) return nullptr;
    std::call_once(s->resolved, [s] { resolve(*s); });
    return s->ops[ordinal];
}

// The log callback the library gets in place of the module's: the line goes
// into the trace, in order with the calls, then to the module's callback.
int tracedLog(int ignored, const char *text) {
    State *s = g_state;
    zvcLogFn module = s ? s->moduleLog.load(std::memory_order_acquire) : nullptr;
    if (s) {
        Json j;
        j.begin();
        j.time();
        j.thread();
        j.text("log", text, kLogTextMax);
        j.end();
        s->writer->push(std::move(j.buffer()));
    }
    return module ? module(ignored, text) : 0;
}

// ---------------------------------------------------------------------------
// One call: the arguments as they go in, the outputs as they come back.
// ---------------------------------------------------------------------------

enum class Kind { Int, InText, InBytes, OutInt, OutText, OutBytes, Init, Log, Info, Scan };

struct Arg {
    Kind kind;
    const void *p;
    int value;  // an int's value; an out-int's value before the call
};

inline Arg describe(int v) { return {Kind::Int, nullptr, v}; }
inline Arg describe(const char *t) { return {Kind::InText, t, 0}; }
inline Arg describe(const void *d) { return {Kind::InBytes, d, 0}; }
inline Arg describe(int *p) { return {Kind::OutInt, p, p ? *p : 0}; }
inline Arg describe(char *b) { return {Kind::OutText, b, 0}; }
inline Arg describe(void *b) { return {Kind::OutBytes, b, 0}; }
inline Arg describe(const zvInitRecord *r) { return {Kind::Init, r, 0}; }
inline Arg describe(zvcLogFn f) { return {Kind::Log, reinterpret_cast<const void *>(f), 0}; }
inline Arg describe(zvInfoRecord *r) { return {Kind::Info, r, 0}; }
inline Arg describe(zvLanScanRecord *r) { return {Kind::Scan, r, 0}; }

template <typename T> T substitute(T v) { return v; }
inline zvcLogFn substitute(zvcLogFn f) {
    if (f && g_state) g_state->moduleLog.store(f, std::memory_order_release);
    return f ? &tracedLog : f;
}

// The parameter names, as the table lists them ("instance,session,buf,...").
const char *nameAt(const char *names, int i, std::size_t &len) {
    const char *p = names;
    for (; i > 0 && p; i--) {
        p = std::strchr(p, ',');
        if (p) p++;
    }
    if (!p) {
        len = 0;
        return "";
    }
    const char *e = std::strchr(p, ',');
    len = e ? static_cast<std::size_t>(e - p) : std::strlen(p);
    return p;
}

// A size that follows a buffer, never below 0.
inline std::size_t sizeAfter(const Arg *a, int i, int n) {
    return i + 1 < n && a[i + 1].kind == Kind::Int && a[i + 1].value > 0 ? static_cast<std::size_t>(a[i + 1].value)
                                                                          : 0;
}

// "t" is when the call went in, "ns" how long it stayed in the library.
void record(std::chrono::system_clock::time_point at, int ordinal, const char *op, const char *names, const Arg *a,
            int n, int result, long long ns, bool data) {
    Json j;
    j.begin();
    j.time(at);
    j.thread();
    j.text("op", op, 64);
    j.key("ordinal");
    j.number(ordinal);
    j.key("args");
    j.begin();
    for (int i = 0; i < n; i++) {
        std::size_t len;
        const char *key = nameAt(names, i, len);
        switch (a[i].kind) {
        case Kind::Int:
        case Kind::OutInt:
            if (a[i].kind == Kind::OutInt && !a[i].p) break;
            j.key(key, len);
            j.number(a[i].value);
            break;
        case Kind::InText:
            j.text(key, len, static_cast<const char *>(a[i].p), kInTextMax);
            break;
        case Kind::InBytes:
            j.key(key, len);
            if (a[i].p) j.bytes(a[i].p, sizeAfter(a, i, n), data);
            else j.number(0);
            break;
        case Kind::Init: {
            const zvInitRecord *r = static_cast<const zvInitRecord *>(a[i].p);
            if (!r) break;
            j.key(key, len);
            j.begin();
            j.key("values");
            j.beginArray();
            for (int v = 0; v < 8; v++) j.number(r->values[v]);
            j.endArray();
            j.key("vm");
            j.boolean(r->vm != nullptr);
            j.end();
            break;
        }
        case Kind::OutText:
        case Kind::OutBytes:
        case Kind::Log:
        case Kind::Info:
        case Kind::Scan:
            break;  // outputs, below
        }
    }
    j.end();
    j.key("result");
    j.number(result);
    // What the library gave back, read only as far as it gave it: texts to the
    // size passed, bytes to the count it returned (never past the buffer), the
    // scan records it said it filled, out-ints and the session record only when
    // the result is not a failure.
    j.key("out");
    j.begin();
    for (int i = 0; i < n; i++) {
        std::size_t len;
        const char *key = nameAt(names, i, len);
        switch (a[i].kind) {
        case Kind::OutInt:
            if (!a[i].p || result < 0) break;
            j.key(key, len);
            j.number(*static_cast<const int *>(a[i].p));
            break;
        case Kind::OutText:
            if (!a[i].p) break;
            j.text(key, len, static_cast<const char *>(a[i].p), sizeAfter(a, i, n));
            break;
        case Kind::OutBytes: {
            if (!a[i].p || result <= 0) break;
            std::size_t size = sizeAfter(a, i, n);
            std::size_t got = static_cast<std::size_t>(result) < size ? static_cast<std::size_t>(result) : size;
            j.key(key, len);
            j.bytes(a[i].p, got, data);
            break;
        }
        case Kind::Info: {
            const zvInfoRecord *r = static_cast<const zvInfoRecord *>(a[i].p);
            if (!r || result != 0) break;
            j.key(key, len);
            j.begin();
            j.text("peerId", r->peerId, sizeof r->peerId);
            j.text("addrPub", r->addrPub, sizeof r->addrPub);
            j.text("addrPriv", r->addrPriv, sizeof r->addrPriv);
            j.text("listenId", r->listenId, sizeof r->listenId);
            j.key("cnntType");
            j.number(r->cnntType);
            j.end();
            break;
        }
        case Kind::Scan: {
            const zvLanScanRecord *r = static_cast<const zvLanScanRecord *>(a[i].p);
            std::size_t count = sizeAfter(a, i, n);
            std::size_t filled = result > 0 ? static_cast<std::size_t>(result) : 0;
            if (!r || filled == 0) break;
            if (filled > count) filled = count;
            j.key(key, len);
            j.beginArray();
            for (std::size_t k = 0; k < filled; k++) {
                j.begin();
                j.text("addr", r[k].addr, sizeof r[k].addr);
                j.text("id", r[k].id, sizeof r[k].id);
                j.end();
            }
            j.endArray();
            break;
        }
        default:
            break;
        }
    }
    j.end();
    j.key("ns");
    j.number(ns);
    j.end();
    g_state->writer->push(std::move(j.buffer()));
}

template <typename R, typename... A>
R traced(int ordinal, const char *op, const char *names, R (*)(A...), A... args) {
    using Fn = R (*)(A...);
    Fn real = reinterpret_cast<Fn>(operation(ordinal));
    if (!real) return kNoLibrary;
    Arg a[sizeof...(A)] = {describe(args)...};
    auto at = std::chrono::system_clock::now();
    auto t0 = std::chrono::steady_clock::now();
    R r = real(substitute(args)...);
    auto t1 = std::chrono::steady_clock::now();
    long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
    record(at, ordinal, op, names, a, static_cast<int>(sizeof...(A)), r, ns, g_state->config.data);
    return r;
}

}  // namespace
}  // namespace zvtrace

#define ZV_UNPAREN(...) __VA_ARGS__
#define ZVC_TRACED(ordinal, result, name, parameters, arguments, names)                                         \
    extern "C" ZV_TRACE_EXPORT result name parameters {                                                          \
        return zvtrace::traced(ordinal, #name, names, &::name, ZV_UNPAREN arguments);                            \
    }
#include "trace_operations.inc"
#undef ZVC_TRACED

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) zvtrace::start();
    // At the process's end (reserved non-null) the other threads are gone: write out what is left.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) zvtrace::finishAtExit(true);
    return TRUE;
}
#else
__attribute__((constructor)) static void zvTraceStart() { zvtrace::start(); }
__attribute__((destructor)) static void zvTraceEnd() { zvtrace::finishAtExit(false); }
#endif
