#include "presentation/test_play_screens.h"

// Not yet built: the variable list screen.
void ShowVariableListScreen(int reset) { (void)reset; }
