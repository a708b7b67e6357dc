#include "presentation/choice_window.h"
#include "presentation/message_window.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit MessageWindow* g_MessageWindow = nullptr;
constinit ChoiceWindow* g_ChoiceWindow = nullptr;
