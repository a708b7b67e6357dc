// Writes the demo game into a folder, ready to be started with `dunro` from inside it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/showcase_game.h"

namespace {

// Prints the usage text with program as the shown name, to stdout for help and to stderr after a
// refusal.
void PrintUsage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "usage: %s <game folder> [--end-after <frames>] [--packed [<key text>]]\n"
                 "Writes a small complete game into the folder (made when missing): a village to walk,\n"
                 "a villager to talk to, a choice, a picture, music and a save.\n"
                 "  --end-after N     the game ends itself after N frames (for runs nobody watches)\n"
                 "  --packed [KEY]    the data folder becomes \"Data.yorb\", made with the key text KEY\n"
                 "  --help            this text\n"
                 "A folder whose name begins with \"-\" is given as \"./-name\".\n",
                 program);
}

// A whole number of at least 1, nothing else.
bool ParseFrames(const char* text, int& frames) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // strtol must consume the whole text and land in 1 to 100,000,000. For example, "12x" and "0"
    // are both refused, and frames is left unchanged.
    if (end == text || *end != '\0' || value < 1 || value > 100000000) return false;
    frames = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Every argument is checked for help first, so help wins even when the other arguments would
    // be refused.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            PrintUsage(stdout, argv[0]);
            return 0;
        }
    }
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        PrintUsage(stderr, argv[0]);
        // Exit code 2 marks a usage error, kept apart from 1, which means the game could not be
        // written.
        return 2;
    };
    if (argc < 2) return refuse("no game folder given");
    // The folder must come first, so a dash in that place is taken as a misplaced option.
    if (argv[1][0] == '-') return refuse(std::string("the game folder comes first, not the option ") + argv[1]);

    dunro_test::ShowcaseOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--end-after") {
            if (i + 1 >= argc || !ParseFrames(argv[i + 1], options.endAfterFrames)) {
                return refuse("--end-after needs a number of frames (1 or more)");
            }
            ++i;
        } else if (word == "--packed") {
            options.packed = true;
            // The key is optional: the next argument counts as the key only when it does not start
            // with a dash, so "--packed --end-after 5" packs without a key.
            if (i + 1 < argc && argv[i + 1][0] != '-') options.archiveKey = argv[++i];
        } else {
            return refuse("unknown option " + word);
        }
    }
    if (!dunro_test::WriteShowcaseGame(argv[1], options)) {
        std::fprintf(stderr, "could not write the demo game into %s\n", argv[1]);
        return 1;
    }
    std::printf("demo game written to %s\n", argv[1]);
    return 0;
}
