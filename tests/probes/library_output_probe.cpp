// Starts SDL's audio or video from a fresh process, as a start of the program does, so that a test
// sees on this program's stderr what the libraries SDL loads write there. The test processes cannot
// do it themselves: their kit is open already, with its audio started and those libraries loaded.
//   library_output_probe audio|video quiet|plain
// "quiet" sets the libraries' handlers first (the program's set-up), "plain" leaves their defaults.
// Exit 0 when SDL started, 1 for wrong words, 2 when it did not start.
#include <SDL.h>

#include <cstring>

#include "os/library_output.h"

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    const bool audio = std::strcmp(argv[1], "audio") == 0;
    if (!audio && std::strcmp(argv[1], "video") != 0) return 1;
    if (std::strcmp(argv[2], "quiet") == 0) {
        QuietLibraryOutput();
    } else if (std::strcmp(argv[2], "plain") != 0) {
        return 1;
    }
    bool started = false;
    if (audio) {
        // The device the kit's mixer asks for; a machine without a sound card fails to open it.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            SDL_AudioSpec have{};
            want.freq = 48000;
            want.format = AUDIO_F32SYS;
            want.channels = 2;
            want.samples = 1024;
            const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device != 0) SDL_CloseAudioDevice(device);
            started = true;
        }
    } else {
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    SDL_Quit();
    return started ? 0 : 2;
}
