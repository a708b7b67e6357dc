// Map events: page choice, triggers, the frame update with the erase fade and the parallel page.
#include "map/game_event.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "data/files/basic_data.h"
#include "interpreter/event_conditions.h"
#include "map/character_settings.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_geometry.h"
#include "os/saturate.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// Event touch and auto start both ask this, and both are held back while the main interpreter runs
// a list.
bool MainInterpreterRunning() { return MainInterpreter()->IsRunning(); }

// A setting byte of exactly 1 gives steps of 2 half-cells, a whole tile. Any other value gives 1.
int32_t WholeTileStepWidth() { return GameSettingByte(kBasicWholeTileStep) == 1 ? 2 : 1; }

// Moves a position on a looping axis back into 0..2 x side - 1, shifting the drawn position by
// the same number of map lengths.
void WrapAxis(int32_t& cell, int32_t& real, int32_t side) {
    // Example with side 20 (span 40): cell -3 takes one turn to 37, and cell 85 takes two turns
    // back to 5. The drawn position moves by the same laps, saturating at the ends of the int
    // range.
    const int64_t span = int64_t{2} * side;
    if (span <= 0) return;
    int64_t turns = 0;
    // Rounds up, so any negative cell lands in 0..span-1. Cell -40 takes one turn and becomes 0.
    if (cell < 0) turns = (-int64_t{cell} + span - 1) / span;
    if (cell >= span) turns = -(int64_t{cell} / span);
    // One lap of span half-cells, at T x 2 drawn units each, is side x T x 4.
    const int64_t shift = int64_t{side} * g_TileSize * 4;
    cell = static_cast<int32_t>(cell + turns * span);
    real = SaturateToInt32(real + turns * shift);
}

}  // namespace

// Uses the page 0 flags below: bit 6 lifts the event half a tile, so record row 3 becomes half-row
// 5, and bit 7 moves it half a tile left. The drawn position is set with the cell, so nothing
// eases into place.
Game_Event::Game_Event(int32_t mapIdIn, std::shared_ptr<const MapEventData> record)
    : Game_Character(record->id) {
    mapId = mapIdIn;
    data = std::move(record);
    // Stays passable until Refresh takes the flag from the chosen page.
    through = 1;
    PlaceAt(data->x, data->y, 0);
    // The half-tile shift comes from page 0, where the search of the old placement settled; maps
    // were laid out against that. With a single page its conditions are still tested once, as
    // random operands in them draw a number.
    if (data->pages.size() == 1) (void)PageConditionsAreMet(data->pages[0].conditions, id);
    if (!data->pages.empty()) {
        const MoveRoute& first = data->pages[0].route;
        if (first.OptionBit6() != 0) {
            SetCell(x, SaturateToInt32(int64_t{2} * data->y - 1));
            realY = SaturateToInt32(int64_t{y} * g_TileSize * 2);
        }
        if (first.OptionBit7() != 0) {
            SetCell(SaturateToInt32(int64_t{2} * data->x - 1), y);
            realX = SaturateToInt32(int64_t{x} * g_TileSize * 2);
        }
    }
    // Chooses the first page only after the half-tile shift.
    Refresh();
}

const CommandList& Game_Event::Commands() const {
    static const CommandList kNone;
    // Index -1 (no page) or one past the list returns a static empty list, so callers may keep the
    // reference.
    if (pageIndex < 0 || static_cast<size_t>(pageIndex) >= data->pages.size()) return kNone;
    return data->pages[static_cast<size_t>(pageIndex)].commands;
}

// Fewer than three extra bytes give no extra reach. Byte 1 holds the horizontal reach and byte 2
// the vertical one.
int32_t Game_Event::RangeX() const { return extraBytes.size() >= 3 ? extraBytes[1] : 0; }
int32_t Game_Event::RangeY() const { return extraBytes.size() >= 3 ? extraBytes[2] : 0; }

