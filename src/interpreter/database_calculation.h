#pragma once
// The calculations database commands apply to numbers. The plain command and the accelerated forms
// share them and differ only in what a zero modulus gives.
#include <cstdint>

#include "interpreter/command_codes.h"

// Wrapping 32-bit division: INT_MIN / -1 is INT_MIN, and a divisor of 0 counts as 1.
inline int32_t WrapDivide(int32_t a, int32_t b) {
    if (b == 0) return a;
    if (b == -1) return Wrap(-static_cast<int64_t>(a));
    return a / b;
}

// C remainder that cannot trap: INT_MIN % -1 is 0, and a modulus of 0 counts as 1 (so gives 0).
inline int32_t WrapRemainder(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }

// Operator on (target, v): 0 =, 1 +=, 2 -=, 3 x=, 4 /=, 5 %=, 6 the larger, 7 the smaller, in wrapping
// 32-bit arithmetic. A divisor of 0 leaves the target as it is; a modulus of 0 gives
// `remainderByZero`. Other operators change nothing and give false.
inline bool ApplyDbCalculation(int op, int32_t& target, int32_t v, int32_t remainderByZero) {
    switch (op) {
        case 0: target = v; return true;
        case 1: target = Wrap(int64_t{target} + v); return true;
        case 2: target = Wrap(int64_t{target} - v); return true;
        case 3: target = Wrap(int64_t{target} * v); return true;
        case 4: target = WrapDivide(target, v); return true;
        case 5: target = v == 0 ? remainderByZero : WrapRemainder(target, v); return true;
        case 6: if (v > target) target = v; return true;
        case 7: if (v < target) target = v; return true;
        default: return false;
    }
}
