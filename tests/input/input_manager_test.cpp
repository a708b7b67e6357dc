// The input manager fed from fake devices, one Update per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/input_manager.h"
#include "input/input_replay.h"
#include "input/key_config.h"
#include "interpreter/variables/system_values.h"
#include "localisation/localize.h"
#include "services/debug_log_window.h"
#include "services/error_report.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/input_fake_devices.h"

namespace dunro_test {
namespace {

// Indices into the fake keyboard array for the four arrow keys.
constexpr int kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD;

class InputManagerTest : public ::testing::Test {
protected:
    // The fresh record's input settings, whatever other suites left.
    void SetUp() override { UseSettings(24, 6, 1, 1, 1); }
    void TearDown() override { UseSettings(24, 6, 1, 1, 1); }
    // Update reads these fields from g_SystemState on every frame (see the settings test), so
    // setting them here changes the very next Step.
    static void UseSettings(int repeatFirst, int repeatNext, uint8_t hat, uint8_t stick, uint8_t cursor) {
        g_SystemState.keyRepeatFirst = repeatFirst;
        g_SystemState.keyRepeatNext = repeatNext;
        g_SystemState.povHatDirection = hat;
        g_SystemState.leftStickDirection = stick;
        g_SystemState.cursorShown = cursor;
    }
    // Sets the fake device state that the next Step reads.
    void Hold(int key, bool down = true) { in.fake.keys[key] = down ? 1 : 0; }
    // One call is one frame of input processing on the global manager.
    InputManager& Step() {
        g_InputManager.Update();
        return g_InputManager;
    }
    FakeInputScope in;
};

// The newest held direction wins, and a release falls back to the one still held. Up then down
// gives 8, then 2, and releasing down gives 8 again. With right held, adding up gives dir4 8 and
// the diagonal dir8 9. dir4Pressed is 8 only on that frame and goes back to 0 on the next.
TEST_F(InputManagerTest, NewestDirectionWinsAndReleaseFallsBack) {
    Hold(kUp);
    EXPECT_EQ(Step().dir8, 8);
    Hold(kDown);
    EXPECT_EQ(Step().dir8, 2);
    Hold(kDown, false);
    EXPECT_EQ(Step().dir8, 8);

    Hold(kUp, false);
    Hold(kRight);
    EXPECT_EQ(Step().dir4, 6);
    Hold(kUp);
    InputManager& m = Step();
    EXPECT_EQ(m.dir4, 8);
    EXPECT_EQ(m.dir8, 9);
    EXPECT_EQ(m.dir4Pressed, 8);
    Hold(kUp, false);
    EXPECT_EQ(Step().dir4, 6);
    EXPECT_EQ(g_InputManager.dir4Pressed, 0);
}

// Each case holds two keys, presses a third, then releases it. dir4 must move to the held key that
// comes first in the released key's fixed order. For example, after up is released with right and
// left held, left comes before right, so the answer is 4.
TEST_F(InputManagerTest, FourWayAfterReleaseFollowsFixedOrder) {
    struct Case { int released; int alsoHeld[2]; int expected; };
    const Case cases[] = {
        {kUp, {kRight, kLeft}, 4},     // after up: down, left, right
        {kDown, {kRight, kUp}, 8},     // after down: up, left, right
        {kLeft, {kDown, kUp}, 8},      // after left: right, up, down
        {kRight, {kDown, kLeft}, 4},   // after right: left, up, down
    };
    // Reset and releasing all four keys stop one case's history from leaking into the next.
    for (const Case& c : cases) {
        g_InputManager.Reset();
        for (int& k : std::vector<int>{kUp, kDown, kLeft, kRight}) Hold(k, false);
        Hold(c.alsoHeld[0]);
        Hold(c.alsoHeld[1]);
        Step();
        Hold(c.released);
        Step();
        // The pressed key must first take over dir4; otherwise the release would test nothing.
        ASSERT_EQ(g_InputManager.dir4, c.released == kUp ? 8 : c.released == kDown ? 2 : c.released == kLeft ? 4 : 6);
        Hold(c.released, false);
        EXPECT_EQ(Step().dir4, c.expected) << "released " << c.released;
    }
}

// With repeatFirst 24 and repeatNext 6, the first pulse comes on frame 24 and then every 6 frames.
// At g_FrameStep 2 each frame counts twice: 12, then every 3.
TEST_F(InputManagerTest, RepeatPulsesAfterDelayThenEveryInterval) {
    const int savedStep = g_FrameStep;
    for (int step : {1, 2}) {
        g_FrameStep = step;
        g_InputManager.Reset();
        Hold(0x1C, false);
        Hold(kLeft, false);
        Step();
        Hold(0x1C);
        Hold(kLeft);
        std::vector<int> decisionPulses, dirPulses;
        for (int frame = 1; frame <= 40; ++frame) {
            InputManager& m = Step();
            if (m.decisionRepeat) decisionPulses.push_back(frame);
            if (m.dir4Repeat) dirPulses.push_back(frame);
        }
        const std::vector<int> expected = step == 1 ? std::vector<int>{24, 30, 36} : std::vector<int>{12, 15, 18, 21, 24, 27, 30, 33, 36, 39};
        EXPECT_EQ(decisionPulses, expected) << "frame step " << step;
        // Directions count from 0 on the press frame, which pulses as the newly pressed one.
        std::vector<int> dirExpected{1};
        // Each direction pulse comes one frame after the matching decision pulse.
        for (int f : expected) dirExpected.push_back(f + 1);
        while (dirExpected.back() > 40) dirExpected.pop_back();
        EXPECT_EQ(dirPulses, dirExpected) << "frame step " << step;
    }
    // g_FrameStep is global, so it is put back for other tests.
    g_FrameStep = savedStep;
}

// Values 15 and 16 become the repeat delay and interval: 10 and 2 give pulses on frames 10, 12 and
// 14. Values 134 and 135 switch hat and stick movement off. Hat 0 and stick Y -1000 both read as
// up.
TEST_F(InputManagerTest, SettingsComeFromTheSystemStateEachFrame) {
    const int savedStep = g_FrameStep;
    g_FrameStep = 1;
    SetSystemValue(15, 10);
    SetSystemValue(16, 2);
    Hold(0x1C);
    std::vector<int> pulses;
    for (int frame = 1; frame <= 15; ++frame) {
        if (Step().decisionRepeat) pulses.push_back(frame);
    }
    EXPECT_EQ(pulses, (std::vector<int>{10, 12, 14}));
    g_FrameStep = savedStep;

    in.fake.pad.POV[0] = 0;
    EXPECT_TRUE(Step().dirUp);
    SetSystemValue(134, 0);
    EXPECT_FALSE(Step().dirUp) << "hat movement off";
    in.fake.pad.POV[0] = -1;
    in.fake.pad.Y = -1000;
    EXPECT_TRUE(Step().dirUp);
    SetSystemValue(135, 0);
    EXPECT_FALSE(Step().dirUp) << "stick movement off";

    in.fake.mouseY = 10;
    Step();
    // While cursorShown is set, Update makes no cursor calls at all.
    EXPECT_EQ(in.fake.cursorCalls, 0) << "a shown cursor is left alone";
    g_SystemState.cursorShown = 0;
    Step();
    EXPECT_EQ(in.fake.cursorVisible, 0) << "hidden over the game screen";
}

// Reset keeps the last frame's key state. A key held across a Reset reads as held but not as newly
// pressed, until it is released and pressed again. Reset still restores the record's fields, such
// as enCancel.
TEST_F(InputManagerTest, ResetKeepsLastFrameSoHeldKeysAreNoNewPress) {
    Hold(0x1C);
    Hold(0x58);  // F12, the restart key
    InputManager& m = Step();
    ASSERT_TRUE(m.decisionPressed && m.keyF12Pressed);
    m.enCancel = 0;
    m.Reset();
    EXPECT_EQ(m.enCancel, 1) << "the record itself is reset";
    Step();
    EXPECT_TRUE(m.decision && m.keyF12);
    EXPECT_FALSE(m.decisionPressed || m.liveDecisionPressed || m.enterPressed || m.keyF12Pressed);
    Hold(0x1C, false);
    Step();
    Hold(0x1C);
    EXPECT_TRUE(Step().decisionPressed);
}

// A hat held at 4500 alternates povFourWay between 9000 and 0 from frame to frame, while dirUp and
// dirRight stay set together.
TEST_F(InputManagerTest, HeldDiagonalHatAlternatesCardinals) {
    in.fake.pad.POV[0] = 0;
    EXPECT_EQ(Step().povFourWay, 0);
    in.fake.pad.POV[0] = 4500;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(Step().povFourWay);
    EXPECT_EQ(seen, (std::vector<int>{9000, 0, 9000}));
    // A diagonal hat gives both directions.
    EXPECT_TRUE(g_InputManager.dirUp && g_InputManager.dirRight);
}

// Left trigger 255 adds bit 0x4000 to the pad mask. Triggers of -1 add no bit, and -1 is passed
// through to triggerLeft.
TEST_F(InputManagerTest, PadButtonsTriggersAndStick) {
    in.fake.padMask = 0x10;
    in.fake.triggerLeft = 255;
    in.fake.triggerRight = 0;
    in.fake.pad.X = 1000;
    InputManager& m = Step();
    EXPECT_EQ(m.padMask, 0x10 | 0x4000);
    EXPECT_TRUE(m.decision);
    EXPECT_TRUE(m.extra);
    EXPECT_TRUE(m.dirRight);
    in.fake.triggerLeft = in.fake.triggerRight = -1;  // not an XInput pad
    EXPECT_EQ(Step().padMask, 0x10);
    EXPECT_EQ(g_InputManager.triggerLeft, -1);
}

// Simulated keys, buttons and mouse position apply for one Update, even to a disabled key.
// simMouseX is then put back to -1000. A real press of the disabled key stays up.
TEST_F(InputManagerTest, SimulatedInputLastsOneUpdateAndPassesEnables) {
    g_InputManager.keyEnabled[0x2C] = 0;
    g_InputManager.simKeys[0x2C] = 1;
    g_InputManager.simDecision = 1;
    g_InputManager.simMouseX = 30;
    InputManager& m = Step();
    EXPECT_EQ(m.keyState[0x2C], 1);
    EXPECT_TRUE(m.decision);
    EXPECT_EQ(m.mouseX, 30);
    EXPECT_EQ(m.simMouseX, -1000);
    Hold(0x2C);
    Step();
    EXPECT_EQ(m.keyState[0x2C], 0) << "a disabled key stays up";
    EXPECT_FALSE(m.decision);
}

// While the window is inactive, keyState is cleared but keyRawState keeps the real key, the pad
// mask reads 0, and the mouse keeps its last active position. After reactivation, the wheel reads
// 0 on the first two frames and 2 on the third.
TEST_F(InputManagerTest, InactiveWindowReleasesKeysIgnoresPadKeepsMouse) {
    in.fake.mouseX = 50;
    in.fake.mouseY = 60;
    Step();
    Step();
    in.fake.wheel = 3;
    EXPECT_EQ(Step().mouseWheel, 3);
    Hold(0x2C);
    in.fake.padMask = 0x10;
    in.fake.active = 0;
    in.fake.mouseX = 5;
    InputManager& m = Step();
    EXPECT_EQ(m.keyState[0x2C], 0);
    EXPECT_EQ(m.keyRawState[0x2C], 1);
    EXPECT_EQ(m.padMask, 0);
    EXPECT_FALSE(m.decision);
    EXPECT_EQ(m.mouseX, 50);
    EXPECT_EQ(m.mouseY, 60);
    in.fake.active = 1;
    in.fake.wheel = 2;
    EXPECT_EQ(Step().mouseWheel, 0);
    in.fake.wheel = 2;
    EXPECT_EQ(Step().mouseWheel, 0);
    in.fake.wheel = 2;
    EXPECT_EQ(Step().mouseWheel, 2);
}

// F12 and F10 are set as pressed only on their first frame. F10's release flag lasts one frame. An
// inactive window drops the held F12.
TEST_F(InputManagerTest, FunctionKeysPressAndRelease) {
    Hold(0x58);  // F12
    Hold(0x44);  // F10
    InputManager& m = Step();
    EXPECT_TRUE(m.keyF12 && m.keyF12Pressed && m.keyF10 && m.keyF10Pressed);
    EXPECT_FALSE(m.keyF11);
    Step();
    EXPECT_TRUE(m.keyF12 && !m.keyF12Pressed);
    Hold(0x44, false);
    Step();
    EXPECT_TRUE(m.keyF10Released);
    Step();
    EXPECT_FALSE(m.keyF10Released);
    in.fake.active = 0;
    Step();
    EXPECT_FALSE(m.keyF12);
}

// A press that begins left of the screen is ignored. A press that begins inside stays held when
// the mouse is dragged off the right edge: mouseX is clamped to g_ScreenWidth, while mouseRawX
// keeps the true 40 pixels past it.
TEST_F(InputManagerTest, MousePressMustStartInsideTheScreen) {
    in.fake.mouseX = -20;
    in.fake.mouseY = 10;
    in.fake.mouseButtons = kDxMouseLeft;
    EXPECT_FALSE(Step().mouseHeld[0]);
    in.fake.mouseButtons = 0;
    Step();
    in.fake.mouseX = 10;
    in.fake.mouseButtons = kDxMouseLeft;
    EXPECT_TRUE(Step().mousePressed[0]);
    in.fake.mouseX = g_ScreenWidth + 40;
    InputManager& m = Step();
    EXPECT_TRUE(m.mouseHeld[0]);
    EXPECT_FALSE(m.mousePressed[0]);
    EXPECT_EQ(m.mouseX, g_ScreenWidth);
    EXPECT_EQ(m.mouseRawX, g_ScreenWidth + 40);
}

// Configured codes outside 0 to 255, such as 5000 and -7, match no key.
TEST_F(InputManagerTest, OutOfRangeConfiguredKeysNeverMatch) {
    const KeyConfig saved = g_SystemState.keyConfig;
    for (int code : {5000, -7}) {
        g_SystemState.keyConfig.keyDecision = code;
        g_InputManager.Reset();
        for (int k = 0; k < 256; ++k) in.fake.keys[k] = 0;
        Hold(0x2C);  // 144 - 100 would be the default; something must be held to read
        EXPECT_FALSE(Step().decision) << code;
    }
    g_SystemState.keyConfig = saved;
}

// Three hundred frames are played live and recorded. Then the recorder is put back and replayed,
// and every frame must give the same directions and buttons.
TEST_F(InputManagerTest, RecordedInputReplaysFrameByFrameThenStops) {
    // A scripted input: directions and buttons changing at uneven intervals.
    auto script = [](int frame, int key) {
        switch (key) {
        case kUp: return frame % 37 < 12;
        case kLeft: return frame % 53 > 40;
        case 0x2C: return frame % 29 == 3 || frame % 29 == 4;
        case 0x2D: return frame > 250;
        default: return false;
        }
    };
    const int keys[] = {kUp, kLeft, 0x2C, 0x2D};
    struct Seen { int dir8, dir4; uint8_t d, c, s, e; bool operator==(const Seen&) const = default; };
    std::vector<Seen> live;
    for (int f = 0; f < 300; ++f) {
        for (int k : keys) Hold(k, script(f, k));
        InputManager& m = Step();
        live.push_back({m.dir8, m.dir4, m.decision, m.cancel, m.sub, m.extra});
    }
    // Writes out the run still being counted, so the last frames are part of the stream.
    g_ReplayRecorder.FlushRun();
    const ReplayRecorder recorded = g_ReplayRecorder;
    // The replay starts after a frame with nothing held, as the recording did.
    for (int k = 0; k < 256; ++k) in.fake.keys[k] = 0;
    Step();
    // The replay starts from a reset manager, as the recording did.
    g_InputManager.Reset();
    g_ReplayRecorder = recorded;
    g_ReplayActive = 1;
    for (int f = 0; f < 300; ++f) {
        InputManager& m = Step();
        ASSERT_EQ((Seen{m.dir8, m.dir4, m.decision, m.cancel, m.sub, m.extra}), live[f]) << "frame " << f;
    }
    // The replay finishes only on the Update after its last frame. After that, it neither changes
    // simulated input nor counts further frames.
    EXPECT_EQ(g_ReplayFinished, 0);
    Step();
    EXPECT_EQ(g_ReplayFinished, 1);
    g_InputManager.simDecision = 1;
    const int played = g_ReplayRecorder.playedFrames;
    Step();
    EXPECT_EQ(g_InputManager.simDecision, 1) << "a finished replay leaves everything alone";
    EXPECT_EQ(g_ReplayRecorder.playedFrames, played);
}

// The replay's reports wait for the player as a real error box does: its wait refreshes the input
// through the input manager itself, while the replay is in the middle of its frame.
FakeInput* g_BoxFake = nullptr;
// Nesting depth of the box's input refreshes, the deepest it reached, and the number of wait
// polls, which is shared by all boxes.
int g_BoxDepth = 0, g_BoxMaxDepth = 0, g_BoxPolls = 0;

// Stands in for the error box's input refresh. It calls Update again from inside the replay's
// frame; the depth it records shows whether the replay played again.
void BoxUpdateInput() {
    ++g_BoxDepth;
    g_BoxMaxDepth = std::max(g_BoxMaxDepth, g_BoxDepth);
    // A re-entered replay would nest without end; stop before the stack runs out.
    if (g_BoxDepth < 4) {
        g_InputManager.Update();
    }
    --g_BoxDepth;
}
// Returns -1 only when nesting reaches 4 or the polls pass 200, the limits that keep a broken test
// from hanging.
int BoxPump() { return g_BoxDepth >= 4 || g_BoxPolls > 200 ? -1 : 0; }
int BoxWait(int) {
    // The player presses Enter on the third poll of each box, and lets go after it closes.
    g_BoxFake->keys[0x1C] = ++g_BoxPolls % 3 == 0 ? 1 : 0;
    return 0;
}
// Pump, input refresh and wait, given by position in the order of ErrorBoxWaitHooks' members.
const ErrorBoxWaitHooks kBoxHooks = {BoxPump, BoxUpdateInput, BoxWait};

TEST_F(InputManagerTest, ReplayReportsWaitForTheLivePlayerOnceEach) {
    const int savedLanguage = g_UiLanguage;
    g_UiLanguage = 1;
    g_GameState = GameState{};
    g_GameState.mainLoopState = 1;
    g_BoxFake = &in.fake;
    SetErrorBoxWaitHooksForTest(&kBoxHooks);
    // Counts how often the text appears in the debug log, moving one character past each match.
    auto count = [](const std::string& text) {
        int n = 0;
        for (size_t at = g_DebugText.find(text); at != std::string::npos; at = g_DebugText.find(text, at + 1)) ++n;
        return n;
    };

    // A seed marker, used-up runs up to index 10, a seed check that fails, two frames of "up".
    ReplayRecorder replay;
    // The ten entries below index 10, whose seed checks are not compared. Code 250 at index 0 is a
    // seed marker, as AddSeedMarker writes.
    replay.codes.assign(10, 0);
    replay.values.assign(10, 0);
    replay.codes[0] = 250;
    replay.codes.push_back(251);
    replay.values.push_back(NextRandom(1) + 1);
    // A run of two frames with bit 0x01, which plays as up (dir8 8).
    replay.codes.push_back(2);
    replay.values.push_back(0x01);
    g_ReplayRecorder = replay;
    g_ReplayActive = 1;
    g_DebugText.clear();

    struct Frame { int dir8; uint8_t decision; uint8_t finished; int seedBoxes, endBoxes; };
    // The failed seed check shows one box on the first frame. The third frame finds the stream
    // used up, so the replay finishes and shows its one end box.
    const Frame expected[] = {{8, 0, 0, 1, 0}, {8, 0, 0, 1, 0}, {0, 0, 1, 1, 1}};
    for (const Frame& e : expected) {
        InputManager& m = Step();
        EXPECT_EQ(m.dir8, e.dir8) << "the replayed buttons, not the keys pressed in the box";
        EXPECT_EQ(m.decision, e.decision);
        EXPECT_EQ(g_ReplayFinished, e.finished);
        EXPECT_EQ(count("Random Seed differs"), e.seedBoxes);
        EXPECT_EQ(count("Replay Completed"), e.endBoxes);
    }
    EXPECT_EQ(g_BoxMaxDepth, 1) << "the box's input update never plays the replay again";
    EXPECT_EQ(g_ReplayRecorder.codes.size(), replay.codes.size()) << "nor records into it";
    EXPECT_EQ(g_GameState.mainLoopState, 1) << "each box closed on the player's Enter";

    SetErrorBoxWaitHooksForTest(nullptr);
    g_GameState = GameState{};
    g_DebugText.clear();
    g_UiLanguage = savedLanguage;
}

}  // namespace
}  // namespace dunro_test
