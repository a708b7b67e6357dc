#pragma once
// A small but complete game folder: "Game.dat", the three databases, the common events, the
// tilesets, one map and the images they name, all made in code. The demo-game tool and the
// whole-program tests build it; unit tests that need a loadable game use it too.
#include <string>
#include <utility>
#include <vector>

#include "data/files/common_event.h"
#include "data/files/map_data.h"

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
};

// Writes the game under `folder` (made when missing); the data folder is "Data/". False when a file
// could not be written.
bool WriteDemoGame(const std::string& folder, const DemoGameOptions& options = {});

}  // namespace dunro_test
