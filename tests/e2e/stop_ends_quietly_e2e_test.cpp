// A stop during start-up, a return to the title or a map change ends the program quietly: the game
// data it cut short is not taken for missing (no box, exit 0), and "Game.ini" keeps the player's
// settings. The data files are several MB, so that their reads take more than one piece and a stop
// can cut them.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kStr = 3000000;
constexpr int32_t kWriteFile = 0x600;
constexpr int kRuns = 12;

// Settings other than the defaults, so that a shut-down that writes what it never read shows.
const char kGameIni[] =
    "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=1\r\nFrameSkip=1\r\nProxy=NO\r\nProxyPort=\r\n"
    "ScreenShotFlag=0\r\nF12_Reset=0\r\nDisplay_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\n"
    "MainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n";

std::map<std::string, std::string> IniKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // A value ends at the first space or carriage return (one key carries a comment).
        keys[line.substr(0, eq)] = line.substr(eq + 1, line.find_first_of(" \r", eq + 1) - eq - 1);
    }
    return keys;
}

// A map of about 4.3 MB: its three layers of 600 x 600 cells.
DemoMap BigMap(const std::string& file) {
    DemoMap map;
    map.file = file;
    map.width = 600;
    map.height = 600;
    return map;
}

// The game's events plus one never run whose long texts make the common events about 4.5 MB.
fs::path MakeBigGame(const std::string& name, Commands running) {
    const fs::path dir = MakeScratchDir(name);
    DemoGameOptions options;
    Commands bulk;
    for (int i = 0; i < 45; ++i) bulk.push_back(Cmd(122, {kStr + 5, 0, 0}, {std::string(100000, 'a' + i % 26)}));
    running.insert(running.begin(), {Cmd(122, {kStr + 0, 0, 0}, {"running"}),
                                     Cmd(122, {kStr + 0, kWriteFile, 0}, {"running.txt"})});
    options.commonEvents = {AutoStart("Runs", std::move(running)), MakeCommonEvent("Bulk", 0, std::move(bulk))};
    options.maps = {BigMap("MapData/Big0.mps"), BigMap("MapData/Big1.mps")};
    if (!WriteDemoGame(dir.string(), options)) return {};
    std::ofstream(dir / "Game.ini", std::ios::binary) << kGameIni;
    return dir;
}

// Runs kRuns copies side by side, SIGTERM, SIGINT and SIGHUP in turn, each at a random point up to
// maxDelayMs after launch (or after its event began, when afterEvent), and checks each end.
void ExpectQuietEnds(const std::string& name, const Commands& running, bool afterEvent, int maxDelayMs) {
    std::mt19937 random(std::random_device{}());
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::vector<StoppedRun> runs(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        runs[i].dir = MakeBigGame(name, running);
        ASSERT_FALSE(runs[i].dir.empty());
        runs[i].signal = signals[i % 3];
        runs[i].delayMs = std::uniform_int_distribution<int>(0, maxDelayMs)(random);
    }
    for (StoppedRun& run : runs) run.pid = StartGame(run.dir);
    SignalRuns(runs, afterEvent);
    const std::map<std::string, std::string> before = IniKeys(kGameIni);
    for (StoppedRun& run : runs) {
        SCOPED_TRACE("signal " + std::to_string(run.signal) + " at " + std::to_string(run.delayMs) + " ms, " +
                     run.dir.string());
        if (run.pid <= 0) {
            ADD_FAILURE() << "not started";
            continue;
        }
        const int status = WaitOrKill(run.pid, std::chrono::seconds(30));
        const std::string err = ReadAll(run.dir / "err.txt");
        EXPECT_NE(status, -1) << "the stop did not end the program";
        // A stop that comes before the handlers are in place ends the program by the signal itself.
        const bool byHandler = WIFEXITED(status);
        if (byHandler) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        }
        EXPECT_EQ(err.find("(answered"), std::string::npos) << err;
        EXPECT_EQ(IniKeys(ReadAll(run.dir / "Game.ini")), before);
        fs::remove_all(run.dir / "Data");
    }
}

TEST(StopEndsQuietlyE2eTest, AStopDuringStartUp) {
    ExpectQuietEnds("quiet_start", {Cmd(180, {100000})}, false, 1500);
}

TEST(StopEndsQuietlyE2eTest, AStopDuringAReturnToTheTitle) {
    ExpectQuietEnds("quiet_reset", {Cmd(180, {10}), Cmd(174)}, true, 2000);
}

TEST(StopEndsQuietlyE2eTest, AStopDuringAMapChange) {
    ExpectQuietEnds("quiet_transfer",
                    {Cmd(170), Cmd(130, {-1, 3, 4, 1, 0}, {}, 1), Cmd(130, {-1, 3, 4, 0, 0}, {}, 1), Cmd(498)}, true,
                    2000);
}

