#include "services/execution_position.h"

int32_t g_CurrentEventId = -1;
int32_t g_CurrentCommonEventId = -1;
int32_t g_CurrentLine = 0;
