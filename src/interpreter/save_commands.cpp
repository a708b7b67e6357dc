// Save and load commands.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandSaveLoad() {
    ReportUnbuiltCommand(220);
    return true;
}

bool Game_Interpreter::CommandLoadSaveValue() {
    ReportUnbuiltCommand(221);
    return true;
}

bool Game_Interpreter::CommandSaveSaveValue() {
    ReportUnbuiltCommand(222);
    return true;
}
