// What kit tests that draw the game's screens set up again and again: the game screen at the kit's
// size, and a scratch folder as the data folder. Each puts the program-wide values back when it goes,
// so a fixture holds them as members and the next test finds what this one found.
#pragma once
#include <filesystem>
#include <string>

#include "services/startup_state.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"
#include "support/scratch.h"

namespace dunro_test {

// The game screen at kKitScreenW x kKitScreenH; a scale or tile size of 0 leaves that value as it is.
class KitScreen {
public:
    explicit KitScreen(int scale = 0, int tileSize = 0) {
        g_ScreenWidth = kKitScreenW;
        g_ScreenHeight = kKitScreenH;
        if (scale != 0) g_ScreenScale = scale;
        if (tileSize != 0) g_TileSize = tileSize;
    }
    ~KitScreen() {
        g_ScreenWidth = width_;
        g_ScreenHeight = height_;
        g_ScreenScale = scale_;
        g_TileSize = tileSize_;
    }
    KitScreen(const KitScreen&) = delete;
    KitScreen& operator=(const KitScreen&) = delete;

private:
    int width_ = g_ScreenWidth;
    int height_ = g_ScreenHeight;
    int scale_ = g_ScreenScale;
    int tileSize_ = g_TileSize;
};

// A fresh scratch folder as the data folder path, and where asked as the data folder name too.
class ScratchDataFolder {
public:
    explicit ScratchDataFolder(const std::string& stem, bool setName = false)
        : dir(MakeScratchDir(stem)), setName_(setName) {
        const std::string folder = dir.filename().string() + "/";
        g_DataFolderPath = folder;
        if (setName_) g_DataFolderName = folder;
    }
    ~ScratchDataFolder() {
        g_DataFolderPath = savedPath_;
        if (setName_) g_DataFolderName = savedName_;
    }
    ScratchDataFolder(const ScratchDataFolder&) = delete;
    ScratchDataFolder& operator=(const ScratchDataFolder&) = delete;

    // A PNG file in the folder; false when it could not be written.
    bool WritePng(const std::string& name, const RgbaImage& image) const {
        return WritePngFile((dir / name).string(), image);
    }

    const std::filesystem::path dir;

private:
    bool setName_;
    std::string savedPath_ = g_DataFolderPath;
    std::string savedName_ = g_DataFolderName;
};

}  // namespace dunro_test
