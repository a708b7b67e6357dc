// The variable operation command.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandVariableOperation() {
    ReportUnbuiltCommand(121);
    return true;
}
