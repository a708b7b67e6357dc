// Key input commands.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandKeyInput() {
    ReportUnbuiltCommand(123);
    return true;
}

bool Game_Interpreter::CommandSimulateKeyInput() {
    ReportUnbuiltCommand(125);
    return true;
}

bool Game_Interpreter::CommandKeyInputEnable() {
    ReportUnbuiltCommand(126);
    return true;
}