void Game_Event::Refresh() {
    int32_t choice = -1;
    if (erased == 0) {
        // Searched from the last page down; an erased event finds none and ends with -1.
        for (int32_t i = static_cast<int32_t>(data->pages.size()) - 1; i >= 0; --i) {
            if (PageConditionsAreMet(data->pages[static_cast<size_t>(i)].conditions, id)) {
                choice = i;
                break;
            }
        }
    }
    // An unchanged page keeps its route position, pattern and parallel interpreter as they are.
    if (choice == pageIndex) return;
    pageIndex = choice;
    starting = false;

    // SetOverlayChip clamps slot 0 to 1, so only the first overlay is emptied. The trim then drops
    // it when no later slot holds a name.
    if (choice < 0) {
        tileId = -1;
        SetCharaChipFile(std::string());
        SetOverlayChip(0, std::string());
        through = 1;
        moveType = 0;
        trigger = 0;
        interpreters.clear();
        return;
    }

    const EventPage& page = data->pages[static_cast<size_t>(choice)];
    tileId = page.tileId;
    const MoveRoute& r = page.route;
    // While events are restored, the graphic, animation, opacity and move settings keep the
    // restored values.
    if (g_RestoringEvents == 0) {
        SetCharaChipFile(page.graphicFile);
        walkAnimation = static_cast<uint8_t>(r.OptionBit1());
        idleAnimation = static_cast<uint8_t>(r.OptionBit0());
        opacity = page.opacity;
        blendMode = page.blendMode;
        moveType = r.moveType;
        speed = r.moveSpeed;
        animationSpeed = r.animationSpeed;
        frequency = r.moveFrequency;
    }
    // Only a new page direction turns the event: one that turned meanwhile stays turned.
    if (page.direction != pageDirection) {
        direction = page.direction;
        pageDirection = page.direction;
        savedDirection = 0;
    }
    if (page.pattern != standingPattern) {
        pattern = page.pattern;
        standingPattern = page.pattern;
    }
    // A forced route keeps running; the page's route is stored and starts from its beginning once
    // the forced route ends.
    if (forcedRoute != 0) {
        savedRoute = r;
        savedRoutePosition = 0;
    } else {
        route = r;
        routePosition = 0;
        forcedRoute = 0;
    }
    // A page change cancels any erase fade, so IsErasing turns false.
    eraseDuration = -1;
    eraseFramesLeft = -1;
    tall = static_cast<uint8_t>(r.OptionBit5());
    directionFix = static_cast<uint8_t>(r.OptionBit2());
    through = static_cast<uint8_t>(r.OptionBit3());
    alwaysOnTop = static_cast<uint8_t>(r.OptionBit4());
    trigger = page.conditions.trigger;
    extraBytes = page.extraBytes;
    stepWidth = WholeTileStepWidth();
    // The old page's parallel interpreter is dropped; a parallel page (trigger 2) gets a fresh
    // one.
    interpreters.clear();
    if (trigger == 2) {
        Game_Interpreter& interp = interpreters.emplace_back();
        interp.Setup(false);
        interp.isParallel = 1;
    }
    // An auto page (trigger 1) is flagged at once.
    CheckAutoStart();
}

void Game_Event::Start() {
    if (!Commands().empty() && !IsErasing()) starting = true;
}

// A fade of 0 frames hides the event at once. Update then divides by 1 instead of 0.
void Game_Event::StartErase(int32_t frames) {
    eraseStartOpacity = opacity;
    eraseFramesLeft = frames;
    eraseDuration = frames;
    if (frames == 0) opacity = 0;
}

bool Game_Event::CanBeSteppedOn() const {
    // A visible event that is not passable is never stepped on. Otherwise the map is asked with no
    // direction, so only impassable and quarter chips block.
    if (HasGraphic() && through == 0) return false;
    return g_Map.CanPass(x, y, 0, 1 + GameSettingByte(kBasicWholeTileStep));
}

void Game_Event::CheckAutoStart() {
    // Example, range 0, event at (10, 10), tall player, short event: rows 9..11 and columns 9..11
    // start it. A tall event drops the row below.
    if (trigger == 4 && !MainInterpreterRunning()) {
        const int64_t t = g_Player.tall != 0 ? 1 : 0;
        const int64_t below = tall != 0 ? 0 : t;
        const int64_t py = g_Player.y;
        const int64_t px = g_Player.x;
        const bool rows = py >= int64_t{y} - t - RangeY() && py <= int64_t{y} + RangeY() + below;
        const bool columns = px >= int64_t{x} - RangeX() - 1 && px <= int64_t{x} + RangeX() + 1;
        if (rows && columns && !IsJumping() && CanBeSteppedOn()) Start();
    }
    // Auto pages flag on every call, even while the main interpreter runs.
    if (trigger == 1) Start();
}

