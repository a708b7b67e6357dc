#include <signal.h>

#include "app/startup.h"
#include "os/descriptor_limit.h"
#include "os/message_box.h"
#include "os/own_program.h"
#include "os/stop_signals.h"

int main(int argc, char** argv) {
    // A launcher may hand SIGCHLD over ignored, and an exec keeps that: children would then be reaped
    // unseen and every wait for one would fail (the library's box waits for the child it draws in).
    // Back to the default before anything starts, so the box process, the openers and a restart
    // inherit the default too.
    signal(SIGCHLD, SIG_DFL);
    // A box the game shows runs in a fresh copy of this program, which shows that one box and ends.
    // It is told so by its environment, never by the command line, whose words are the game's.
    if (const BoxChannel channel = TakeBoxChannel(); channel.fd >= 0) {
        CloseHandedProgramFile(argv[0]);
        return RunBoxMode(channel);
    }
    // Before any path can change: a start through the dynamic loader keeps its own file.
    NoteOwnProgramStart(argv[0]);
    // Before anything of the game: a stop asked for while a restart replaced the process was held
    // over the exec and arrives here. The old process has taken the end's steps, so this one starts
    // nothing.
    InstallStopSignalHandlers();
    if (StopSignalArrived()) return 0;
    RaiseDescriptorLimit();
    int result = RunGame(MakeCommandWords(argc, argv));
    return ShutdownGame(result);
}
