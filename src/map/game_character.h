#pragma once
// Base of every character on the map: the player, its followers and the map events.
#include <cstdint>

// Not yet built: position, movement, graphics, move routes and effects. Only the id, the one
// virtual operation and the save block's place exist, so that the map and the player can hold
// characters already.
class Game_Character {
public:
    Game_Character() = default;
    explicit Game_Character(int32_t characterId) : id(characterId) {}
    virtual ~Game_Character() = default;
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;

    // Not yet built: re-chooses what the character shows; does nothing yet.
    virtual void Refresh() {}
    // Not yet built: the character's block of a save; writes nothing.
    bool Save() const { return true; }
    // Not yet built: reads nothing. True.
    bool Load() { return true; }
    // Not yet built: the walking animation back to its first pattern; nothing animates yet.
    void ResetAnimation() {}

    int32_t id = 0;  // map event id; -2 the player, -3 to -7 the followers
    // The shadow number whose graphic the sprite loaded last; -1 loads it again. Not yet built:
    // the sprites that read it.
    int32_t lastShadowLoaded = -1;
};
