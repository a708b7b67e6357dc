/*
 * Tests the interpreter's numbered system values and system strings: how GetSystemValue,
 * SetSystemValue, GetSystemString and SetSystemString read and write them, either in the live
 * global state or in the system state that a variable store points to. The fixture copies the
 * globals it restores in SetUp and puts them back in TearDown. It rebuilds game state and
 * variables in both, so each test starts from the same state. The tests cover clamped, replaced
 * and ignored writes, version-gated and read-only values, and side effects on sound, window, font
 * cache and clipboard. They also cover clock values driven by a fake clock and a scoped TZ, and
 * the map-scroll conversions.
 */
#include "interpreter/variables/system_values.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "data/files/basic_data.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_player.h"
#include "presentation/font_cache.h"
#include "os/clipboard.h"
#include "input/hotkeys.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Clock values are worked out again on each read, so a test can change this between reads and see
// different results.
std::time_t g_FakeNow = 0;
// Installed with SetWallClockForTest so clock values follow g_FakeNow; TearDown passes nullptr to
// drop it even if a test fails.
std::time_t FakeClock() { return g_FakeNow; }

// The local time zone for one test; the one before comes back when it ends.
class ScopedTimeZone {
public:
    // The pointer from getenv may not survive setenv, so the old value is copied into a string
    // first; tzset makes later local-time conversions use the new TZ.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // A TZ that was unset at construction is unset again rather than set to an empty string, so
    // the process goes back to exactly its former setting.
    ~ScopedTimeZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> saved_;
};

class SystemValuesTest : public ::testing::Test {
protected:
    // Game state and the variable store are rebuilt rather than saved, so no test sees what an
    // earlier one wrote to them.
    void SetUp() override {
        savedState_ = g_SystemState;
        savedBasic_ = g_BasicData;
        savedLanguage_ = g_UiLanguage;
        savedTile_ = g_TileSize;
        savedClipboardUse_ = g_ClipBoardUse;
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
        g_Variables = VariableStore();
        g_TileSize = 32;
        g_RestartKind = 0;
    }
    // Clipboard texts, consent and the fake clock are reset here as well, so a test that fails
    // partway does not leak them into the next one.
    void TearDown() override {
        g_SystemState = savedState_;
        g_BasicData = savedBasic_;
        g_UiLanguage = savedLanguage_;
        g_TileSize = savedTile_;
        g_ClipBoardUse = savedClipboardUse_;
        g_GameClipboardText.clear();
        g_ClipboardAtStart.clear();
        g_FreeSystemText.clear();
        g_ClipboardConsent = -1;
        SetWallClockForTest(nullptr);
        g_RestartKind = 0;
        g_GameState = GameState{};
        g_Variables = VariableStore();
    }

    // Copies taken in SetUp; their initial values only matter if TearDown runs without SetUp.
    SystemState savedState_;
    BasicData savedBasic_;
    int savedLanguage_ = 0;
    int savedTile_ = 32;
    int savedClipboardUse_ = 0;
};

TEST_F(SystemValuesTest, NumbersWithoutARowAndFixedValues) {
    const struct {
        int32_t k;
        int32_t expected;
    } cases[] = {{144, -1}, {-1, -1}, {34, -1}, {38, -1}, {99, -1}, {142, -1}, {143, -1},
                 {113, 0},  {114, 0}, {115, 313}};
    // With the fixture's fresh state, 144 and -1 read -1 like the other indexes listed with no
    // backing value, 113 and 114 read 0, and 115 reads 313.
    for (const auto& c : cases) EXPECT_EQ(GetSystemValue(c.k), c.expected) << c.k;

    VariableStore orphan;
    orphan.systemState = nullptr;
    // With no system state behind the store, even index 115 reads 0 instead of 313, and the write
    // below is dropped.
    EXPECT_EQ(GetSystemValue(orphan, 115), 0);
    SetSystemValue(orphan, 8, 40);  // ignored, no crash
}

