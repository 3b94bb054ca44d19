// The local accounts a C++ test makes as root, named for its run: see
// test-accounts beside this file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zvtest {

// This run's tag, each account it makes being the tag and a role; what runs
// that are gone left (a killed run never removes its own) is removed first,
// never what a live run made. Empty when the tool cannot be run.
inline const std::string &accountsTag() {
    static const std::string tag = [] {
        std::string out;
        if (std::system("'" ZV_TEST_ACCOUNTS "' sweep >/dev/null 2>&1") != 0) return out;
        const std::string command = "'" ZV_TEST_ACCOUNTS "' tag " + std::to_string(getpid());
        if (FILE *p = popen(command.c_str(), "r")) {
            char buf[64];
            while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
            if (pclose(p) != 0) out.clear();
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }();
    return tag;
}

}  // namespace zvtest
