#include "map/game_map.h"

#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "state/game_state.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit int g_RestoringEvents = 0;

void Game_Map::Update() {
    g_GameState.commandsPerFrame = 0;
    if (needsRefresh != 0) RefreshEvents();
}

void Game_Map::RefreshEvents() {
    if (mapId >= 0) {
        g_Variables.mapOverride = mapId;
        for (Game_Event& event : events) event.Refresh();
        for (ParallelCommonEvent& holder : parallelCommonEvents) holder.Refresh();
    }
    needsRefresh = 0;
}

void Game_Map::SetupParallelCommonEvents() {
    if (!parallelCommonEvents.empty()) return;
    for (int32_t i = 0; i < g_CommonEvents.size(); ++i) {
        const int type = g_CommonEvents[i].trigger & 0x0F;
        if (type == 2 || type == 3) parallelCommonEvents.emplace_back(i);
    }
}

namespace {

// Cancels every open text-input box of a call chain: each target gets back its old text.
void CancelTextInputBoxes(Game_Interpreter& interp) {
    for (Game_Interpreter& child : interp.children) CancelTextInputBoxes(child);
    if (interp.textInputHandle != 0) interp.CancelTextInputBox();
}

}  // namespace

void Game_Map::Reset() {
    mapId = -1;
    events.clear();
    if (!parallelCommonEvents.empty()) {
        // A load made by a parallel common event resets the map under that event's own command:
        // the holders are kept aside, their boxes closed, until the next reset, when nothing of
        // theirs runs any more.
        static ParallelCommonEventList retired;
        for (ParallelCommonEvent& holder : parallelCommonEvents) {
            for (Game_Interpreter& interp : holder.interpreters) CancelTextInputBoxes(interp);
        }
        retired = std::move(parallelCommonEvents);
        parallelCommonEvents.clear();
    }
}

bool LoadTileSetFile() { return LoadTileSetFile(g_Map.tileSets); }