TEST_F(SystemValuesTest, WritesAreClampedOrReplaced) {
    const struct {
        int32_t k;
        int32_t written;
        int32_t stored;
    } cases[] = {
        {15, 0, 1},       {16, -5, 1},     {22, 9, 3},       {22, -1, 0},     {23, -4, 0},
        {42, 7, 3},       {122, 2, 1},     {123, -1, 0},     {125, 12, 10},   {125, 0, 1},
        {127, 5, 1},      {129, 20000, 10000}, {130, -1, 0}, {131, -200000, -99999},
        {132, 200000, 99999}, {134, 3, 1}, {135, -3, 0},     {139, 4, 1},     {120, 7, 2},
        {120, -1, 0},     {1, -1, 16},     {2, -1, 304},     {3, -1, 320},    {1, 50, 50},
        {5, 70000, 70000 - 65536},          {6, -1, -1},      {14, 255, -1},   {36, 40000, 40000 - 65536},
    };
    // Each write is read back at once, so the table gives one rule per index. For example, 22
    // keeps 0..3 (9 gives 3, -1 gives 0). 125 keeps 1..10, and 131 and 132 keep -99999..99999. 1,
    // 2 and 3 turn -1 into 16, 304 and 320. 5 and 36 wrap as 16-bit values, so 40000 becomes
    // -25536, and 14 turns 255 into -1.
    for (const auto& c : cases) {
        SetSystemValue(c.k, c.written);
        EXPECT_EQ(GetSystemValue(c.k), c.stored) << c.k << " <- " << c.written;
    }
}

TEST_F(SystemValuesTest, ReadOnlyValuesIgnoreWritesAndHighWritesAreIgnored) {
    // Index 39 reads textInputState, so the state is set directly and a write through 39 is shown
    // not to change it.
    g_SystemState.textInputState = 1;
    SetSystemValue(39, 5);
    EXPECT_EQ(GetSystemValue(39), 1);
    SetSystemValue(115, 5);
    EXPECT_EQ(GetSystemValue(115), 313);
    // Index 142 has no backing value: the write is dropped and it still reads -1.
    SetSystemValue(142, 5);
    EXPECT_EQ(GetSystemValue(142), -1);
}

TEST_F(SystemValuesTest, ChoiceMarginsNeedNewData) {
    g_SystemState.choiceMarginX = -999;
    // With the data version at 229 the write to 26 is dropped and the sentinel -999 stays; at 230
    // the same write goes through.
    g_BasicData.settingShorts.at(kBasicDataVersion) = 229;
    SetSystemValue(26, 8);
    EXPECT_EQ(GetSystemValue(26), -999);
    g_BasicData.settingShorts.at(kBasicDataVersion) = 230;
    SetSystemValue(26, 8);
    EXPECT_EQ(GetSystemValue(26), 8);
}

TEST_F(SystemValuesTest, DownloadStateWritesOnlyAbandon) {
    const int32_t before = GetSystemValue(48);
    // Writing any value other than the current one, here current plus 2, leaves the read value
    // unchanged.
    SetSystemValue(48, before + 2);
    EXPECT_EQ(GetSystemValue(48), before);
}

TEST_F(SystemValuesTest, UiLanguageFollowsTheDataOrTheWrite) {
    // With the data's language at 1, writing 5 gives 1 for both the language and the override.
    // Writing -3 gives language 0. Writing -1 sets the override to -1, and the language falls back
    // to the data's 1.
    g_BasicData.settingBytes.at(kBasicUiLanguage) = 1;
    SetSystemValue(141, 5);
    EXPECT_EQ(g_UiLanguage, 1);
    EXPECT_EQ(g_SystemState.uiLanguageOverride, 1);
    SetSystemValue(141, -3);
    EXPECT_EQ(g_UiLanguage, 0);
    SetSystemValue(141, -1);
    EXPECT_EQ(g_UiLanguage, 1);
    EXPECT_EQ(g_SystemState.uiLanguageOverride, -1);
}

TEST_F(SystemValuesTest, ValuesOfASaveRecordComeFromItsOwnState) {
    SystemState record;
    VariableStore slot;
    // The store points at its own record: 24 reads 1 from the record while the live value stays 0,
    // and the write to 9 lands only in record.messageSpeed.
    slot.systemState = &record;
    record.savePresent = 1;
    EXPECT_EQ(GetSystemValue(slot, 24), 1);
    EXPECT_EQ(GetSystemValue(24), 0);
    SetSystemValue(slot, 9, 77);
    EXPECT_EQ(record.messageSpeed, 77);
    EXPECT_NE(g_SystemState.messageSpeed, 77);
}

