// The scripted library: a fake of the connection library that each test scripts, used only by tests.
//
// Every operation records its call and then does what the test scripted for
// it: the result to return, the out-ints (or priority) to write, and the bytes
// to put into its buffer or record. Scripts and records are kept per ordinal.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// On Windows the scripted library is zvDllConnect.dll: the library's operations go out
// by ordinal (connlib/zvDllConnect.def), these by name, for the control module.
#if defined(_WIN32) && defined(ZVS_BUILDING_STANDIN)
#define ZVS_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZVS_API __declspec(dllimport)
#else
#define ZVS_API __attribute__((visibility("default")))
#endif

// Forget every script and record.
ZVS_API void zvsReset(void);

// Script one operation. outInts: the values the operation writes to its
// out-ints (or priority), in argument order; null writes none. bytes: copied
// into the operation's buffer or record area, at most its size; null writes
// nothing.
ZVS_API void zvsScript(int ord, int result, const int *outInts, int nOutInts, const unsigned char *bytes,
                       int nBytes);

// How often the operation was called since the last reset.
ZVS_API int zvsCalls(int ord);

// The last call's int arguments in order, then the values its out-ints (or
// priority) held on entry, in order. Returns the count (at most max written).
ZVS_API int zvsInts(int ord, int *out, int max);

// The last call's text argument number index (0-based among its texts):
// its length, or -1 if it was null or there is none; at most max bytes copied.
ZVS_API int zvsText(int ord, int index, char *buf, int max);

// The last call's bytes: the data given to write, the InitRecord given to
// initialise, or a text buffer's content on entry. Returns the full length.
ZVS_API int zvsBytes(int ord, unsigned char *buf, int max);

// The log callback the last initialise call was given.
ZVS_API void *zvsLogCallback(void);

// Calls the stored log callback from `threads` threads of the scripted library's own,
// `lines` times each, with texts "<prefix><thread>:<line>\n". Waits for them.
// Returns the sum of the callback's results, or -1 if there is no callback.
ZVS_API long zvsLogFromThreads(int threads, int lines, const char *prefix);

// Hostile mode, until the next reset: every operation ignores its script and
// answers with adversarial but ABI-legal data derived from seed and the count
// of calls since: random result codes and out-ints (extremes included), texts
// that fill their buffer or slot with no NUL or are not modified UTF-8, read
// and scan counts past the room given or negative, records of random bytes.
// Nothing is ever written outside the area the caller gave.
ZVS_API void zvsHostile(long long seed);

// Hostile mode: the last call's answer, its result and then each out-int it
// wrote, in order. Returns the count (at most max written).
ZVS_API int zvsAnswer(int ord, int *out, int max);

// Hostile mode: the bytes the last call wrote into its buffer or record area,
// from its start. Returns the full length.
ZVS_API int zvsWritten(int ord, unsigned char *buf, int max);

// Calls the stored log callback once with text; its result, or -1 without one.
ZVS_API int zvsLog(const char *text);

#ifdef __cplusplus
}
#endif
