#include "save/live_records.h"

#include <list>
#include <memory>

#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "state/system_state.h"

namespace {

void RetireRunningMainInterpreter() {
    static std::list<Game_Interpreter> retiredCalls;
    static CommandList retiredList;
    static std::shared_ptr<const void> retiredOwner;
    retiredCalls.clear();
    // A kept-aside box would stay open in the kit and write back at the next replacement.
    g_SystemState.mainInterpreter.CancelTextInputBoxes();
    retiredCalls.splice(retiredCalls.end(), g_SystemState.mainInterpreter.children);
    retiredList = std::move(g_SystemState.mainInterpreter.localCommands);
    retiredOwner = std::move(g_SystemState.mainInterpreter.listOwner);
}

}  // namespace

void ReplaceLiveRecords(bool freshMap) {
    RetireRunningMainInterpreter();
    g_SystemState = SystemState();
    if (freshMap) g_Map = Game_Map();
    g_Player = Game_Player();
    g_Variables = VariableStore();
    NoteCellLayoutChanged();  // the live store's cells are gone
}
