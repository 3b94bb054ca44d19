/*
 * Cuts a key's value out of a text by plain substring search and converts strictly written
 * decimals to int, keeping no state between calls.
 */
#include "parse.h"

#include <charconv>
#include <system_error>

namespace zvl {

bool configValue(const std::string &text, const char *key, std::optional<std::string> &value, std::string &why) {
    value.reset();
    const std::string opening = std::string(key) + "{";
    const std::size_t at = text.find(opening);
    if (at == std::string::npos) return true;
    const std::size_t from = at + opening.size();
    // The first } ends the value, so k{a}b} gives a, and k{} gives an empty string rather than no
    // value.
    const std::size_t end = text.find('}', from);
    if (end == std::string::npos) {
        why = opening + " has no closing }";
        return false;
    }
    value = text.substr(from, end - from);
    return true;
}

bool positiveDecimal(const std::string &digits, int &value) {
    // from_chars would take a minus sign and leading zeros: the first digit
    // rules both out.
    if (digits.empty() || digits[0] < '1' || digits[0] > '9') return false;
    int parsed = 0;
    const char *end = digits.data() + digits.size();
    const std::from_chars_result r = std::from_chars(digits.data(), end, parsed);
    // 12x parses as 12 but stops at the x, and 2147483648 sets ec; either way the caller's value
    // stays untouched.
    if (r.ec != std::errc() || r.ptr != end) return false;
    value = parsed;
    return true;
}

}  // namespace zvl
