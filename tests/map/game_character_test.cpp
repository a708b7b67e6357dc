// The character record: defaults from the game's settings, the screen and sort positions, and the
// character's block of a save body.
#include <gtest/gtest.h>

#include <algorithm>

#include <iterator>
#include <string>
#include <vector>

#include "data/save/save_buffer.h"
#include "support/character_fixture.h"
#include "support/save_buffer_fixture.h"
#include "text/text_convert.h"

namespace {

using dunro_test::CharacterFixture;

// Returns the bytes Save writes for one character. Every block here goes through the same helper,
// so two vectors compare equal only when the writes match byte for byte.
std::vector<uint8_t> SaveBlock(const Game_Character& c) {
    return dunro_test::SaveWrittenInBothPasses([&] { c.Save(); });
}

// Points save reading at the given bytes with a save version and a text mode, then returns Load's
// verdict. Callers read g_SavePos and g_SaveOverrun afterwards to see how far the read got; the
// code-page case passes utf8 false.
bool LoadBlock(Game_Character& c, const std::vector<uint8_t>& bytes, int version, bool utf8 = true) {
    dunro_test::StartSaveReading(bytes, version, utf8);
    return c.Load();
}

// A character whose every saved field differs from the defaults.
Game_Character Busy() {
    // Id 7 differs from the -2 a default character gets, so a swapped or skipped id would show in
    // the round trip.
    Game_Character c(7);
    c.x = 11;
    c.y = 13;
    c.height = 5;
    c.erased = 1;
    c.tileId = -1;
    c.SetCharaChipFile("CharaChip/Busy$.png");
    c.opacity = 200;
    c.blendMode = 2;
    c.direction = 9;
    c.pattern = 0;
    c.forcedRoute = 1;
    c.through = 1;
    c.route.moveType = 1;
    // Only command 1 gets a code and arguments, so the block also carries a command left at its
    // defaults.
    c.route.commands.resize(2);
    c.route.commands[1].code = 12;
    c.route.commands[1].SetArgs({4, 5});
    c.savedRoute.moveSpeed = 6;
    c.moveType = 2;
    c.speed = 5;
    c.frequency = 4;
    c.animationSpeed = 1;
    c.routePosition = 1;
    c.savedRoutePosition = 3;
    c.directionFix = 1;
    c.alwaysOnTop = 1;
    c.turnedToPlayer = 1;
    // Two entries, written as a count followed by each value, the same shape the layout test lays
    // out for 136 and 137.
    c.reservedList = {-1, 2};
    c.walkAnimation = 0;
    c.idleAnimation = 1;
    c.StartFlash(0x102030, 1, 9);
    c.flashPhase = 4;
    c.stepWidth = 2;
    c.StartOpacityFade(-100, 30);
    // Slots 1 and 3 leave slot 2 empty. After loading, the list reads {"Over/A.png", "",
    // "Over/C.png"}, so an empty name is saved and restored in its place.
    c.SetOverlayChip(1, "Over/A.png");
    c.SetOverlayChip(3, "Over/C.png");
    c.fixedCell = 6;
    c.masked = 1;
    // With 64 real units to a cell and 4 to a pixel, these offsets put the loaded realX at 11 * 64
    // + 12 and realY at 13 * 64 + 60.
    c.pixelOffsetX = 3;
    c.pixelOffsetY = 15;
    c.animateInPlace = 1;
    return c;
}

// Bytes from the walk animation on, which older versions do not have.
size_t NewerFieldsSize(const Game_Character& c) {
    // Each overlay costs a 2-byte length, its characters and a closing zero: Busy's three names
    // take 13 + 3 + 13 = 29 bytes.
    size_t overlays = 0;
    for (const std::string& name : c.overlayChips) overlays += 2 + name.size() + 1;
    // Walk and idle bytes (2), four flash ints (16), step width (4), three fade ints (12), overlay
    // count (2), the overlays, fixed cell (4), the masked byte (1), two pixel offsets (8) and the
    // in-place flag (4). For Busy this sums to 82, matching the layout the field-placement test
    // spells out.
    return 2 + 16 + 4 + 12 + 2 + overlays + 4 + 1 + 8 + 4;
}

class CharacterRecordTest : public CharacterFixture {};

// Each case sets the four settings bytes, then checks what a freshly constructed character takes
// from them.
TEST_F(CharacterRecordTest, ConstructionFollowsTheGameSettings) {
    struct Case {
        int directions, patterns, wholeSteps, tall;
        int pattern, standing, stepWidth, isTall, eight;
    };
    // The cases give pattern and standing pattern 1 for 3 patterns, 2 for 5 and 1 for 4.
    // Whole-tile steps give a step width of 2, and 8 directions set eightDirections. Only a tall
    // setting of 1 makes the character tall: the third case's 2 leaves it at 0.
    for (const Case& c : {Case{8, 3, 0, 0, 1, 1, 1, 0, 1}, Case{4, 5, 1, 1, 2, 2, 2, 1, 0},
                          Case{8, 4, 0, 2, 1, 1, 1, 0, 1}}) {
        g_BasicData.settingBytes[kBasicCharacterDirections] = static_cast<int8_t>(c.directions);
        g_BasicData.settingBytes[kBasicAnimationPatterns] = static_cast<int8_t>(c.patterns);
        g_BasicData.settingBytes[kBasicWholeTileStep] = static_cast<int8_t>(c.wholeSteps);
        g_BasicData.settingBytes[kBasicTallCollision] = static_cast<int8_t>(c.tall);
        const Game_Character made;
        EXPECT_EQ(made.id, -2);
        EXPECT_EQ(made.pattern, c.pattern) << c.patterns;
        EXPECT_EQ(made.standingPattern, c.standing) << c.patterns;
        EXPECT_EQ(made.animationBase, c.standing) << c.patterns;
        EXPECT_EQ(made.stepWidth, c.stepWidth);
        EXPECT_EQ(made.tall, c.isTall);
        EXPECT_EQ(made.eightDirections, c.eight);
        EXPECT_EQ(made.extraBytes, std::vector<uint8_t>{0});
        // Without alwaysOnTop a fresh character has draw priority 0; the character below shows the
        // flag lifts it to 999.
        EXPECT_EQ(made.GetDrawPriority(), 0);
    }
    Game_Character top;
    top.alwaysOnTop = 1;
    EXPECT_EQ(top.GetDrawPriority(), 999);
}

TEST_F(CharacterRecordTest, ScreenXRoundsUpAndWrapsOnLoopingMaps) {
    Game_Character c;
    c.realX = -5;  // -1.25 pixels round toward +infinity
    // -5 quarter pixels is -1.25 pixels, which rounds up to -1. The 16 that every screen X here
    // carries is then added.
    EXPECT_EQ(c.GetScreenX(true), -1 + 16);

    UseMap(30, 15, true);
    // A 960-pixel map less 640 gives a scroll of 320 pixels, stored in quarter pixels as 1280.
    g_Map.scrollX = (30 * 32 - 640) * 4;  // the view at the right edge
    c.realX = 0;
    // With the flag true, x 0 lies 320 pixels left of the view, so a map width of 960 is added: 0
    // - 320 + 16 + 960 = 656.
    EXPECT_EQ(c.GetScreenX(true), 0 - 320 + 16 + 30 * 32) << "drawn next to the right edge";
    EXPECT_EQ(c.GetScreenX(false), -320 + 16);
    // Far right of the view on a looping map: pulled back by a map width whatever the flag says.
    g_Map.scrollX = 0;
    c.realX = 900 * 4;
    // 900 + 16 = 916 lies past the 640-pixel view, so 960 is subtracted to give -44 although the
    // flag is false.
    EXPECT_EQ(c.GetScreenX(false), 900 + 16 - 960);
}

TEST_F(CharacterRecordTest, ScreenYLiftsJumpsAndHonoursTheTopLimit) {
    Game_Character c;
    // Half 6 with 6 frames left is the top of the jump: the 32 it would sit at is lifted by 21.
    c.jumpHalf = 6;
    c.jumpFramesLeft = 6;
    EXPECT_EQ(c.GetScreenY(false), 32 - 21);
    c.jumpFramesLeft = 12;
    // With 12 frames left, twice the half, the jump has just begun and there is no lift.
    EXPECT_EQ(c.GetScreenY(false), 32);
    g_TileSize = 48;  // 160 / 48 is 3
    EXPECT_EQ(Game_Character(c).GetScreenY(false), 48);
    c.jumpFramesLeft = 6;
    // The same top of the jump lifts by 36 once tiles are 48 pixels, against 21 at 32.
    EXPECT_EQ(c.GetScreenY(false), 48 - 36);
    g_TileSize = 32;
    // Route-made jumps can be long: the squares need more than 32 bits.
    c.jumpFramesLeft = c.jumpHalf = 50000;
    // 50000 squared overflows a 32-bit int, yet the lift it leads to, 1,500,000,000, still fits.
    EXPECT_EQ(c.GetScreenY(false), 32 - 1500000000);

    UseMap(20, 10, true);
    c.jumpFramesLeft = c.jumpHalf = 0;
    // -528 quarter pixels is -132 pixels, and the 32 added on top puts it at -100.
    c.realY = -132 * 4;  // 100 pixels above the screen's top
    g_GameState.renderCache[1] = -3;  // rows above the map are drawn
    EXPECT_EQ(c.GetScreenY(true), -100);
    // GetSortY gives the same value as the screen position here and after the switch below.
    EXPECT_EQ(c.GetSortY(), -100);
    g_SystemState.extendedZoomDrawing = 0;
    // With extended zoom drawing off, the same character is placed at 220 instead, for both screen
    // and sort position.
    EXPECT_EQ(c.GetScreenY(true), 220);
    EXPECT_EQ(c.GetSortY(), 220);
}

TEST_F(CharacterRecordTest, BlockRoundTripsAndStandsOnItsCell) {
    const Game_Character busy = Busy();
    const std::vector<uint8_t> written = SaveBlock(busy);
    Game_Character loaded;
    // Version 139 reads every field Busy sets. The loaded copy must consume exactly the written
    // bytes and write them back unchanged.
    ASSERT_TRUE(LoadBlock(loaded, written, 139));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(written.size()));
    EXPECT_EQ(SaveBlock(loaded), written);
    // Layout -1 follows a UTF-8 load; the code-page load further down gives 1.
    EXPECT_EQ(loaded.layout, -1);
    EXPECT_EQ(loaded.overlayChips, (std::vector<std::string>{"Over/A.png", "", "Over/C.png"}));
    EXPECT_EQ(loaded.realX, 11 * 64 + 3 * 4);
    EXPECT_EQ(loaded.realY, 13 * 64 + 15 * 4);
    // Load places realX and realY on the cell plus the pixel offsets, so nothing is left to move
    // toward.
    EXPECT_FALSE(loaded.IsMoving());
}

