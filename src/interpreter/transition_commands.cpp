/*
 * Keeps the transition's preparation and start as two free functions, and exposes them and the
 * transition settings as interpreter commands. PrepareTransition sets windowBytes[2] as the
 * prepared mark, and ExecuteTransition checks that mark before it calls StartTransition.
 */
#include "interpreter/transition_commands.h"

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

bool PrepareTransition() {
    GameState& state = g_GameState;
    if (state.windowOpen != 0 || state.transitionActive != 0) return false;
    state.windowBytes[2] = 1;
    DxCopyScreenToImage(0, 0, g_ScreenWidth, g_ScreenHeight, state.screenCapture, 1);
    return true;
}

bool ExecuteTransition() {
    GameState& state = g_GameState;
    if (state.windowBytes[2] == 0) PrepareTransition();
    if (state.transitionActive != 0) return false;
    state.StartTransition();
    return true;
}

bool Game_Interpreter::CommandTransitionSettings() {
    const EventCommand& cmd = *currentCommand;
    const int32_t type = Arg(cmd, 1);
    const int32_t packed = Arg(cmd, 2);
    // With four or more arguments, the time is a variable read of argument 3. Otherwise it is the
    // low 16 bits of the packed argument, whose bit 16 is the flag. Example: packed 0x1001E gives
    // time 30 and flag 1.
    const int32_t time = cmd.args.size() >= 4 ? GetValue(Arg(cmd, 3)) : (packed & 0xFFFF);
    const uint8_t flag = static_cast<uint8_t>((packed >> 16) & 1);
    g_SystemState.transitionGraphic = type;
    g_SystemState.transitionDuration = time;
    g_SystemState.transitionFlag = flag;
    // The same settings go to both the system state and the game state's transition graphic.
    g_GameState.SetTransitionGraphic(type, time, flag);
    return true;
}

bool Game_Interpreter::CommandPrepareTransition() { return PrepareTransition(); }

bool Game_Interpreter::CommandExecuteTransition() { return ExecuteTransition(); }
