// Not a test of the bridge: leaks on purpose, so that the sanitizer build shows
// that leak checking is really on for the native tests.
#include <cstdio>
#include <cstdlib>

int main() {
    void *volatile lost = std::malloc(64);
    std::printf("allocated %p\n", lost);
    lost = nullptr;
    return 0;
}
