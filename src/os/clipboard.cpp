#include "os/clipboard.h"

#include <SDL.h>

#include "os/library_output.h"

namespace {

// The clipboard belongs to SDL's video subsystem; the kit normally has it running already.
bool VideoReady() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    QuietLibraryOutput();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

bool SetClipboardUtf8(const std::string& text) {
    if (text.empty() || !VideoReady()) return false;
    return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string GetClipboardUtf8() {
    if (!VideoReady() || SDL_HasClipboardText() != SDL_TRUE) return {};
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return {};
    std::string result = text;
    SDL_free(text);
    return result;
}
