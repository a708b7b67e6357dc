// Whole-program runs of the runtime, headless, in the scratch game folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch.h"

namespace dunro_test {
namespace {

const std::string kEnv = "LANG=C SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy DUNRO_NONINTERACTIVE=1 ";

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Starts the runtime, waits (bounded) until "Game.ini" holds Start=0, then asks it to end with
// SIGTERM; returns its exit code.
int RunUntilStartedThenTerminate(const std::filesystem::path& dir) {
    std::string script = "( cd '" + dir.string() + "' || exit 9; " + kEnv + "timeout 60 " DUNRO_BIN_DIR "/dunro 2>err.txt & p=$!; "
                         "i=0; while ! grep -q 'Start=0' Game.ini 2>/dev/null && [ $i -lt 300 ]; "
                         "do sleep 0.1; i=$((i+1)); done; kill -TERM $p; wait $p; exit $? )";
    int status = std::system(script.c_str());
    return WEXITSTATUS(status);
}

TEST(StartupE2eTest, RunsUntilTerminatedAndWritesGameIniBack) {
    auto dir = MakeScratchDir("run");
    std::filesystem::create_directories(dir / "Data");
    EXPECT_EQ(RunUntilStartedThenTerminate(dir), 0) << ReadAll(dir / "err.txt");
    std::string ini = ReadAll(dir / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FrameSkip=0\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(dir / "Game_ErrorLog.txt"));
}

TEST(StartupE2eTest, MissingDataFailsWithExitOneAndKeepsSettings) {
    auto dir = MakeScratchDir("nodata");
    const std::string prior = "Start=0\r\nWindowModeFlag=0\r\nFrameSkip=2\r\n";
    WriteAll(dir / "Game.ini", prior);
    std::string command = "cd '" + dir.string() + "' && " + kEnv + "timeout 60 " DUNRO_BIN_DIR "/dunro 2>err.txt";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = ReadAll(dir / "err.txt");
    EXPECT_NE(err.find("The following game data folder could not be found, abort startup."), std::string::npos) << err;
    EXPECT_NE(err.find(dir.string() + "/Data/"), std::string::npos) << err;
    EXPECT_NE(err.find("Error!"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir / "Game.ini"), prior);
}

TEST(StartupE2eTest, FailedPreviousStartIsReportedAndWindowModeForced) {
    auto dir = MakeScratchDir("failed");
    std::filesystem::create_directories(dir / "Data");
    WriteAll(dir / "Game.ini", "Start=1\r\nWindowModeFlag=0\r\n");
    EXPECT_EQ(RunUntilStartedThenTerminate(dir), 0);
    std::string err = ReadAll(dir / "err.txt");
    EXPECT_NE(err.find("A previous boot failure detected."), std::string::npos) << err;
    EXPECT_NE(err.find("Starting up, initializing system"), std::string::npos) << err;
    std::string ini = ReadAll(dir / "Game.ini");
    EXPECT_NE(ini.find("WindowModeFlag=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
}

}  // namespace
}  // namespace dunro_test