// Only events that cannot be stepped on start here, and only with trigger 4. Example: atY 10,
// range 0, tall player: rows 9..11; a short player only row 10.
void Game_Event::CheckTouchAt(int32_t atX, int32_t atY) {
    if (MainInterpreterRunning()) return;
    const int64_t t = g_Player.tall != 0 ? 1 : 0;
    const int64_t py = g_Player.y;
    const bool rows = int64_t{atY} - t - RangeY() <= py && py - t <= int64_t{atY} + RangeY();
    if (trigger != 4 || !rows) return;
    const int64_t px = g_Player.x;
    if (px < int64_t{atX} - RangeX() - 1 || px > int64_t{atX} + RangeX() + 1) return;
    // The map-file lookup walks every event: it comes last, once the player is known to be there.
    if (!IsJumping() && !CanBeSteppedOn() && g_Map.mapData.FindEventIndex(id) >= 0) Start();
}

// The map files the event again under its new cell.
void Game_Event::OnCellChanged() { g_Map.RefileEvent(*this); }

void Game_Event::Update() {
    const int32_t k = g_FrameStep;
    if (IsErasing() && erased == 0) {
        // The frame after frames run out, the event becomes erased and Refresh finds no page,
        // which clears its graphic.
        if (eraseFramesLeft <= 0) {
            erased = 1;
            Refresh();
        }
        // The fade ends one subtraction past zero: the opacity goes negative, unseen, as the event
        // has no graphic by then.
        eraseFramesLeft = static_cast<int32_t>(std::max<int64_t>(int64_t{eraseFramesLeft} - k, INT32_MIN));
        const int64_t duration = eraseDuration == 0 ? 1 : eraseDuration;
        // Example: 255 over 10 frames at step 1 gives 229, 204, ..., 0, then -25 on the frame that
        // erases.
        opacity = static_cast<int16_t>(int64_t{eraseStartOpacity} * eraseFramesLeft / duration);
    }

    Game_Character::Update();

    // The move types: 1 runs the page route, 2 random, 3 approach.
    if ((g_SystemState.autoMoveWhileEvents != 0 || !MainInterpreterRunning()) && IsStepDue()) {
        if (moveType == 1) RunCustomRoute();
        if (moveType == 2) MoveTypeRandom();
        if (moveType == 3) MoveTypeApproach();
    }

    // Only a diagonal pixel move touches here. Moving left with pixels into the cell, the touched
    // column is the event's own: x - 1 + 1.
    if (pixelTotalX != 0 && pixelTotalY != 0) {
        const int32_t tx = pixelTotalX > 0 ? x + 1 : x - 1 + (pixelOffsetX >= 1 ? 1 : 0);
        const int32_t ty = pixelTotalY > 0 ? y + 1 : y - 1 + (pixelOffsetY >= 1 ? 1 : 0);
        CheckTouchAt(tx, ty);
    }

    // Horizontally the cell wraps as soon as it leaves the map; vertically once the drawn position
    // has arrived there.
    const int64_t cellRealX = int64_t{x} * g_TileSize * 2;
    const int64_t cellRealY = int64_t{y} * g_TileSize * 2;
    const int32_t w = g_Map.GetWidth();
    const int32_t h = g_Map.GetHeight();
    int32_t cellX = x;
    int32_t cellY = y;
    if (g_Map.loopX != 0 && ((x < 0 && realX >= cellRealX) || (x >= int64_t{2} * w && realX <= cellRealX))) {
        WrapAxis(cellX, realX, w);
    }
    if (g_Map.loopY != 0 && ((y < 0 && realY <= cellRealY) || (y >= int64_t{2} * h && realY >= cellRealY))) {
        WrapAxis(cellY, realY, h);
    }
    SetCell(cellX, cellY);

    CheckAutoStart();

    // The page list restarts whenever it finishes, so a parallel page loops for as long as it is
    // active.
    if (!interpreters.empty() && !IsErasing()) {
        Game_Interpreter& interp = interpreters.front();
        if (!interp.IsRunning()) interp.Start(&Commands(), id, -1);
        interp.Update();
        // A load during the page replaced the map's events: this one only waits to be freed.
        if (g_LoadedThisFrame != 0) return;
    }

    // The frame's pixel-move tallies are cleared last, after the touch check above has read them.
    pixelMoving = 0;
    cellChangedByPixels = 0;
    pixelTotalX = 0;
    pixelTotalY = 0;
    pixelStepX = 0;
    pixelStepY = 0;
}

