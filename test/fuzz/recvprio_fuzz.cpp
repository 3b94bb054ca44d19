// libFuzzer target for the receive-priority switch parser: whatever the
// configuration text, it must agree with a reference model built on strtol
// (the token, the first brace after it, then atoi's reading with the value
// saturated at the int range), and read nothing past the text's NUL.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/recvprio.h"

namespace {

bool model(const std::string &text, int *value) {
    static const std::string token = "(InputRecvPrio)";
    std::size_t at = text.find(token);
    if (at == std::string::npos) return false;
    std::size_t brace = text.find('{', at + token.size());
    if (brace == std::string::npos) return false;
    errno = 0;
    long long v = std::strtoll(text.c_str() + brace + 1, nullptr, 10);  // saturates at the long long range
    *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The bridge sees a NUL-terminated text: everything up to the first NUL. An
    // exactly sized heap copy lets ASan catch a read past the terminator.
    std::size_t length = strnlen(reinterpret_cast<const char *>(data), size);
    char *text = static_cast<char *>(std::malloc(length + 1));
    std::memcpy(text, data, length);
    text[length] = '\0';

    int got = 12345, expected = 12345;
    bool found = zv::parseInputRecvPrio(text, &got);
    bool modelFound = model(std::string(text, length), &expected);
    if (found != modelFound || (found && got != expected)) std::abort();
    if (!found && got != 12345) std::abort();  // nothing found: the value is not touched
    std::free(text);
    return 0;
}
