#pragma once
// The player and the party that follows it.
#include <array>
#include <cstdint>

#include "map/game_character.h"

// Not yet built: movement by input, triggers, the party settings and the save block. The player is
// the leader that slides along walls; its five followers are allies with their ids.
class Game_Player : public Game_Character {
public:
    Game_Player();

    // Not yet built: placing the player on a half-tile position and centring the view on it. The
    // requested position is kept so that the placing can take it over.
    void MoveTo(int32_t x, int32_t y);
    // Not yet built: the followers placed on the player; they have no position yet.
    void GatherAllies() {}

    std::array<Game_Character, 5> followers;  // ids -3 to -7, in party order
    uint8_t alliesStepTogether = 0;  // the followers repeat the latest step at once
    int32_t sharedStep = 0;          // that step while they do
    int32_t placedX = 0;  // half tiles, as the last transfer asked
    int32_t placedY = 0;
    uint8_t alliesStepTogether = 0;  // allies repeat the leader's latest step at once
    int32_t sharedStep = 0;          // that step while they do
};

extern Game_Player g_Player;
