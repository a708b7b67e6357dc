// Writes the demo game into a folder, ready to be started with `dunro` from inside it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/demo_game.h"

// --end-after N: the game ends itself after N frames (for runs nobody watches).
// --packed [KEY]: the data folder becomes "Data.yorb", made with the key text KEY when given.
int main(int argc, char** argv) {
    dunro_test::DemoGameOptions options;
    bool usage = argc < 2;
    for (int i = 2; i < argc && !usage; ++i) {
        const std::string word = argv[i];
        if (word == "--end-after" && i + 1 < argc) {
            options.endAfterFrames = std::atoi(argv[++i]);
        } else if (word == "--packed") {
            options.packed = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') options.archiveKey = argv[++i];
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s <game folder> [--end-after <frames>] [--packed [<key text>]]\n", argv[0]);
        return 2;
    }
    if (!dunro_test::WriteDemoGame(argv[1], options)) {
        std::fprintf(stderr, "could not write the demo game into %s\n", argv[1]);
        return 1;
    }
    std::printf("demo game written to %s\n", argv[1]);
    return 0;
}
