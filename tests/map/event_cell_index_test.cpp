// Collision through the map's event index against the plain walk over every event: many events
// moving, jumping, being placed and wrapping on a small looping map.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "map/map_geometry.h"
#include "services/random.h"
#include "support/event_fixture.h"

namespace {

using dunro_test::EventFixture;
using dunro_test::MakePage;

// Collision as a walk over every map event, in the order of the rules.
bool PlainCanMovePass(const Game_Character& c, int32_t fromX, int32_t fromY, int32_t d) {
    const int32_t w = c.stepWidth;
    const int64_t spanX = int64_t{2} * g_Map.GetWidth();
    const int64_t spanY = int64_t{2} * g_Map.GetHeight();
    int64_t tx = int64_t{fromX} + int64_t{KeypadOffset(d).dx} * w;
    int64_t ty = int64_t{fromY} + int64_t{KeypadOffset(d).dy} * w;
    const int32_t k = c.tall != 0 && w == 1 ? 1 : 0;
    if (tx < INT32_MIN || tx > INT32_MAX || ty + k < INT32_MIN || ty + k > INT32_MAX) return false;
    if (!g_Map.IsInside(static_cast<int32_t>(tx), static_cast<int32_t>(ty + k))) return false;
    if (g_Map.loopX != 0) tx = WrapIndex(tx + spanX, spanX);
    if (g_Map.loopY != 0) ty = WrapIndex(ty + spanY, spanY);
    if (c.through != 0) return true;
    if (!g_Map.CanPass(fromX, fromY, d, w)) return false;
    if (!g_Map.CanPass(static_cast<int32_t>(tx), static_cast<int32_t>(ty), 10 - d, w)) return false;
    const auto nearColumn = [&](int64_t otherX) {
        const int64_t col = WrapIndex(otherX, spanX);
        return col == WrapIndex(tx - 1, spanX) || col == WrapIndex(tx, spanX) || col == WrapIndex(tx + 1, spanX);
    };
    const bool party = c.leader != 0 || c.ally != 0;
    for (const Game_Event& e : g_Map.events) {
        if (e.id == c.id) continue;
        const int64_t row = WrapIndex(e.y, spanY);
        const bool sameRow = row == WrapIndex(ty, spanY) || (e.tall != 0 && row == WrapIndex(ty + 1, spanY));
        if (sameRow && nearColumn(e.x) && e.through == 0 && (!party || e.HasGraphic())) return false;
    }
    if (c.leader == 0) {
        const Game_Player& p = g_Player;
        const bool sameRow = WrapIndex(p.y, spanY) == ty || (p.tall != 0 && WrapIndex(int64_t{p.y} - 1, spanY) == ty);
        if (sameRow && nearColumn(p.x) && p.through == 0 && c.HasGraphic()) return false;
    }
    return true;
}

bool PlainCanMove(const Game_Character& c, int32_t fromX, int32_t fromY, int32_t d) {
    if (!PlainCanMovePass(c, fromX, fromY, d)) return false;
    if (c.tall != 0 && c.stepWidth == 1) return PlainCanMovePass(c, fromX, fromY - 1, d);
    return true;
}

bool PlainPositionFree(int32_t x, int32_t y) {
    const int64_t spanX = int64_t{2} * g_Map.GetWidth();
    const int64_t spanY = int64_t{2} * g_Map.GetHeight();
    for (const Game_Event& e : g_Map.events) {
        if (e.id == g_Player.id) continue;
        const int64_t row = WrapIndex(e.y, spanY);
        const bool vertical = row == WrapIndex(y, spanY) || (e.tall != 0 && row == int64_t{y} - 1);
        const int64_t column = WrapIndex(e.x, spanX);
        const bool horizontal = column == WrapIndex(int64_t{x} - 1, spanX) || column == x;
        if (vertical && horizontal && e.through == 0 && (g_Player.leader == 0 || e.HasGraphic())) return false;
    }
    return true;
}

class EventCellIndexTest : public EventFixture {
protected:
    // Every event, the player and an ally asked in every direction from where they stand and from
    // around it, and the free-position query over a band of cells: false answers are counted.
    void ExpectSameAnswersAsThePlainWalk(int frame) {
        std::vector<const Game_Character*> movers{&g_Player, &g_Player.followers[0]};
        for (const Game_Event& e : g_Map.events) movers.push_back(&e);
        for (const Game_Character* c : movers) {
            for (int32_t d = 0; d <= 9; ++d) {
                for (const int32_t shift : {0, 1}) {
                    const bool expected = PlainCanMove(*c, c->x + shift, c->y, d);
                    ASSERT_EQ(c->CanMove(c->x + shift, c->y, d), expected)
                        << "frame " << frame << ", character " << c->id << " at " << c->x + shift << "," << c->y
                        << " toward " << d;
                    if (!expected) ++blockedAnswers_;
                }
            }
        }
        const int32_t row = (frame * 7) % (2 * kHeight + 2) - 1;
        for (int32_t x = -1; x <= 2 * kWidth; ++x) {
            ASSERT_EQ(IsPositionFreeOfEvents(x, row), PlainPositionFree(x, row)) << "frame " << frame << " at " << x << "," << row;
        }
    }

