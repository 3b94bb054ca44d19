// The one configuration switch the bridge reads out of the library's
// configuration text. Plain C++ with no JNI, so that it is fuzzed on its own.
#pragma once

namespace zv {

// Reads the "(InputRecvPrio)" switch out of a configuration text. Returns true
// and sets value when the token and a "{" after it are present.
bool parseInputRecvPrio(const char *config, int *value);

}  // namespace zv
