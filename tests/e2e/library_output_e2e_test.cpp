// Started where no sound device opens, or where there is no desktop, the program's error output holds
// its own lines and nothing the libraries SDL loads would write: a game that restarts itself does not
// add a library's lines at every start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/library_output_probe.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

TEST(LibraryOutputE2eTest, AGameRestartingWithoutASoundDeviceWritesOnlyItsOwnLines) {
    const ProbeRun control = RunLibraryOutputProbe(DUNRO_LIBRARY_OUTPUT_PROBE, "audio", "plain");
    if (control.err.find("ALSA lib") == std::string::npos) {
        GTEST_SKIP() << "this machine's ALSA wrote nothing when its default device was opened without the "
                        "program's set-up (a sound card, or no ALSA), so there is nothing to keep out: \""
                     << control.err << "\"";
    }
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restarts", {Cmd(106, {}, {"MessageBox:a start"}), Cmd(180, {5}), Cmd(1001)})};
    const fs::path dir = MakeScratchDir("library_output_e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    const fs::path err = dir / "err.txt";

    // No audio driver asked for: SDL tries the sound libraries, as on a player's machine.
    const pid_t pid = StartGame(dir, "", "-u SDL_AUDIODRIVER LANG=C SDL_VIDEODRIVER=offscreen DUNRO_NONINTERACTIVE=1 ");
    ASSERT_GT(pid, 0);

    constexpr size_t kStarts = 4;
    // Each start counts; a loaded machine slows them down, so the wait goes on while they do.
    int status = -1;
    WaitOnProgress(
        [&] {
            status = WaitFor(pid, std::chrono::milliseconds(5));
            return status != -1 || CountOf(ReadAll(err), "a start") >= kStarts;
        },
        [&] { return CountOf(ReadAll(err), "a start"); }, std::chrono::seconds(45));
    if (status == -1) {
        kill(pid, SIGTERM);
        status = WaitFor(pid, std::chrono::seconds(10));
    }
    const bool ended = status != -1;
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    const std::string text = ReadAll(err);
    ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    const size_t starts = CountOf(text, "a start");
    ASSERT_GE(starts, kStarts) << text;
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
    // Every byte is a start's message box, which the error output counted; a line of a library's
    // between them would have grown the output by its size at every start.
    const std::string box = "[Message]\na start\n(answered OK)\n";
    std::string expected;
    for (size_t i = 0; i < starts; ++i) expected += box;
    EXPECT_EQ(text, expected);
}

// Without a display, a Wayland runtime folder or a headless request, the error output is the one
// line that says why: not the Wayland client's complaint (start-up asks SDL for the screen's size
// before the kit opens), nor the box that guesses the game already runs.
TEST(LibraryOutputE2eTest, AStartWithoutADesktopSaysOnlyWhyItCannotOpen) {
    const fs::path dir = MakeScratchDir("library_output_no_desktop");
    ASSERT_TRUE(WriteDemoGame(dir.string(), DemoGameOptions{}));
    const std::string command = "cd '" + dir.string() +
                                "' && env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER -u DISPLAY -u WAYLAND_DISPLAY "
                                "-u XDG_RUNTIME_DIR LANG=C DUNRO_NONINTERACTIVE=1 timeout -k 5 60 " DUNRO_BIN_DIR
                                "/dunro 2>err.txt";
    const int status = std::system(command.c_str());
    const std::string text = ReadAll(dir / "err.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << text;
    EXPECT_EQ(text,
              "error: no display could be opened (DISPLAY is not set); to run without a window set "
              "SDL_VIDEODRIVER=offscreen\n");
}

}  // namespace
}  // namespace dunro_test