    static constexpr int kWidth = 16;
    static constexpr int kHeight = 12;
    int blockedAnswers_ = 0;
};

TEST_F(EventCellIndexTest, ManyEventsOnALoopingMapAnswerAsThePlainWalk) {
    UseMap(kWidth, kHeight, true);
    for (int tx = 3; tx < kWidth; tx += 5) Wall(tx, 6);
    NextRandom(2, 4242);
    constexpr int kEvents = 120;
    g_Map.events.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        EventPage page = MakePage(i % 5 == 0 ? 4 : 0, {}, i % 7 != 3);
        page.route.moveType = i % 4 == 3 ? 3 : 2;  // random, some approach the player
        page.route.moveFrequency = 1;
        page.route.moveSpeed = static_cast<uint8_t>(4 + i % 2);
        page.route.options = static_cast<uint8_t>((i % 6 == 1 ? 0x20 : 0) |   // tall
                                                   (i % 11 == 5 ? 0x08 : 0) |  // through
                                                   (i % 9 == 2 ? 0x40 : 0) |   // half a tile up
                                                   (i % 13 == 4 ? 0x80 : 0));  // half a tile left
        AddMapEvent(i + 1, (i * 5) % kWidth, (i * 3) % kHeight, {page});
    }
    Stand(g_Player, 8, 8);
    g_Player.SetCharaChipFile("CharaChip/P.png");

    std::vector<int32_t> start;
    for (const Game_Event& e : g_Map.events) start.push_back(e.x * 1000 + e.y);
    int wrapped = 0;
    for (int frame = 0; frame < 300; ++frame) {
        const int32_t r = NextRandom(0);
        Game_Event& e = g_Map.events[static_cast<size_t>(r) % g_Map.events.size()];
        // A position written straight into the record, as a tool or a test does: left of the map,
        // so that the next update wraps it. The index finds it when it is next asked.
        if (frame % 9 == 5) e.x = -1 - r % 3;
        ExpectSameAnswersAsThePlainWalk(frame);
        // Inside the frame every move reaches the index as it happens: moves from outside the
        // event's own route (a place command, a jump, a pixel move), the events' own steps and
        // wraps, the player's update, then the questions again, all without a fresh look.
        const Game_Map::TrackedPositions tracked(g_Map);
        switch (frame % 9) {
        case 0: e.PlaceAt(r % (2 * kWidth), (r / 7) % (2 * kHeight), 1); break;
        case 2: e.Jump(r % 3 - 1, (r / 3) % 3 - 1); break;
        case 4: e.MoveByPixels(r % 40 - 20, (r / 40) % 40 - 20); break;
        case 6: e.through = e.through != 0 ? 0 : 1; break;
        case 8: e.StartErase(0); break;
        default: break;
        }
        for (const Game_Event& ev : g_Map.events) {
            if (ev.x < 0 || ev.x >= 2 * kWidth) ++wrapped;
        }
        g_Map.Update();
        g_Player.Update(0, 1);
        g_Player.Update(1, 0);
        ExpectSameAnswersAsThePlainWalk(frame);
    }
    int moved = 0;
    for (size_t i = 0; i < g_Map.events.size(); ++i) {
        if (g_Map.events[i].x * 1000 + g_Map.events[i].y != start[i]) ++moved;
    }
    // The scene must have moved, wrapped and blocked for the comparison to mean anything.
    EXPECT_GT(moved, kEvents / 2);
    EXPECT_GT(wrapped, 10);
    EXPECT_GT(blockedAnswers_, 1000);
}

}  // namespace