// The window belongs to the program: a save slot's store changes it like the live one, and full
// screen (2) leaves the window-mode flag 0.
TEST_F(SystemValuesTest, WindowValuesWrittenThroughASlotChangeTheWindow) {
    // A 1920 x 1080 desktop, so 150 % fits a 640 x 480 screen whatever display the tests run on.
    static const HotkeyPlatform desktop{[](int index) { return index == 0 ? 1920 : 1080; }, [] { return 1; }, [] {},
                                        [] {}, [](std::tm*) { return false; }, [] {}};
    // EXPECT failures do not leave the test early, so the platform reset at the end is always
    // reached.
    SetHotkeyPlatformForTest(&desktop);
    // The fixture does not restore g_WindowMode, so this test keeps and restores it itself.
    const int savedMode = g_WindowMode;
    SystemState record;
    VariableStore slot;
    slot.systemState = &record;
    SetSystemValue(slot, 137, 150);
    // The value was written through the slot yet reads back from the live state, because the
    // window is not kept per record.
    EXPECT_EQ(GetSystemValue(137), 150);
    SetSystemValue(slot, 138, 2);
    EXPECT_EQ(g_WindowMode, 0);
    EXPECT_EQ(GetSystemValue(138), 2);
    // Writing 0 sets the window-mode flag to 1, the opposite sense of the value, just as 2 left it
    // 0.
    SetSystemValue(138, 0);
    EXPECT_EQ(g_WindowMode, 1);
    g_WindowMode = savedMode;
    SetHotkeyPlatformForTest(nullptr);
}

// Player graphic names: the stored backslash becomes "/", then each "//" once becomes "/".
TEST_F(SystemValuesTest, PlayerGraphicNameSlashes) {
    // The fixture does not restore the player, so the name is saved and restored here.
    const std::string saved = g_Player.charaChipFile;
    // "a///b" gives "a//b": the first pair collapses and the result is not scanned again. The
    // marker followed by "/" gives "a/b", because the converted marker and that slash form one
    // pair.
    for (const auto& [text, expected] : {std::pair<std::string, std::string>{"a\x01\x02\x01" "b", "a/b"},
                                         {"a//b", "a/b"},
                                         {"a///b", "a//b"},
                                         {"a\x01\x02\x01" "/b", "a/b"}}) {
        SetSystemString(10, text);
        EXPECT_EQ(g_Player.charaChipFile, expected) << text;
    }
    g_Player.charaChipFile = saved;
}

// The font cache is flushed when the thickness changes, not on every write.
TEST_F(SystemValuesTest, FontThicknessFlushesTheCacheOnlyOnAChange) {
    // Sets a known starting thickness so that the write of 5 below is a change.
    SetSystemValue(125, 3);
    g_FontCache.undrawableFonts.Add("7");
    SetSystemValue(125, 5);
    EXPECT_TRUE(g_FontCache.undrawableFonts.Empty());
    g_FontCache.undrawableFonts.Add("7");
    // Both writes repeat the current thickness, so the entry added before them survives.
    SetSystemValue(125, 5);
    SetSystemValue(125, 5);
    EXPECT_TRUE(g_FontCache.undrawableFonts.Contains("7"));
    // The fixture does not reset the font cache, so it is emptied here.
    g_FontCache.undrawableFonts.Clear();
}

TEST_F(SystemValuesTest, ClockValuesFollowTheBaseAndTheOffset) {
    SetWallClockForTest(FakeClock);
    // JST-9 is nine hours ahead of UTC with no daylight saving, so 12:00 UTC reads 21:00 local and
    // a 3-hour offset pushes local time to 00:00 of the next day.
    ScopedTimeZone zone("JST-9");
    g_FakeNow = 1719835200;  // 2024-07-01 12:00:00 UTC
    const struct {
        int32_t base;
        int32_t offset;
        std::array<int32_t, 6> expected;  // 77..82: year, month, day, hour, minute, second
    } cases[] = {
        {1, 0, {2024, 7, 1, 12, 0, 0}},
        {1, -(12 * 3600 + 1), {2024, 6, 30, 23, 59, 59}},
        {0, 0, {2024, 7, 1, 21, 0, 0}},  // local time, nine hours ahead
        {0, 3 * 3600, {2024, 7, 2, 0, 0, 0}},
        {2, 0, {2024, 7, 1, 21, 0, 0}},  // every base but 1 is local time
    };
    for (const auto& c : cases) {
        // Base and offset are stored as given and read back before the clock values that depend on
        // them.
        SetSystemValue(75, c.base);
        SetSystemValue(83, c.offset);
        EXPECT_EQ(GetSystemValue(75), c.base);
        EXPECT_EQ(GetSystemValue(83), c.offset);
        // Indexes 77 to 82 map to array positions 0 to 5 through k - 77.
        for (int32_t k = 77; k <= 82; ++k) {
            EXPECT_EQ(GetSystemValue(k), c.expected[static_cast<size_t>(k - 77)])
                << "value " << k << ", base " << c.base << ", offset " << c.offset;
        }
    }
}

