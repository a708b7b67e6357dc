#include "os/message_box.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "os/error_output.h"
#include "os/library_output.h"

namespace {

std::string WithoutCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

int DefaultAnswer(int type) { return type == kMbYesNo ? kIdYes : kIdOk; }

}  // namespace

// A box nobody can answer must not block: tests, CI and servers take the default answer.
bool IsNonInteractive() {
    if (EnvIs("DUNRO_NONINTERACTIVE", "1")) return true;
    if (EnvIs("SDL_VIDEODRIVER", "offscreen") || EnvIs("SDL_VIDEODRIVER", "dummy")) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !((x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0'));
}

int ShowMessageBox(const std::string& captionUtf8, const std::string& textUtf8, int buttons) {
    const int type = buttons & 0xF;
    std::string caption = WithoutCr(captionUtf8);
    std::string text = WithoutCr(textUtf8);

    if (!IsNonInteractive()) {
        SDL_MessageBoxButtonData data[2];
        int count = 0;
        if (type == kMbYesNo) {
            data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
            data[1] = {0, kIdNo, "No"};
            count = 2;
        } else if (type == kMbOkCancel) {
            data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
            data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"};
            count = 2;
        } else {
            data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                       kIdOk, "OK"};
            count = 1;
        }
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        const int icon = buttons & 0xF0;
        if (icon == 0x10) flags = SDL_MESSAGEBOX_ERROR;
        else if (icon == 0x30) flags = SDL_MESSAGEBOX_WARNING;
        SDL_MessageBoxData box{flags, nullptr, caption.c_str(), text.c_str(), count, data, nullptr};
        int pressed = -1;
        // A box of start-up may come before the kit has started SDL.
        QuietLibraryOutput();
        if (SDL_ShowMessageBox(&box, &pressed) == 0) {
            if (pressed >= 0) return pressed;
            // Closed without a button: Windows answers Cancel, or No for a Yes/No box.
            if (type == kMbOkCancel) return kIdCancel;
            if (type == kMbYesNo) return kIdNo;
            return kIdOk;
        }
    }

    const int answer = DefaultAnswer(type);
    WriteErrorOutput("[" + caption + "]\n" + text + "\n(answered " + (answer == kIdYes ? "Yes" : "OK") + ")\n");
    return answer;
}