void Game_Event::DrawTextInput() {
    if (!interpreters.empty()) interpreters.front().DrawTextInputBox();
}

// ---- Steps with touch checks ----

void Game_Event::StepInDirection(int32_t d, bool turnFirst) {
    // A blocked step, or any extra reach, first tests a touch at the half-cell ahead. The move is
    // then made in either case.
    if (!CanMove(x, y, d) || RangeX() != 0 || RangeY() != 0) {
        const HalfCell ahead = StepAhead(x, y, d, stepWidth);
        CheckTouchAt(ahead.x, ahead.y);
    }
    MoveInDirection(d, turnFirst);
}

void Game_Event::StepThroughEvent(Game_Character& self, int32_t d, bool turnFirst) {
    // Reached through stepThrough_ while one of the composite steps below runs.
    static_cast<Game_Event&>(self).StepInDirection(d, turnFirst);
}

void Game_Event::StepDown(bool turnFirst) { StepInDirection(2, turnFirst); }
void Game_Event::StepLeft(bool turnFirst) { StepInDirection(4, turnFirst); }
void Game_Event::StepRight(bool turnFirst) { StepInDirection(6, turnFirst); }
void Game_Event::StepUp(bool turnFirst) { StepInDirection(8, turnFirst); }
void Game_Event::StepDownLeft(bool turnFirst) { StepInDirection(1, turnFirst); }
void Game_Event::StepDownRight(bool turnFirst) { StepInDirection(3, turnFirst); }
void Game_Event::StepUpLeft(bool turnFirst) { StepInDirection(7, turnFirst); }
void Game_Event::StepUpRight(bool turnFirst) { StepInDirection(9, turnFirst); }

// The composite moves choose their steps as the plain ones do; only the step itself differs.
void Game_Event::StepRandom() {
    // The hook is cleared afterwards, so plain moves made elsewhere take no touch check.
    stepThrough_ = &StepThroughEvent;
    MoveRandom();
    stepThrough_ = nullptr;
}

void Game_Event::StepTowardPlayer() {
    stepThrough_ = &StepThroughEvent;
    MoveTowardPlayer();
    stepThrough_ = nullptr;
}

void Game_Event::StepForward() {
    stepThrough_ = &StepThroughEvent;
    MoveForward();
    stepThrough_ = nullptr;
}

void Game_Event::MoveTypeRandom() {
    // The unsigned remainder stays in 0..5: four chances in six of a random step, one of a forward
    // step, one of a pause.
    switch (static_cast<uint32_t>(NextRandom(0)) % 6) {
    case 4: StepForward(); break;
    case 5: ResetStepWait(); break;
    default: StepRandom(); break;
    }
}

void Game_Event::MoveTypeApproach() {
    int32_t dx = 0;
    int32_t dy = 0;
    TargetDifferences(g_Player.x, g_Player.y, dx, dy);
    // Twenty or more half-cells apart in sum wanders at random. For example, dx 12 and dy -9 give
    // 21.
    if (std::llabs(int64_t{dx}) + std::llabs(int64_t{dy}) >= 20) {
        StepRandom();
        return;
    }
    // Nearer, it steps toward the player four times in six, randomly once and forward once.
    switch (static_cast<uint32_t>(NextRandom(0)) % 6) {
    case 4: StepRandom(); break;
    case 5: StepForward(); break;
    default: StepTowardPlayer(); break;
    }
}
