// The per-frame update: easing, patterns, sprite effects, graphic layouts, overlays and pixel moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/character_fixture.h"

namespace {

using dunro_test::CharacterFixture;

class CharacterUpdateTest : public CharacterFixture {};

// Runs frames until the drawn position reaches the cell. The cap of 1000 stops the test instead of
// letting it hang if a move never arrives.
int FramesUntilArrived(Game_Character& c) {
    int frames = 0;
    while (c.IsMoving() && frames < 1000) {
        c.Update();
        ++frames;
    }
    return frames;
}

TEST_F(CharacterUpdateTest, StepsTakeTheirSpeedsFrames) {
    struct Case {
        int frameStep, width, party, speed, frames;
    };
    // Steps at speed 3 take 8 frames for a half tile and 16 for width 2; a frame step of 2 halves
    // both. Speed 200 takes 2 frames and speed -7 takes 128.
    for (const Case& c : {Case{1, 1, 0, 3, 8}, Case{1, 2, 0, 3, 16}, Case{2, 1, 0, 3, 4}, Case{2, 2, 0, 3, 8},
                          Case{1, 1, 1, 3, 8}, Case{1, 2, 0, 200, 2}, Case{1, 2, 0, -7, 128}}) {
        g_FrameStep = c.frameStep;
        g_BasicData.settingShorts[7] = 1;  // the party's speed 3: slower than the events' 8
        Game_Character ch;
        ch.ally = static_cast<uint8_t>(c.party);
        ch.stepWidth = c.width;
        ch.speed = static_cast<int16_t>(c.speed);
        Stand(ch, 4, 4);
        ch.MoveDown(false);
        // A party member takes its timing from the party setting written above. It is expected to
        // take 64 frames whatever its own speed.
        const int expected = c.party != 0 ? 64 : c.frames;
        EXPECT_EQ(FramesUntilArrived(ch), expected) << c.frameStep << " " << c.width << " " << c.speed;
        EXPECT_EQ(ch.speed, c.speed) << "out-of-range speeds are kept as they are";
    }
}

TEST_F(CharacterUpdateTest, DiagonalPercentagesApplyWhileBothAxesMove) {
    // With these settings the horizontal part of a diagonal advances one unit a frame, while the
    // vertical part needs the usual eight frames.
    g_SystemState.diagonalMoveFix = {0, 100};
    Game_Character c;
    Stand(c, 4, 4);
    c.MoveDownRight(false);
    for (int frame = 1; frame <= 7; ++frame) {
        c.Update();
        EXPECT_EQ(c.realX, 4 * 64 + frame) << frame;
    }
    // The vertical part arrives first within the frame, so the horizontal part already runs at
    // full speed in it.
    c.Update();
    EXPECT_EQ(c.realY, 5 * 64);
    // In frame 8 the vertical part arrives first, so x gets 7 slow units plus one full-speed 8.
    EXPECT_EQ(c.realX, 4 * 64 + 7 + 8);

    // Huge speeds and percentages stay defined and arrive at once.
    g_SystemState.diagonalMoveFix = {10000, 10000};
    g_BasicData.settingShorts[14] = 32767;
    g_FrameStep = 60;
    Game_Character fast;
    fast.speed = 6;
    Stand(fast, 4, 4);
    fast.MoveDownRight(false);
    // Extreme percentages, speed setting and frame step must finish the move in one frame, with no
    // overflow.
    EXPECT_EQ(FramesUntilArrived(fast), 1);
}

// Patterns shown after each change, with animate-in-place driving the clock one tick a frame.
std::vector<int> Patterns(Game_Character& c, int changes, int frames) {
    std::vector<int> seen;
    for (int f = 0; f < frames && static_cast<int>(seen.size()) < changes; ++f) {
        c.Update();
        if (c.animationClock == 0.0) seen.push_back(c.pattern);
    }
    return seen;
}

std::vector<int> Patterns(int speed, int changes, int frames) {
    Game_Character c;
    c.animateInPlace = 1;
    c.animationSpeed = static_cast<int16_t>(speed);
    return Patterns(c, changes, frames);
}

TEST_F(CharacterUpdateTest, PatternCycles) {
    // At speed 0 the three-pattern cycle runs 2, 1, 0, 1, 2, and the first use writes the interval
    // table.
    EXPECT_EQ(Patterns(0, 5, 100), (std::vector<int>{2, 1, 0, 1, 2}));
    EXPECT_EQ(Patterns(-3, 3, 100), (std::vector<int>{2, 1, 0})) << "a negative speed reads entry 0";
    EXPECT_EQ(g_AnimationIntervals, (std::array<int32_t, 7>{0, 6, 10, 16, 24, 60, 84}));

    g_BasicData.settingBytes[kBasicAnimationPatterns] = 5;
    // Five patterns run 3 and 4 before the usual swing. Writing the setting rescales the table,
    // and later calls leave it alone.
    EXPECT_EQ(Patterns(0, 8, 100), (std::vector<int>{3, 4, 3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(g_AnimationIntervals, (std::array<int32_t, 7>{0, 3, 5, 8, 12, 40, 63}));
    Patterns(0, 1, 10);
    EXPECT_EQ(g_AnimationIntervals[6], 63) << "rewritten once";
    // Speed 200 reads the last entry: a change every 64 frames.
    Game_Character slow;
    slow.animateInPlace = 1;
    slow.animationSpeed = 200;
    // Speed 200 is clamped to the last entry: 63 frames keep pattern 2, and the 64th changes it.
    for (int f = 0; f < 63; ++f) slow.Update();
    EXPECT_EQ(slow.pattern, 2);
    slow.Update();
    EXPECT_EQ(slow.pattern, 3);

    // Linear animation cycles in order; a count below 1 keeps the pattern.
    g_BasicData.settingBytes[kBasicWalkAllPatterns] = 1;
    g_BasicData.settingBytes[kBasicAnimationPatterns] = 4;
    Game_Character linear;
    linear.animationBase = 1;
    linear.animateInPlace = 1;
    linear.animationSpeed = 0;
    // Linear mode from base 1 with four patterns steps upward and wraps: 2, 3, 0, 1.
    EXPECT_EQ(Patterns(linear, 4, 10), (std::vector<int>{2, 3, 0, 1}));
    for (int broken : {0, -2}) {
        g_BasicData.settingBytes[kBasicAnimationPatterns] = static_cast<int8_t>(broken);
        linear.pattern = 1;
        for (int f = 0; f < 5; ++f) linear.Update();
        EXPECT_EQ(linear.pattern, 1) << broken;
    }
}

TEST_F(CharacterUpdateTest, StandingCharactersFallBackToTheStandingPattern) {
    Game_Character c;
    c.animationSpeed = 0;
    c.pattern = 2;
    c.framesSinceStep = 5;
    // The first two frames bring the pattern back to its rest, 1. After that, a standing character
    // without idle animation no longer moves its clock.
    c.Update();  // the clock moves because the pattern is off its rest
    c.Update();
    EXPECT_EQ(c.pattern, 1);
    const double clock = c.animationClock;
    c.Update();
    EXPECT_EQ(c.animationClock, clock) << "at rest, nothing drives the clock";

    c.idleAnimation = 1;
    c.animationSpeed = 1;
    c.Update();
    // With idle animation at speed 1 the clock advances by 0.75 each frame, even at rest.
    EXPECT_DOUBLE_EQ(c.animationClock, clock + 0.75);
}

TEST_F(CharacterUpdateTest, ShakesSwingAndEndOrRunForever) {
    Game_Character c;
    // Amplitude 6, three swings of four frames each on both sides, 24 frames in all. The side of
    // the offset alternates +, -, +, and the offset returns to 0 once the swings are spent.
    c.StartShake(6, 0, 3, 4);
    std::vector<int> sides;
    int frames = 0;
    while (c.shakeSwings > 0 && frames < 100) {
        c.Update();
        ++frames;
        if (c.shakeX != 0 && (sides.empty() || (sides.back() > 0) != (c.shakeX > 0))) sides.push_back(c.shakeX > 0 ? 1 : -1);
    }
    EXPECT_EQ(frames, 24);
    EXPECT_EQ(sides, (std::vector<int>{1, -1, 1}));
    c.Update();
    EXPECT_EQ(c.shakeX, 0);

    c.StartShake(2, 2, 100000, 1);
    for (int f = 0; f < 1000; ++f) c.Update();
    // A swing count this large is expected not to count down.
    EXPECT_GE(c.shakeSwings, 100000);
    // Large amplitudes and lengths stay defined.
    c.StartShake(INT32_MAX, INT32_MIN, 5, INT32_MAX);
    c.Update();
    // Extreme amplitudes and lengths must not overflow. One frame takes one off the counter.
    EXPECT_EQ(c.shakeCounter, INT32_MAX - 1);
}

TEST_F(CharacterUpdateTest, EffectCountersRunPerFrame) {
    g_FrameStep = 2;
    Game_Character c;
    c.SetTone(0x646464, 3);
    c.StartFlash(0xFF, 0, 2);
    c.StartOpacityFade(-200, 4);
    // With a frame step of 2, each counter still drops by exactly one per Update.
    c.Update();
    EXPECT_EQ(c.toneFramesLeft, 2);
    EXPECT_EQ(c.flashPhase, 1);
    EXPECT_EQ(c.opacityFadeFramesLeft, 3);
    // A new fade starts where the running one stands: -200 + 200 x 3 / 4 = -50.
    c.StartOpacityFade(0, 10);
    EXPECT_EQ(c.opacityOffsetStart, -50);
    for (int f = 0; f < 3; ++f) c.Update();
    EXPECT_EQ(c.flashPhase, 0) << "mode 0 cycles over twice the period";
}

TEST_F(CharacterUpdateTest, GraphicLayoutsAndOverlays) {
    struct Case {
        const char* name;
        int layout;
    };
    for (const Case& c : {Case{"a$.png", -1}, Case{"aTX.PNG", 2}, Case{"aT.png", 1}, Case{"at.png", 0},
                          Case{"ACT.png", 1}, Case{"T.png$.PNG", -1}, Case{"aTX.png.bak", 2}, Case{"a.png", 0}}) {
        Game_Character ch;
        ch.SetCharaChipFile(c.name);
        EXPECT_EQ(ch.layout, c.layout) << c.name;
    }

    Game_Character ch;
    ch.SetOverlayChip(7, "x");
    // Slot 7 grows the list to five names with "x" last and marks the overlays changed. Empty
    // names shrink the list: slot 2 leaves one entry, and a negative slot empties it.
    EXPECT_EQ(ch.overlayChips, (std::vector<std::string>{"", "", "", "", "x"}));
    EXPECT_EQ(ch.overlayChanged, 1);
    ch.overlayChips = {"a", "b"};
    ch.SetOverlayChip(2, "");
    EXPECT_EQ(ch.overlayChips, (std::vector<std::string>{"a"}));
    ch.SetOverlayChip(-4, "");
    EXPECT_TRUE(ch.overlayChips.empty());
}

TEST_F(CharacterUpdateTest, PixelMovesCrossCellsWhereTheyMay) {
    Game_Character c;
    Stand(c, 4, 4);
    // Four real units make a pixel and 16 pixels make a half tile. 40 pixels is two half tiles
    // plus 8, so x goes from 4 to 6 with offset 8, and realX advances by 160.
    c.MoveByPixels(40, 0);
    EXPECT_EQ(c.x, 6);
    EXPECT_EQ(c.pixelOffsetX, 8);
    EXPECT_EQ(c.realX, 4 * 64 + 160);
    EXPECT_EQ(c.pixelStepX, 40);
    EXPECT_EQ(c.cellChangedByPixels, 1);
    EXPECT_EQ(c.pixelMoving, 1);
    EXPECT_FALSE(c.IsMoving()) << "the drawn position moved with it";

    // The rest after a cell advance can turn back within the new cell.
    c.MoveByPixels(10, 0);
    EXPECT_EQ(c.x, 7);
    EXPECT_EQ(c.pixelOffsetX, 2);
    // Offset 2 minus 5 is -3, which borrows a cell: x 6 with offset 16 - 3 = 13, and realX 6 x 64
    // + 13 x 4.
    c.MoveByPixels(-5, 0);
    EXPECT_EQ(c.x, 6);
    EXPECT_EQ(c.pixelOffsetX, 13);
    EXPECT_EQ(c.realX, 6 * 64 + 13 * 4);

    // Blocked to the right: the offset snaps back; to the left it runs down to 0.
    Stand(c, 38, 4);
    c.pixelOffsetX = 5;
    // The drawn position is moved along with the offset, 5 pixels x 4 = 20 units, so the two start
    // out consistent.
    c.realX += 20;
    c.MoveByPixels(30, 0);
    EXPECT_EQ(c.x, 38);
    EXPECT_EQ(c.pixelOffsetX, 0);
    EXPECT_EQ(c.realX, 38 * 64);
    Stand(c, 0, 4);
    c.pixelOffsetY = 0;
    c.pixelOffsetX = 5;
    c.realX += 20;
    c.MoveByPixels(-30, 0);
    EXPECT_EQ(c.pixelOffsetX, 0);
    EXPECT_EQ(c.realX, 0);

    c.stepWidth = 2;
    Stand(c, 4, 4);
    // 20 pixels down is one half tile plus 4. The half-tile width is used for the move only, and
    // the character turns to face down.
    c.MoveByPixels(0, 20);
    EXPECT_EQ(c.y, 5);
    EXPECT_EQ(c.pixelOffsetY, 4);
    EXPECT_EQ(c.stepWidth, 2) << "half-tile steps only during the move";
    EXPECT_EQ(c.direction, 2);
}

// Every position field a pixel move writes. The defaulted == lets the two ways of moving be
// compared in one check.
struct PixelMoveResult {
    int32_t x, y, offsetX, offsetY, realX, realY, stepX, stepY;
    bool operator==(const PixelMoveResult&) const = default;
};

PixelMoveResult ResultOf(const Game_Character& c) {
    return {c.x, c.y, c.pixelOffsetX, c.pixelOffsetY, c.realX, c.realY, c.pixelStepX, c.pixelStepY};
}

// One pixel move against the same distance walked in parts too short to hold two laps, on a
// looping map with obstacles beside the path: far moves take their laps at once, with the result
// of walking every half tile.
TEST_F(CharacterUpdateTest, FarPixelMovesOnALoopingMapEndWhereWalkingEnds) {
    // Parts of at most 1000 pixels are under two laps of 640. Either way must end on the same cell
    // and offsets, including where a wall stops the move.
    struct Case {
        int32_t dx, dy;
        bool wall;  // one in the path: the move stops there
    } cases[] = {{10000, 0, false}, {-10000, 0, false}, {0, 7001, false}, {0, -7001, false}, {9999, -6000, false},
                 {1279, 0, false},  {1281, 0, false},   {10000, 0, true},  {0, -7001, true}};
    for (const Case& k : cases) {
        for (bool tall : {false, true}) {
            PixelMoveResult results[2];
            for (int way = 0; way < 2; ++way) {
                UseMap(20, 15, true);  // a lap is 40 half tiles, 640 pixels
                AddEvent(1, 6, 3);
                AddEvent(2, 3, 20);
                // The wall is placed across the path on the axis being moved.
                if (k.wall) k.dx != 0 ? Wall(16, 5) : Wall(5, 2);
                Game_Character c;
                c.tall = tall ? 1 : 0;
                Stand(c, 10, 10);
                c.pixelOffsetX = 3;
                c.pixelOffsetY = 5;
                // The starting offsets of 3 and 5 pixels, times 4 units a pixel, keep the drawn
                // position consistent with them.
                c.realX += 12;
                c.realY += 20;
                if (way == 0) {
                    c.MoveByPixels(k.dx, k.dy);
                } else {
                    for (int32_t left = k.dx; left != 0;) {
                        const int32_t part = std::clamp(left, -1000, 1000);
                        c.MoveByPixels(part, 0);
                        left -= part;
                    }
                    for (int32_t left = k.dy; left != 0;) {
                        const int32_t part = std::clamp(left, -1000, 1000);
                        c.MoveByPixels(0, part);
                        left -= part;
                    }
                }
                results[way] = ResultOf(c);
            }
            EXPECT_EQ(results[0], results[1]) << k.dx << " " << k.dy << " tall " << tall;
            // After any move the drawn x must equal 64 per half tile plus 4 per pixel of offset.
            EXPECT_EQ(results[0].realX, results[0].x * 64 + results[0].offsetX * 4) << k.dx;
        }
    }
}

// Two billion pixels is three million laps of a 20-tile map: the move ends at once, where the
// same move less whole laps ends, and its sums stay in range.
TEST_F(CharacterUpdateTest, HugePixelMovesOnALoopingMapCostLapsNotDistance) {
    struct Case {
        int32_t dx, dy;
    } cases[] = {{2000000000, 0}, {-2000000000, 0}, {0, 2000000000}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}};
    // One lap is 40 half tiles of 16 pixels across and 30 of 16 down.
    constexpr int32_t kLap = 640;
    constexpr int32_t kLapY = 480;
    for (const Case& k : cases) {
        UseMap(20, 15, true);
        AddEvent(1, 6, 3);
        Game_Character far;
        Stand(far, 10, 10);
        far.MoveByPixels(k.dx, k.dy);
        // A second move pushes the running totals past the int range. They are expected to stop at
        // INT32_MAX or INT32_MIN.
        far.MoveByPixels(k.dx, k.dy);  // the pixel totals would pass the int range
        Game_Character near;
        Stand(near, 10, 10);
        near.MoveByPixels(k.dx % kLap, k.dy % kLapY);
        near.MoveByPixels(k.dx % kLap, k.dy % kLapY);
        // The far move and the move cut to its remainder must differ only by whole laps, with
        // equal offsets and drawn positions that differ by exactly those laps.
        EXPECT_EQ((far.x - near.x) % 40, 0) << k.dx << " " << k.dy;
        EXPECT_EQ((far.y - near.y) % 30, 0) << k.dx << " " << k.dy;
        EXPECT_EQ(far.pixelOffsetX, near.pixelOffsetX) << k.dx;
        EXPECT_EQ(far.pixelOffsetY, near.pixelOffsetY) << k.dy;
        EXPECT_EQ(int64_t{far.realX} - near.realX, (int64_t{far.x} - near.x) * 64) << k.dx;
        EXPECT_EQ(int64_t{far.realY} - near.realY, (int64_t{far.y} - near.y) * 64) << k.dy;
        EXPECT_LT(std::abs(far.x - 10), 6 * 40) << "laps past the drawn position's range are dropped";
        EXPECT_EQ(far.pixelTotalX, k.dx > 0 ? INT32_MAX : k.dx < 0 ? INT32_MIN : 0);
        EXPECT_EQ(far.pixelTotalY, k.dy > 0 ? INT32_MAX : k.dy < 0 ? INT32_MIN : 0);
    }
}

TEST_F(CharacterUpdateTest, FramesSinceStepStopsAtTheTopOfItsRange) {
    Game_Character c;
    Stand(c, 4, 4);
    g_FrameStep = 3;
    // A frame step of 3 would pass INT32_MAX, so the count is expected to stop there.
    c.framesSinceStep = INT32_MAX - 1;
    c.Update();
    EXPECT_EQ(c.framesSinceStep, INT32_MAX) << "standing";
    c.x = 5;
    // One unit short of the cell, so this frame completes the step.
    c.realX = 5 * 64 - 1;
    c.Update();
    EXPECT_EQ(c.framesSinceStep, INT32_MAX) << "arriving";
}

TEST_F(CharacterUpdateTest, TheLeadersPixelMovesPushTheCamera) {
    UseMap(60, 60);
    Game_Player& p = g_Player;
    // Half tile 20 is 320 pixels in, the view's middle column. Moving 8 pixels right scrolls by 8
    // x 4 = 32 units.
    Stand(p, 20, 12);  // 320 pixels in: the view's middle column
    p.MoveByPixels(8, 8);
    EXPECT_EQ(g_Map.scrollX, 32);
    EXPECT_EQ(g_Map.scrollY, 0) << "the player is above the middle row";
    g_SystemState.screenScroll = 1;
    p.MoveByPixels(8, 0);
    EXPECT_EQ(g_Map.scrollX, 32) << "locked";
    g_SystemState.screenScroll = 0;
    Game_Character& ally = p.followers[0];
    Stand(ally, 30, 14);
    // An ally's pixel move is expected to leave the scroll where the leader's move put it.
    ally.MoveByPixels(8, 0);
    EXPECT_EQ(g_Map.scrollX, 32) << "only the leader";
}

}  // namespace