TEST_F(CharacterRecordTest, OlderVersionsKeepTheNewerFields) {
    const Game_Character busy = Busy();
    const std::vector<uint8_t> whole = SaveBlock(busy);
    const Game_Character before;

    Game_Character v111;
    // Dropping Busy's 82 newer bytes leaves the block as version 111 lays it out, and Load must
    // stop exactly at its end.
    const std::vector<uint8_t> old(whole.begin(), whole.end() - static_cast<long>(NewerFieldsSize(busy)));
    ASSERT_TRUE(LoadBlock(v111, old, 111));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(old.size()));
    EXPECT_EQ(v111.x, 11);
    EXPECT_EQ(v111.charaChipFile, busy.charaChipFile);
    EXPECT_EQ(v111.route.commands.size(), 2u);
    EXPECT_EQ(v111.speed, 5);
    // Fields from the walk animation on keep what a freshly constructed character has, not Busy's
    // values.
    EXPECT_EQ(v111.walkAnimation, before.walkAnimation);
    EXPECT_EQ(v111.idleAnimation, before.idleAnimation);
    EXPECT_EQ(v111.flashPeriod, 0);
    EXPECT_EQ(v111.stepWidth, before.stepWidth);
    EXPECT_EQ(v111.opacityFadeFramesLeft, 0);
    EXPECT_TRUE(v111.overlayChips.empty());
    EXPECT_EQ(v111.pixelOffsetX, 0);
    EXPECT_EQ(v111.animateInPlace, 0);

    // Offsets a character had before loading an older save stay, and it stands on them.
    Game_Character shifted;
    shifted.pixelOffsetX = 5;
    shifted.pixelOffsetY = 2;
    // A version-111 block carries no pixel offsets, so loading over a character that already has 5
    // and 2 keeps them. realX becomes 11 * 64 + 20 and realY 13 * 64 + 8.
    ASSERT_TRUE(LoadBlock(shifted, old, 111));
    EXPECT_EQ(shifted.pixelOffsetX, 5);
    EXPECT_EQ(shifted.realX, 11 * 64 + 5 * 4);
    EXPECT_EQ(shifted.realY, 13 * 64 + 2 * 4);
    EXPECT_FALSE(shifted.IsMoving());

    Game_Character v138;
    // Version 138 lacks only the last 4 bytes, the in-place flag. The offsets and the three
    // overlays still load, while animateInPlace stays 0.
    ASSERT_TRUE(LoadBlock(v138, std::vector<uint8_t>(whole.begin(), whole.end() - 4), 138));
    EXPECT_EQ(v138.pixelOffsetY, 15);
    EXPECT_EQ(v138.overlayChips.size(), 3u);
    EXPECT_EQ(v138.animateInPlace, 0);
}

