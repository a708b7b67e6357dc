#pragma once
// The millisecond tick: CLOCK_MONOTONIC, wrapping at 2^32 like the desktop tick it replaces.
#include <cstdint>

uint32_t GetTickCount32();
// Replaces the tick source (tests); nullptr restores the monotonic clock.
void SetTickSourceForTest(uint32_t (*fn)());
