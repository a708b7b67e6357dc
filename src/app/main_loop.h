#pragma once
// The second half of the run: the reset sequence, which rebuilds the whole game state from the game
// data behind the loading screen, and the main loop, which runs the map scene until the game asks
// for a restart or for the end.
#include "services/startup_state.h"

extern int g_RunWhenInactive;   // Game.dat byte 19: the game keeps running in the background

// Flags of one run: both are set before the first reset.
struct ResetFlags {
    bool firstReset = true;         // start-up has just faded the loading screen in
    bool firstDatabaseLoad = true;  // start-up has just loaded the databases
};

// The hooks the reset sequence and the main loop call on the scene.
class SceneHooks {
public:
    virtual ~SceneHooks() = default;
    virtual void OnReset() = 0;
    virtual void RunCurrentState() = 0;
};

class SaveManager;
// Replaces g_SaveManager with the fresh one (its cache, marks and last file name empty).
SaveManager& ResetGlobalData(const SaveManager& fresh);

// How a reset sequence ended: whole; failed for common events that cannot be read (the reader has
// reported it and the program is to end); or stopped after a step, when a stop has arrived or cut a
// read, with nothing reported: the program ends as on any stop.
enum class ResetEnd { kDone, kFailed, kStopped };

// True once a stop has arrived or cut a read: a sequence that reads the game data ends at its next
// check, so that nothing acts on, or reports, what a cut read did not bring.
bool StopEndsSequence();

[[nodiscard]] ResetEnd RunResetSequence(SceneHooks& scene, ResetFlags& flags);
// Main-loop turns until the window closes or the state is -1 (0); a restart runs the reset sequence
// again. -1 when a reset fails; 0 when one stops. The message pump is the kit's unless one is given.
int RunMainLoop(SceneHooks& scene, ResetFlags& flags, int (*processMessages)() = nullptr);
// Builds the map scene, runs the first reset and the main loop, then destroys the scene. 0 after the
// loop, -1 when a reset failed.
int RunSceneAndMainLoop();
