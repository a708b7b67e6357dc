#include "app/startup.h"
#include "os/descriptor_limit.h"
#include "os/stop_signals.h"

int main(int argc, char** argv) {
    // First of all: a stop asked for while a restart replaced the process was held over the exec
    // and arrives here. The old process has taken the end's steps, so this one starts nothing.
    InstallStopSignalHandlers();
    if (StopSignalArrived()) return 0;
    RaiseDescriptorLimit();
    int result = RunGame(MakeCommandWords(argc, argv));
    return ShutdownGame(result);
}
