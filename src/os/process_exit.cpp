/*
 * Flushes every C output stream, then ends the process without running exit handlers or static
 * destructors.
 */
#include "os/process_exit.h"

#include <cstdio>
#include <cstdlib>

void EndProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}
