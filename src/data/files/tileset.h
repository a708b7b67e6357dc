#pragma once
// Tilesets: the chip images a map is drawn with and every chip's terrain tag and attribute bits.
// Chip indexes 0 to 31 are the autotiles, 32 and up the chips of the base image.
#include <cstdint>
#include <string>
#include <vector>

struct TileSet {
    TileSet();

    static constexpr int kChipFileCount = 32;  // 0 the base image, 1 to 31 the autotile images

    std::string name;
    // Only the names the record stores (8, 16 or 32 by version): a file of many tilesets would
    // otherwise cost far more held than read.
    std::vector<std::string> chipFiles;
    std::vector<uint8_t> terrainTags;     // one per chip index
    std::vector<int32_t> chipAttributes;  // one per chip index

    // Chip file `index` (0 to 31); "" for one the record does not store.
    const std::string& ChipFile(int index) const;

    // One tileset at the data-file read cursor, its chips widened to the 32-autotile layout; false
    // when the data is damaged.
    bool Read();
};

// Format version (1 to 4) of the tileset file last read.
extern int g_TileSetDataVersion;

class TileSetList {
public:
    TileSetList() : tileSets_(1) {}

    int GetCount() const { return static_cast<int>(tileSets_.size()); }
    TileSet& operator[](int index) { return tileSets_[static_cast<size_t>(index)]; }
    const TileSet& operator[](int index) const { return tileSets_[static_cast<size_t>(index)]; }
    std::vector<TileSet>& Items() { return tileSets_; }

private:
    std::vector<TileSet> tileSets_;
};

// Reads "BasicData/TileSetData.dat" of the data folder into the list (the map's own is
// LoadTileSetFile() in map/game_map.h). Missing file or unknown version: false and the list untouched.
bool LoadTileSetFile(TileSetList& list);

// A chip number as the tile commands store it, to a chip index. Numbers that name no chip are
// reported and give 0.
int ConvertTileChipNumber(int n);
// Chip numbers held in variables: direction 1 from the older numbering (16 autotiles) to a chip
// index, -1 back (autotiles 16 to 31 have no older number: -1). Games whose variables already hold
// chip indexes get n back.
int ConvertChipNumber(int n, int direction);
