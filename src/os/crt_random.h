#pragma once
// The C run-time's seeded generator, reproduced exactly: the data-file scrambling, the archive
// key-list file and the save headers depend on its sequence. Never use the platform's rand() for
// those. Each thread has its own state, starting at 1, as the desktop run time keeps it.
#include <cstdint>

// state = seed (the seed's bits as an unsigned 32-bit value).
void CrtSrand(uint32_t seed);
// state = state * 214013 + 2531011 (mod 2^32); returns bits 16..30 (0..32767).
int CrtRand();
