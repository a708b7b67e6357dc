#pragma once
// The central application record: one instance, replaced by a fresh record at every restart.
#include <cstdint>
#include <string>

class Game_Interpreter;

// Not yet built: the message, choice, transfer, transition, timer and render-cache fields and the
// record's operations. Only the fields that error reporting reads and writes are here.
struct GameState {
    int mainLoopState = 0;          // 1 map scene runs, 0 restart requested, -1 quit (the reset sets 1)
    uint8_t g_RestartPending = 0;   // a restart is being completed: no error box meanwhile
    int commandsPerFrame = 0;       // interpreter steps this frame; 5,000,000 stops the frame
    std::string lastErrorText;      // the last reported error, UTF-8
    Game_Interpreter* currentInterpreter = nullptr;  // the interpreter whose command runs
};

extern GameState g_GameState;
