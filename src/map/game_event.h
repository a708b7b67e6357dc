#pragma once
// One map event of the current map.
#include <cstdint>
#include <vector>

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
    // Not yet built: the command-list and erase-fade conditions; marks the event as starting.
    void Start() { starting = true; }
    // Not yet built: the map's passability of the feet cell; true for an event without a graphic
    // or one set to walk through.
    bool CanBeSteppedOn() const { return !HasGraphic() || through != 0; }
    // Extra trigger reach of the active page in half tiles; a page with fewer than three extra
    // bytes has none.
    int32_t GetTriggerRange(bool vertical) const {
        if (pageIndex < 0 || static_cast<size_t>(pageIndex) >= data.pages.size()) return 0;
        const std::vector<uint8_t>& bytes = data.pages[static_cast<size_t>(pageIndex)].extraBytes;
        return bytes.size() < 3 ? 0 : bytes[vertical ? 2 : 1];
    }

    int32_t mapId = -1;
    MapEventData data;
    int32_t pageIndex = -1;  // -1 no active page
    int32_t trigger = 0;     // 0 decision key, 1 auto, 2 parallel, 3 player touch, 4 event touch
    bool starting = false;   // waits for the main interpreter
};
