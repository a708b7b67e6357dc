#pragma once
// The kit's fonts and strings: the default font that the plain string calls draw with.
// Main thread only. Narrow strings are UTF-8.

// Default font settings; the font is built lazily on its next use.
int DxSetDefaultFontName(const char* face, int charSet);
int DxSetDefaultFontSize(int size);
int DxSetDefaultFontType(int type);
int DxSetDefaultFontThickness(int thickness);

// Draws the text with the default font, top of the first line at y; "\n" starts a new line,
// "\r" is ignored. 0, or -1 on failure.
int DxDrawString(int x, int y, const char* utf8, int colour, int edgeColour);

// Width in pixels of the text drawn with the default font (the widest line when it holds "\n"),
// or -1 on failure.
int DxGetStringWidth(const char* utf8, int byteLength);