TEST_F(SystemValuesTest, DaylightSavingFlagIsTheLocalTimeNow) {
    SetWallClockForTest(FakeClock);
    // CET is one hour ahead of UTC and switches to CEST between the last Sundays of March and
    // October.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The offset and the UTC base move the date into winter, but not the daylight-saving flag.
    SetSystemValue(75, 1);
    // 200 days after the fake time in July lands in January of the next year, as 77 and 78 show.
    // Index 76 still reads 1, because it follows local time at the unshifted now; moving now into
    // January then turns it to 0.
    SetSystemValue(83, 200 * 86400);
    g_FakeNow = 1719835200;  // 2024-07-01
    EXPECT_EQ(GetSystemValue(76), 1);
    EXPECT_EQ(GetSystemValue(77), 2025);
    EXPECT_EQ(GetSystemValue(78), 1);
    g_FakeNow = 1705320000;  // 2024-01-15
    EXPECT_EQ(GetSystemValue(76), 0);
}

TEST_F(SystemValuesTest, ScreenModeFromTheWindowModeAndTheMaximisedWindow) {
    // The fixture does not restore these two globals, so the test does.
    const int savedMode = g_WindowMode;
    const int savedMaximised = g_WindowMaximised;
    // Only window mode 1 looks at the maximised flag: it gives 0 or 1. Modes 0 and -1 give 2
    // either way.
    const struct {
        int windowMode;
        int maximised;
        int32_t expected;
    } cases[] = {{1, 0, 0}, {1, 1, 1}, {0, 0, 2}, {0, 1, 2}, {-1, 0, 2}, {-1, 1, 2}};
    for (const auto& c : cases) {
        g_WindowMode = c.windowMode;
        g_WindowMaximised = c.maximised;
        EXPECT_EQ(GetSystemValue(138), c.expected) << "window mode " << c.windowMode << ", maximised " << c.maximised;
    }
    g_WindowMode = savedMode;
    g_WindowMaximised = savedMaximised;
}

TEST_F(SystemValuesTest, MapScrollConversions) {
    // A 30-tile map that does not loop stops at 10 tiles: 320 px, 1280 quarter pixels.
    EXPECT_EQ(SystemValueToMapScroll(5000, 30, 32, false, false), 1280);
    // Below zero is clamped to 0 when neither flag is set.
    EXPECT_EQ(SystemValueToMapScroll(-5, 30, 32, false, false), 0);
    // With the first flag set the value may go below zero, down to 1 - 320 px, which is -1276 in
    // quarter pixels.
    EXPECT_EQ(SystemValueToMapScroll(-5000, 30, 32, true, false), 4 * (1 - 320));
    // 20 tiles with both flags: (20 - 7.5) * 32 + 1 = 401 px, so 1604 quarter pixels.
    EXPECT_EQ(SystemValueToMapScroll(5000, 20, 32, true, true), 4 * static_cast<int>((20 - 7.5) * 32 + 1.0));
    // 20 tiles with only the second flag: 5 * 32 + 1 = 161 px, so 644 quarter pixels.
    EXPECT_EQ(SystemValueToMapScroll(5000, 20, 32, false, true), 4 * (5 * 32 + 1));
    // Smaller than the screen: the range is inverted and the lower bound wins.
    EXPECT_EQ(SystemValueToMapScroll(100, 15, 32, false, false), 0);

    // The reverse direction divides by four: 1280 quarter pixels give 320.
    EXPECT_EQ(MapScrollToSystemValue(1280, 30, 32, false), 320);
    // Past the last screen of a looping map the value wraps to a negative offset.
    EXPECT_EQ(MapScrollToSystemValue(4 * 700, 30, 32, false), 700 - 960);
    // A 20-tile map is 640 px wide, so 500 px maps to -140 with the flag set.
    EXPECT_EQ(MapScrollToSystemValue(4 * 500, 20, 32, true), 500 - 640);
    // No map: no extent to divide by.
    EXPECT_EQ(MapScrollToSystemValue(1280, 0, 32, false), 0);
    EXPECT_EQ(MapScrollToSystemValue(1280, 30, 0, true), 0);
    EXPECT_EQ(GetSystemValue(104), 0);
    EXPECT_EQ(GetSystemValue(105), 0);
}

