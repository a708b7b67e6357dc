// Button assignment, key names and the pressed-key scanners.
#include <gtest/gtest.h>

#include <utility>

#include "input/input_manager.h"
#include "input/key_config.h"
#include "input/key_names.h"
#include "localisation/localize.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/input_fake_devices.h"

namespace dunro_test {
namespace {

// Copies the global key configuration before each test and writes it back after, so a test may
// overwrite any assignment.
class KeyConfigTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_SystemState.keyConfig; }
    void TearDown() override { g_SystemState.keyConfig = saved_; }
    KeyConfig saved_;
};

// Keyboard codes are key numbers plus 100, as the scanner tests below show. Giving a slot a code
// that another slot already holds swaps the two slots, so no code is held twice.
TEST_F(KeyConfigTest, AssigningAUsedKeySwaps) {
    g_SystemState.keyConfig.keyDecision = 128;
    g_SystemState.keyConfig.keyCancel = 101;
    // Decision held 128 and cancel held 101. Giving decision 101 therefore moves 128 over to
    // cancel.
    SetKeyConfig(101, 0, true);
    EXPECT_EQ(GetKeyConfig(0, true), 101);
    EXPECT_EQ(GetKeyConfig(1, true), 128);
    EXPECT_EQ(GetKeyConfig(2, true), 146);
    SetKeyConfig(146, 2, true);  // its own value: nothing changes
    EXPECT_EQ(GetKeyConfig(2, true), 146);
    SetKeyConfig(302, 2, false);  // sub takes cancel's button, cancel takes sub's
    // Pad button 2 is stored as mask 0x20 and button 3 as 0x40. So before this call cancel held
    // 0x20 and sub held 0x40.
    EXPECT_EQ(g_SystemState.keyConfig.padSub, 0x20);
    EXPECT_EQ(g_SystemState.keyConfig.padCancel, 0x40);
}

// Pad codes are stored as bit masks and read back from the mask. 318 stores the same mask as 307,
// while 320 stores one that reads back as code 0. A mask with no button number reads as 0 and
// gives an empty name.
TEST_F(KeyConfigTest, PadCodesMapToMasks) {
    SetKeyConfig(318, 0, false);
    EXPECT_EQ(g_SystemState.keyConfig.padDecision, 0x400);
    EXPECT_EQ(GetKeyConfig(0, false), 307);
    SetKeyConfig(320, 1, false);
    EXPECT_EQ(g_SystemState.keyConfig.padCancel, 0x400000);
    EXPECT_EQ(GetKeyConfig(1, false), 0);
    g_SystemState.keyConfig.padSub = 0x80000;
    EXPECT_EQ(GetKeyConfig(2, false), 0);
    EXPECT_EQ(GetKeyConfig(3, true), 0);
    g_SystemState.keyConfig.padSub = 0x10 << 14;
    // Names count the shift from 0x10: 0x10 is button 1, 0x20 is button 2, and 0x10 << 14 is
    // button 15.
    EXPECT_EQ(GetKeyConfigName(2, false), "ボタン15");
    g_SystemState.keyConfig.padSub = 0x80000;
    EXPECT_EQ(GetKeyConfigName(2, false), "");
}

// These codes lie just past each end of the accepted ranges, 100..355 for keys and 301..320 for
// pads, which the other tests use. Each call leaves every slot unchanged.
TEST_F(KeyConfigTest, OutOfRangeCodesStoreNothing) {
    const KeyConfig before = g_SystemState.keyConfig;
    SetKeyConfig(99, 0, true);
    SetKeyConfig(356, 1, true);
    SetKeyConfig(300, 0, false);
    SetKeyConfig(321, 2, false);
    EXPECT_EQ(g_SystemState.keyConfig.keyDecision, before.keyDecision);
    EXPECT_EQ(g_SystemState.keyConfig.keyCancel, before.keyCancel);
    EXPECT_EQ(g_SystemState.keyConfig.padDecision, before.padDecision);
    EXPECT_EQ(g_SystemState.keyConfig.padSub, before.padSub);
}

