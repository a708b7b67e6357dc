#pragma once
// The integer assignments of the variable operation, shared by every command that combines a value
// with a variable's current one, so that all of them limit and divide the same way.
#include <cstdint>

// Limits a 64-bit result to -2,000,000,000..2,000,000,000.
int64_t ClampToTwoBillion(int64_t v);
// With the flag set, limits to -999,999..999,999; otherwise v.
int64_t ClampToSixDigits(bool flag, int64_t v);
// Assignment a of r onto old: 0 =, 1 +=, 2 -=, 3 *=, 4 /=, 5 %= (a divisor of 0 counts as 1), 6 the
// larger, 7 the smaller, 8 |r|, 9 the angle of (x, y), 10 sine, 11 cosine of r. False (nothing to
// store) for any other a.
bool AssignInteger(int a, int64_t old, int64_t r, int64_t x, int64_t y, int64_t& out);
