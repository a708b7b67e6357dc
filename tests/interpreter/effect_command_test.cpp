// The effect command (290) on a small world: numbered pictures, the player with its followers, two
// map events, the screen filters and the mask screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/mask_screen.h"
#include "presentation/picture_table.h"
#include "services/debug_log_window.h"
#include "state/system_state.h"
#include "support/character_fixture.h"
#include "support/database_reports.h"
#include "support/event_command_writer.h"

namespace {

using dunro_test::Cmd;

constexpr int32_t kV0 = 2000000;
constexpr int32_t kRunningEvent = 4;

constexpr int32_t Word(int group, int effect) { return group | (effect << 4); }
// A packed tone or flash colour from channels already inside -100..100.
constexpr int32_t Packed(int r, int g, int b) { return (r + 100) * 65536 + (g + 100) * 256 + (b + 100); }

class EffectCommandTest : public dunro_test::CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        g_Variables = VariableStore();
        g_Variables.variableSets[0].resize(10);
        g_PictureTable = PictureTable();
        InitGlobalMaskScreen();
        g_DebugText.clear();
        AddEvent(kRunningEvent, 2, 2);
        AddEvent(9, 4, 4);
        interp.Setup(false);
    }
    void TearDown() override {
        g_PictureTable = PictureTable();
        InitGlobalMaskScreen();
        g_PictureWatchList.clear();
        g_DebugText.clear();
        g_DebugWindowOpen = 0;
        g_DebugLogChanged = 0;
        g_Variables = VariableStore();
        CharacterFixture::TearDown();
    }

    // Runs one 290 as the running map event's list; it always hands control back.
    void Run(std::vector<int32_t> args, std::vector<std::string> texts = {}) {
        EventCommand cmd;
        cmd.args = std::move(args);
        cmd.args.insert(cmd.args.begin(), 290);
        cmd.texts = std::move(texts);
        list = {std::move(cmd), Cmd(-1)};
        interp.Start(&list, kRunningEvent, -1);
        EXPECT_TRUE(interp.ExecuteCommands());
        EXPECT_EQ(interp.line, 0);
    }
    static void SetVar(int i, int32_t v) { g_Variables.variableSets[0][static_cast<size_t>(i)] = v; }
    static void AddPictures(std::initializer_list<int> numbers) {
        for (int n : numbers) g_PictureTable.pictures.emplace_back().number = n;
    }
    static Game_Picture& PictureNumbered(int n) {
        for (Game_Picture& p : g_PictureTable.pictures) {
            if (p.number == n) return p;
        }
        ADD_FAILURE() << "no picture " << n;
        return g_PictureTable.pictures.front();
    }
    static Game_Event& Event(int32_t id) {
        for (Game_Event& e : g_Map.events) {
            if (e.id == id) return e;
        }
        ADD_FAILURE() << "no event " << id;
        return g_Map.events.front();
    }
    // The characters the command can reach, in reference order -7..-2, then the map events.
    static std::vector<Game_Character*> AllCharacters() {
        std::vector<Game_Character*> all;
        for (int i = 4; i >= 0; --i) all.push_back(&g_Player.followers[static_cast<size_t>(i)]);
        all.push_back(&g_Player);
        for (Game_Event& e : g_Map.events) all.push_back(&e);
        return all;
    }

    Game_Interpreter interp;
    CommandList list;
};

