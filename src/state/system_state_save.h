#pragma once
// The system state's part of a save body. The writer always writes the newest layout; the reader
// takes every layout from save version 96 on and leaves the fields a version lacks as they were.
struct SystemState;

// Writes at g_SavePos (only advancing while measuring). Returns 1.
int SaveSystemState(const SystemState& record);
// 1 when the whole part was read; 0 with g_SaveOverrun set when it ran past the end (the fields
// read so far stay in the record).
int LoadSystemState(SystemState& record);
