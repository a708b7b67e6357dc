#include "map/game_map.h"

#include "core/game_state.h"
#include "interpreter/variables/variable_store.h"

int g_RestoringEvents = 0;

void Game_Map::Update() {
    g_GameState.commandsPerFrame = 0;
    if (needsRefresh != 0) RefreshEvents();
}

void Game_Map::RefreshEvents() {
    if (mapId >= 0) {
        g_Variables.mapOverride = mapId;
        for (Game_Event& event : events) event.Refresh();
    }
    needsRefresh = 0;
}

void Game_Map::Reset() {
    mapId = -1;
    events.clear();
}
