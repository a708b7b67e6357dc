#include "interpreter/execution_position.h"

// Not yet built: the run loop that writes these before every dispatch.
int32_t g_CurrentEventId = -1;
int32_t g_CurrentCommonEventId = -1;
int32_t g_CurrentLine = 0;
