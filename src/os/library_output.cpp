#include "os/library_output.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "os/error_output.h"

namespace {

// The libraries' own declarations, so that neither is needed to build: the program does not link
// them, SDL loads them when it wants them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
using WaylandLogHandler = void (*)(const char* format, va_list args);
using WaylandSetLogHandler = void (*)(WaylandLogHandler handler);

// Dropped, not written: ALSA speaks while SDL probes its devices (the kit logs "no audio device"
// itself when none opens) and at each underrun of a device in use, and the Wayland client's lines
// precede a failure SDL reports and the kit explains ("no display could be opened"). Neither says
// anything the player could act on, and the underruns would come again for as long as the game runs.
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void DropWaylandMessage(const char*, va_list) {}

// The handle is never closed: it keeps the library, and with it the handler set in it, loaded
// while SDL opens and closes the library around each start of its subsystems.
template <typename Setter, typename Handler>
void SetHandler(const char* soname, const char* setterName, Handler handler) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    if (void* setter = dlsym(library, setterName)) reinterpret_cast<Setter>(setter)(handler);
}

// SDL's own log (critical lines of its drivers by default) is kept: it names what failed, and the
// one writer charges it to the bound.
void WriteSdlLogLine(void*, int, SDL_LogPriority, const char* message) {
    WriteErrorOutput("SDL: " + std::string(message != nullptr ? message : "") + "\n");
}

}  // namespace

void QuietLibraryOutput() {
    static std::once_flag once;
    std::call_once(once, [] {
        SDL_LogSetOutputFunction(WriteSdlLogLine, nullptr);
        SetHandler<AlsaSetErrorHandler>("libasound.so.2", "snd_lib_error_set_handler", DropAlsaMessage);
        SetHandler<WaylandSetLogHandler>("libwayland-client.so.0", "wl_log_set_handler_client", DropWaylandMessage);
    });
}

