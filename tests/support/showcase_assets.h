#pragma once
// The showcase game's images and sounds, drawn and composed in code: a tileset, a water autotile,
// character sheets, a message panel, a picture, a music loop and a choice sound.
#include <cstdint>
#include <vector>

#include "support/image_files.h"

namespace dunro_test {

constexpr int kShowcaseTile = 32;

// Chips of the showcase tileset image, 8 to a row.
enum ShowcaseChip : int32_t {
    kChipGrass = 0,
    kChipFlowers = 1,
    kChipPath = 2,
    kChipWall = 3,
    kChipTree = 4,
    kChipDoor = 5,
    kChipCounterTop = 6,
    kChipSign = 7,
    kChipFloor = 8,
    kChipRoof = 9,
    kChipTallGrass = 10,
    kChipWindow = 11,
    kChipRug = 12,
    kShowcaseChipCount = 16,
};

RgbaImage ShowcaseTilesetImage();
// Three frames of water over the five quarter rows: whole, left and right shores, top and bottom
// shores, outer corners, inner corners.
RgbaImage ShowcaseWaterImage();

struct FigureColours {
    Rgba hair, skin, shirt, legs;
};
// Three walking patterns by four directions (down, left, right, up) of 32 x 40 cells.
RgbaImage FigureSheet(const FigureColours& colours);

// The translucent panel drawn behind message texts.
RgbaImage ShowcasePanelImage(int w, int h);
// The message's key-wait mark: a small downward triangle.
RgbaImage ShowcasePauseImage();
// The picture the villager shows: a star on a sky-blue card.
RgbaImage ShowcaseStarImage();

// A short tune, 16-bit mono WAV, its loop running from the second bar to the end ("smpl" loop).
std::vector<uint8_t> ShowcaseMusicWav();
// A short rising blip.
std::vector<uint8_t> ShowcaseChoiceWav();

}  // namespace dunro_test
