/*
 * Sets the live game records back to default-constructed values in the order its header gives,
 * then tells the interpreter layer that the variable cells have moved.
 */
#include "save/live_records.h"

#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "state/system_state.h"

void ReplaceLiveRecords(bool freshMap) {
    RetireMainInterpreterRun();
    g_SystemState = SystemState();
    if (freshMap) g_Map = Game_Map();
    g_Player = Game_Player();
    g_Variables = VariableStore();
    NoteCellLayoutChanged();  // the live store's cells are gone
}
