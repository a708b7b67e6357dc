// Boxes shown while the game runs, on a real X display, as a player meets them: answered with a
// button, left to a stop, their process killed by another program, or the game killed under them;
// started as launchers start the game. Each row first sees the box's window on the display (its
// caption), so that a display where no box can be drawn fails the row. A box nobody answered answers
// its refusing button: the clipboard rows put text on the clipboard first, so that a consent the
// player did not give would show in the file the game writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

constexpr int32_t kStr = 3000000;          // string variable n
constexpr int32_t kSysString = 9900000;    // system string n
constexpr int32_t kClipboardText = 57;     // the system string that asks for the clipboard
constexpr int32_t kFromVariable = 0x1;
constexpr int32_t kWriteFile = 0x600;
constexpr int kMissingMap = 1;

EventCommand TextBox(const std::string& text) { return Cmd(106, {}, {"MessageBox:" + text}); }
Commands WriteFile(const std::string& name, const std::string& text) {
    return {Cmd(122, {kStr + 0, 0, 0}, {text}), Cmd(122, {kStr + 0, kWriteFile, 0}, {name})};
}
Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Commands kEnd = {Cmd(175)};
constexpr char kSecret[] = "player's secret";
const Commands kSetClipboard = {Cmd(122, {kSysString + kClipboardText, 0, 0}, {kSecret})};
const Commands kClipboardToFile = {Cmd(122, {kStr + 1, kFromVariable, kSysString + kClipboardText}, {""}),
                                   Cmd(122, {kStr + 1, kWriteFile, 0}, {"clipboard.txt"})};
const Commands kToMissingMap = {Cmd(130, {-1, 3, 4, kMissingMap, 0})};

// What the test does to a box once its window is up.
enum class Act { kReturn, kClickNo, kStop, kKillItsProcess, kKillTheGame };

// How a launcher starts the game: with SIGCHLD ignored (an exec keeps that), or through the dynamic
// loader (which runs a program file that lacks its execute bit), there also with the program in a
// folder whose name holds a newline (/proc/self/maps prints it as \012).
enum class Launch { kAsUsual, kChildSignalIgnored, kThroughTheLoader, kThroughTheLoaderFromANewlineFolder };

// The words for env(1) that start the program on the display so: its options first, the program it
// runs (the loader) last. From the newline folder the loader runs a copy of the program there, and
// the built program's path becomes a word the game does not know.
std::string Launched(const XvfbDisplay& display, Launch launch, const fs::path& dir) {
    switch (launch) {
    case Launch::kChildSignalIgnored: return "--ignore-signal=CHLD " + display.GameEnvironment();
    case Launch::kThroughTheLoader: return display.GameEnvironment() + "/lib64/ld-linux-x86-64.so.2 ";
    case Launch::kThroughTheLoaderFromANewlineFolder: {
        const fs::path folder = dir / "nl\nline dir";
        fs::create_directories(folder);
        fs::copy_file(DUNRO_BIN_DIR "/dunro", folder / "dunro");
        return display.GameEnvironment() + "/lib64/ld-linux-x86-64.so.2 '" + (folder / "dunro").string() + "' ";
    }
    case Launch::kAsUsual: break;
    }
    return display.GameEnvironment();
}

struct Step {
    const char* caption;
    Act act;
};

