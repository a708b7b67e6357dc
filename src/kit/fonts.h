#pragma once
// The kit's fonts and strings: font handles, the default font that the plain string calls draw
// with, string widths, character lengths and code-page conversion, and private font files.
// Main thread only. Narrow strings are UTF-8. Font sizes are pixels per em; text is drawn with the
// top of its line box at the given y (the baseline lies the face's ascent below it; for faces whose
// typographic metrics span the em, as the CJK families do, the line box is the em box).
#include <string>
#include <vector>

// Font types: 0 plain 1-bit glyphs, 1 the same with an edge, 2 / 18 / 34 anti-aliased, 3 / 19 / 35
// anti-aliased with an edge; any other number acts as 34.
constexpr int kDxFontTypeNormal = 0;
constexpr int kDxFontTypeEdge = 1;
constexpr int kDxFontTypeAntialias = 2;
constexpr int kDxFontTypeAntialiasEdge = 3;
constexpr int kDxFontTypeAntialias8x8 = 34;
constexpr int kDxFontTypeAntialiasEdge8x8 = 35;

// ---- The default font ---------------------------------------------------------------------------
// Settings of the default font, rebuilt on its next use. The face is resolved as DxCreateFont does;
// charSet is ignored. A size below 1 or above 1024 is refused (-1) and the old size kept.
int DxSetDefaultFontName(const char* face, int charSet);
int DxSetDefaultFontSize(int size);
int DxSetDefaultFontType(int type);
int DxSetDefaultFontThickness(int thickness);

// Draws the text with the default font, top of the first line at y; "\n" starts a new line (one
// line height lower, at x), "\r" is ignored; edgeColour is used by edged types only. 0, or -1.
int DxDrawString(int x, int y, const char* utf8, int colour, int edgeColour);
// snprintf-style formatting ("%I64d" read as a 64-bit conversion), drawn as DxDrawString with edge
// colour 0.
// (No printf format check: the compiler takes "%I64d" for an int conversion.)
int DxDrawFormattedString(int x, int y, int colour, const char* format, ...);
// Width in pixels of the text drawn with the default font (the widest line when it holds "\n"),
// or -1 when the default font cannot be built. A negative length reads up to the terminating zero.
int DxGetStringWidth(const char* utf8, int byteLength);

// ---- Font handles -------------------------------------------------------------------------------
// Glyph cache size of fonts created from now on (at least 16).
int DxSetFontCacheCharCount(int count);
// face: a family name (empty = the default font's face), found among private fonts, installed
// families and the alias table of Windows names, else the default Japanese gothic face. size:
// pixels per em, 1..1024. thickness 0..9 (-1 = the default font's): weight x 100, synthetic bold
// from 600 when the face is lighter. edgeSize: outline width of edged types. italic: synthetic
// slant. charSet and reuseHandle are ignored. A handle, or -1.
int DxCreateFont(const char* face, int size, int thickness, int type, int charSet = -1, int edgeSize = -1,
                 int italic = 0, int reuseHandle = -1);
int DxDeleteAllFonts();
// Faces usable under that name: private + installed + 1 for an alias whose target is installed.
int DxCountFontsNamed(const char* face, int charSet);
int DxIsFontHandleValid(int font);
// 1 for every live font (all glyphs live in a texture atlas), -1 for an invalid handle.
int DxFontUsesTextureCache(int font);
// Draw with a font, top of the line box at y; edge first for edged fonts. vertical must be 0.
int DxDrawStringWithFont(int x, int y, const char* utf8, int colour, int font, int edgeColour = 0, int vertical = 0);
int DxDrawStringScaledF(float x, float y, double sx, double sy, const char* utf8, int colour, int font,
                        int edgeColour = 0, int vertical = 0);
// Scaled by (sx, sy) and turned by angle radians clockwise about the point (cx, cy) of the text box
// (unscaled pixels from its top-left), that point placed at (x, y). The text is the last argument.
int DxDrawStringRotated(int x, int y, double sx, double sy, int cx, int cy, double angle, int colour, int font,
                        int edgeColour, int vertical, const char* utf8);
// Sum of the rounded glyph advances (the widest line), the advances drawing uses; no kerning. Each
// glyph of an edged font advances 2 px more. -1 for an invalid font.
int DxGetStringWidthWithFont(const char* utf8, int byteLength, int font, int vertical = 0);
// Line height (ascent + descent) and ascent of a font in pixels; -1 for an invalid font.
int DxGetFontLineHeight(int font);
int DxGetFontAscent(int font);

// ---- Characters and code pages ------------------------------------------------------------------
// 65001: the length of the UTF-8 sequence starting at p (1 below 0x80, 2 for 0xC0..0xDF, 3 for
// 0xE0..0xEF, 4 for 0xF0..0xF7), but 1 for any other byte and for a lead byte whose sequence is cut
// short (a following byte that is not a continuation, the terminating zero included), so a walk
// never passes the end. 932/936/949/950: 2 for a lead byte followed by a non-zero byte, else 1.
// Other code pages: 1.
int DxGetCharByteLength(const char* p, int codePage);
// Converts a zero-terminated text between code pages (65001, 1200 UTF-16LE, 932, 936, 949, 950,
// 1252); malformed input is replaced, never rejected. Returns the output size in bytes including
// the terminator, or -1 for an unknown code page. dst must hold that many bytes; with dst null only
// the size is returned.
int DxConvertString(const void* src, int srcCodePage, void* dst, int dstCodePage);
void DxSetDefaultCharFormats();

// ---- Private font files -------------------------------------------------------------------------
// Makes every face of a font file inside the game folder usable by its family names for this
// process (DxCreateFont, DxCountFontsNamed, fontconfig). Returns the number of faces, or -1 when the
// file is missing, outside the game folder or not a font. The kit removes them all at shut-down.
int DxAddFontFile(const char* path);
// 0, or -1 when the file was not added.
int DxRemoveFontFile(const char* path);
// Removes each of the files as DxRemoveFontFile does, all at once: fontconfig takes the files that
// stay again only once, and none when none stays. Returns how many of them were removed.
int DxRemoveFontFiles(const std::vector<std::string>& paths);
int DxRemoveAllFontFiles();
