#pragma once
// The comparison that page conditions, common-event run conditions and branches select by a
// four-bit number.
#include <cstdint>

// 0 v > c, 1 v >= c, 2 v == c, 3 v <= c, 4 v < c, 5 v != c, 6 every bit of c set in v;
// any other number is never true.
inline bool CompareVariableValues(int comparison, int32_t v, int32_t c) {
    switch (comparison) {
        case 0: return v > c;
        case 1: return v >= c;
        case 2: return v == c;
        case 3: return v <= c;
        case 4: return v < c;
        case 5: return v != c;
        case 6: return (v & c) == c;
        default: return false;
    }
}
