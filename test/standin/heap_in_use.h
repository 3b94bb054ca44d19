// How many bytes the C heap has handed out and not had back, for tests that
// look for memory kept call after call. Under AddressSanitizer its own
// allocator serves malloc, so its count is the one that moves.
#pragma once

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>

inline long long heapInUse() {
    using Count = std::size_t (*)();
    static const Count sanitizer =
        reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"));
    if (sanitizer != nullptr) return static_cast<long long>(sanitizer());
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);  // small chunks in the arenas, large ones mapped apart
}
