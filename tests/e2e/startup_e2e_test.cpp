// Whole-program runs of the runtime, headless, in the scratch game folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/files/map_data.h"
#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Writes the demo game into dir with the demo-game tool.
void BuildDemoGame(const std::filesystem::path& dir, const std::string& options = "") {
    std::string command = std::string(DUNRO_TOOLS_DIR) + "/demo_game '" + dir.string() + "' " + options + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Runs the runtime to its end (bounded by a timeout) and returns its exit code.
int RunToEnd(const std::filesystem::path& dir) {
    std::string command =
        "cd '" + dir.string() + "' && " + kGameEnvironment + "timeout 60 " DUNRO_BIN_DIR "/dunro 2>err.txt";
    return WEXITSTATUS(std::system(command.c_str()));
}

// Starts the runtime, waits (bounded) until "Game.ini" holds Start=0, then asks it to end with
// SIGTERM; returns its exit code.
int RunUntilStartedThenTerminate(const std::filesystem::path& dir) {
    std::string script = "( cd '" + dir.string() + "' || exit 9; " + kGameEnvironment +
                         "timeout 60 " DUNRO_BIN_DIR "/dunro 2>err.txt & p=$!; "
                         "i=0; while ! grep -q 'Start=0' Game.ini 2>/dev/null && [ $i -lt 300 ]; "
                         "do sleep 0.1; i=$((i+1)); done; kill -TERM $p; wait $p; exit $? )";
    int status = std::system(script.c_str());
    return WEXITSTATUS(status);
}

TEST(StartupE2eTest, RunsTheDemoGameUntilTerminatedAndWritesGameIniBack) {
    auto dir = MakeScratchDir("run");
    BuildDemoGame(dir);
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
    EXPECT_EQ(RunToEnd(dir), 1);
    std::string err = ReadAll(dir / "err.txt");
    EXPECT_NE(err.find("The following game data folder could not be found, abort startup."), std::string::npos) << err;
    EXPECT_NE(err.find(dir.string() + "/Data/"), std::string::npos) << err;
    EXPECT_NE(err.find("Error!"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir / "Game.ini"), prior);
}

// Started from a terminal with no display (over SSH, say) or with one that will not open, and no
// headless request: the start fails at once, saying why, instead of running unseen; the box that
// guesses the game already runs does not follow.
TEST(StartupE2eTest, NoDisplayWithoutAHeadlessRequestFailsAndSaysWhy) {
    struct Case {
        const char* display;  // the DISPLAY setting for env: "-u DISPLAY" leaves it unset
        const char* cause;
    };
    const Case cases[] = {
        {"-u DISPLAY", "DISPLAY is not set"},
        // Set, but no server listens there.
        {"DISPLAY=:65000", "DISPLAY=:65000 could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        auto dir = MakeScratchDir("nodisplay");
        BuildDemoGame(dir);
        const std::string command = "cd '" + dir.string() +
                                    "' && env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u DUNRO_NONINTERACTIVE " +
                                    c.display + " LANG=C SDL_AUDIODRIVER=dummy timeout -k 5 60 " DUNRO_BIN_DIR
                                    "/dunro 2>err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "124 means it ran on unseen until the timeout";
        const std::string err = ReadAll(dir / "err.txt");
        EXPECT_NE(err.find(std::string("error: no display could be opened (") + c.cause +
                           "); to run without a window set SDL_VIDEODRIVER=offscreen\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("Failed to start-up."), std::string::npos) << err;
        const std::string ini = ReadAll(dir / "Game.ini");
        EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u) << ini;
    }
}

TEST(StartupE2eTest, FailedPreviousStartIsReportedAndWindowModeForced) {
    auto dir = MakeScratchDir("failed");
    BuildDemoGame(dir);
    WriteAll(dir / "Game.ini", "Start=1\r\nWindowModeFlag=0\r\n");
    EXPECT_EQ(RunUntilStartedThenTerminate(dir), 0);
    std::string err = ReadAll(dir / "err.txt");
    EXPECT_NE(err.find("A previous boot failure detected."), std::string::npos) << err;
    EXPECT_NE(err.find("Starting up, initializing system"), std::string::npos) << err;
    std::string ini = ReadAll(dir / "Game.ini");
    EXPECT_NE(ini.find("WindowModeFlag=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
}

// The game's own event ends it: start-up, the reset, the main loop and the map scene's frames run,
// the ending command quits, and shut-down writes the settings back.
TEST(StartupE2eTest, TheGameEndsItselfThroughItsEvent) {
    auto dir = MakeScratchDir("selfend");
    BuildDemoGame(dir, "--end-after 30");
    EXPECT_EQ(RunToEnd(dir), 0) << ReadAll(dir / "err.txt");
    std::string ini = ReadAll(dir / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(dir / "Game_ErrorLog.txt"));
}

TEST(StartupE2eTest, AnArchiveOfAnotherVersionFailsWithExitOne) {
    auto dir = MakeScratchDir("oldarchive");
    WriteAll(dir / "Data.yorb", std::string("DX\x06\x00 an older archive", 22));
    EXPECT_EQ(RunToEnd(dir), 1);
    std::string err = ReadAll(dir / "err.txt");
    EXPECT_NE(err.find("could not be read or recognized as game data"), std::string::npos) << err;
    EXPECT_NE(err.find(dir.string() + "/Data.yorb"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "Game.ini")) << "no settings were read, so none are written";
}

// A game packed into "Data.yorb" starts from the archive alone; one made with a key text of its own
// opens only when the settings name that key text (no key is built into the program).
TEST(StartupE2eTest, PackedGameStartsWithItsKeyText) {
    auto plain = MakeScratchDir("packed");
    BuildDemoGame(plain, "--packed");
    ASSERT_FALSE(std::filesystem::exists(plain / "Data"));
    EXPECT_EQ(RunUntilStartedThenTerminate(plain), 0) << ReadAll(plain / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(plain / "Game_ErrorLog.txt"));

    auto keyed = MakeScratchDir("keyed");
    BuildDemoGame(keyed, "--packed OwnKey");
    EXPECT_EQ(RunToEnd(keyed), 1) << "without the key text the data cannot be read";
    WriteAll(keyed / "DataFormat.ini", "RuntimeKeyText=OwnKey\n");
    std::filesystem::remove(keyed / "Game.ini");  // the failed run left Start=0 behind
    EXPECT_EQ(RunUntilStartedThenTerminate(keyed), 0) << ReadAll(keyed / "err.txt");
}

// The data folder and the main archive are found in any letter case, as every other game path.
TEST(StartupE2eTest, DataFolderAndArchiveAreFoundInAnyLetterCase) {
    auto plain = MakeScratchDir("lowerdata");
    BuildDemoGame(plain, "--end-after 30");
    std::filesystem::rename(plain / "Data", plain / "data");
    EXPECT_EQ(RunToEnd(plain), 0) << ReadAll(plain / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(plain / "Game_ErrorLog.txt"));

    auto packed = MakeScratchDir("upperarchive");
    BuildDemoGame(packed, "--end-after 30 --packed");
    std::filesystem::rename(packed / "Data.yorb", packed / "DATA.YORB");
    EXPECT_EQ(RunToEnd(packed), 0) << ReadAll(packed / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(packed / "Game_ErrorLog.txt"));
}

// A game whose start map's auto-start event writes "first event" to result.txt and ends the game:
// the file shows that the run got as far as the map's events.
DemoGameOptions FirstEventGame() {
    constexpr int32_t kStr = 3000000;
    MapEventData event;
    event.id = 1;
    event.name = "first";
    event.x = 2;
    event.y = 2;
    EventPage& page = event.pages[0];
    page.conditions.trigger = 1;  // auto-start
    page.commands = {Cmd(122, {kStr, 0, 0}, {"first event"}), MakeEventCommand({122, kStr, 0x600, 0}, {"result.txt"}),
                     Cmd(175), Cmd(0)};
    DemoMap map;
    map.events = {event};
    DemoGameOptions options;
    options.maps = {map};
    return options;
}

// "-f" with a step back that stays inside, or with the game's own data folder as an absolute path,
// plays the game as without the words, and so does a word ending in a separator, for a packed game
// (no folder beside the archive) as for a folder game. A refusal names the places it looked in.
TEST(StartupE2eTest, ADataFolderNamedWithAStepBackPlaysTheFirstEvent) {
    auto dir = MakeScratchDir("stepback");
    auto packed = MakeScratchDir("stepback_packed");
    auto other = MakeScratchDir("stepback_other");
    ASSERT_TRUE(WriteDemoGame(dir.string(), FirstEventGame()));
    DemoGameOptions packedOptions = FirstEventGame();
    packedOptions.packed = true;
    ASSERT_TRUE(WriteDemoGame(packed.string(), packedOptions));
    ASSERT_FALSE(std::filesystem::exists(packed / "Data"));
    BuildDemoGame(other, "--end-after 30");
    const std::pair<std::filesystem::path, std::string> runs[] = {
        {dir, ""},
        {dir, "-f Data/../Data"},
        {dir, "-f '" + dir.string() + "/Data'"},
        {packed, "-f Data/"},
        {packed, "-f 'Data\\'"},
        {packed, "-f '" + packed.string() + "/Data/./'"},
    };
    for (const auto& [game, words] : runs) {
        SCOPED_TRACE(game.filename().string() + " " + words);
        std::filesystem::remove(game / "result.txt");
        ExpectCleanEnd(game, RunGame(game, "", words));
        EXPECT_EQ(ReadAll(game / "result.txt"), "first event") << ReadAll(game / "err.txt");
    }

    const std::string outside = dir.parent_path().string() + "/" + other.filename().string() + "/Data";
    WriteAll(packed / "Bad.yorb", "no archive");
    struct Refusal {
        std::string words;
        std::string text;
        std::vector<std::string> paths;
    } refusals[] = {
        {"-f ../" + other.filename().string() + "/Data/", "could not be found", {outside + "/", outside + ".yorb"}},
        {"-f Missing/", "could not be found", {packed.string() + "/Missing/", packed.string() + "/Missing.yorb"}},
        {"-f Bad/", "could not be read or recognized as game data", {packed.string() + "/Bad.yorb"}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.words);
        EXPECT_EQ(RunGame(packed, "", r.words), 1);
        const std::string err = ReadAll(packed / "err.txt");
        EXPECT_NE(err.find(r.text), std::string::npos) << err;
        for (const std::string& path : r.paths) {
            // Each on a line of its own (the box's lines end in CR LF).
            const bool named =
                err.find(" " + path + "\r\n") != std::string::npos || err.find(" " + path + "\n") != std::string::npos;
            EXPECT_TRUE(named) << path << "\n" << err;
        }
    }
}

// Trailing dots and spaces are dropped from the game's own names only: the game folder's own name
// and those above it are taken as they are.
TEST(StartupE2eTest, AGameFolderWhoseNamesEndInADotOrASpacePlays) {
    const auto scratch = MakeScratchDir("foldernames");
    for (const std::string folder : {"Inc./Game.", "Game "}) {
        SCOPED_TRACE(folder);
        const auto dir = scratch / folder;
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(WriteDemoGame(dir.string(), FirstEventGame()));
        ExpectCleanEnd(dir, RunGame(dir));
        EXPECT_EQ(ReadAll(dir / "result.txt"), "first event") << ReadAll(dir / "err.txt");
    }
}

// While one program runs in a game folder (it may still be putting right what a killed download
// left), a second start there neither sweeps the folder nor plays: it says so and ends with 1. Once
// the first has ended, the next start sweeps.
TEST(StartupE2eTest, ASecondStartLeavesTheFolderToTheProgramThatHoldsIt) {
    auto dir = MakeScratchDir("second");
    auto runtime = MakeScratchDir("second_runtime");
    const std::string environment = "XDG_RUNTIME_DIR='" + runtime.string() + "' ";
    BuildDemoGame(dir, "--end-after 30");
    ExpectCleanEnd(dir, RunGame(dir, environment));
    std::vector<std::filesystem::path> locks;
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) locks.push_back(entry.path());
    ASSERT_EQ(locks.size(), 1u) << "the run made its instance lock file here";

    // A download killed mid-change left its work folder: the journal names a file it placed.
    WriteAll(dir / "left.txt", "placed by the killed run");
    struct stat placed {};
    ASSERT_EQ(stat((dir / "left.txt").c_str(), &placed), 0);
    const auto work = dir / ".dunro-work.tmp-Lf1234";
    std::filesystem::create_directory(work);
    WriteAll(work / "journal", std::to_string(placed.st_ino) + std::string(1, '\0') + std::string(1, '\0') +
                                   "left.txt" + std::string(1, '\0'));
    const std::string settings = ReadAll(dir / "Game.ini");

    const int first = open(locks[0].c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(RunGame(dir, environment), 1);
    const std::string err = ReadAll(dir / "err.txt");
    EXPECT_NE(err.find("Failed to start-up."), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(work / "journal"));
    EXPECT_TRUE(std::filesystem::exists(dir / "left.txt"));
    EXPECT_EQ(ReadAll(dir / "Game.ini"), settings);
    close(first);

    ExpectCleanEnd(dir, RunGame(dir, environment));
    EXPECT_FALSE(std::filesystem::exists(work));
    EXPECT_FALSE(std::filesystem::exists(dir / "left.txt"));
}

// The demo builder explains itself on --help and refuses what it does not know, writing nothing.
TEST(StartupE2eTest, DemoBuilderHelpAndUnknownOptions) {
    auto dir = MakeScratchDir("demotool");
    auto run = [&dir](const std::string& args) {
        std::string command =
            "cd '" + dir.string() + "' && " DUNRO_TOOLS_DIR "/demo_game " + args + " >out.txt 2>err.txt";
        return WEXITSTATUS(std::system(command.c_str()));
    };
    for (const char* args : {"--help", "game --packed -h"}) {
        EXPECT_EQ(run(args), 0) << args;
        EXPECT_NE(ReadAll(dir / "out.txt").find("usage:"), std::string::npos) << args;
    }
    for (const char* args : {"", "--bogus", "game --bogus", "game --end-after", "game --end-after soon",
                             "--end-after 5 game"}) {
        EXPECT_EQ(run(args), 2) << args;
        EXPECT_NE(ReadAll(dir / "err.txt").find("usage:"), std::string::npos) << args;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "out.txt"})) << "no game was written";
}

// The reset sequence cannot go on without the common events: the reader's box, then a failed exit
// with the settings written back as a clean start.
TEST(StartupE2eTest, UnreadableCommonEventsEndTheRunWithExitOne) {
    auto dir = MakeScratchDir("nocommon");
    BuildDemoGame(dir);
    WriteAll(dir / "Data/BasicData/CommonEvent.dat", "not a data file");
    EXPECT_EQ(RunToEnd(dir), 1) << ReadAll(dir / "err.txt");
    std::string ini = ReadAll(dir / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
}

}  // namespace
}  // namespace dunro_test
