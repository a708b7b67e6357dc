// Conditional branches on numbers and strings.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandBranchNumber() {
    ReportUnbuiltCommand(111);
    return true;
}

bool Game_Interpreter::CommandBranchString() {
    ReportUnbuiltCommand(112);
    return true;
}
