// Shared main of every test program: headless defaults, and a private scratch folder as the working
// directory so that parallel test processes never share a game folder or its instance lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

#include "support/scratch.h"

// Mesa's drivers are unloaded when SDL quits; keeping them mapped lets the leak checker name the
// allocations they hold for the life of the process (suppressed in .ci/lsan.supp).
void KeepGraphicsDriversLoaded() {
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
}

int main(int argc, char** argv) {
    KeepGraphicsDriversLoaded();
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
