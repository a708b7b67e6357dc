// Runs the library output probe (tests/probes): SDL's audio or video started in a fresh process,
// with or without the program's set-up of the libraries' message handlers.
#pragma once

#include <string>

namespace dunro_test {

struct ProbeRun {
    int status = -1;  // the wait status, -1 when it could not be started
    std::string err;  // everything the probe wrote on its stderr
};

// `program` is the probe's path, `subsystem` "audio" or "video", `handlers` "quiet" or "plain". The
// probe runs with no audio or video driver asked for and no display or runtime folder, as a start
// on a machine without a sound card or a desktop.
ProbeRun RunLibraryOutputProbe(const char* program, const char* subsystem, const char* handlers);

}  // namespace dunro_test
