// Reading the texts the library is given: a configuration's keys, and the
// decimal numbers that files and peers write. Both the library's operations
// and the mesh read with these, so that one key or one number reads the same
// everywhere.
#pragma once

#include <optional>
#include <string>

namespace zvl {

// The value of `key` in a configuration text, whose settings are written
// "<key>{<value>}"; the first one counts. False, with why, when the key has no
// closing }; otherwise true, with `value` empty (no value at all) when the text
// does not name the key.
bool configValue(const std::string &text, const char *key, std::optional<std::string> &value, std::string &why);

// A handle or a process id as the library writes one: decimal digits without a
// leading zero, from 1 to INT_MAX. Anything else (a sign, a space, a zero, a
// value past INT_MAX) is no number.
bool positiveDecimal(const std::string &digits, int &value);

}  // namespace zvl
