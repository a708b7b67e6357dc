#include "presentation/mask_screen_replay.h"

void ReplayMaskScreen() {
    // Not yet built: the mask screen's replay comes with the mask images themselves.
}
