/*
 * Helpers for interpreter tests. RunFileCommand calls one file-handling command handler directly
 * and returns the error text it left. Store and Increment build fast-form commands whose operands
 * are raw cell pointers. The fixture resets the globals around each test and steps the interpreter
 * frame by frame.
 */
#include "support/interpreter_fixture.h"

#include "data/files/common_event.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "state/game_state.h"

namespace dunro_test {

std::string RunFileCommand(Game_Interpreter& interp, EventCommand& command) {
    // Cleared first, so the returned text is only what this command reported.
    g_GameState.lastErrorText.clear();
    interp.currentCommand = &command;
    // Dispatches on the command code in args[0]. An unknown code fails the test but still returns
    // the cleared error text.
    switch (command.args[0]) {
        case 122: interp.CommandStringOperation(); break;
        case 220: interp.CommandSaveLoad(); break;
        case 221: interp.CommandLoadSaveValue(); break;
        case 222: interp.CommandSaveSaveValue(); break;
        case 251: interp.CommandDbCsv(); break;
        case 1000: interp.CommandFileOperation(); break;
        case 10001: interp.CommandExtended(); break;
        default: ADD_FAILURE() << "not a file command: " << command.args[0]; break;
    }
    return g_GameState.lastErrorText;
}

namespace {

constexpr int32_t kFastStore = 250000;
constexpr int32_t kFastIncrement = 250001;

EventCommand FastForm(int32_t code, int32_t* cell, int32_t literal, int indent) {
    EventCommand c = Cmd(code, {literal}, {}, indent);
    // The first operand cell points at the target variable. The second stays null until
    // BindLiterals fills it in.
    c.links.SetOperandCells({cell, nullptr});
    return c;
}

}  // namespace

EventCommand Store(int32_t* cell, int32_t value, int indent) { return FastForm(kFastStore, cell, value, indent); }

EventCommand Increment(int32_t* cell, int indent) { return FastForm(kFastIncrement, cell, 1, indent); }

void BindLiterals(CommandList& list) {
    for (EventCommand& c : list) {
        // Only the two fast codes are touched. Every other command in the list keeps its links as
        // they were.
        if (c.args[0] == kFastStore || c.args[0] == kFastIncrement) c.links.MutableOperandCells()[1] = &c.args[1];
    }
}

void InterpreterFixture::SetUp() {
    g_GameState = GameState{};
    g_GameState.mainLoopState = 1;
    // The store sizes its common-event rows from the list, so the list comes first.
    g_CommonEvents = CommonEventList();
    g_CommonEvents.Resize(world_.commonEvents);
    g_Map.mapId = world_.mapId;
    g_Variables = VariableStore();
    // Only variable set 0 is resized; any other sets keep the fresh store's sizes.
    if (world_.variables > 0) g_Variables.variableSets[0].resize(static_cast<size_t>(world_.variables));
    if (world_.strings > 0) g_Variables.stringVariables.resize(static_cast<size_t>(world_.strings));
}

void InterpreterFixture::TearDown() {
    g_GameState = GameState{};
    g_CommonEvents = CommonEventList();
    g_Map.mapId = -1;
    g_Variables = VariableStore();
}

void InterpreterFixture::Frame(Game_Interpreter& interp) {
    g_GameState.commandsPerFrame = 0;
    interp.Update();
}

void InterpreterFixture::RunFrames(Game_Interpreter& interp, int frames) {
    // Stops as soon as IsRunning turns false, so fewer frames may run. A frame count of zero or
    // less runs none.
    for (int i = 0; i < frames && interp.IsRunning(); ++i) Frame(interp);
}

}  // namespace dunro_test
