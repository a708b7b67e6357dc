// Message and choice commands.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandShowMessage() {
    ReportUnbuiltCommand(101);
    return true;
}

bool Game_Interpreter::CommandShowChoices() {
    ReportUnbuiltCommand(102);
    return true;
}

bool Game_Interpreter::CommandForceCloseChoices() {
    ReportUnbuiltCommand(104);
    return true;
}

bool Game_Interpreter::CommandForceCloseMessage() {
    ReportUnbuiltCommand(105);
    return true;
}
