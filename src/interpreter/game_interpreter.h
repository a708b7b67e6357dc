#pragma once
// One running command list: its position, its running call (child) and its caller (parent).
#include <cstdint>
#include <list>

// Not yet built: the run loop, the waits, the branch and loop state and the command list. The record
// holds only the position fields that the error texts read.
class Game_Interpreter {
public:
    Game_Interpreter() = default;
    // Children point back at their parent, so a member-wise copy would leave them pointing at the
    // original. Not yet built: the copy made together with the system state.
    Game_Interpreter(const Game_Interpreter&) = delete;
    Game_Interpreter& operator=(const Game_Interpreter&) = delete;

    // Starts a call: the new child's parent is this interpreter.
    Game_Interpreter& AddChild();

    int32_t line = 0;            // index of the current command; -1 after the event ended
    int32_t mapEventId = -1;     // -1 none
    int32_t commonEventId = -1;  // -1 none
    std::list<Game_Interpreter> children;  // the running call: empty or exactly one
    Game_Interpreter* parent = nullptr;    // the caller of a child; null otherwise
};
