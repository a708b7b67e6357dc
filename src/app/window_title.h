#pragma once
// The main window's title, the frame and play-time counters, and the rebuild of every graphic after
// the kit lost its device or the screen mode changed.
#include <string>

// 1 once a title template with the gauge marker has been used; it stays 1.
extern int g_TitleGaugeShown;

// Step -1: the game's own title. Steps 0..4: the loading title with a gauge of four cells, `step`
// of them filled. Sets the window title, then pumps the window's messages once.
void UpdateWindowTitle(int step);
// The title UpdateWindowTitle sets for that step (it also sets g_TitleGaugeShown).
std::string BuildWindowTitle(int step);

// With drawn 1 counts one frame-loop turn. Closes a 500 ms bucket when one is full, advances the
// play time by whole seconds, and returns the turns counted in the last two buckets (also stored
// as the measured rate).
int UpdateFrameCounters(int drawn);

// The counters' state. The play time itself, seconds and milliseconds into the current second,
// is the system state's.
struct FrameCounters {
    bool started = false;
    int turns = 0;        // turns since the current bucket began
    int buckets[2] = {};  // the last two completed buckets
    int bucketIndex = 0;
    int bucketStartMs = 0;
    int secondStartMs = 0;
};
extern FrameCounters g_FrameCounters;
// UpdateFrameCounters with the clock reading given.
int UpdateFrameCountersAt(int drawn, int nowMs);

// Handed to the kit: it calls this after it re-created its graphics device.
void RestoreGraphicsCallback();
// After a screen-mode change.
void ReloadAllGraphics();
