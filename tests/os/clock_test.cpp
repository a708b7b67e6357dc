#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "os/clock.h"

namespace {

uint32_t g_fakeTick = 0;
uint32_t FakeTick() { return g_fakeTick; }

// The monotonic clock in milliseconds, wrapped as the tick is, read apart from it.
uint32_t SteadyMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

TEST(TickCount, InjectedSourceAndRestore) {
    SetTickSourceForTest(&FakeTick);
    g_fakeTick = 0xFFFFFFF0u;
    EXPECT_EQ(GetTickCount32(), 0xFFFFFFF0u);
    g_fakeTick = 5;
    EXPECT_EQ(GetTickCount32(), 5u);

    // Half the range (24 days) away from the real tick: a source kept after the restore reads it.
    g_fakeTick = SteadyMs() + 0x80000000u;
    SetTickSourceForTest(nullptr);
    const uint32_t before = SteadyMs();
    const uint32_t tick = GetTickCount32();
    // The real tick is the monotonic clock: a day's margin either way, which no wait between the
    // reads comes near.
    constexpr uint32_t kDayMs = 24u * 60u * 60u * 1000u;
    EXPECT_LT(static_cast<uint32_t>(tick - before + kDayMs), 2 * kDayMs) << tick << " against " << before;
}

}  // namespace
