/*
 * Keeps one parallel common event's interpreter, which is either absent or the single idle or
 * running entry in the list. Refresh decides from the trigger type and run condition whether it
 * should exist, and Update starts it from its first command when idle and runs its frame. While
 * Update is inside that frame, updating_ is set, so a Refresh reached from within it only records
 * a drop and a possible recreation, which Update applies once the frame has returned.
 */
#include "interpreter/parallel_common_events.h"

#include "data/files/common_event.h"
#include "data/files/variable_compare.h"
#include "interpreter/command_codes.h"
#include "interpreter/variables/variable_store.h"

namespace {

const CommonEvent* EventAt(int32_t index) {
    // An index outside the common events gives nullptr, so the trigger type reads 0, the condition
    // fails and no interpreter is made.
    if (index < 0 || index >= g_CommonEvents.size()) return nullptr;
    return &g_CommonEvents[index];
}

void AddIdleInterpreter(std::list<Game_Interpreter>& interpreters) {
    Game_Interpreter& interp = interpreters.emplace_back();
    // The interpreter is left idle with no command list; Update starts it on the event's commands
    // at its next turn.
    interp.Setup(false);
    interp.commands = nullptr;
    interp.isParallel = 1;
}

}  // namespace

ParallelCommonEvent::ParallelCommonEvent(int32_t index) : commonEventIndex(index) { Refresh(); }

int32_t ParallelCommonEvent::TriggerType() const {
    const CommonEvent* event = EventAt(commonEventIndex);
    return event == nullptr ? 0 : event->trigger & 0x0F;
}

bool ParallelCommonEvent::ConditionHolds() const {
    const CommonEvent* event = EventAt(commonEventIndex);
    if (event == nullptr) return false;
    int32_t code = event->conditionCode;
    // Self-variable codes are rebased to this event's block: for index 3 and a code ending in 05,
    // the code becomes kCommonSelfCodes.first + 305.
    if (kThisCommonSelfCodes.Holds(code)) code = kCommonSelfCodes.first + 100 * commonEventIndex + code % 100;
    const int32_t v = g_Variables.GetValue(code);
    // The high bits of the trigger pick the comparison, and the low nibble is the trigger type.
    return CompareVariableValues(event->trigger >> 4, v, event->conditionValue);
}

CommandList* ParallelCommonEvent::Commands() const {
    return commonEventIndex >= 0 && commonEventIndex < g_CommonEvents.size()
               ? &g_CommonEvents[commonEventIndex].commands
               : nullptr;
}

void ParallelCommonEvent::Refresh() {
    const int32_t type = TriggerType();
    const bool mayRun = type == 3 || (type == 2 && ConditionHolds());
    if (updating_) {
        if (mayRun) {
            // If a drop is already pending, the event is recreated afterwards as a fresh idle
            // interpreter; if none is pending, the running one simply stays.
            recreateAfterUpdate_ = dropAfterUpdate_;
            if (interpreters.empty()) AddIdleInterpreter(interpreters);
        } else if (!interpreters.empty()) {
            // Only marked here: the running interpreter is freed after its frame, in Update.
            dropAfterUpdate_ = true;
            recreateAfterUpdate_ = false;
        }
        return;
    }
    if (mayRun) {
        if (interpreters.empty()) AddIdleInterpreter(interpreters);
    } else {
        interpreters.clear();
    }
}

void ParallelCommonEvent::Update() {
    if (interpreters.empty() || updating_) return;
    Game_Interpreter& interp = interpreters.front();
    if (!interp.IsRunning()) {
        CommandList* list = Commands();
        if (list == nullptr) return;
        interp.Start(list, -1, commonEventIndex);
    }
    updating_ = true;
    interp.Update();
    updating_ = false;
    // Applies what a Refresh inside the frame recorded. A drop followed by a recreation leaves a
    // new idle interpreter rather than the one that just ran.
    if (dropAfterUpdate_) {
        interpreters.clear();
        if (recreateAfterUpdate_) AddIdleInterpreter(interpreters);
    }
    dropAfterUpdate_ = false;
    recreateAfterUpdate_ = false;
}

void ParallelCommonEvent::DrawTextInputBox() {
    if (!interpreters.empty()) interpreters.front().DrawTextInputBox();
}
