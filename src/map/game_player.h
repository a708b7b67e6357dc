#pragma once
// The player and the party that follows it.
#include <array>

#include "map/game_character.h"

// Not yet built: movement by input, triggers, the party settings and the save block. The player
// and its five followers exist with their ids only.
class Game_Player : public Game_Character {
public:
    Game_Player();

    std::array<Game_Character, 5> followers;  // ids -3 to -7, in party order
};

extern Game_Player g_Player;