TEST_F(SystemValuesTest, MusicVolumesFadeOverThreeFramesAndMasterVolumesActAtOnce) {
    // A fresh manager isolates this test's fades; it is reset again at the end.
    g_SoundManager = SoundManager();
    g_SystemState.masterVolumes = {50, 100, 100};
    g_SoundManager.bgm.volume = 40;
    // Row volume 80 with master 50 gives 80 * 50 / 100 = 40. That equals the playing volume, so
    // the fade starts and ends at 40 over 3 frames.
    SetSystemValue(95, 80);
    EXPECT_EQ(GetSystemValue(95), 80);
    EXPECT_EQ(g_GameState.bgmRowVolume, 80);
    EXPECT_EQ(g_SoundManager.bgm.volume, 40);  // 80 % of a 50 % master
    EXPECT_EQ(g_SoundManager.bgm.startVolume, 40);
    EXPECT_EQ(g_SoundManager.bgm.fadeLeft, 3);
    EXPECT_EQ(g_SoundManager.bgm.fadeTotal, 3);

    // Marking the fade as -1 shows that a master-volume write replaces it with a finished fade (0
    // left of 1) instead of starting a new one.
    g_SoundManager.bgm.fadeLeft = g_SoundManager.bgm.fadeTotal = -1;
    SetSystemValue(100, 25);
    EXPECT_EQ(g_SoundManager.bgm.volume, 20);  // 25 % of the row's 80
    EXPECT_EQ(g_SoundManager.bgm.fadeLeft, 0);
    EXPECT_EQ(g_SoundManager.bgm.fadeTotal, 1);
    // A negative master volume is stored as 0.
    SetSystemValue(101, -5);
    EXPECT_EQ(GetSystemValue(101), 0);

    // A save record's master volume is stored without touching the music that plays.
    SystemState record;
    VariableStore slot;
    slot.systemState = &record;
    // The record stores 90 while the playing music keeps the 20 set by the live write.
    SetSystemValue(slot, 100, 90);
    EXPECT_EQ(record.masterVolumes[0], 90);
    EXPECT_EQ(g_SoundManager.bgm.volume, 20);

    // 98 keeps 150 as written: unlike master volumes, it is not limited to 100.
    SetSystemValue(98, 150);
    EXPECT_EQ(GetSystemValue(98), 150);
    g_SoundManager = SoundManager();
}

// Volumes an event sets are multiplied wide and saturate, as the lists' own volumes do.
TEST_F(SystemValuesTest, MusicVolumesFromLargeValuesSaturate) {
    g_SoundManager = SoundManager();
    // 1000000 * 1000000 / 100 is 10^10, well above INT_MAX, so the volume saturates instead of
    // wrapping.
    g_SystemState.masterVolumes = {1000000, 1000000, 100};
    SetSystemValue(95, 1000000);
    SetSystemValue(97, 1000000);
    EXPECT_EQ(g_SoundManager.bgm.volume, INT_MAX);
    EXPECT_EQ(g_SoundManager.bgs.volume, INT_MAX);
    g_SoundManager.bgm.volume = g_SoundManager.bgs.volume = 0;
    SetSystemValue(100, 2000000000);
    SetSystemValue(101, 2000000000);
    EXPECT_EQ(g_SoundManager.bgm.volume, INT_MAX);
    EXPECT_EQ(g_SoundManager.bgs.volume, INT_MAX);
    g_SoundManager = SoundManager();
}

