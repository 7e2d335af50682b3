// Counting replacements of the global allocation functions, for the benchmarks that report the
// heap allocations a frame makes or the bytes a structure holds, and that want the same allocator
// as the other counting benchmarks. Include it in one file of a benchmark program (it defines the
// program's operator new and delete).
//
// The address and thread sanitizers keep the allocator for themselves: in those builds nothing is
// replaced, kCountsAllocations is false and the counts stay 0.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_BENCH_COUNT_ALLOCATIONS 0
#else
#define ORV_BENCH_COUNT_ALLOCATIONS 1
#endif

namespace orv::bench {

constexpr bool kCountsAllocations = ORV_BENCH_COUNT_ALLOCATIONS != 0;

// Allocations made and bytes live (as the allocator hands them out) since the program started.
// The engine's threads allocate too: the counts are atomic, relaxed.
inline std::atomic<long long> g_allocations{0};
inline std::atomic<long long> g_liveBytes{0};

inline long long allocations() { return g_allocations.load(std::memory_order_relaxed); }
inline long long liveBytes() { return g_liveBytes.load(std::memory_order_relaxed); }

}  // namespace orv::bench

#if ORV_BENCH_COUNT_ALLOCATIONS
// GCC cannot see that the replacements pair up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    orv::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    orv::bench::g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p) orv::bench::g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
#endif
