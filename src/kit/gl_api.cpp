/*
 * Defines a null pointer for each listed GL function and has Load fill every one through SDL,
 * returning false if any came back null.
 */
#include "kit/gl_api.h"

#include <SDL.h>

namespace kit::gl {
#define DUNRO_GL_DEFINE(type, name) type name = nullptr;
DUNRO_GL_FUNCTIONS(DUNRO_GL_DEFINE)
#undef DUNRO_GL_DEFINE

bool Load() {
    bool ok = true;
#define DUNRO_GL_RESOLVE(type, name)                                      \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));          \
    ok = ok && name != nullptr;
    DUNRO_GL_FUNCTIONS(DUNRO_GL_RESOLVE)
#undef DUNRO_GL_RESOLVE
    return ok;
}
}  // namespace kit::gl
