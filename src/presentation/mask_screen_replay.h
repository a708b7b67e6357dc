#pragma once
// Drawing the mask screen again from its record after the graphics were reloaded.

// Not yet built: replaying the mask screen's record; the mask screen keeps what the reload left.
void ReplayMaskScreen();
