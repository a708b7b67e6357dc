// Shared main of every test program: headless defaults, a private scratch folder as the working
// directory so that parallel test processes never share a game folder, and a private temporary folder
// for the process and every program it starts, so that none leaves an instance lock or other file in
// the temporary folder the run was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <dlfcn.h>
#include <unistd.h>

#include "os/error_output.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "support/scratch.h"

// Mesa's drivers are unloaded when SDL quits; keeping them mapped lets the leak checker name the
// allocations they hold for the life of the process (suppressed in .ci/lsan.supp).
void KeepGraphicsDriversLoaded() {
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
}

// The leak checker's tracking of thread-local blocks made at run time guesses an old C library's
// layout when a block starts 16 bytes into a page, and reads its start and size from the allocator's
// chunk header before it; its scan at exit then starts near address 0 and its tracer crashes. This C
// library makes those blocks with malloc from the dynamic linker, and the checker already scans every
// such allocation, so the tracking adds nothing. (Read by the sanitizer runtime before main.)
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

// A joined thread can still be leaving the kernel when main returns; the leak checker's scan at exit
// then races it and its tracer can crash. Wait, briefly and boundedly, until this is the only thread.
void WaitForOtherThreadsToLeave() {
    for (int i = 0; i < 2000; ++i) {
        std::error_code ec;
        auto tasks = std::filesystem::directory_iterator("/proc/self/task", ec);
        if (ec || std::distance(begin(tasks), end(tasks)) <= 1) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Each test begins as a start by the user: the error output's budget at zero, whatever the tests
// before it wrote there, and no file of an earlier test's game folder still held open for appends.
// (On a FUSE disk a removed file that is still open lives on under a hidden name, so a folder
// holding one could never be removed.)
class FreshStartPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        TakeStderrBudgetAtStart();
        LetGoOfAppendedFiles();
    }
};

int main(int argc, char** argv) {
    // Mesa's shader cache writes to the home folder from a thread of its own; tests want neither.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    KeepGraphicsDriversLoaded();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStartPerTest);
    // Fixtures are written behind the program's back between look-ups, as by another program
    // between frames: a miss reads its folder again each look-up. The look-up tests turn it off.
    SetFolderListingGenerationPerLookUpForTest(true);

    // A test program started by another (a death test's fresh process, which may end without
    // coming back here) makes its folders inside the starter's, which the starter removes.
    const char* starter = std::getenv("DUNRO_TEST_SCRATCH_ROOT");
    const std::filesystem::path given = std::filesystem::temp_directory_path();
    const std::filesystem::path parent =
        starter != nullptr && *starter != '\0' ? std::filesystem::path(starter) : given;
    std::string pattern = (parent / "dunro-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) return 2;
    // The temporary folder sits beside the scratch root, on the same disk (an exFAT stage gives one
    // on purpose), and outside it: tests that write "outside the game folder" write there. The
    // instance lock prefers XDG_RUNTIME_DIR, so that points there too. Both folders go as the
    // process ends; one killed before then leaves them, as it always left its scratch root. No
    // folder, no run: the tests would leave their files in the given one.
    const std::string temp = std::string(made) + ".tmp";
    std::error_code ec;
    if (chdir(made) != 0 || mkdir(temp.c_str(), 0700) != 0) {
        std::filesystem::remove_all(made, ec);
        return 2;
    }
    setenv("DUNRO_TEST_SCRATCH_ROOT", made, 1);
    setenv("TMPDIR", temp.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", temp.c_str(), 1);
    dunro_test::SetScratchRoot(made);
    dunro_test::SetGivenTempFolder(given);
    int result = RUN_ALL_TESTS();
    LetGoOfAppendedFiles();
    std::filesystem::remove_all(made, ec);
    std::filesystem::remove_all(temp, ec);
    WaitForOtherThreadsToLeave();
    return result;
}
