#include "record.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zvtrace {

void Json::comma() {
    if (!first_) s_.push_back(',');
    first_ = false;
}

void Json::begin() {
    if (s_.empty()) s_.reserve(256);
    comma();
    s_.push_back('{');
    first_ = true;
}

void Json::end() {
    s_.push_back('}');
    first_ = false;
}

void Json::key(const char *k) {
    key(k, std::strlen(k));
}

void Json::key(const char *k, std::size_t n) {
    comma();
    s_.push_back('"');
    s_.append(k, n);
    s_ += "\":";
    first_ = true;  // the value follows without a comma
}

void Json::number(long long v) {
    comma();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Json::beginArray() {
    comma();
    s_.push_back('[');
    first_ = true;
}

void Json::endArray() {
    s_.push_back(']');
    first_ = false;
}

void Json::boolean(bool v) {
    comma();
    s_ += v ? "true" : "false";
}

// The length of a well-formed UTF-8 sequence at p (at most n bytes), or 0.
static std::size_t utf8Length(const unsigned char *p, std::size_t n) {
    unsigned char c = p[0];
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    for (std::size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t i = 1; i < len; i++) cp = (cp << 6) | (p[i] & 0x3F);
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void Json::quoted(const char *s, std::size_t n) {
    s_.push_back('"');
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    for (std::size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            s_.push_back('\\');
            s_.push_back(static_cast<char>(c));
            i++;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            s_.push_back('\\');
            s_.push_back(c == '\n' ? 'n' : c == '\t' ? 't' : 'r');
            i++;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            s_ += esc;
            i++;
        } else if (c < 0x80) {
            s_.push_back(static_cast<char>(c));
            i++;
        } else if (std::size_t len = utf8Length(p + i, n - i)) {
            s_.append(s + i, len);
            i += len;
        } else {
            s_ += "\xEF\xBF\xBD";
            i++;
        }
    }
    s_.push_back('"');
}

void Json::text(const char *k, const char *s, std::size_t max) {
    text(k, std::strlen(k), s, max);
}

void Json::text(const char *k, std::size_t keyLength, const char *s, std::size_t max) {
    key(k, keyLength);
    comma();
    if (s == nullptr) {
        s_ += "null";
        return;
    }
    const void *nul = std::memchr(s, 0, max);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - s) : max;
    quoted(s, n);
    if (!nul) {
        s_ += ",\"";
        s_.append(k, keyLength);
        s_ += "Unterminated\":true";
    }
}

std::uint64_t fnv1a(const void *p, std::size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

static const char kHex[] = "0123456789abcdef";

void Json::bytes(const void *p, std::size_t n, bool all) {
    comma();
    s_ += "{\"length\":";
    first_ = true;
    number(static_cast<long long>(n));
    s_ += ",\"fnv1a\":\"";
    std::uint64_t h = fnv1a(p, n);
    for (int shift = 60; shift >= 0; shift -= 4) s_.push_back(kHex[(h >> shift) & 15]);
    s_.push_back('"');
    if (all) {
        s_ += ",\"hex\":\"";
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (std::size_t i = 0; i < n; i++) {
            s_.push_back(kHex[b[i] >> 4]);
            s_.push_back(kHex[b[i] & 15]);
        }
        s_.push_back('"');
    }
    s_.push_back('}');
    first_ = false;
}

void Json::time(std::chrono::system_clock::time_point at) {
    key("t");
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    long long second = us / 1000000;
    // The date and time to the second of the last record this thread made: most records share it.
    thread_local long long lastSecond_ = -1;
    thread_local char secondText_[32] = {};
    if (second != lastSecond_) {
        std::time_t secs = static_cast<std::time_t>(second);
        std::tm tm{};
#ifdef _WIN32
        gmtime_s(&tm, &secs);
#else
        gmtime_r(&secs, &tm);
#endif
        std::snprintf(secondText_, sizeof secondText_, "%04d-%02d-%02dT%02d:%02d:%02d", (tm.tm_year + 1900) % 10000,
                      (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
        lastSecond_ = second;
    }
    comma();
    s_.push_back('"');
    s_ += secondText_;
    s_.push_back('.');
    int micros = static_cast<int>(us % 1000000);
    char digits[6];
    for (int i = 5; i >= 0; i--, micros /= 10) digits[i] = static_cast<char>('0' + micros % 10);
    s_.append(digits, 6);
    s_ += "Z\"";
}

void Json::thread() {
    key("thread");
#ifdef _WIN32
    number(static_cast<long long>(GetCurrentThreadId()));
#else
    thread_local long id = syscall(SYS_gettid);
    number(id);
#endif
}

}  // namespace zvtrace
