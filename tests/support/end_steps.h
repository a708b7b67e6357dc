#pragma once
// Stand-ins for the download workers' two steps at the program's end (SetEndWorkersHook). Each
// writes to stderr whether the kit was still up, so a death test reads the order of the end.
#include <cstdio>

#include "kit/kit.h"

namespace dunro_test {

inline void StopWorkers() {
    std::fputs(DxIsEnding() != 0 ? "stopped with the kit down\n" : "stopped with the kit up\n", stderr);
}
inline bool WorkersEnd() {
    std::fputs(DxIsEnding() != 0 ? "clean-up awaited with the kit down\n" : "clean-up awaited with the kit up\n", stderr);
    return true;
}
inline bool AWorkerRemains() {
    std::fputs(DxIsEnding() != 0 ? "a worker remains with the kit down\n" : "a worker remains with the kit up\n", stderr);
    return false;
}
// For std::atexit: says that the static destructors ran.
inline void DestructorsRan() { std::fputs("destructors ran\n", stderr); }

}  // namespace dunro_test
