#pragma once
// The showcase: a small playable game made entirely in code. A 30 x 20 village with a house reached
// through its door, a player with one follower, a villager who talks and offers a choice (save the
// game, show a picture, goodbye), a sign, a play-time counter, music and a choice sound.
#include <string>
#include <vector>

#include "data/files/common_event.h"

namespace dunro_test {

// Where things stand in the village (tiles).
struct ShowcasePlaces {
    static constexpr int kStartX = 9, kStartY = 10;
    static constexpr int kVillagerX = 13, kVillagerY = 10;
    static constexpr int kSignX = 7, kSignY = 8;
    static constexpr int kDoorX = 6, kDoorY = 6;
};

// Normal variables the game keeps.
constexpr int kShowcasePlaySeconds = 0;
constexpr int kShowcaseTalks = 1;

struct ShowcaseOptions {
    // The villager walks at random; runs that must repeat exactly keep it standing.
    bool villagerWanders = true;
    // Common events added after the game's own (scripted runs).
    std::vector<CommonEvent> extraCommonEvents;
    // Above 0: the game ends itself after this many frames, playing as usual until then.
    int endAfterFrames = 0;
    // Packs the data folder into "Data.yorb", made with this key text when it is not empty.
    bool packed = false;
    std::string archiveKey;
};

// Writes the game under `folder`; false when a file could not be written.
bool WriteShowcaseGame(const std::string& folder, const ShowcaseOptions& options = {});

}  // namespace dunro_test