TEST_F(SystemValuesTest, StringsWithAndWithoutRows) {
    // Index 66 has no backing text: it reads empty and the write is dropped.
    EXPECT_EQ(GetSystemString(66), "");
    SetSystemString(66, "x");
    EXPECT_EQ(GetSystemString(66), "");

    SetSystemString(51, "free");
    EXPECT_EQ(GetSystemString(51), "free");
    SetSystemString(26, "<pre>");
    EXPECT_EQ(g_SystemState.messagePrefix, "<pre>");
    // The flag is cleared first so that the write to 30 is seen to raise it.
    g_GameState.bgLayerChanged = 0;
    SetSystemString(30, "far.png");
    EXPECT_EQ(GetSystemString(30), "far.png");
    EXPECT_EQ(g_GameState.bgLayerChanged, 1);
    // Writing 60 also sets infoDisplayMode to -10.
    SetSystemString(60, "Title");
    EXPECT_EQ(g_SystemState.windowTitleOverride, "Title");
    EXPECT_EQ(g_GameState.infoDisplayMode, -10);
    // Index 43 reads choiceTexts[3] directly.
    g_GameState.choiceTexts[3] = "fourth";
    EXPECT_EQ(GetSystemString(43), "fourth");
    EXPECT_EQ(GetSystemString(62), "<<NotFound>>");
}

TEST_F(SystemValuesTest, StringsOfASaveRecordComeFromItsOwnState) {
    SystemState record;
    VariableStore slot;
    slot.systemState = &record;
    record.messagePrefix = "SLOT";
    g_SystemState.messagePrefix = "LIVE";
    // String code 9900026 reaches system string 26 of the store's own state, so the same code
    // reads differently through the slot and the live store.
    EXPECT_EQ(slot.GetString(9900026), "SLOT");
    EXPECT_EQ(g_Variables.GetString(9900026), "LIVE");

    // A store without a system state has no texts of its own to give or take.
    VariableStore orphan;
    orphan.systemState = nullptr;
    EXPECT_EQ(GetSystemString(orphan, 26), "");
    SetSystemString(orphan, 26, "x");  // ignored, no crash
    EXPECT_EQ(g_SystemState.messagePrefix, "LIVE");
}

TEST_F(SystemValuesTest, ClipboardExchangeWithoutConsentUsesTheGamesOwnText) {
    // With clipboard use off, 57 keeps a text inside the game only.
    g_ClipBoardUse = 0;
    SetSystemString(57, "game text");
    EXPECT_EQ(GetSystemString(57), "game text");
    EXPECT_NE(GetClipboardUtf8(), "game text");  // not put on the desktop clipboard

    // With access on and nobody to answer the consent box, access stays denied.
    g_ClipBoardUse = 1;
    // The fixture does not restore g_TestPlay, so the test saves it.
    const int testPlay = g_TestPlay;
    g_TestPlay = 0;
    // Outside test play, access needs consent; with nobody to answer, consent is recorded as 0 and
    // the read gives "<<AccessDenied>>".
    EXPECT_EQ(GetSystemString(57), "<<AccessDenied>>");
    EXPECT_EQ(g_ClipboardConsent, 0);
    g_TestPlay = testPlay;
}

TEST_F(SystemValuesTest, ClipboardTextFromBeforeTheStartIsHeldBack) {
    // Skips where the desktop clipboard cannot be written.
    if (!SetClipboardUtf8("from before")) GTEST_SKIP() << "no clipboard in this environment";
    g_ClipBoardUse = 1;
    const int testPlay = g_TestPlay;
    g_TestPlay = 1;  // test play asks no consent
    g_ClipboardAtStart = "from before";
    // Text equal to the snapshot taken at start is held back; once the clipboard changes, the real
    // text is returned and the snapshot is cleared.
    EXPECT_EQ(GetSystemString(57), "<<StartClipBoard>>");
    ASSERT_TRUE(SetClipboardUtf8("copied later"));
    EXPECT_EQ(GetSystemString(57), "copied later");
    EXPECT_EQ(g_ClipboardAtStart, "");
    // With access granted, writing 57 puts the text on the desktop clipboard.
    SetSystemString(57, "from the game");
    EXPECT_EQ(GetClipboardUtf8(), "from the game");
    g_TestPlay = testPlay;
}

}  // namespace
