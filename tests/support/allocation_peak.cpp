/*
 * Replaces the global new and delete operators so that each block they hand out adds its usable
 * size to a running total of held bytes, and delete takes it back off. A peak value records the
 * highest total reached. AllocationPeakOf resets the peak to the current total, runs the callback
 * and reports the rise. In address sanitizer builds the operators are left alone, so the totals
 * stay at zero and AllocationPeakAvailable reports false.
 */
#include "support/allocation_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang reports the sanitizer through __has_feature. Either
// one turns counting off, so the sanitizer keeps its own new and delete.
#define DUNRO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUNRO_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef DUNRO_COUNT_ALLOCATIONS
#define DUNRO_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<int64_t> g_Held{0};
std::atomic<int64_t> g_Peak{0};

}  // namespace

#if DUNRO_COUNT_ALLOCATIONS

// Sizes come from the allocator itself, so no header is added and sized and unsized deletes agree.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const int64_t held = g_Held.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                         static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_Peak.load();
    // On failure compare_exchange_weak reloads peak. The loop therefore ends once the stored peak
    // is at least held, whichever thread raised it.
    while (held > peak && !g_Peak.compare_exchange_weak(peak, held)) {
    }
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_Held.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

#endif

namespace dunro_test {

bool AllocationPeakAvailable() { return DUNRO_COUNT_ALLOCATIONS != 0; }

int64_t AllocationPeakOf(const std::function<void()>& run) {
    const int64_t start = g_Held.load();
    g_Peak.store(start);
    run();
    return g_Peak.load() - start;
}

}  // namespace dunro_test
