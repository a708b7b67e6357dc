#pragma once
// The fixture the interpreter suites share: the globals an event reads, fresh around every test,
// and command lists built with the event-command writer and run frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/files/event_command.h"
#include "support/event_command_writer.h"

class Game_Interpreter;

namespace dunro_test {

// The dispatcher's fast "cell = value" and "cell += 1", as the accelerator leaves them. The literal
// operand lives in the command's own arguments: BindLiterals points at it once the list stops
// moving.
EventCommand Store(int32_t* cell, int32_t value, int indent = 0);
EventCommand Increment(int32_t* cell, int indent = 0);
void BindLiterals(CommandList& list);

// Runs `command`, one of the commands that read or write files, saves or folders (122, 220, 221,
// 222, 251, 1000, 10001), as the dispatcher would call its handler; what it reported, "" when
// nothing.
std::string RunFileCommand(Game_Interpreter& interp, EventCommand& command);

// The world a test starts from.
struct InterpreterWorld {
    int commonEvents = 1;  // empty common events (a fresh list holds one)
    int variables = 0;     // normal variables; 0 leaves the fresh store's own size
    int strings = 0;       // string variables; 0 likewise
    int mapId = 1;         // the current map
};

class InterpreterFixture : public ::testing::Test {
protected:
    explicit InterpreterFixture(InterpreterWorld world = {}) : world_(world) {}

    // A fresh game state inside the main loop, the world's common events and map, and a fresh
    // variable store sized for them.
    void SetUp() override;
    // The same globals fresh again, with no current map.
    void TearDown() override;

    // One frame: the step budget starts again, then the interpreter updates.
    static void Frame(Game_Interpreter& interp);
    // Up to `frames` frames; fewer when the event ends first.
    static void RunFrames(Game_Interpreter& interp, int frames);

private:
    InterpreterWorld world_;
};

}  // namespace dunro_test