// On a display an open box holds the program until answered: a stop closes it within two seconds, and
// the program ends with the player's settings as they were. The box must really be up: where no
// box can be drawn the program would take the default answer and run on, and the stop would then end
// a running game.
TEST(StopEndsQuietlyE2eTest, AStopClosesABoxOnADisplay) {
    const XvfbDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb gave no display";

    // A start flag left by a start that died makes start-up show a box and wait for it.
    const fs::path dir = MakeScratchDir("quiet_box");
    ASSERT_TRUE(WriteDemoGame(dir.string(), DemoGameOptions{}));
    std::string ini = kGameIni;
    ini.replace(0, 7, "Start=1");
    std::ofstream(dir / "Game.ini", std::ios::binary) << ini;
    const pid_t pid = StartGame(dir, "", display.GameEnvironment());
    ASSERT_GT(pid, 0);
    bool boxShown = false;
    // A box that could not be drawn is written to the error output instead: no need to wait on.
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
         !boxShown && Clock::now() < end && ReadAll(dir / "err.txt").find("(answered") == std::string::npos;) {
        boxShown = !display.WindowsNamed("Starting up, initializing system").empty();
        if (!boxShown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Clock::time_point signalled = Clock::now();
    kill(pid, SIGTERM);
    // The box closes at once; the program's own end may take longer on a loaded machine.
    const bool boxClosed = display.GoneBy("Starting up, initializing system", signalled + std::chrono::seconds(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    const int status = WaitOrKill(pid, std::chrono::seconds(10));
    ASSERT_TRUE(boxShown) << "no box on the display (" << display.State() << ")\n" << ReadAll(dir / "err.txt");
    ASSERT_NE(status, -1) << "the box held the program";
    EXPECT_TRUE(boxClosed) << "the box still shown " << seconds << " s after the stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadAll(dir / "err.txt");
    std::map<std::string, std::string> expected = IniKeys(kGameIni);
    EXPECT_EQ(IniKeys(ReadAll(dir / "Game.ini")), expected);
}

// A fatal end (a database missing) skips the shut-down's write of the settings: what start-up wrote
// before it is what the player keeps.
TEST(StopEndsQuietlyE2eTest, AFatalEndKeepsThePlayersSettings) {
    const fs::path dir = MakeScratchDir("fatal_ini");
    ASSERT_TRUE(WriteDemoGame(dir.string(), DemoGameOptions{}));
    std::ofstream(dir / "Game.ini", std::ios::binary) << kGameIni;
    ASSERT_TRUE(fs::remove(dir / "Data/BasicData/DataBase.dat"));
    EXPECT_EQ(RunGame(dir), 1) << ReadAll(dir / "err.txt");
    EXPECT_NE(ReadAll(dir / "err.txt").find("DataBase.dat"), std::string::npos) << ReadAll(dir / "err.txt");
    EXPECT_EQ(IniKeys(ReadAll(dir / "Game.ini")), IniKeys(kGameIni));
}

// An X server that takes connections and never answers: a client opening it waits for good. It
// listens in the abstract namespace under the name X clients try first for ":N".
struct SilentDisplay {
    int fd = -1;
    std::string name;
    SilentDisplay() {
        for (int n = 7000 + getpid() % 1000; fd < 0 && n < 9000; ++n) {
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0) return;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(s, 4) == 0) {
                fd = s;
                name = ":" + std::to_string(n);
            } else {
                close(s);
            }
        }
    }
    ~SilentDisplay() {
        if (fd >= 0) close(fd);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    // Whether a client has connected within `limit`.
    bool ConnectedWithin(std::chrono::milliseconds limit) const {
        pollfd waiting{fd, POLLIN, 0};
        return poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
    }
};

// Start-up marks a start under way in Game.ini before the kit opens its window; a start killed then,
// here while the kit waits for a display that never answers, leaves that mark with the player's
// settings. The display chosen in the settings keeps start-up from opening the display earlier.
TEST(StopEndsQuietlyE2eTest, AStartKilledWhileTheKitOpensKeepsThePlayersSettings) {
    const SilentDisplay display;
    ASSERT_GE(display.fd, 0) << "no display name was free";
    const fs::path dir = MakeScratchDir("killed_ini");
    ASSERT_TRUE(WriteDemoGame(dir.string(), DemoGameOptions{}));
    std::string ini = kGameIni;
    ini.replace(ini.find("Display_Number=0"), 16, "Display_Number=1");
    std::ofstream(dir / "Game.ini", std::ios::binary) << ini;
    const pid_t pid = StartGame(dir, "",
                                "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u DUNRO_NONINTERACTIVE DISPLAY=" +
                                    display.name + " LANG=C SDL_AUDIODRIVER=dummy ");
    ASSERT_GT(pid, 0);
    const bool connected = display.ConnectedWithin(std::chrono::seconds(60));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(connected) << "the kit never opened the display\n" << ReadAll(dir / "err.txt");
    EXPECT_TRUE(WIFSIGNALED(status)) << "the start ended before the kill: " << status << "\n"
                                     << ReadAll(dir / "err.txt");
    std::map<std::string, std::string> expected = IniKeys(ini);
    expected["Start"] = "1";
    EXPECT_EQ(IniKeys(ReadAll(dir / "Game.ini")), expected);
}

}  // namespace
}  // namespace dunro_test
