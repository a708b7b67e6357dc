#pragma once
// Parallel common events: each runs beside the main event in an interpreter of its own and starts
// again from its first command whenever it has finished.
#include <cstdint>
#include <list>

#include "data/files/event_command.h"
#include "interpreter/game_interpreter.h"

class ParallelCommonEvent {
public:
    explicit ParallelCommonEvent(int32_t index);
    ParallelCommonEvent(ParallelCommonEvent&&) = default;
    ParallelCommonEvent& operator=(ParallelCommonEvent&&) = default;

    // Low nibble of the trigger: 2 runs while the condition holds, 3 always.
    int32_t TriggerType() const;
    // The run condition; this common event's own self variables are rebased to it.
    bool ConditionHolds() const;
    CommandList* Commands() const;
    // Makes an idle interpreter when the event may run, drops it when it may not.
    void Refresh();
    // Starts the interpreter at its first command when idle, then runs its frame.
    void Update();
    void DrawTextInputBox();

    int32_t commonEventIndex = 0;
    std::list<Game_Interpreter> interpreters;  // empty, or one while the event may run

private:
    // A refresh reached from inside the interpreter's own frame (an error box's data reload, say)
    // must not free it under its caller: the drop waits until the frame returns.
    bool updating_ = false;
    bool dropAfterUpdate_ = false;
    bool recreateAfterUpdate_ = false;
};
