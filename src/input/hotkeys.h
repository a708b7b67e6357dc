#pragma once
// The fixed meanings of the function keys and Print Screen, tested once per frame and while an
// error box waits.

// Not yet built: no key has an action yet; returns 0.
int HandleHotkeys();
