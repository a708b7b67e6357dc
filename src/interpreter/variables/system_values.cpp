#include "interpreter/variables/system_values.h"

// Not yet built: see the header.
int32_t GetSystemValue(int32_t /*index*/) { return -1; }
void SetSystemValue(int32_t /*index*/, int32_t /*value*/) {}
std::string GetSystemString(int32_t /*index*/) { return {}; }
void SetSystemString(int32_t /*index*/, const std::string& /*text*/) {}

int32_t g_RestartKind = 0;
