// How many bytes the C heap has handed out and not had back, for tests that
// look for memory kept call after call. Under AddressSanitizer its own
// allocator serves malloc, so its count is the one that moves.
#pragma once

#include <malloc.h>

#include <cstddef>

#ifdef _WIN32

// The C runtime's heap, walked: the busy blocks are what malloc handed out.
inline long long heapInUse() {
    _HEAPINFO entry{};
    long long used = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += static_cast<long long>(entry._size);
    }
    return used;
}

#else

#include <dlfcn.h>

inline long long heapInUse() {
    using Count = std::size_t (*)();
    static const Count sanitizer =
        reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"));
    if (sanitizer != nullptr) return static_cast<long long>(sanitizer());
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);  // small chunks in the arenas, large ones mapped apart
}

#endif
