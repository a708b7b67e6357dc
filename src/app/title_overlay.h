#pragma once
// The window title of each drawn frame (the game's title, or the rate line F8 switches on), the
// replay clock, and the test-play debug overlay shown while F8 is held.
#include <cstdint>
#include <string>
#include <vector>

// Once for every drawn frame, after the frame's drawing.
void UpdateTitleAndInfoOverlay();

// Drawn frames in the last full second.
extern int g_DrawFps;

// The overlay's memory between frames.
struct TitleOverlayState {
    bool started = false;
    int framesThisSecond = 0;
    int secondStartMs = 0;
    int previousMode = 0;
    // The rate line outside test play is rewritten only when the mode left another one or one of
    // these changed.
    int shownFps = -1, shownRate = -1, shownSpeed = -1;
    int commandRing[5] = {};
    int ringIndex = 0;
};
extern TitleOverlayState g_TitleOverlay;
// As UpdateTitleAndInfoOverlay with the clock reading given.
void UpdateTitleAndInfoOverlayAt(int nowMs);

// "hh:mm:ss" of a replay's played frames at 60 a second.
std::string ReplayClockText(int frames);
// The longest frame time as "12.3ms" followed by its bar of at most 21 marks.
std::string FrameTimeText(int64_t micros);
// The game's title from its template (Game.dat string 12, else the default), or the override.
std::string BuildOverlayTitle();
// How many picture numbers each row of the overlay holds: 11, then 10 each.
std::vector<int> OverlayNumberRows(int count);
