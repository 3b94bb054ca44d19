// One trace record, a line of JSON, built into a string on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvtrace {

class Json {
public:
    void begin();   // {, after a comma where a value came before it
    void end();     // }
    void key(const char *k);
    void key(const char *k, std::size_t n);
    void number(long long v);
    void boolean(bool v);
    void beginArray();  // [
    void endArray();    // ]
    // A text of at most max bytes, to its first NUL, under key: the bytes go in
    // as UTF-8 where they are UTF-8, each other byte as U+FFFD. One that ran to
    // max with no NUL is marked beside it: key + "Unterminated": true.
    void text(const char *key, const char *s, std::size_t max);
    void text(const char *key, std::size_t keyLength, const char *s, std::size_t max);
    // Bytes given by count: their length and hash, and, with all, their bytes in hex.
    void bytes(const void *p, std::size_t n, bool all);
    // "t": a time of the wall clock (by default now), UTC, to the microsecond.
    void time(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
    void thread();  // "thread": the system's id of the calling thread
    const std::string &text() const { return s_; }
    std::string &buffer() { return s_; }

private:
    void comma();
    void quoted(const char *s, std::size_t n);
    std::string s_;
    bool first_ = true;
};

// FNV-1a, 64 bits: enough to tell two payloads apart in a trace, and cheap.
std::uint64_t fnv1a(const void *p, std::size_t n);

}  // namespace zvtrace
