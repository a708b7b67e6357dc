#include "presentation/test_play_screens.h"

// Not yet built: the picture list screen.
void ShowPictureListScreen() {}
