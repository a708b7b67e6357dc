#pragma once
// Libraries reached through SDL that write on stderr by default. SDL opens the sound and Wayland
// libraries at run time, so their messages would pass the error output's one writer and its bound:
// a machine without a sound card gets ALSA's probe lines at every start, a game that restarts itself
// at every restart.

// Points the default message handlers of ALSA and the Wayland client at nothing, and SDL's log at
// the error output's one writer. Called before anything starts SDL (the kit, a message box, the
// clipboard); a library that is not installed is left alone. Calling it again does nothing more.
void QuietLibraryOutput();
