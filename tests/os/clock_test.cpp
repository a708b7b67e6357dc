#include <gtest/gtest.h>

#include "os/clock.h"

namespace {

uint32_t g_fakeTick = 0;
uint32_t FakeTick() { return g_fakeTick; }

TEST(TickCount, InjectedSourceAndRestore) {
    SetTickSourceForTest(&FakeTick);
    g_fakeTick = 0xFFFFFFF0u;
    EXPECT_EQ(GetTickCount32(), 0xFFFFFFF0u);
    g_fakeTick = 5;
    EXPECT_EQ(GetTickCount32(), 5u);

    SetTickSourceForTest(nullptr);
    uint32_t first = GetTickCount32();
    uint32_t second = GetTickCount32();
    // The monotonic clock never runs backwards: a step back would read as more than half the range
    // (a wrap between two reads is 49 days away), however long this thread waited between them.
    EXPECT_LT(static_cast<uint32_t>(second - first), 0x80000000u);
}

}  // namespace
