#pragma once
// How this program is executed afresh (a restart, a box process). /proc/self/exe names the file the
// kernel started: the program itself, or the dynamic loader when the player started the program
// through it (`ld-linux-x86-64.so.2 dunro`, the way round a disk mounted without exec). The loader
// is then given the program's own file, the path the kernel mapped this code from, as the program
// it runs; the words after it reach the program as its own.
#include <optional>
#include <string>

struct ProgramCommand {
    std::string program;   // what to execute
    std::string argument;  // the program's own file for the loader to run; empty when `program` is it
};

// None when the program's own file cannot be told: it was started through the loader and its file
// has been removed or replaced since, or /proc cannot be read.
std::optional<ProgramCommand> OwnProgramCommand();
