#pragma once
// The test-play list screens that F7 and F9 open: modal loops over the pictures and the
// variables, drawn over the game's last frame.

// Lists the pictures a page at a time; with Shift or the middle button held at opening only those
// under the mouse. Test play only.
void ShowPictureListScreen();
// Lists every variable, string, system value and system string in columns; a non-zero reset puts
// the sideways offset back to 0. Test play only.
void ShowVariableListScreen(int reset);