TEST_F(EffectCommandTest, PictureEffectsWalkTheOrderedRangeAndTraceWatchedNumbers) {
    AddPictures({2, 3, 4, 5, 6});
    g_PictureWatchList = {{1, 1}, {4, 1}, {6, 1}};
    g_DebugWindowOpen = 1;
    // A range given backwards through variables; effect 3 is a shake of (7, 8), 9 swings of 12 frames.
    SetVar(1, 5);
    SetVar(2, 3);
    SetVar(3, 12);
    Run({Word(0, 3), kV0 + 3, kV0 + 1, kV0 + 2, 7, 8, 9});
    for (int n : {3, 4, 5}) {
        SCOPED_TRACE(n);
        const Game_Picture& p = PictureNumbered(n);
        EXPECT_EQ(p.shakeX, 7);
        EXPECT_EQ(p.shakeY, 8);
        EXPECT_EQ(p.shakeCount, 9);
        EXPECT_EQ(p.shakeHalf, 12);
    }
    EXPECT_EQ(PictureNumbered(2).shakeX, 0);
    EXPECT_EQ(PictureNumbered(6).shakeX, 0);
    // One watched number in the range: its line and its location line.
    EXPECT_EQ(g_DebugText.substr(0, g_DebugText.find('\r')), "# PictureWatch=> 4 <Effect>");
    EXPECT_EQ(std::count(g_DebugText.begin(), g_DebugText.end(), '\n'), 2);
    EXPECT_EQ(g_DebugLogChanged, 1);

    // The kind passes through whole: 15 copies picture value 1 onto the range. Closed window: no trace.
    g_DebugWindowOpen = 0;
    g_DebugText.clear();
    Run({Word(0, 15), 0, 7, 7, 3});
    EXPECT_EQ(PictureNumbered(7).shakeX, 7);
    EXPECT_EQ(g_DebugText, "");
}

