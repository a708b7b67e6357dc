#include "app/startup.h"
#include "os/descriptor_limit.h"
#include "os/message_box.h"
#include "os/stop_signals.h"

int main(int argc, char** argv) {
    // A box the game shows runs in a fresh copy of this program, which shows that one box and ends.
    // It is told so by its environment, never by the command line, whose words are the game's.
    if (const int channel = TakeBoxChannel(); channel >= 0) return RunBoxMode(channel);
    // First of all: a stop asked for while a restart replaced the process was held over the exec
    // and arrives here. The old process has taken the end's steps, so this one starts nothing.
    InstallStopSignalHandlers();
    if (StopSignalArrived()) return 0;
    RaiseDescriptorLimit();
    int result = RunGame(MakeCommandWords(argc, argv));
    return ShutdownGame(result);
}
