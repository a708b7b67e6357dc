/*
 * Starts the probe in a child process with posix_spawn, using the current environment minus the
 * audio, video, display and runtime-folder variables. The child's stderr is sent into a pipe, read
 * to end of file, and then the child is waited on. The returned run keeps status -1 when the pipe
 * or the spawn failed.
 */
#include "support/library_output_probe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace dunro_test {

ProbeRun RunLibraryOutputProbe(const char* program, const char* subsystem, const char* handlers) {
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        bool kept = true;
        for (const char* name :
             {"SDL_AUDIODRIVER=", "SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="}) {
            // Each name includes its '=', so only that exact variable is dropped and a longer name
            // with the same prefix is kept.
            kept = kept && std::strncmp(*e, name, std::strlen(name)) != 0;
        }
        if (kept) environment.push_back(*e);
    }
    environment.push_back(nullptr);
    ProbeRun run;
    int pipeEnds[2];
    // O_CLOEXEC keeps the pipe ends out of the child except as the stderr made by dup2.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::string path = program, first = subsystem, second = handlers;
    char* argv[] = {path.data(), first.data(), second.data(), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end so read sees end of file once the child exits.
    close(pipeEnds[1]);
    char buffer[4096];
    // A read of 0 is end of file. An interrupted read is retried; any other error stops reading.
    for (ssize_t n; started && (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            run.err.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    if (started) waitpid(pid, &run.status, 0);
    return run;
}

}  // namespace dunro_test
