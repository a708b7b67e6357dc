#pragma once
// System values (9,000,000..) and system strings (9,900,000..) addressed by variable codes.
#include <cstdint>
#include <string>

// Not yet built: the system values and strings. Reads give the no-row results (-1 and an empty
// text) and writes are ignored.
int32_t GetSystemValue(int32_t index);
void SetSystemValue(int32_t index, int32_t value);
std::string GetSystemString(int32_t index);
void SetSystemString(int32_t index, const std::string& text);

// What the next restart does; 2 returns to the title.
extern int32_t g_RestartKind;
