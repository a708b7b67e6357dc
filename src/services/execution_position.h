#pragma once
// Where the interpreter is: written by whichever interpreter runs, read by the error texts.
#include <cstdint>

extern int32_t g_CurrentEventId;        // map event id, -1 none
extern int32_t g_CurrentCommonEventId;  // -1 none
extern int32_t g_CurrentLine;
