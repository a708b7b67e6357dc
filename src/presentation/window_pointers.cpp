#include "presentation/choice_window.h"
#include "presentation/message_window.h"

MessageWindow* g_MessageWindow = nullptr;
ChoiceWindow* g_ChoiceWindow = nullptr;
