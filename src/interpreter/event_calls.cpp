// Event calls: calling and reserving events, labels and inserted common-event files.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandCallEvent() {
    ReportUnbuiltCommand(210);
    return true;
}

bool Game_Interpreter::CommandReserveEvent() {
    ReportUnbuiltCommand(211);
    return true;
}

bool Game_Interpreter::CommandJumpToLabel() {
    ReportUnbuiltCommand(213);
    return true;
}

bool Game_Interpreter::CommandInsertCommonFile() {
    ReportUnbuiltCommand(300);
    return true;
}
