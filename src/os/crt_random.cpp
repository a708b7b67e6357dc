/*
 * A linear congruential generator with thread-local state.
 */
#include "os/crt_random.h"

namespace {
thread_local uint32_t t_State = 1;
}

void CrtSrand(uint32_t seed) { t_State = seed; }

int CrtRand() {
    // From state 1: state 2745024, returns 41.
    t_State = t_State * 214013u + 2531011u;
    return static_cast<int>((t_State >> 16) & 0x7FFF);
}