struct Row {
    const char* name;
    Commands events;
    std::vector<Step> steps;
    // After the last step: the file the game writes (empty: none) and its text.
    const char* file;
    const char* text;
    // What the error output says: the line of a box nobody answered, or nothing at all.
    const char* err;
    Launch launch = Launch::kAsUsual;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Clicks the right-hand one of a box's two buttons (the second, "No"): the buttons sit side by side,
// centred, along the foot of the box.
void ClickSecondButton(const XvfbDisplay& display, const std::string& window) {
    const std::string geometry = display.Run("xdotool getwindowgeometry --shell " + window);
    int width = 0, height = 0;
    const size_t w = geometry.find("WIDTH="), h = geometry.find("HEIGHT=");
    if (w != std::string::npos) width = std::stoi(geometry.substr(w + 6));
    if (h != std::string::npos) height = std::stoi(geometry.substr(h + 7));
    display.Run("xdotool mousemove --window " + window + " " + std::to_string(width / 2 + 30) + " " +
                std::to_string(height - 20) + " click 1");
}

class BoxesOnDisplay : public testing::TestWithParam<Row> {};

TEST_P(BoxesOnDisplay, ThePlayersAnswerIsTakenAndTheGameGoesOn) {
    const Row& row = GetParam();
    const XvfbDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb gave no display";
    const fs::path dir = MakeScratchDir("box_display");
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Boxes", row.events)};
    options.maps.resize(2);
    options.maps[kMissingMap].file = "MapData/Missing.mps";
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));
    fs::remove(dir / "Data/MapData/Missing.mps");
    const pid_t pid = StartGame(dir, "", Launched(display, row.launch, dir));
    ASSERT_GT(pid, 0);

    pid_t boxGroup = -1;
    Clock::time_point lastAct{};
    // Each step's box has a caption of its own: a new box may get the id of the window before it.
    for (const Step& step : row.steps) {
        SCOPED_TRACE(step.caption);
        std::string window;
        int ended = -1;
        // The game's start and the box process's own take their time on a loaded machine.
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
             window.empty() && ended == -1 && Clock::now() < end;) {
            const std::vector<std::string> shown = display.WindowsNamed(step.caption);
            if (!shown.empty()) window = shown.front();
            if (window.empty()) ended = WaitFor(pid, std::chrono::milliseconds(20));
        }
        if (window.empty()) {
            if (ended == -1) WaitOrKill(pid, std::chrono::milliseconds(0));
            FAIL() << "no box on the display (the game's wait status " << ended << "; " << display.State()
                   << "); its error output:\n"
                   << ReadAll(dir / "err.txt");
        }
        const std::vector<pid_t> children = ChildrenOf(pid);
        boxGroup = children.empty() ? -1 : children.front();
        lastAct = Clock::now();
        switch (step.act) {
        case Act::kReturn: display.Run("xdotool key --window " + window + " Return"); break;
        case Act::kClickNo: ClickSecondButton(display, window); break;
        case Act::kStop: kill(pid, SIGTERM); break;
        case Act::kKillItsProcess:
            ASSERT_GT(boxGroup, 0) << "the box runs in no process of its own";
            kill(boxGroup, SIGKILL);
            break;
        case Act::kKillTheGame: kill(pid, SIGKILL); break;
        }
    }
    const Act last = row.steps.back().act;
    const bool answered = last == Act::kReturn || last == Act::kClickNo;
    if (!answered) {
        // A stop, a killed box process or a killed game closes the box at once; the game's own end
        // may then take longer on a loaded machine.
        const bool gone = display.GoneBy(row.steps.back().caption, lastAct + std::chrono::seconds(2));
        const double closed = std::chrono::duration<double>(Clock::now() - lastAct).count();
        EXPECT_TRUE(gone) << "the box still shown " << closed << " s after the last act";
    }
    const int status = WaitOrKill(pid, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - lastAct).count();
    const std::string err = ReadAll(dir / "err.txt");
    ASSERT_NE(status, -1) << "still running " << seconds << " s after the last box\n" << err;
    if (last == Act::kKillTheGame) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << err;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
    }
    // After a stop the frame's commands may still run; then a box the stop closed was refused.
    if (*row.file != '\0' && (last != Act::kStop || fs::exists(dir / row.file))) {
        EXPECT_EQ(ReadAll(dir / row.file), row.text) << err;
    }
    if (*row.err == '\0') {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_NE(err.find(row.err), std::string::npos) << err;
    }
    // Nothing of the box is left: not its process, not what the library forked for it, not its window.
    if (boxGroup > 0) {
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
             LiveInGroup(boxGroup) > 0 && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(LiveInGroup(boxGroup), 0);
    }
    EXPECT_TRUE(display.WindowsNamed(row.steps.back().caption).empty());
}

