#include "presentation/picture_table.h"

#include <algorithm>

#include "kit/kit.h"
#include "presentation/graphic_cache.h"

int PictureTable::FindFirstAtLeast(int n) const {
    auto it = std::lower_bound(pictures.begin(), pictures.end(), n,
                               [](const Game_Picture& p, int number) { return p.number < number; });
    return static_cast<int>(it - pictures.begin());
}

void PictureTable::Clear(bool live) {
    pictures.clear();
    sampleIndex = 0;
    if (!live) return;
    for (const auto& cells : g_PictureImageCache.handles) {
        for (int handle : cells) DxDeleteHandle(handle);
    }
    g_PictureImageCache = PictureImageCache{};
}

void InitGlobalPictureTable() {
    g_PictureTable = PictureTable{};
    g_PictureTable.Clear(false);
}

int GetPicturePropertyByNumber(int number, int property) {
    (void)number;
    (void)property;
    return -1;
}

void ShowPicturesFromFile(int, int, const std::string&, int, int, int, int, int, int, int, int, int, int, int, int,
                          int, int, bool, int) {}
void ShowPicturesExtended(int, int, const std::string&, int, int, const std::array<int, 8>&, int, int, int, int, int,
                          int, int, int, int, int, bool) {}
void ShowTextPictures(int, int, const std::string&, int, int, int, int, int, int, int, int, int, int, int, int,
                      bool) {}
void MovePictures(int, int, int, int, int, int, int, int, int, int, int, int, int, bool) {}
void MovePicturesExtended(int, int, const std::array<int, 8>&, int, int, int, int, int, int, int, int, int, bool) {}
void ErasePictures(int, int, int, int, int) {}
void ClearPictureDelays(int, int) {}
void ChangePicturesColour(int, int, int, int, int, int, int) {}

void ReloadChangedPictureImage(const std::string&) {}
void ReloadAllPictures(int) {}
void UpdatePictures() {}
void DrawPictureLayer(int) {}
