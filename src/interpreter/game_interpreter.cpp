#include "interpreter/game_interpreter.h"

Game_Interpreter& Game_Interpreter::AddChild() {
    Game_Interpreter& child = children.emplace_back();
    child.parent = this;
    return child;
}