const Commands kTextBoxThenFile = Commands{TextBox("one")} + WriteFile("answered.txt", "yes") +
                                  Commands{Cmd(180, {180})} + WriteFile("after.txt", "ran on") + kEnd;
const Commands kConsentThenFile = kSetClipboard + kClipboardToFile + kEnd;
constexpr char kDenied[] = "<<AccessDenied>>";

INSTANTIATE_TEST_SUITE_P(
    Rows, BoxesOnDisplay,
    testing::Values(
        // Answered: the game runs on three seconds more, writes its file and ends itself.
        Row{"TextBoxAnswered", kTextBoxThenFile, {{"Message", Act::kReturn}}, "after.txt", "ran on", ""},
        // The player's Yes hands over the clipboard: what the rows below must not.
        Row{"ClipboardYes", kConsentThenFile, {{"Confirmation", Act::kReturn}}, "clipboard.txt", kSecret, ""},
        Row{"ClipboardNo", kConsentThenFile, {{"Confirmation", Act::kClickNo}}, "clipboard.txt", kDenied, ""},
        // The map's box answered: the game ends after the frame, by its own steps.
        Row{"MapBoxAnswered", kToMissingMap, {{"Read Error", Act::kReturn}}, "", "", ""},
        // A box answered, then the next one left to a stop (no write after it).
        Row{"StopInTextBox",
            kClipboardToFile + Commands{TextBox("two")} + kEnd,
            {{"Confirmation", Act::kClickNo}, {"Message", Act::kStop}},
            "clipboard.txt",
            kDenied,
            ""},
        // The consent a stop closed was not given.
        Row{"StopInClipboardBox",
            kSetClipboard + Commands{TextBox("one")} + kClipboardToFile + kEnd,
            {{"Message", Act::kReturn}, {"Confirmation", Act::kStop}},
            "clipboard.txt",
            kDenied,
            ""},
        Row{"StopInMapBox",
            Commands{TextBox("one")} + kToMissingMap,
            {{"Message", Act::kReturn}, {"Read Error", Act::kStop}},
            "",
            "",
            ""},
        // Its process killed by another program: unanswered at once, and the game goes on.
        Row{"KilledBoxProcess",
            Commands{TextBox("one")} + WriteFile("after.txt", "ran on") + kEnd,
            {{"Message", Act::kKillItsProcess}},
            "after.txt",
            "ran on",
            "(answered OK)\n"},
        Row{"KilledClipboardBoxProcess",
            kConsentThenFile,
            {{"Confirmation", Act::kKillItsProcess}},
            "clipboard.txt",
            kDenied,
            "(answered No)\n"},
        // The game killed: its box goes with it, and all the box process started.
        Row{"GameKilledUnderABox", kTextBoxThenFile, {{"Message", Act::kKillTheGame}}, "", "", ""},
        // Started by a launcher that ignores SIGCHLD, or through the loader: the box is shown and the
        // button pressed comes back.
        Row{"ClipboardNoWithChildSignalIgnored",
            kConsentThenFile,
            {{"Confirmation", Act::kClickNo}},
            "clipboard.txt",
            kDenied,
            "",
            Launch::kChildSignalIgnored},
        Row{"ClipboardNoThroughTheLoader",
            kConsentThenFile,
            {{"Confirmation", Act::kClickNo}},
            "clipboard.txt",
            kDenied,
            "",
            Launch::kThroughTheLoader},
        Row{"ClipboardNoThroughTheLoaderFromANewlineFolder",
            kConsentThenFile,
            {{"Confirmation", Act::kClickNo}},
            "clipboard.txt",
            kDenied,
            "",
            Launch::kThroughTheLoaderFromANewlineFolder}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dunro_test
