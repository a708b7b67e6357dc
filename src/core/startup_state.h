#pragma once
// Screen values fixed at start-up from "Game.dat".

// Not yet built: start-up sets these from the game's screen size and scale; until then they keep
// their initial values (640 x 480 at scale 1).
extern int g_ScreenScale;   // window scale factor
extern int g_ScreenWidth;   // game width times the scale
extern int g_ScreenHeight;  // game height times the scale