// The block laid byte by byte from the format, a different value in every field: two fields of
// one width swapped in both Save and Load would still round-trip, but not read this.
TEST_F(CharacterRecordTest, BlockFieldsSitWhereTheFormatPutsThem) {
    std::vector<uint8_t> b;
    // u8, i16 and i32 append little-endian bytes. text16 writes a 2-byte length that counts the
    // closing zero, so "Chara$.png" gets length 11.
    const auto u8 = [&b](int v) { b.push_back(static_cast<uint8_t>(v)); };
    const auto i16 = [&b](int v) {
        for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    const auto i32 = [&b](int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    const auto text16 = [&](const std::string& t) {
        i16(static_cast<int>(t.size()) + 1);
        b.insert(b.end(), t.begin(), t.end());
        u8(0);
    };
    // id, x, y, height, the erased byte and tileId, in that order.
    i32(101), i32(102), i32(103), i32(104), u8(5), i32(106);
    text16("Chara$.png");
    // Opacity, blend mode, direction and pattern as 2-byte values, then the forced-route and
    // through bytes.
    i16(107), i16(108), i16(109), i16(110), u8(11), u8(12);
    u8(13), u8(14), u8(15), u8(16), u8(17), u8(18), i32(1);  // active route, one command
    // One command with code 19 and the argument 120, which the checks below read back.
    u8(19), u8(1), i32(120), u8(1), u8(0);
    u8(21), u8(22), u8(23), u8(24), u8(25), u8(26), i32(0);  // saved route
    // Move type, speed, frequency, animation speed and the two route positions as 2-byte values,
    // then the direction-fix, always-on-top and turned-to-player bytes.
    i16(127), i16(128), i16(129), i16(130), i16(131), i16(132), u8(33), u8(34), u8(35);
    // A count of 2 followed by the two reserved entries.
    i32(2), i32(136), i32(137);
    u8(38), u8(39);
    // Flash colour, period, phase and mode, then step width, then opacity target, fade duration
    // and frames left.
    i32(0x10203), i32(7), i32(3), i32(1), i32(2), i32(-50), i32(30), i32(12);
    i16(2), text16("O1"), text16("O2");
    // Fixed cell, the masked byte, pixel offsets 5 and 9, and the in-place flag.
    i32(140), u8(41), i32(5), i32(9), i32(142);

    Game_Character c;
    ASSERT_TRUE(LoadBlock(c, b, 139));
    EXPECT_EQ(g_SavePos, static_cast<int32_t>(b.size()));
    const int32_t fields[] = {c.id,          c.x,          c.y,           c.height,     c.erased,      c.tileId,
                              c.opacity,     c.blendMode,  c.direction,   c.pattern,    c.forcedRoute, c.through,
                              c.moveType,    c.speed,      c.frequency,   c.animationSpeed, c.routePosition,
                              c.savedRoutePosition, c.directionFix, c.alwaysOnTop, c.turnedToPlayer,
                              c.walkAnimation, c.idleAnimation, c.flashColour, c.flashPeriod, c.flashPhase,
                              c.flashMode,   c.stepWidth,  c.opacityOffsetTarget, c.opacityFadeDuration,
                              c.opacityFadeFramesLeft, c.fixedCell, c.masked, c.pixelOffsetX, c.pixelOffsetY,
                              c.animateInPlace};
    const int32_t expected[] = {101, 102, 103, 104, 5,  106, 107, 108, 109, 110, 11,  12,  127, 128, 129, 130, 131, 132,
                                33,  34,  35,  38,  39, 0x10203, 7, 3, 1, 2, -50, 30, 12, 140, 41, 5, 9, 142};
    static_assert(std::size(fields) == std::size(expected));
    // The index in each failure message names the field that was read from the wrong place.
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    EXPECT_EQ(c.charaChipFile, "Chara$.png");
    const uint8_t route[] = {c.route.animationSpeed, c.route.moveSpeed, c.route.moveFrequency, c.route.moveType,
                             c.route.options, c.route.routeFlags};
    const uint8_t saved[] = {c.savedRoute.animationSpeed, c.savedRoute.moveSpeed, c.savedRoute.moveFrequency,
                             c.savedRoute.moveType, c.savedRoute.options, c.savedRoute.routeFlags};
    for (size_t i = 0; i < 6; ++i) {
        // The six route bytes were written as 13 to 18 and the saved route's as 21 to 26, so each
        // must match its own position.
        EXPECT_EQ(route[i], 13 + i) << "route byte " << i;
        EXPECT_EQ(saved[i], 21 + i) << "saved route byte " << i;
    }
    ASSERT_EQ(c.route.commands.size(), 1u);
    EXPECT_EQ(c.route.commands[0].code, 19);
    EXPECT_TRUE(std::ranges::equal(c.route.commands[0].Args(), std::vector<int32_t>{120}));
    EXPECT_TRUE(c.savedRoute.commands.empty());
    EXPECT_EQ(c.reservedList, (std::vector<int32_t>{136, 137}));
    EXPECT_EQ(c.overlayChips, (std::vector<std::string>{"O1", "O2"}));
    EXPECT_EQ(c.realX, 102 * 64 + 5 * 4);
    EXPECT_EQ(c.realY, 103 * 64 + 9 * 4);

    // Writing the loaded character back must give the hand-laid bytes, so Save keeps the same
    // order as Load.
    EXPECT_EQ(SaveBlock(c), b) << "written in the same places";
}

TEST_F(CharacterRecordTest, NamesAreShortTextsWithTheirZero) {
    Game_Character plain;
    const std::vector<uint8_t> bytes = SaveBlock(plain);
    // Bytes 21 to 23 follow the 4 + 4 + 4 + 4 + 1 + 4 bytes of id to tileId. An empty name is
    // saved as length 1 plus its single zero.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 21, bytes.begin() + 24), (std::vector<uint8_t>{1, 0, 0}));

    // A code-page save: the CharaChip name is converted, as only it is.
    const int codePage = g_TextCodePage;
    g_TextCodePage = 1;  // code page 932
    Game_Character coded;
    coded.SetCharaChipFile("\x83\x65T.png");
    Game_Character loaded;
    // Loading with utf8 false converts the saved code-page name. The global code page is put back
    // before the checks, so later tests see the old value.
    ASSERT_TRUE(LoadBlock(loaded, SaveBlock(coded), 139, false));
    g_TextCodePage = codePage;
    EXPECT_EQ(loaded.charaChipFile, "テT.png");
    EXPECT_EQ(loaded.layout, 1);

    // A name too long for an int16 length is cut, and not inside a character.
    Game_Character longName;
    // 1 + 10000 + 8000 * 3 = 34001 bytes, past the 32767 an int16 length can hold.
    std::string name = "a" + std::string(10000, 'x');
    for (int i = 0; i < 8000; ++i) name += "テ";  // three bytes each
    longName.SetCharaChipFile(name);
    Game_Character back;
    ASSERT_TRUE(LoadBlock(back, SaveBlock(longName), 139));
    EXPECT_LE(back.charaChipFile.size(), Game_Character::kLongestSavedName);
    // The size stays above kLongestSavedName - 3, so fewer bytes than one three-byte character are
    // dropped below the limit.
    EXPECT_GT(back.charaChipFile.size(), Game_Character::kLongestSavedName - 3);
    EXPECT_EQ(longName.charaChipFile.compare(0, back.charaChipFile.size(), back.charaChipFile), 0);
    // 10001 leaves 2 modulo 3, and each added character is 3 bytes, so a size that leaves 2 ends
    // between characters.
    EXPECT_EQ(back.charaChipFile.size() % 3, (1 + 10000) % 3) << "ends on a whole character";
}

TEST_F(CharacterRecordTest, ShortOrDamagedBlocksAreRefused) {
    const std::vector<uint8_t> whole = SaveBlock(Busy());
    // Every prefix shorter than the block, the empty one included, must fail and set the overrun
    // flag.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Game_Character c;
        EXPECT_FALSE(LoadBlock(c, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)), 139))
            << cut;
        EXPECT_EQ(g_SaveOverrun, 1) << cut;
    }

    // Patches of the block of a plain character (name "", no routes' commands, no reserved list).
    const std::vector<uint8_t> plain = SaveBlock(Game_Character());
    // 21 bytes up to tileId, 3 for the empty name, 8 for four 2-byte fields, 2 bytes, two routes
    // of 6 bytes plus a 4-byte count, six 2-byte fields and 3 bytes: the reserved count sits at
    // byte 69.
    const size_t reservedCount = 21 + 3 + 8 + 2 + 2 * 10 + 12 + 3;
    // After the empty reserved count, the walk and idle bytes, flash, step width and fade, the
    // overlay count sits at byte 107.
    const size_t overlayCount = reservedCount + 4 + 2 + 16 + 4 + 12;
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // A name length of 0 is refused along with negative and oversized ones, since a stored name
    // counts its zero. 2^30 reserved entries and 30,000 overlays cannot fit in the bytes that
    // remain.
    const std::vector<Case> cases = {
        {"name length 0", 21, {0, 0}},
        {"name length -5", 21, {0xFB, 0xFF}},
        {"name length past the end", 21, {0xFF, 0x7F}},
        {"reserved count -1", reservedCount, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"reserved count 2^30", reservedCount, {0, 0, 0, 0x40}},
        {"overlay count -1", overlayCount, {0xFF, 0xFF}},
        {"overlay count 30,000", overlayCount, {0x30, 0x75}},
        {"an overlay of length 0", overlayCount, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = plain;
        // This case needs room for one overlay's length, so two bytes go in after the count. The
        // patch then writes count 1 and length 0.
        if (c.what == std::string("an overlay of length 0")) {
            bytes.insert(bytes.begin() + static_cast<long>(overlayCount) + 2, {0, 0});
        }
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.at));
        Game_Character target;
        EXPECT_FALSE(LoadBlock(target, bytes, 139)) << c.what;
        EXPECT_EQ(g_SaveOverrun, 1) << c.what;
    }
    Game_Character fine;
    // The unpatched block loads, so each refusal above comes from its patch.
    EXPECT_TRUE(LoadBlock(fine, plain, 139)) << "the patches sit where the fields are";
}

}  // namespace
