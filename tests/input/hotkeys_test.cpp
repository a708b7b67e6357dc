// Hotkeys: the key order's state changes, the window-size cycle on a fake desktop, and the work
// the error box only records for the frame loop.
#include "input/hotkeys.h"

#include <gtest/gtest.h>

#include "input/input_manager.h"
#include "interpreter/variables/system_values.h"
#include "kit/kit.h"
#include "presentation/picture_table.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Counts calls to FakeReload; SetUp sets it back to 0, so each test sees only the reloads it
// caused.
int g_Reloads = 0;
// Fake desktop: indices 0 and 1 give 1920 by 1080, and 16 and 17 give 1920 by 1040. Any other
// index gives 0. The magnification test below gets its limit of 216 from the 1040.
int FakeMetrics(int index) {
    switch (index) {
        case 0: return 1920;
        case 1: return 1080;
        case 16: return 1920;
        case 17: return 1040;
        default: return 0;
    }
}
int FakeWindowed() { return 1; }
// Restore and maximise only flip g_WindowMaximised, so the tests see every change to the window
// through that one global.
void FakeRestore() { g_WindowMaximised = 0; }
void FakeMaximise() { g_WindowMaximised = 1; }
// A fixed clock. tm_year counts from 1900 and tm_mon counts from 0, so the month field 3 shows as
// "04" in the screenshot name below.
bool FakeTime(std::tm* t) {
    *t = std::tm{};
    t->tm_year = 2024 - 1900;
    t->tm_mon = 3;
    t->tm_mday = 3;
    t->tm_hour = 9;
    t->tm_min = 5;
    t->tm_sec = 7;
    return true;
}
void FakeReload() { ++g_Reloads; }
// The fakes are given by position, in the order of HotkeyPlatform's members.
const HotkeyPlatform kFake{FakeMetrics, FakeWindowed, FakeRestore, FakeMaximise, FakeTime, FakeReload};

// HandleHotkeys works on globals, not on an object, so each test starts from a 640 by 480 window
// at scale 1 with F12 resets on, and finishes by putting the records and the speed mode back.
class HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHotkeyPlatformForTest(&kFake);
        g_InputManager = InputManager();
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        g_ScreenScale = 1;
        g_WindowMaximised = 0;
        g_TestPlay = 0;
        g_F12Reset = 1;
        g_Reloads = 0;
        DxSetWindowScale(1.0, -1.0);
    }
    void TearDown() override {
        SetHotkeyPlatformForTest(nullptr);
        g_TestPlay = 0;
        g_GameState = GameState();
        g_InputManager = InputManager();
        SetSpeedMode(0);
    }
    // Tests set key flags on the global input manager through this alias before they call
    // HandleHotkeys.
    InputManager& in = g_InputManager;
};

// The pressed flag stays set, so each HandleHotkeys call acts again. From -10, the first F8 gives
// -1 and the second gives 0. F5 wraps speed mode 2 around to 0.
TEST_F(HotkeysTest, F8KeepsTheDividendsSignAndF5WrapsTheSpeed) {
    g_GameState.infoDisplayMode = -10;
    in.keyF8Pressed = 1;
    HandleHotkeys();
    EXPECT_EQ(g_GameState.infoDisplayMode, -1);
    HandleHotkeys();
    EXPECT_EQ(g_GameState.infoDisplayMode, 0);
    in.keyF8Pressed = 0;

    SetSpeedMode(2);
    in.keyF5Pressed = 1;
    HandleHotkeys();
    EXPECT_EQ(g_SystemState.speedMode, 0);
}

// The first F4 doubles the scale to 2. The next step needs 480 × 3.01 = 1444.8, which is taller
// than the 1080 desktop, so the window maximises instead. The third press restores the window at
// scale 1.
TEST_F(HotkeysTest, F4CyclesScalesAsFarAsTheDesktopAllowsThenMaximises) {
    in.keyF4Pressed = 1;
    HandleHotkeys();
    EXPECT_NEAR(DxGetWindowScale(), 2.0, 1e-9);
    EXPECT_EQ(g_WindowMaximised, 0);
    HandleHotkeys();  // 480 x 3.01 is taller than 1080
    EXPECT_EQ(g_WindowMaximised, 1);
    HandleHotkeys();
    EXPECT_EQ(g_WindowMaximised, 0);
    EXPECT_NEAR(DxGetWindowScale(), 1.0, 1e-9);
}

