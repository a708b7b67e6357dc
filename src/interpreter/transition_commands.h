#pragma once
// The screen transition's preparation and start, shared by the transition commands, the transfer's
// transition and a load, which shows the loaded game through the same transition.

// The one screen capture a transition starts from: captures the screen and marks the transition
// prepared; false, with nothing captured, while a message window is shown or a transition runs
// (the command then tries again next frame).
bool PrepareTransition();
// Prepares first when nothing is prepared, then starts the transition; false while one runs.
bool ExecuteTransition();
