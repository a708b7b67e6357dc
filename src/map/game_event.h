#pragma once
// One map event of the current map.
#include <cstdint>

#include "data/files/map_data.h"
#include "map/game_character.h"

// Not yet built: pages, triggers, the parallel interpreter and the erase fade. The event keeps its
// map, its own copy of the map file's record and its id; the refresh keeps the base's empty
// behaviour, so no page is ever active.
class Game_Event : public Game_Character {
public:
    explicit Game_Event(int32_t eventId) : Game_Character(eventId) {}
    Game_Event(int32_t mapId, const MapEventData& record) : Game_Character(record.id), mapId(mapId), data(record) {
        Refresh();
    }

    // Not yet built: the page's movement, the parallel interpreter and the triggers of a frame;
    // does nothing yet.
    void Update() {}

    int32_t mapId = -1;
    MapEventData data;
    int32_t pageIndex = -1;  // -1 no active page
};
