#pragma once
// Writes event commands, command lists and move routes in their data-file layout.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/files/event_command.h"
#include "support/data_file_writer.h"

namespace dunro_test {

// Code, argument count, arguments, text length with the zero, the text bytes and the zero.
void WriteMoveCommand(DataBodyWriter& out, const MoveCommand& command);
// The six option bytes in file order, the command count, the commands.
void WriteMoveRoute(DataBodyWriter& out, const MoveRoute& route);
// routeFlag: the stored flag byte; by default 1 when the command has a route, else 0. A route is
// written only when the flag is 1 or more.
void WriteEventCommand(DataBodyWriter& out, const EventCommand& command, int routeFlag = -128);
// The count, then every command.
void WriteCommandList(DataBodyWriter& out, const CommandList& list);

EventCommand MakeEventCommand(std::vector<int32_t> args, std::vector<std::string> texts = {}, int indent = 0);
// The same from the code and the arguments after it, as event lists in tests are written.
EventCommand Cmd(int32_t code, std::initializer_list<int32_t> rest = {}, std::vector<std::string> texts = {},
                 int indent = 0);

// A command's accelerator lists as plain lists, for comparisons.
inline std::vector<int32_t> JumpsOf(const CommandLinks& links) {
    return {links.jumpLines().begin(), links.jumpLines().end()};
}
inline std::vector<int32_t*> CellsOf(const CommandLinks& links) {
    return {links.operandCells().begin(), links.operandCells().end()};
}

}  // namespace dunro_test
