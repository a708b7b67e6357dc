#pragma once
// A small but complete game folder: "Game.dat", the three databases, the common events, the
// tilesets, one map and the images they name, all made in code. The demo-game tool and the
// whole-program tests build it; unit tests that need a loadable game use it too.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/files/common_event.h"
#include "data/files/map_data.h"
#include "support/image_files.h"
#include "support/tileset_writer.h"

namespace dunro_test {

// One map of the demo game: its map-list row (System DB type 0) and its file.
struct DemoMap {
    std::string file = "MapData/Demo.mps";
    int bgm = -1;  // -1 none, -3 by the text
    int bgs = -1;
    int loop = 0;      // 1 horizontal, 2 vertical, 3 both
    int farView = -1;  // -3 by the text
    std::string bgmText;
    std::string bgsText;
    std::string farViewText;
    int tileSetId = 0;
    int width = 20;
    int height = 15;
    std::vector<MapEventData> events;
    std::string name = "Demo";
    // When set, gives every cell of the three layers (tile values as the map file stores them); else
    // layer 0 is grass walled by chip 1 and layers 1 and 2 are empty.
    std::function<int32_t(int layer, int x, int y)> fill;
};

// One row of the far-view and fog list (System DB type 13): the image and its scroll, in 1/8 pixel
// per frame, and the parallax divisor.
struct DemoFarViewRow {
    std::string image;
    int speedX = 0;
    int speedY = 0;
    int parallax = 0;
};

struct DemoGameOptions {
    bool loadingImages = true;  // Game.dat names a loading background and an additive gauge
    int startMap = 0;           // System DB type 7, data 0: the start position
    int startX = 5;
    int startY = 4;
    // Above 0: an auto-start common event waits this many frames, then ends the game.
    int endAfterFrames = 0;
    // Packs the data folder into "Data.yorb" (made with this key text when it is not empty) and
    // leaves no "Data/" folder.
    bool packed = false;
    std::string archiveKey;
    // When not empty, these replace the demo's common events; ids become their positions.
    std::vector<CommonEvent> commonEvents;
    // Further files in the data folder: path relative to "Data/", bytes. Packed with the rest.
    std::vector<std::pair<std::string, std::string>> dataFiles;
    // Map ids 0, 1...; empty: one walled 20 x 15 map without events or music.
    std::vector<DemoMap> maps;
    // Game.dat's graphic directions: 8 when characters have diagonal graphics.
    int graphicDirections = 8;
    // Game.dat's movement directions (8 or 4), and whether characters step whole tiles (else half).
    int moveDirections = 8;
    bool wholeTileSteps = false;
    // Game.dat's title (the window title) and the player's character sheet.
    std::string title = "Dunro Demo";
    std::string playerGraphic = "CharaChip/Hero.png";
    // Character sheets of party members 2.. set by an auto-start common event added after the others;
    // it runs once (it sets normal variable kPartySetVariable to 1).
    std::vector<std::string> followers;
    // When not empty, these replace the demo's one tileset; ids are positions. chipFiles[0] is the
    // base image, 1.. the autotiles; chipAttributes and terrainTags are per chip index (autotile
    // slot s is index s + 1, base chip v is v + 32).
    std::vector<TileSetFixture> tileSets;
    // Rows 1.. of the far-view and fog list (row 0 always shows none).
    std::vector<DemoFarViewRow> farViews;
    // File names of the first rows of the BGM, BGS and SE lists (System DB types 1, 2, 3).
    std::array<std::vector<std::string>, 3> soundFiles;
    // The message window's key-wait cursor (System DB type 10, row 0).
    std::string messageCursorImage = "SystemFile/Window.png";
    // Images written as PNG into the data folder: path relative to "Data/", pixels.
    std::vector<std::pair<std::string, RgbaImage>> images;
};

// The normal variable the party-setting common event marks itself done in.
constexpr int kPartySetVariable = 99;

// Writes the game under `folder` (made when missing); the data folder is "Data/". False when a file
// could not be written.
bool WriteDemoGame(const std::string& folder, const DemoGameOptions& options = {});

}  // namespace dunro_test
