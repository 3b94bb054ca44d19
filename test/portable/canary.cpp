// A library built as the build machine builds by default, with the system's
// shared C++ runtime and its newest symbol versions: the portability check
// must refuse it, or it would pass anything.
#include <stdlib.h>

#include <string>
#include <thread>

__attribute__((visibility("default"))) int zvPortableCanary(int n) {
    std::string text;
    std::thread worker([&] { text.assign(static_cast<std::size_t>(n), 'x'); });
    worker.join();
    return static_cast<int>(text.size() + (arc4random() & 1u));  // glibc 2.36
}
