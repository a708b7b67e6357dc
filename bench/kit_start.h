#pragma once
// Starts the kit for a bench program that draws. The kit says nothing of why it did not start
// unless its log is on, and a program that ends with a bare status leaves the check run guessing:
// one line on stderr names what failed.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "kit/kit.h"

namespace bench_kit {

// False, with the line said, when the kit did not start; `program` is argv[0].
inline bool Start(const char* program) {
    const char* slash = std::strrchr(program, '/');
    const char* name = slash != nullptr ? slash + 1 : program;
    // The instance lock first, on its own: DxInitialise fails alike for it and for the display.
    if (DxLockInstance() != 0) {
        std::fprintf(stderr, "%s: the kit did not start: another process holds this folder's instance lock "
                     "(dunro-*.lock in XDG_RUNTIME_DIR, else TMPDIR)\n", name);
        return false;
    }
    SDL_ClearError();
    if (DxInitialise() != 0) {
        const char* why = SDL_GetError();
        std::fprintf(stderr, "%s: the kit did not start: DxInitialise failed: %s\n", name,
                     why != nullptr && *why != '\0' ? why : "SDL said nothing (no display, window or OpenGL 3.3 renderer)");
        return false;
    }
    return true;
}

}  // namespace bench_kit
