#pragma once
// The system state record saved with the game: one live instance, replaced at every restart.

// Not yet built: the main interpreter, speed mode, tone, flash, filters, capture and the system
// values. Only the base font size that the error box restores is here.
struct SystemState {
    SystemState();

    int baseFontSize;  // system value 8: the kit's default font size while the game runs
};

extern SystemState g_SystemState;
