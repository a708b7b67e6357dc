#pragma once
// Event programs: a command list is the sequence of commands an event runs, ended by code -1.
#include <cstdint>
#include <string>
#include <vector>

#include "data/files/move_route.h"

struct EventCommand {
    std::vector<int32_t> args{0};  // the command code first, then variable codes
    int8_t indent = 0;             // block depth
    std::vector<std::string> texts;  // UTF-8
    std::vector<MoveRoute> routes;   // empty, or exactly one after reading
    std::vector<int32_t> jumpLines;  // filled by the common-event accelerator
    std::vector<int32_t*> operandCells;  // filled by the common-event accelerator

    // One command at the data-file read cursor; false when the data is damaged.
    bool Read();
};

using CommandList = std::vector<EventCommand>;

// A list at the data-file read cursor: the count, then the commands; the last command's code is
// then -1 whatever was stored. False when the data is damaged (a count below 1 included), with
// `list` left as it was.
bool ReadCommandList(CommandList& list);
