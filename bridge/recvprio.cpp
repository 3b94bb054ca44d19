// The receive-priority switch parser.
#include "recvprio.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace zv {

namespace {

constexpr char kRecvPrioToken[] = "(InputRecvPrio)";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a decimal int the way atoi does, but with a defined result past the
// int range: the value saturates at INT_MAX or INT_MIN.
int readInt(const char *p) {
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate the magnitude with room for INT_MIN's; stop growing once it is past it.
    const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (*p - '0');
    }
    if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace

bool parseInputRecvPrio(const char *config, int *value) {
    const char *token = std::strstr(config, kRecvPrioToken);
    if (token == nullptr) return false;
    const char *brace = std::strchr(token + sizeof kRecvPrioToken - 1, '{');
    if (brace == nullptr) return false;
    *value = readInt(brace + 1);
    return true;
}

}  // namespace zv
