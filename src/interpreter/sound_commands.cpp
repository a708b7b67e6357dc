// Sound and speech commands.
#include "interpreter/game_interpreter.h"

// Not yet built: these handlers report their code once and step past the command.
bool Game_Interpreter::CommandSound() {
    ReportUnbuiltCommand(140);
    return true;
}

bool Game_Interpreter::CommandSynthSpeech() {
    ReportUnbuiltCommand(141);
    return true;
}
