#pragma once
#include <signal.h>

// SIGTERM, SIGINT and SIGHUP ask the program to stop: the next pump of the kit's messages takes one
// as a close request, so the program ends by its usual steps. A restart holds them back over its
// exec; the new process takes one that arrived meanwhile as soon as its handler is in place.

// Installs the handler for each of the three that is not ignored (as under nohup), then lets them
// through. Safe to call again.
void InstallStopSignalHandlers();

// Whether the handlers are in place (before that, a stop ends the process at once).
bool StopSignalHandlersInstalled();

// Whether one has arrived that the kit has not yet taken as its close request.
bool StopSignalArrived();
// The same, and forgets it: the kit's close request holds it from then on.
bool TakeStopSignal();
// Whether one has arrived since the program started, taken or not: work that pumps no messages and
// can be left for the next start (the start's sweep of a killed download's work folders) ends on it,
// also once the kit has made it its close request.
bool StopSignalSeen();
// A long read of a game file that a stop cut short says so here: from then on the stop counts as
// taken (the kit's close request), so that nothing acts on what the read did not bring.
void NoteStopCutARead();
bool StopCutARead();
// How many reads a stop has cut so far: tells whether one particular read was among them.
int ReadsCutByAStop();

// Holds the three back on this thread (they stay pending), or lets them through again. The program
// replaces itself with them held: the mask and pending signals survive the exec.
void HoldStopSignals();
void ReleaseStopSignals();

// Held back on this thread while in scope, so a thread started meanwhile holds them for good and only
// the main thread takes a stop. A restart's exec ends every other thread where it stands: one that
// had taken a stop and not yet passed it on would lose it, and the game would start again. Held by
// all, a stop that comes during the exec waits in the kernel for the new process.
// Its reach is the scope on this one thread: a thread made in it, by the program or by a library it
// calls, holds them and hands the hold to the threads it makes; a thread made outside every such
// scope lets them through, and the handler then passes a stop it takes on to the main thread, which
// only a restart's exec at that moment can lose. It asks and answers nothing, and cannot fail.
class StopSignalsHeldForNewThreads {
public:
    StopSignalsHeldForNewThreads();
    ~StopSignalsHeldForNewThreads();
    StopSignalsHeldForNewThreads(const StopSignalsHeldForNewThreads&) = delete;
    StopSignalsHeldForNewThreads& operator=(const StopSignalsHeldForNewThreads&) = delete;

private:
    sigset_t before_;  // this thread's mask as it was
};
