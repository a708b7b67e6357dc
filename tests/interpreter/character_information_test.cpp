// Character information codes, the player's moving value and the party's graphic strings.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "state/system_state.h"
#include "support/character_fixture.h"

namespace {

// An event's code is kEvent plus ten times the event number plus a field. A member's code is
// kMember plus ten times the party position plus a field, where the player is position 0 and
// follower k is position k+1.
constexpr int32_t kEvent = 9100000;
constexpr int32_t kMember = 9180000;
// kSystemString plus 10 is the player's graphic file and plus 15 is followers[4]'s, as the last
// test shows.
constexpr int32_t kSystemString = 9900000;

// The variable store is replaced before and after each test, so codes read and write a fresh
// store.
class CharacterInformationTest : public dunro_test::CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        g_Variables = VariableStore();
    }
    void TearDown() override {
        g_Variables = VariableStore();
        CharacterFixture::TearDown();
    }
    static int32_t Get(int32_t code) { return g_Variables.GetValue(code); }
    static void Set(int32_t code, int32_t value) { g_Variables.SetValue(code, value); }
};

// Fields 0 and 1 read the tile position halved toward zero: x 7 and y 9 give 3 and 4, and follower
// 1 at x -3 gives -1. Field 2 is x, 3 is y, 4 is height, 5 is the first extra byte, 6 is direction
// and 7 is the pixel offset.
TEST_F(CharacterInformationTest, Reads) {
    Game_Event& e = AddEvent(12, 7, 9);
    e.height = 4;
    e.extraBytes = {3};
    e.direction = 6;
    e.pixelOffsetX = 5;
    Stand(g_Player.followers[1], -3, 2);
    struct Case {
        int32_t code;
        int32_t expected;
    };
    for (const Case& c : {Case{kEvent + 120, 3}, Case{kEvent + 121, 4}, Case{kEvent + 122, 7}, Case{kEvent + 123, 9},
                          Case{kEvent + 124, 4}, Case{kEvent + 125, 3}, Case{kEvent + 126, 6}, Case{kEvent + 127, 5},
                          Case{kEvent + 128, 0}, Case{kEvent + 129, 0}, Case{kEvent + 130, 0},
                          Case{kMember + 20, -1}, Case{kMember + 22, -3}, Case{kMember + 60, -1},
                          Case{kMember + 9, 0}, Case{kMember + 5, 0}}) {
        EXPECT_EQ(Get(c.code), c.expected) << c.code;
    }
    // Without extra bytes, field 5 reads 0.
    e.extraBytes.clear();
    EXPECT_EQ(Get(kEvent + 125), 0);
    e.SetCharaChipFile("CharaChip/E.png");
    EXPECT_EQ(g_Variables.GetString(kEvent + 129), "CharaChip/E.png");
    // String reads of a missing event or party member give <<ERROR>>.
    EXPECT_EQ(g_Variables.GetString(kEvent + 139), "<<ERROR>>");
    EXPECT_EQ(g_Variables.GetString(kMember + 69), "<<ERROR>>");
}

// Writes to fields 0 and 1 double the value, so 6 and 5 place the event at 12, 10, and its drawn
// position walks there.
TEST_F(CharacterInformationTest, Writes) {
    Game_Event& e = AddEvent(3, 0, 0);
    Set(kEvent + 30, 6);
    Set(kEvent + 31, 5);
    EXPECT_EQ(e.x, 12);
    EXPECT_EQ(e.y, 10);
    EXPECT_TRUE(e.IsMoving()) << "the drawn position walks there";
    Set(kEvent + 32, 13);
    EXPECT_EQ(e.x, 13);
    Set(kEvent + 34, -2);
    EXPECT_EQ(e.height, -2);
    // Only the low byte of field 5 is kept, so 0x1FF stores 0xFF.
    Set(kEvent + 35, 0x1FF);
    EXPECT_EQ(e.extraBytes[0], 0xFF);
    e.extraBytes.clear();
    Set(kEvent + 35, 4);
    EXPECT_TRUE(e.extraBytes.empty()) << "an event without extra bytes keeps none";

    // Pixel positions move through the pixel move.
    Stand(e, 4, 4);
    // From tile 4, a pixel write of 40 lands at x 6 with an offset of 8.
    Set(kEvent + 37, 40);
    EXPECT_EQ(e.x, 6);
    EXPECT_EQ(e.pixelOffsetX, 8);
    Set(kEvent + 38, 3);
    EXPECT_EQ(e.pixelOffsetY, 3);

    // Party shadows reach the system state as well.
    Set(kMember + 5, 3);
    // The player's shadow is mirrored in system value 36, and follower 1's shadow in 88.
    EXPECT_EQ(g_Player.extraBytes[0], 3);
    EXPECT_EQ(GetSystemValue(36), 3);
    Set(kMember + 25, 9);
    EXPECT_EQ(g_Player.followers[1].extraBytes[0], 9);
    EXPECT_EQ(GetSystemValue(88), 9);

    // A store of a save slot keeps the shadow numbers in the slot's state, not the running game's.
    SystemState slotState;
    // A store built over a given SystemState sends shadow writes to that state, so the running
    // game's values 36 and 88 keep 3 and 9.
    VariableStore slot(&slotState);
    slot.SetValue(kMember + 5, 6);
    slot.SetValue(kMember + 25, 7);
    EXPECT_EQ(slotState.playerShadow, 6);
    EXPECT_EQ(slotState.followerShadows.at(1), 7);
    EXPECT_EQ(GetSystemValue(36), 3);
    EXPECT_EQ(GetSystemValue(88), 9);

    // Nothing with that number: nothing happens.
    Set(kEvent + 990, 1);
    // Party position 6 names no member, so the write changes nothing and the player stays at x 0.
    Set(kMember + 60, 1);
    EXPECT_EQ(g_Player.x, 0);
}

