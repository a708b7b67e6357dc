#pragma once
// One map event of the current map.
#include "map/game_character.h"

// Not yet built: pages, triggers, the parallel interpreter and the erase fade. The refresh keeps
// the base's empty behaviour, so no page is ever active.
class Game_Event : public Game_Character {
public:
    explicit Game_Event(int32_t eventId) : Game_Character(eventId) {}

    int32_t pageIndex = -1;  // -1 no active page
};