// In test play, F11 alone reloads through the platform and sets a pending restart with hotkeyValue
// 1. With Shift held, it only maximises: no new reload, and g_WindowMode stays as it was.
TEST_F(HotkeysTest, F11ReloadsInTestPlayAndShiftSwitchesWhateverTheByteSays) {
    g_TestPlay = 1;
    g_WindowMode = 1;
    in.keyF11Pressed = 1;
    HandleHotkeys();
    EXPECT_EQ(g_Reloads, 1);
    EXPECT_EQ(g_GameState.g_RestartPending, 1);
    EXPECT_EQ(g_GameState.hotkeyValue, 1);
    EXPECT_EQ(g_WindowMaximised, 0) << "the reload leaves the window alone";

    in.modShift = 1;
    HandleHotkeys();
    EXPECT_EQ(g_Reloads, 1);
    EXPECT_EQ(g_WindowMaximised, 1);
    EXPECT_EQ(g_WindowMode, 1);
}

// With g_F12Reset at 0, F12 does nothing. Called from the error box, it stops the main loop and
// sets a pending restart, but the pictures are kept until the next ordinary HandleHotkeys call,
// which empties the table.
TEST_F(HotkeysTest, F12IsOffWithTheSettingAndDefersItsReleasesFromTheErrorBox) {
    in.keyF12Pressed = 1;
    g_F12Reset = 0;
    HandleHotkeys();
    EXPECT_EQ(g_GameState.mainLoopState, 1);
    EXPECT_EQ(g_GameState.g_RestartPending, 0);

    g_F12Reset = 1;
    g_PictureTable.pictures.resize(3);
    HandleHotkeys(HotkeyCaller::ErrorBox);
    EXPECT_EQ(g_GameState.mainLoopState, 0);
    EXPECT_EQ(g_GameState.g_RestartPending, 1);
    EXPECT_EQ(g_PictureTable.Count(), 3) << "the pictures outlive the running command";
    in.keyF12Pressed = 0;
    HandleHotkeys();
    EXPECT_EQ(g_PictureTable.Count(), 0);
}

// From the error box, the reload is only recorded; the next ordinary call performs it, even though
// F11 is no longer held by then.
TEST_F(HotkeysTest, ErrorBoxF11ReloadWaitsForTheFrameLoop) {
    g_TestPlay = 1;
    in.keyF11Pressed = 1;
    HandleHotkeys(HotkeyCaller::ErrorBox);
    EXPECT_EQ(g_Reloads, 0);
    in.keyF11Pressed = 0;
    HandleHotkeys();
    EXPECT_EQ(g_Reloads, 1);
}

TEST_F(HotkeysTest, ScreenshotNameFromTheClock) {
    std::tm t{};
    FakeTime(&t);
    EXPECT_EQ(ScreenshotFileName(t), "ScreenShot_2024_0403_09_05_07.png");
}

// Value 137 is clamped to the range 25 to 216. The top is 1040 × 100 / 480 = 216.67, cut to 216.
// So 10 reads back as 25, 150 stays 150, and 400 becomes 216.
TEST_F(HotkeysTest, WindowMagnificationAndScreenModeReadBack) {
    SetSystemValue(137, 10);
    EXPECT_EQ(GetSystemValue(137), 25);
    SetSystemValue(137, 150);  // 1040 x 100 / 480 = 216 allows it
    EXPECT_EQ(GetSystemValue(137), 150);
    SetSystemValue(137, 400);
    EXPECT_EQ(GetSystemValue(137), 216);
    for (int mode : {1, 2, 0}) {
        SetSystemValue(138, mode);
        EXPECT_EQ(GetSystemValue(138), mode);
    }
    SetSystemValue(25, 3);
    EXPECT_EQ(GetSystemValue(25), 3);
    g_WindowMode = 1;
}

}  // namespace