TEST_F(EffectCommandTest, CharacterEffects) {
    SetVar(1, 3);
    struct Case {
        const char* what;
        int effect;
        std::vector<int32_t> values;  // args[5..]
        std::vector<std::string> texts;
        std::function<void(const Game_Character&)> check;
    };
    const Case cases[] = {
        {"tone clamps each channel to -100..100", 0, {150, -150, 20}, {},
         [](const Game_Character& c) {
             EXPECT_EQ(c.tone, Packed(100, -100, 20));
             EXPECT_EQ(c.toneDuration, 30);
         }},
        {"shake", 1, {5, 6, 7}, {},
         [](const Game_Character& c) {
             EXPECT_EQ(c.shakeAmplitudeX, 5);
             EXPECT_EQ(c.shakeAmplitudeY, 6);
             EXPECT_EQ(c.shakeSwings, 7);
             EXPECT_EQ(c.shakeSwingLength, 30);
         }},
        {"flash, mode 0", 2, {-101, 0, 101}, {},
         [](const Game_Character& c) {
             EXPECT_EQ(c.flashColour, Packed(-100, 0, 100));
             EXPECT_EQ(c.flashMode, 0);
             EXPECT_EQ(c.flashPeriod, 30);
         }},
        {"flash, mode 1", 3, {10, 20, 30}, {},
         [](const Game_Character& c) {
             EXPECT_EQ(c.flashColour, Packed(10, 20, 30));
             EXPECT_EQ(c.flashMode, 1);
         }},
        {"opacity fade", 4, {-80}, {},
         [](const Game_Character& c) {
             EXPECT_EQ(c.opacityOffsetTarget, -80);
             EXPECT_EQ(c.opacityFadeDuration, 30);
         }},
        {"draw setting, read as a value", 5, {kV0 + 1}, {}, [](const Game_Character& c) { EXPECT_EQ(c.fixedCell, 3); }},
        {"height", 6, {kV0 + 1}, {}, [](const Game_Character& c) { EXPECT_EQ(c.height, 3); }},
        {"pixel move", 7, {5, -3}, {},
         [](const Game_Character& c) {
             EXPECT_EQ(c.pixelTotalX, 5);
             EXPECT_EQ(c.pixelTotalY, -3);
         }},
        // The movement switch takes args[5] as stored: a variable code is a large number, so 1.
        {"movement switch, as stored", 8, {kV0 + 9}, {},
         [](const Game_Character& c) { EXPECT_EQ(c.animateInPlace, 1); }},
        {"movement switch below 0", 8, {-5}, {}, [](const Game_Character& c) { EXPECT_EQ(c.animateInPlace, 0); }},
        {"graphic, expanded", 50, {}, {"CharaChip/\\v[1]T.png"},
         [](const Game_Character& c) {
             EXPECT_EQ(c.charaChipFile, "CharaChip/3T.png");
             EXPECT_EQ(c.layout, 1);
         }},
        {"overlay in the slot read from a variable", 51, {kV0 + 1}, {"Over\\v[1].png"},
         [](const Game_Character& c) {
             ASSERT_EQ(c.overlayChips.size(), 3u);
             EXPECT_EQ(c.overlayChips[2], "Over3.png");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target is the player through a variable holding -2: GetCharacter reads the code.
        g_Player = Game_Player();
        // The movement switch starts at the other value, so a switch left alone shows.
        g_Player.animateInPlace = c.effect == 8 && c.values[0] < 0 ? 1 : 0;
        SetVar(2, -2);
        std::vector<int32_t> args{Word(1, c.effect), 30, kV0 + 2, 0};
        args.insert(args.end(), c.values.begin(), c.values.end());
        Run(args, c.texts);
        c.check(g_Player);
    }
}

TEST_F(EffectCommandTest, CharacterEffectWithoutACharacterDoesNothing) {
    Run({Word(1, 6), 0, 99, 0, 40});   // no event 99
    Run({Word(1, 6), 0, -8, 0, 40});   // below the followers
    Run({Word(1, 0), 0, -1, 0, 0, 0});  // -1 is the running event: reached
    for (Game_Character* c : AllCharacters()) EXPECT_EQ(c->height, 0);
    EXPECT_EQ(Event(kRunningEvent).tone, Packed(0, 0, 0));
}

TEST_F(EffectCommandTest, ScreenZoomAndFilters) {
    Run({Word(2, 0), 20, 0, 0, 320, 240, 0});
    EXPECT_EQ(g_Map.zoomTween[0], 320);
    EXPECT_EQ(g_Map.zoomTween[2], 240);
    EXPECT_EQ(g_Map.zoomTween[4], 1);  // percent at least 1
    EXPECT_EQ(g_Map.zoomTween[6], 20);

    // Filter effect e is filter type e - 10: 1 and 2 colour layer A, 3 its blur, 6 to 8 layer B.
    struct Case {
        int effect;
        const FilterLayer& layer;
        int mode;
        bool blur;
    };
    const SystemState& s = g_SystemState;
    const Case cases[] = {{11, s.layerA, 0, false}, {12, s.layerA, 1, false}, {13, s.layerA, 0, true},
                          {16, s.layerB, 0, false}, {17, s.layerB, 1, false}, {18, s.layerB, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        g_SystemState = SystemState();
        Run({Word(2, c.effect), 15, 0, 0, 40, 50, 60});
        EXPECT_EQ(s.effectsActive, 1);
        if (c.blur) {
            EXPECT_EQ(c.layer.blurTarget, 40);
            EXPECT_EQ(c.layer.blurDuration, 15);
        } else {
            EXPECT_EQ(c.layer.target, (std::array<int, 3>{40, 50, 60}));
            EXPECT_EQ(c.layer.mode, c.mode);
            EXPECT_EQ(c.layer.duration, 15);
        }
    }

    // Effect 10 clears every filter at once; 14, 15 and unknown groups change nothing.
    g_SystemState = SystemState();
    Run({Word(2, 11), 15, 0, 0, 40, 50, 60});
    Run({Word(2, 18), 15, 0, 0, 7});
    Run({Word(2, 10), 15, 0, 0, 1, 2, 3});
    EXPECT_EQ(s.effectsActive, 0);
    EXPECT_EQ(s.layerA.target, (std::array<int, 3>{}));
    EXPECT_EQ(s.layerB.blurTarget, 0);
    for (int32_t word : {Word(2, 14), Word(2, 15), Word(4, 11), Word(15, 0)}) {
        SCOPED_TRACE(word);
        Run({word, 15, 0, 0, 40, 50, 60});
        EXPECT_EQ(s.effectsActive, 0);
        EXPECT_EQ(g_Map.zoomTween[4], 1);
    }
}

TEST_F(EffectCommandTest, MaskFlagsWalkTheCharactersInTheRange) {
    // -7..-2 given backwards: the followers and the player, not the running event (-1) nor map events.
    Run({Word(3, 7), 0, -2, -7});
    for (Game_Character* c : AllCharacters()) {
        SCOPED_TRACE(c->id);
        EXPECT_EQ(c->masked, c->id < 0 ? 1 : 0);
    }
    // -1 reaches the running event; ids reach map events.
    Run({Word(3, 7), 0, -1, -1});
    EXPECT_EQ(Event(kRunningEvent).masked, 1);
    EXPECT_EQ(Event(9).masked, 0);
    Run({Word(3, 7), 0, 9, 5});
    EXPECT_EQ(Event(9).masked, 1);
    Run({Word(3, 8), 0, 0, -1});
    EXPECT_EQ(Event(kRunningEvent).masked, 0);
    EXPECT_EQ(Event(9).masked, 1);
    EXPECT_EQ(g_Player.masked, 1);
    // The widest range from variables costs one pass over the characters.
    SetVar(1, INT_MIN);
    SetVar(2, INT_MAX);
    Run({Word(3, 8), 0, kV0 + 2, kV0 + 1});
    for (Game_Character* c : AllCharacters()) EXPECT_EQ(c->masked, 0);

    Run({Word(3, 9)});
    EXPECT_EQ(g_SystemState.effectValue, 1);
    Run({Word(3, 10)});
    EXPECT_EQ(g_SystemState.effectValue, 0);
}

TEST_F(EffectCommandTest, MaskScreenAndPictureMasks) {
    AddPictures({INT_MIN + 1, 1, 2, 3, INT_MAX - 1});
    Run({Word(3, 1), 0, 3, 2});
    EXPECT_EQ(PictureNumbered(1).maskEnabled, 0);
    EXPECT_EQ(PictureNumbered(2).maskEnabled, 1);
    EXPECT_EQ(PictureNumbered(3).maskEnabled, 1);
    for (Game_Picture& p : g_PictureTable.pictures) p.maskEnabled = 1;
    Run({Word(3, 2), 0, 2, 2});
    EXPECT_EQ(PictureNumbered(2).maskEnabled, 0);
    EXPECT_EQ(PictureNumbered(3).maskEnabled, 1);

    MaskScreen& mask = g_MaskScreen;
    Run({Word(3, 4)});
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_EQ(mask.operations[0].value, 1);
    Run({Word(3, 3)});
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_EQ(mask.operations[0].value, 0);

    // A mask image by its expanded name at (x, y), mode 0 or 1; a missing file is reported by name.
    SetVar(1, 6);
    {
        dunro_test::DatabaseReports reports;
        Run({Word(3, 6), 0, 0, 0, 10, kV0 + 1, 0}, {"Mask/m\\v[1].png"});
        const std::vector<dunro_test::ReportedError> errors = reports.Take();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, "Mask/m6.png");
    }
    ASSERT_EQ(mask.operations.size(), 2u);
    EXPECT_EQ(mask.operations[1].file, "Mask/m6.png");
    EXPECT_EQ(mask.operations[1].x, 10);
    EXPECT_EQ(mask.operations[1].y, 6);
    EXPECT_EQ(mask.operations[1].mode, 1);

    // Effect 0: every picture, from the lowest number to the highest, stops masking, and the mask
    // screen is cleared with its images released.
    for (Game_Picture& p : g_PictureTable.pictures) p.maskEnabled = 1;
    Run({Word(3, 0), 0, 2, 2});
    for (const Game_Picture& p : g_PictureTable.pictures) EXPECT_EQ(p.maskEnabled, 0) << p.number;
    ASSERT_EQ(mask.operations.size(), 1u);
    EXPECT_EQ(mask.operations[0].value, 0);
    EXPECT_TRUE(mask.maskImages.empty());
}

TEST_F(EffectCommandTest, ShortCommandsReadMissingArgumentsAsZero) {
    // Every group and a few effects with only the word, or nothing at all, stored.
    AddPictures({0, 1});
    for (int32_t word : {Word(0, 0), Word(1, 0), Word(1, 7), Word(1, 51), Word(2, 0), Word(2, 11), Word(3, 1),
                         Word(3, 5), Word(3, 7)}) {
        SCOPED_TRACE(word);
        dunro_test::DatabaseReports reports;
        Run({word});
    }
    Run({});
    // Group 3 effect 7 over 0..0: map event 0 only, of which there is none.
    for (Game_Character* c : AllCharacters()) EXPECT_EQ(c->masked, 0);
    EXPECT_EQ(g_Map.zoomTween[4], 1);
}

}  // namespace
