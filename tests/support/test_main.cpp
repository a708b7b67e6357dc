// Shared main of every test program: headless defaults, and a private scratch folder as the working
// directory so that parallel test processes never share a game folder or its instance lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/scratch.h"

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "dunro-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr || chdir(made) != 0) {
        return 2;
    }
    dunro_test::SetScratchRoot(made);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
    return result;
}