// In eight-direction mode, 0 becomes 1, 12 becomes 9 and 5 becomes 2. In four-direction mode a
// member's diagonals turn to 2 or 8, following their vertical side, while an event's 7, 9 and 5
// all become 2.
TEST_F(CharacterInformationTest, DirectionWrites) {
    struct Case {
        bool member;
        bool eight;
        int value;
        int expected;
    };
    const Case cases[] = {
        {true, true, 0, 1},   {true, true, 12, 9},  {true, true, 5, 2},   {true, false, 1, 2}, {true, false, 3, 2},
        {true, false, 7, 8},  {true, false, 9, 8},  {true, false, 4, 4},  {false, true, 7, 7}, {false, false, 7, 2},
        {false, false, 9, 2}, {false, false, 5, 2}, {false, false, 6, 6},
    };
    Game_Event& e = AddEvent(1, 0, 0);
    for (const Case& c : cases) {
        Game_Character& who = c.member ? static_cast<Game_Character&>(g_Player) : e;
        who.eightDirections = c.eight ? 1 : 0;
        // Events use event 1 (base kEvent + 10) and members use the player; field 6 is the
        // direction.
        Set((c.member ? kMember : kEvent + 10) + 6, c.value);
        EXPECT_EQ(who.direction, c.expected) << c.member << c.eight << " " << c.value;
    }
}

// Writing field 9 of an event sets its graphic file, sets its layout to 2 and flags changed
// character graphics.
TEST_F(CharacterInformationTest, GraphicTextsAndTheMovingValue) {
    Game_Event& e = AddEvent(2, 0, 0);
    g_Variables.SetString(kEvent + 29, nullptr, "CharaChip/NewTX.png");
    EXPECT_EQ(e.charaChipFile, "CharaChip/NewTX.png");
    EXPECT_EQ(e.layout, 2);
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 1);
    g_GameState.characterGraphicsChanged = 0;
    // Field 8 and a missing event take no string write and raise no flag.
    g_Variables.SetString(kEvent + 28, nullptr, "other item");
    g_Variables.SetString(kEvent + 99, nullptr, "nobody");
    EXPECT_EQ(g_GameState.characterGraphicsChanged, 0);
    EXPECT_TRUE(g_GameState.lastErrorText.empty()) << "quietly ignored";

    // Hero$.png leaves the player at layout -1.
    g_Variables.SetString(kSystemString + 10, nullptr, "Hero$.png");
    g_Variables.SetString(kSystemString + 15, nullptr, "Fifth.png");
    EXPECT_EQ(g_Player.charaChipFile, "Hero$.png");
    EXPECT_EQ(g_Player.layout, -1);
    EXPECT_EQ(g_Player.followers[4].charaChipFile, "Fifth.png");
    EXPECT_EQ(g_Variables.GetString(kSystemString + 15), "Fifth.png");
    // A follower graphic that was never set reads back empty.
    EXPECT_EQ(g_Variables.GetString(kSystemString + 11), "");

    // System value 35 turns to 1 once a write to member field 2 has set the player moving.
    EXPECT_EQ(GetSystemValue(35), 0);
    Set(kMember + 2, 4);
    EXPECT_EQ(GetSystemValue(35), 1);
}

}  // namespace