// An out-of-range code writes an error text only while g_TestPlay is set; with it clear the call
// fails silently.
TEST_F(KeyConfigTest, OutOfRangeCodesReportOnlyInTestPlay) {
    const int savedTestPlay = g_TestPlay;
    // The game state is moved aside so the test can set its loop state and clear its error text.
    // It is moved back at the end.
    GameState savedState = std::move(g_GameState);
    g_GameState.mainLoopState = 1;
    struct Case {
        int code;
        bool keyboard;
    };
    const Case cases[] = {{5000, true}, {-7, false}};
    for (const Case& c : cases) {
        for (int testPlay : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.code << " test play " << testPlay);
            g_TestPlay = testPlay;
            g_GameState.lastErrorText.clear();
            SetKeyConfig(c.code, 0, c.keyboard);
            if (testPlay == 0) {
                EXPECT_TRUE(g_GameState.lastErrorText.empty());
            } else {
                EXPECT_NE(g_GameState.lastErrorText.find(LocalizeText(c.keyboard
                              ? "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"
                              : "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました")),
                          std::string::npos);
            }
        }
    }
    // The rejected calls left the decision key at its saved value.
    EXPECT_EQ(GetKeyConfig(0, true), saved_.keyDecision);
    g_TestPlay = savedTestPlay;
    g_GameState = std::move(savedState);
}

TEST(KeyNamesTest, NamesByCode) {
    const std::pair<int, const char*> cases[] = {
        {0x05, "4"},  {0x0B, "0"},     {0x2C, "Z"},   {0x10, "Q"},        {0x26, "L"},
        {0x7D, "\\"}, {0x3B, "F1"},    {0x44, "F10"}, {0x58, "F12"},      {0x9C, "Num Enter"},
        {0xD3, "DEL"}, {0xD4, "???"},  {0x00, "???"}, {0x100, "???"},     {-3, "???"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(GetKeyName(code), name) << code;
    }
    // Key configuration names take 100 off first, so 144 gives key 0x2C, which is named Z.
    g_SystemState.keyConfig.keyDecision = 144;
    EXPECT_EQ(GetKeyConfigName(0, true), "Z");
}

// A general scan (fourth argument 0) passes over all six keys held at first and returns 0.
TEST(KeyScanTest, ScanSkipsArrowsAndReservedKeys) {
    FakeInputScope in;
    for (int k : {0x1C, 0x39, 0xC8, 0xD0, 0x9C, 0x2A}) in.fake.keys[k] = 1;
    g_InputManager.Update();
    int last = 0;
    EXPECT_EQ(ScanPressedKey(false, false, &last, 0), 0);
    EXPECT_EQ(ScanPressedKey(false, false, &last, 100 + 0xC8), 100 + 0xC8) << "direct questions see any key";
    in.fake.keys[0x2D] = 1;
    in.fake.keys[0x10] = 1;
    g_InputManager.Update();
    // With 0x10 and 0x2D both new, 0x10 is found first.
    EXPECT_EQ(ScanPressedKey(false, false, &last, 0), 100 + 0x10);
    // *last holds a raw key number, not the code plus 100.
    last = 0x10;
    EXPECT_EQ(ScanPressedKey(false, true, &last, 0), 100 + 0x2D) << "a key equal to *last passes to the next";
    g_InputManager.Update();
    EXPECT_EQ(ScanPressedKey(false, true, &last, 0), 0) << "keys held last frame are not new";
}

// A pad button is reported once and stored in *last. It is not reported again until it is
// released, and the release clears *last.
TEST(KeyScanTest, PadScanWaitsForReleaseOfTheLastButton) {
    FakeInputScope in;
    in.fake.padMask = 0x20;  // button 2
    g_InputManager.Update();
    int last = 0;
    EXPECT_EQ(ScanPressedPadButton(true, false, &last, 0), 302);
    EXPECT_EQ(last, 302);
    EXPECT_EQ(ScanPressedPadButton(true, false, &last, 0), 0);
    in.fake.padMask = 0;
    g_InputManager.Update();
    // While the button is up, asking for 302 gives 0 and clears *last.
    EXPECT_EQ(ScanPressedPadButton(true, false, &last, 302), 0);
    EXPECT_EQ(last, 0);
    in.fake.padMask = 0x20;
    g_InputManager.Update();
    EXPECT_EQ(ScanPressedPadButton(true, false, &last, 302), 302);
    EXPECT_EQ(ScanPressedPadButton(false, false, &last, 316), 0);
}

}  // namespace
}  // namespace dunro_test
