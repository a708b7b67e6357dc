#pragma once
// Numbered pictures, kept sorted by number, and the operations the picture command drives.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"

class PictureTable {
public:
    int Count() const { return static_cast<int>(pictures.size()); }
    Game_Picture& At(int index) { return pictures[static_cast<size_t>(index)]; }
    // Index of the first picture numbered n or more; the count when there is none.
    int FindFirstAtLeast(int n) const;
    // The pictures' save block: a 16-bit count, then the records of the lowest numbers. Always true.
    bool Save() const;
    // Reads the block into an empty table; live rebuilds images. Erased pictures are dropped. False
    // (g_SaveOverrun set) when the block is cut short or claims more than the save holds.
    bool Load(bool live);
    // Erases every picture and the sample index; live also releases the picture image cache.
    void Clear(bool live);

    std::vector<Game_Picture> pictures;  // sorted by number
    int sampleIndex = 0;
};

extern PictureTable g_PictureTable;

// Builds g_PictureTable and resets it.
void InitGlobalPictureTable();

// The property (0 x, 1 y, 2 width, 3 height, 5 opacity, 6 angle, 8 mouse over, 11 and 12 zoom) of
// the picture with that number; -1 when there is none. Not yet built: the properties themselves;
// no picture can be shown yet, so every number answers as missing.
int GetPicturePropertyByNumber(int number, int property);

// Not yet built: the picture operations of the picture command. Each does nothing: no picture is
// shown, moved, erased or changed yet.
void ShowPicturesFromFile(int first, int last, const std::string& name, int across, int down, int x, int y,
                          int cell, int opacity, int blendAndFlags, int frames, int zoomX, int zoomY, int angle,
                          int anchor, int colour, int delay, bool relative, int windowFrame);
void ShowPicturesExtended(int first, int last, const std::string& name, int across, int down,
                          const std::array<int, 8>& corners, int cell, int opacity, int blendAndFlags, int frames,
                          int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative);
void ShowTextPictures(int first, int last, const std::string& text, int x, int y, int cell, int opacity,
                      int blendAndFlags, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                      int delay, bool relative);
void MovePictures(int first, int last, int x, int y, int cell, int opacity, int blend, int frames, int zoomX,
                  int zoomY, int angle, int colour, int delay, bool relative);
void MovePicturesExtended(int first, int last, const std::array<int, 8>& corners, int cell, int opacity,
                          int blend, int frames, int value1, int value2, int value3, int colour, int delay,
                          bool relative);
void ErasePictures(int first, int last, int frames, int delay, int colour);
void ClearPictureDelays(int first, int last);
void ChangePicturesColour(int first, int last, int kind, int value1, int value2, int value3, int frames);

// Every picture image again after the graphics were lost (mode 0: into the same handles) or the
// screen mode changed (mode 1: new handles and cells), then the mask screen.
void ReloadAllPictures(int mode);
// Once per frame: each picture's service, then erased pictures leave and unused images go.
void UpdatePictures();
// Draws the pictures of one number layer: -2 (-100,000 and below), -1 (-99,999..-1), 0 (0..99,999)
// or 1 (100,000 and above).
void DrawPictureLayer(int layer);
// The layer a picture number is drawn in.
int PictureLayerOf(int number);
// The debug log's trace line for a watched picture (kind 0 new, 1 move, 2 delete); empty unless
// the debug window is open and the number is watched.
std::string FormatPictureWatchLine(const Game_Picture& picture, int kind);
