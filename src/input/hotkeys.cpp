#include "input/hotkeys.h"

int HandleHotkeys() {
    // Not yet built: copy, debug window, window size and mode, speed, overlays, reload, soft reset
    // and screenshots.
    return 0;
}
