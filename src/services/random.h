#pragma once
// The game's own random numbers (Park-Miller, multiplier 16807 modulo 2^31 - 1). Its seed is saved
// with the game and recorded by the input replay, so a reloaded or replayed game draws the same
// numbers. The data-file scrambling uses the C run-time sequence in src/os instead.

// mode 0: advance and return the new number (1 to 2,000,000,000);
// mode 2: set the seed to `value` and return it;
// any other mode: return the current seed without advancing.
// A seed of 0 is replaced by the tick count, reduced into 1..2,000,000,000.
int NextRandom(int mode, int value = 0);
