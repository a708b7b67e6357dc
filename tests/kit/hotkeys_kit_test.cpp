// The keys that reach the desktop, through the hotkey handler: F2's copy onto the clipboard and
// Print Screen's file in the game folder.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <string>

#include "data/files/basic_data.h"
#include "input/hotkeys.h"
#include "input/input_manager.h"
#include "os/clipboard.h"
#include "os/scoped_game_folder.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/image_files.h"
#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

int NoMetric(int) { return 0; }
int Windowed() { return 1; }
void Nothing() {}
bool At090507(std::tm* t) {
    *t = std::tm{};
    t->tm_year = 2024 - 1900;
    t->tm_mon = 3;
    t->tm_mday = 3;
    t->tm_hour = 9;
    t->tm_min = 5;
    t->tm_sec = 7;
    return true;
}
const HotkeyPlatform kPlatform{NoMetric, Windowed, Nothing, Nothing, At090507, Nothing};

class HotkeysKitTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        saved_ = {g_ScreenWidth, g_ScreenHeight, g_ClipBoardUse, g_SelectedTextToClipBoardF2, g_ScreenShotFlag};
        g_ScreenWidth = kKitScreenW;
        g_ScreenHeight = kKitScreenH;
        SetHotkeyPlatformForTest(&kPlatform);
        g_BasicData.SetDefaults();  // every function key enabled
        g_InputManager = InputManager();
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
    }
    void TearDown() override {
        SetHotkeyPlatformForTest(nullptr);
        g_InputManager = InputManager();
        g_GameState = GameState();
        g_ScreenWidth = saved_[0];
        g_ScreenHeight = saved_[1];
        g_ClipBoardUse = saved_[2];
        g_SelectedTextToClipBoardF2 = saved_[3];
        g_ScreenShotFlag = saved_[4];
        g_BasicData.SetDefaults();
        KitTest::TearDown();
    }
    std::array<int, 5> saved_{};
};

// The choice under the cursor goes onto the clipboard as plain text; no choice and no text picture
// under the mouse, or the clipboard switched off, leave it alone.
TEST_F(HotkeysKitTest, F2CopiesTheChosenTextAsPlainText) {
    g_GameState.choiceTexts[0] = "a";
    g_GameState.choiceTexts[1] = "b";
    g_GameState.choiceTexts[2] = "y" + std::string("\x01\x02\x05", 3) + "x";  // a sequence of three bytes
    const struct {
        const char* name;
        int choice, clipboardUse, f2;
        const char* expected;
    } cases[] = {
        {"the third choice", 2, 1, 1, "yx"},
        {"no choice and no text picture", -1, 1, 1, "before"},
        {"clipboard not allowed", 2, 0, 1, "before"},
        {"F2 copy switched off", 2, 1, 0, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetClipboardUtf8("before"));
        g_GameState.choiceWindowValue = c.choice;
        g_ClipBoardUse = c.clipboardUse;
        g_SelectedTextToClipBoardF2 = c.f2;
        g_InputManager.keyF2Pressed = 1;
        HandleHotkeys();
        EXPECT_EQ(GetClipboardUtf8(), c.expected);
    }
}

// Print Screen saves the screen at the game's size under the time's name in the game folder, and
// asks for the game's title back.
TEST_F(HotkeysKitTest, PrintScreenSavesTheScreenInTheGameFolder) {
    ScopedGameFolder game("hotkeys_screenshot");
    g_ScreenShotFlag = 1;
    DxDrawBox(0, 0, kKitScreenW, kKitScreenH, DxGetColorValue(90, 30, 200), 1);
    g_InputManager.printKeys = 1;
    HandleHotkeys();
    RgbaImage shot;
    ASSERT_TRUE(DecodePngFile((game / "ScreenShot_2024_0403_09_05_07.png").string(), shot));
    EXPECT_EQ(shot.w, kKitScreenW);
    EXPECT_EQ(shot.h, kKitScreenH);
    const Rgba centre = shot.At(kKitScreenW / 2, kKitScreenH / 2);
    EXPECT_EQ((std::array<int, 3>{centre.r, centre.g, centre.b}), (std::array<int, 3>{90, 30, 200}));
    EXPECT_EQ(g_GameState.infoDisplayMode, -10);
}

}  // namespace
}  // namespace dunro_test
