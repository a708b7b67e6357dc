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

// Property `property` of the picture with that number (Game_Picture::GetProperty); a missing
// picture answers 0 for 9 (shown) and -1 for every other property.
int GetPicturePropertyByNumber(int number, int property);

// The picture command's operations on the pictures numbered first..last (nothing when last is
// below first). Shows create missing pictures in number order (warning once for spans above 9999
// and stopping creation at 32,767 pictures); the others touch existing pictures only.
void ShowPicturesFromFile(int first, int last, const std::string& name, const PictureShow& show, bool windowFrame);
// Four-corner shows.
void ShowPicturesExtended(int first, int last, const std::string& name, const PictureShow& show);
void ShowTextPictures(int first, int last, const std::string& text, const PictureShow& show);
void MovePictures(int first, int last, const PictureMove& move);
// The four-corner move.
void MovePicturesExtended(int first, int last, const PictureMove& move);
void ErasePictures(int first, int last, int frames, int delay, int colour);
// Empties the delayed-command queues.
void ClearPictureDelays(int first, int last);
// Effect operation `kind`; 15 and 16 copy picture value1 onto the range (16 erasing the source),
// 1001 and 1002 turn drawing through the mask screen on and off.
void ChangePicturesColour(int first, int last, int kind, int value1, int value2, int value3, int frames);
// Copies of picture `source` numbered first..last, replacing pictures of those numbers (left erased
// behind the copy until the next update).
void CopyPictureToRange(int first, int last, int source, bool eraseSource);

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
