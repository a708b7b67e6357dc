#include "services/execution_position.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit int32_t g_CurrentEventId = -1;
constinit int32_t g_CurrentCommonEventId = -1;
constinit int32_t g_CurrentLine = 0;
