#pragma once
// Numbered pictures, kept sorted by number, and the operations the picture command drives.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One picture. Not yet built: images, texts, filters, drawing and the properties derived from
// them; the fields that other parts read are here.
struct Game_Picture {
    int number = -1;  // -1 a free entry
    bool freeTransform = false;
    int16_t anchor = 0;  // 0..6
    bool isText = false;
    std::string text;  // UTF-8 with control sequences
    bool isWindowFrame = false;
    std::string imageFile;
    std::array<float, 8> cornerTarget{};  // x, y of top-left, top-right, bottom-left, bottom-right
    std::array<float, 8> cornerStart{};
    int framesLeft = 0;
    int duration = 0;
    std::vector<std::vector<int>> delayedCommands;  // element 0 of each: its frames left
    std::array<float, 4> lastDrawRect{};  // x1, x2, y1, y2
    std::array<int, 4> lastShown{-1, -1, -1, -1};  // map, map event, common event, line
    std::array<int, 4> lastMoved{-1, -1, -1, -1};
};

class PictureTable {
public:
    int Count() const { return static_cast<int>(pictures.size()); }
    Game_Picture& At(int index) { return pictures[static_cast<size_t>(index)]; }
    // Index of the first picture numbered n or more; the count when there is none.
    int FindFirstAtLeast(int n) const;
    // Not yet built: the pictures' save block; nothing is written or read.
    void Save() const {}
    void Load(bool live) { (void)live; }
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

// Not yet built: re-creating the pictures that show the named image; none exists yet.
void ReloadChangedPictureImage(const std::string& name);
// Not yet built: re-creating the mask screen and every picture's image after a graphics reload.
void ReloadAllPictures(int mode);
// Not yet built: the per-frame update of the pictures and their delayed commands.
void UpdatePictures();
// Not yet built: drawing layer 0 (pictures 0..99,999) or 1 (100,000 and above).
void DrawPictureLayer(int layer);
