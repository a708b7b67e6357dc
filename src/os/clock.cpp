/*
 * Returns milliseconds through a swappable atomic function pointer, so tests can replace the
 * monotonic clock.
 */
#include "os/clock.h"

#include <atomic>
#include <ctime>

namespace {

uint32_t MonotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits: the tick wraps every 2^32 ms.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

std::atomic<uint32_t (*)()> g_tickSource{&MonotonicTick};

}  // namespace

uint32_t GetTickCount32() { return g_tickSource.load(std::memory_order_acquire)(); }

void SetTickSourceForTest(uint32_t (*fn)()) {
    g_tickSource.store(fn != nullptr ? fn : &MonotonicTick, std::memory_order_release);
}
