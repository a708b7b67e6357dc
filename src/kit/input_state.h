#pragma once
// Kit-internal glue between the input parts: the event pump feeds input.cpp, which hands pad and
// text events on; window and screen coordinates convert both ways.
#include <SDL.h>

namespace kit {

// Pads (pad_input.cpp).
void PadOnEvent(const SDL_Event& e);
void PadShutdown();

// Text inputs (text_input.cpp).
void TextInputOnEvent(const SDL_Event& e);
void TextInputShutdown();

// Window points (SDL event coordinates) to screen pixels and back, undoing the window rate, a
// high-density drawable and the full-screen bars. False when the kit has no window.
bool WindowToScreen(double wx, double wy, double* sx, double* sy);
bool ScreenToWindow(double sx, double sy, double* wx, double* wy);

// True for events of the main window (or of no window, as pushed events may be).
bool IsMainWindowEvent(Uint32 windowId);

}  // namespace kit
