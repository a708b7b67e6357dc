/*
 * Keeps one process-wide hook, allocated once and never destroyed, and calls it for each reported
 * step while it is set.
 */
#include "os/unpack_steps.h"

#include <utility>

namespace {

std::function<void(UnpackStep, const std::atomic<bool>*)>& Hook() {
    static auto* hook = new std::function<void(UnpackStep, const std::atomic<bool>*)>();
    return *hook;
}

}  // namespace

void SetUnpackStepHookForTest(std::function<void(UnpackStep, const std::atomic<bool>* stop)> hook) {
    Hook() = std::move(hook);
}

void NoteUnpackStep(UnpackStep step, const std::atomic<bool>* stop) {
    if (Hook()) Hook()(step, stop);
}
