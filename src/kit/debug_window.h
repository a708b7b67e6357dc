#pragma once
// The test-play debug window: a second window beside the game that shows the tail of a text and
// has a Save button (Ctrl+S too). Its events are served by DxProcessMessages once it is registered
// with DxSetDialogWindow. Where no second window can be made, its text is mirrored to stderr.
// Main thread only.

// Opens it at that desktop position, about 400 x 480, without taking the focus. Opening empties
// its text. 0; 1 when only the terminal mirror could be had.
int DxOpenDebugWindow(int x, int y);
void DxCloseDebugWindow();
// The window (an SDL window), or nullptr while closed or mirrored.
void* DxGetDebugWindow();
// UTF-8 text, lines ending in "\n" ("\r" is ignored); the newest line shows at the bottom and the
// horizontal offset is kept.
void DxSetDebugWindowText(const char* utf8);
// While the text is mirrored to the terminal (DxOpenDebugWindow gave 1), prints what was added to
// the log since the last call, as given: the view alone cannot tell a repeated line from one
// already printed. Nothing otherwise.
void DxMirrorDebugWindowText(const char* utf8);
// What the window holds now (tests read it).
const char* DxGetDebugWindowText();
// The horizontal offset in pixels (scrolled with the sideways wheel or Shift + wheel).
int DxGetDebugWindowOffsetX();
void DxSetDebugWindowOffsetX(int x);
// What the player asks, as bits: close and Save.
constexpr int kDxDebugWindowClose = 1, kDxDebugWindowSave = 2;
// Called from DxProcessMessages with each request as it arrives (the window's procedure).
void DxSetDebugWindowHandler(void (*handler)(int requests));
