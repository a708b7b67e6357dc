// The information variable operation (124): one piece of information about a character, a map
// position, the running system or a picture, combined with a variable by an integer assignment.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "data/files/basic_data.h"
#include "data/files/tileset.h"
#include "input/input_manager.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/integer_assignment.h"
#include "localisation/localize.h"
#include "map/character_sprite.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/map_geometry.h"
#include "map/game_player.h"
#include "map/tilemap_renderer.h"
#include "os/format.h"
#include "os/memory_info.h"
#include "presentation/picture_table.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/run_state.h"
#include "state/system_state.h"

namespace {

// The command's flags word packs several fields: bit 0 clamps the result to six digits, bit 4
// makes the target indirect, and bit 5 reads positions in half tiles. Bits 8–11 hold the
// assignment, bits 12–15 the mode and bits 16–23 the position kind.
constexpr int32_t kFlagClampSixDigits = 1 << 0;
constexpr int32_t kFlagIndirectTarget = 1 << 4;
constexpr int32_t kFlagHalfTiles = 1 << 5;
constexpr int kLastAssignment = 8;  // 9-15 store nothing

// Mode values outside 1–4 make the command do nothing at all.
enum Mode { kModeCharacter = 1, kModePosition = 2, kModeOther = 3, kModePicture = 4 };

// The screen size in unscaled pixels; max(1, …) guards against a scale of 0. Example: 640 wide at
// scale 2 gives 320.
int32_t ViewWidth() { return g_ScreenWidth / std::max(1, g_ScreenScale); }
int32_t ViewHeight() { return g_ScreenHeight / std::max(1, g_ScreenScale); }

// A map event's active page, or null (the player, the followers, an event with no page).
const EventPage* ActivePage(const Game_Character& c) {
    // A failed dynamic_cast, a negative page index or an index past the pages all give null.
    const auto* event = dynamic_cast<const Game_Event*>(&c);
    if (event == nullptr || event->pageIndex < 0) return nullptr;
    const std::vector<EventPage>& pages = event->data->pages;
    return static_cast<size_t>(event->pageIndex) < pages.size() ? &pages[static_cast<size_t>(event->pageIndex)]
                                                                : nullptr;
}

// Character coordinates are in half tiles. Kinds 0–1 halve them and kinds 2–3 keep them, each
// wrapped once into the map. Example: w 20 and c.x −3 give kind 0 = (20−1)%20 = 19 and kind 2 =
// (40−3)%40 = 37.
int32_t CharacterInformation(Game_Character& c, int32_t kind) {
    const int64_t w = g_Map.GetWidth();
    const int64_t h = g_Map.GetHeight();
    const int64_t tile = g_TileSize;
    const bool isEvent = dynamic_cast<const Game_Event*>(&c) != nullptr;
    const EventPage* page = ActivePage(c);
    const bool noSize = w <= 0 || h <= 0;
    switch (kind) {
        // With no map loaded there is nothing to wrap around.
        case 0: return static_cast<int32_t>(noSize ? c.x / 2 : (w + c.x / 2) % w);
        case 1: return static_cast<int32_t>(noSize ? c.y / 2 : (h + c.y / 2) % h);
        case 2: return static_cast<int32_t>(noSize ? c.x : (2 * w + c.x) % (2 * w));
        case 3: return static_cast<int32_t>(noSize ? c.y : (2 * h + c.y) % (2 * h));
        case 4: return c.height;
        case 5: return c.direction;
        case 6: return c.GetScreenX(g_Map.loopX != 0);
        case 7: return c.GetScreenY(g_Map.loopY != 0);
        // The character's first extra byte, or −1 when it has none.
        case 8: return c.extraBytes.empty() ? -1 : c.extraBytes[0];
        case 9: return c.GetTerrainTag();
        case 10: return c.id;
        // Takes the screen position modulo the map's pixel span. It then tests it against the view
        // with a margin of one tile on the left, top and right and two tiles below. Example: tile
        // 16 and view 320 accept sx in (−16, 336).
        case 11: {
            if (noSize) return 0;
            const int64_t sx = c.GetScreenX(true) % (w * tile);
            const int64_t sy = c.GetScreenY(true) % (h * tile);
            return -tile < sx && sx < ViewWidth() + tile && -tile < sy && sy < ViewHeight() + 2 * tile ? 1 : 0;
        }
        // Gives the active page as a 1-based number; the player, the followers and an event with
        // no page give 0.
        case 12:
            if (!isEvent) return 0;
            return page != nullptr ? static_cast<const Game_Event&>(c).pageIndex + 1 : 0;
        case 13:
            if (!isEvent) return 0;
            // An event with no active page gives −1 from data version 230 on, and 0 before.
            if (page == nullptr) return GameDataVersion() >= 230 ? -1 : 0;
            return page->conditions.trigger;
        case 14:
        case 15:
            // Kinds 14 and 15 read extraBytes[1] and [2] of the active page; fewer than three
            // bytes, or no page, gives 0.
            if (page == nullptr || page->extraBytes.size() < 3) return 0;
            return page->extraBytes[static_cast<size_t>(kind - 13)];
        case 16: {
            if (isEvent && page == nullptr) return 0;
            // Followers follow the same layout rule as the player.
            const bool moving = c.WasMovingRecently();
            // Layout −1 gives 0 and layout 0 the pattern. Layout 1 gives pattern+1 only while
            // moving, else 0. Layout 2 adds the basic animation pattern count while moving.
            switch (c.layout) {
                case -1: return 0;
                case 0: return c.pattern;
                case 1: return moving ? c.pattern + 1 : 0;
                case 2: return c.pattern + (moving ? GameSettingByteUnsigned(kBasicAnimationPatterns) : 0);
                default: return 0;
            }
        }
        case 17: {
            if (isEvent && page == nullptr) return 0;
            const bool lastFrame = c.pixelStepX1 != 0 || c.pixelStepY1 != 0;
            // The player (id −2) also counts as moving on recent movement or on a pixel step two
            // frames back; every other character counts on IsMoving or last frame's step.
            if (c.id == -2) {
                const bool twoFramesAgo = c.pixelStepX2 != 0 || c.pixelStepY2 != 0;
                return c.WasMovingRecently() || lastFrame || twoFramesAgo ? 1 : 0;
            }
            // Followers count as the others do.
            return c.IsMoving() || lastFrame ? 1 : 0;
        }
        case 18:
        case 19:
        // Kinds 18–20 ask the sprite for cell info 0–2; a character with no sprite gives 0, as do
        // kinds 21–22.
        case 20: return c.sprite != nullptr ? c.sprite->GetCellInfo(kind - 18) : 0;
        case 21: return c.sprite != nullptr ? c.pixelOffsetX : 0;
        case 22: return c.sprite != nullptr ? c.pixelOffsetY : 0;
        default: return 0;
    }
}

// A half-tile coordinate made from a 64-bit value: folded into the map where the lookup wraps (it
// does so anyway), otherwise kept far outside so that it still reads as outside.
int32_t HalfCoordinate(int64_t v, int32_t sizeTiles, bool wraps) {
    // Wrapping uses the doubled map size. Without wrapping, values are clamped to ±2^30:
    // 5,000,000,000 becomes 1,073,741,824, which fits in int32_t and lies outside any map.
    const int64_t span = int64_t{2} * sizeTiles;
    if (wraps && span > 0) return static_cast<int32_t>(WrapIndex(v, span));
    return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
}

int32_t TagOfChip(int32_t chip) {
    // Chips outside the terrain tag table give tag 0.
    if (chip < 0 || static_cast<size_t>(chip) >= g_Map.terrainTags.size()) return 0;
    return g_Map.terrainTags[static_cast<size_t>(chip)];
}

int32_t PositionInformation(int32_t kind, int32_t x, int32_t y, bool half) {
    const int32_t w = g_Map.GetWidth();
    const int32_t h = g_Map.GetHeight();
    // Half-tile positions for lookups that wrap on every map, and for those that honour the loop flags.
    const int64_t hx64 = half ? int64_t{x} : int64_t{2} * x;
    const int64_t hy64 = half ? int64_t{y} : int64_t{2} * y;
    const int32_t hx = HalfCoordinate(hx64, w, true);
    const int32_t hy = HalfCoordinate(hy64, h, true);
    const int32_t px = HalfCoordinate(hx64, w, g_Map.loopX != 0);
    const int32_t py = HalfCoordinate(hy64, h, g_Map.loopY != 0);
    const auto chip = [&](int32_t layer) { return g_Map.GetChipIndex(hx, hy, layer); };
    // In tile mode the tall-collision setting decides the check. 0 tests the cell alone, 1 also
    // tests the half cell above, and any other value always counts as blocked.
    const auto blockedByTiles = [&]() -> int32_t {
        if (half) return g_Map.IsPassableAt(px, py) ? 0 : 1;
        const int32_t tall = GameSettingByteUnsigned(kBasicTallCollision);
        if (tall == 1) return g_Map.CanPass(px, py, 0, 1) && g_Map.CanPass(px, py - 1, 0, 1) ? 0 : 1;
        if (tall != 0) return 1;
        return g_Map.CanPass(px, py, 0, 1) ? 0 : 1;
    };
    switch (kind) {
        case 0:
            // Tile mode and data versions above 202 ask the map directly. Otherwise the first
            // nonzero tag from layer 2 down to 1 is used, else layer 0's tag even when it is 0.
            if (!half || GameDataVersion() > 202) return g_Map.GetTagAt(hx, hy);
            for (int32_t layer = 2; layer >= 0; --layer) {
                if (const int32_t tag = TagOfChip(chip(layer)); tag != 0 || layer == 0) return tag;
            }
            return 0;
        case 1: {
            // The first event in map order standing there; a tile holds the half cells whose
            // halves (truncated) give it.
            const int64_t lowX = half ? x : int64_t{2} * x - 1;
            const int64_t highX = half ? x : int64_t{2} * x + 1;
            const int64_t lowY = half ? y : int64_t{2} * y - 1;
            const int64_t highY = half ? y : int64_t{2} * y + 1;
            const EventCellIndex& cells = g_Map.EventCells();
            size_t first = g_Map.events.size();
            for (int64_t cx = lowX; cx <= highX; ++cx) {
                for (int64_t cy = lowY; cy <= highY; ++cy) {
                    cells.AnyAt(cx, cy, [&](size_t slot) {
                        const Game_Event& e = g_Map.events[slot];
                        if (e.IsErasing() && e.erased == 0) return false;  // fading out
                        const bool here = half ? (e.x == x && e.y == y) : (e.x / 2 == x && e.y / 2 == y);
                        if (here) first = std::min(first, slot);
                        return false;
                    });
                }
            }
            return first < g_Map.events.size() ? g_Map.events[first].id : -1;
        }
        case 2: return blockedByTiles();
        // Blocked by tiles, or by an event on the position as IsPositionFreeOfEvents judges it.
        case 3: return blockedByTiles() != 0 || !IsPositionFreeOfEvents(px, py) ? 1 : 0;
        case 4: {
            // Takes the chip of the topmost layer whose chip is nonzero, in converted form.
            int32_t k = chip(2);
            if (k == 0) k = chip(1);
            if (k == 0) k = chip(0);
            return ConvertChipNumber(k, -1);
        }
        case 5:
        case 6:
        case 7: return ConvertChipNumber(chip(kind - 5), -1);
        case 8:
        case 9:
        case 10: {
            const int32_t layer = kind - 8;
            if (half) return TagOfChip(g_Map.GetChipIndex(hx, hy, layer));
            // In tile mode, the lower two half cells are compared and the larger tag is returned.
            // Example: tile (3,4) compares half cells (6,9) and (7,9).
            const int32_t below = HalfCoordinate(int64_t{2} * y + 1, h, true);
            const int32_t right = HalfCoordinate(int64_t{2} * x + 1, w, true);
            return std::max(TagOfChip(g_Map.GetChipIndex(hx, below, layer)),
                            TagOfChip(g_Map.GetChipIndex(right, below, layer)));
        }
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16: {
            const auto isAutotile = [](int32_t k) { return k >= 1 && k <= 31; };
            // Uses the topmost layer whose chip is 1–31. If none qualifies, or no renderer value
            // exists, the result is −1. Kind 16's answer is converted like a chip number unless it
            // is −1.
            const int32_t layer = isAutotile(chip(2)) ? 2 : isAutotile(chip(1)) ? 1 : 0;
            const int32_t k = chip(layer);
            if (!isAutotile(k)) return -1;
            if (g_GameState.renderValue == nullptr) return -1;
            const int32_t info = g_GameState.renderValue->GetAutotileInfo(kind - 11, k, hx, hy, layer, half);
            return kind == 16 && info != -1 ? ConvertChipNumber(info, -1) : info;
        }
        case 17:
        case 18:
        case 19: {
            const int32_t k = chip(kind - 17);
            if (k < 0 || static_cast<size_t>(k) >= g_Map.chipAttributes.size()) return -1;
            const int32_t a = g_Map.chipAttributes[static_cast<size_t>(k)];
            // Packs the attributes as bit 0 for the star flag, bits 1–2 from attribute bits 8–9,
            // and bits 3–4 from bits 6–7. Example: with no star, bits 8–9 = 1 and 6–7 = 2 give 2 +
            // 16 = 18.
            return ((a & kChipStar) != 0 ? 1 : 0) | (((a >> 8) & 3) << 1) | (((a >> 6) & 3) << 3);
        }
        default: return 0;
    }
}

// Test play reports a position outside the map once per run, unless the stop marker is present.
void CheckPosition(int32_t x, int32_t y, bool half) {
    // Reports only in test play, while armed and with option bit 0 clear.
    if (g_TestPlay == 0 || !g_RunState.positionCheckArmed || (g_TestPlayOptions & 1) != 0) return;
    // Half mode doubles the limits. Example: a map 20 wide allows x 0–39, so x = 40 is reported.
    const int64_t f = half ? 2 : 1;
    const int64_t limitX = f * g_Map.GetWidth();
    const int64_t limitY = f * g_Map.GetHeight();
    if (x >= 0 && y >= 0 && x < limitX && y < limitY) return;
    // Disarmed on the first stray position even when data older than version 230 shows no report,
    // so at most one check per run fires.
    g_RunState.positionCheckArmed = false;
    if (GameDataVersion() < 230) return;
    ReportError(LocalizeText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
                FormatString(LocalizeText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y,
                             static_cast<int>(limitX), static_cast<int>(limitY)),
                BuildProcessingPointText());
}

int32_t MouseButton(size_t i) {
    const InputManager& input = g_InputManager;
    // Gives 2 when the button is pressed, else 1 when it is held, else 0.
    return input.mousePressed[i] != 0 ? 2 : input.mouseHeld[i] != 0 ? 1 : 0;
}

int32_t EventUnderMouse() {
    const int64_t tile = g_TileSize;
    const int64_t spanX = tile * g_Map.GetWidth();
    const int64_t spanY = tile * g_Map.GetHeight();
    if (spanX <= 0 || spanY <= 0) return -1;
    // Scroll and real positions are divided by 4 to compare with mouse pixels, then wrapped into
    // the map's pixel span.
    const int64_t mx = ((g_Map.scrollX / 4 + int64_t{g_InputManager.mouseX} + spanX) % spanX);
    const int64_t my = ((g_Map.scrollY / 4 + int64_t{g_InputManager.mouseY} + spanY) % spanY);
    int32_t found = -1;
    for (const Game_Event& e : g_Map.events) {
        const int64_t dx = mx - e.realX / 4;
        const int64_t dy = my - e.realY / 4;
        // The hit box is one tile wide. Vertically it covers the lower half tile (dy 8–15 for tile
        // 16), or the whole tile for a tall event. Among several hits the smallest id wins.
        const int64_t top = tile / 2 - (e.tall != 0 ? tile / 2 : 0);
        if (dx >= 0 && dx < tile && dy >= top && dy < tile && (found == -1 || e.id < found)) found = e.id;
    }
    return found;
}

// The main interpreter's innermost running call, or null when it runs nothing.
const Game_Interpreter* InnermostMainCall() {
    const Game_Interpreter* interp = MainInterpreter();
    if (interp == nullptr || !interp->IsRunning()) return nullptr;
    while (!interp->children.empty() && interp->children.front().IsRunning()) interp = &interp->children.front();
    return interp;
}

int32_t LanguageNumber() {
    static constexpr std::array<int32_t, 10> kTable{1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
    // The text-locale setting modulo 100 indexes the table; values past its end give 0.
    const int32_t locale = GameSettingByteUnsigned(kBasicTextLocale) % 100;
    return locale < static_cast<int32_t>(kTable.size()) ? kTable[static_cast<size_t>(locale)] : 0;
}

int32_t OtherInformation(const Game_Interpreter& interp, int32_t kind) {
    switch (kind) {
        // While a transfer is pending, the requested map is reported instead of the current one.
        case 0: return g_GameState.transferPending != 0 ? g_GameState.requestedMap : g_Map.mapId;
        case 1:
        case 2: {
            const int number = kind == 1 ? g_SystemState.currentBgm : g_SystemState.currentBgs;
            // Sound numbers at or above the slot base for that kind give −1.
            return number >= g_GameState.fileSoundSlotBase[static_cast<size_t>(kind - 1)] ? -1 : number;
        }
        case 3: return g_SoundManager.TrackTimeMs(kSoundBgm, false);
        case 4: return g_SoundManager.TrackTimeMs(kSoundBgs, false);
        case 5: return g_SoundManager.TrackTimeMs(kSoundBgm, true);
        case 6: return g_SoundManager.TrackTimeMs(kSoundBgs, true);
        case 7:
        case 8:
        case 9: return MouseButton(static_cast<size_t>(kind - 7));
        case 10: return g_InputManager.mouseWheel;
        case 11: return g_InputManager.mouseDX;
        case 12: return g_InputManager.mouseDY;
        case 13: return EventUnderMouse();
        case 14: return interp.mapEventId;
        case 15: return g_Map.GetWidth();
        case 16: return g_Map.GetHeight();
        case 17: return interp.commonEventId;
        case 18: {
            const Game_Interpreter* inner = InnermostMainCall();
            if (inner == nullptr) return -1;
            // A common event is reported as its id + 500000, e.g. 12 becomes 500012; otherwise the
            // map event id is reported.
            return inner->commonEventId >= 0 ? inner->commonEventId + 500000 : inner->mapEventId;
        }
        case 19: {
            const Game_Interpreter* inner = InnermostMainCall();
            if (inner == nullptr || (inner->mapEventId < 0 && inner->commonEventId < 0)) return -1;
            return inner->line;
        }
        case 20: return g_InputManager.mouseX;
        case 21: return g_InputManager.mouseY;
        case 22: return ResidentMemoryMegabytes();
        case 23: return AvailableMemoryMegabytes();
        case 24: return LanguageNumber();
        case 25: return g_Map.mapData.info.tileSetId;
        // The event count is clamped so that it fits in int32_t.
        case 26: return static_cast<int32_t>(std::min<size_t>(g_Map.events.size(), INT32_MAX));
        default: return 0;
    }
}

}  // namespace


bool Game_Interpreter::CommandVariableOperationPlus() {
    const EventCommand& cmd = *currentCommand;
    const int32_t flags = Arg(cmd, 2);
    const int mode = (flags >> 12) & 0x0F;
    // The mode is checked before anything is read or written.
    if (mode < kModeCharacter || mode > kModePicture) return true;

    int32_t target = Arg(cmd, 1);
    int32_t old = GetValue(target);
    if ((flags & kFlagIndirectTarget) != 0) {
        // A plain number names a normal variable.
        target = old < kLiteralLimit ? old + kNormalVariableCodes.first : old;
        old = GetValue(target);
    }

    int32_t v = 0;
    switch (mode) {
        case kModeCharacter: {
            // The reference is read here and again by GetCharacter: a value that is a code names what it holds.
            Game_Character* c = GetCharacter(GetValue(Arg(cmd, 3)));
            // A missing character gives −1.
            v = c != nullptr ? CharacterInformation(*c, Arg(cmd, 4)) : -1;
            break;
        }
        case kModePosition: {
            const bool half = (flags & kFlagHalfTiles) != 0;
            const int32_t x = GetValue(Arg(cmd, 3));
            const int32_t y = GetValue(Arg(cmd, 4));
            CheckPosition(x, y, half);
            v = PositionInformation((flags >> 16) & 0xFF, x, y, half);
            break;
        }
        case kModeOther: v = OtherInformation(*this, Arg(cmd, 3)); break;
        default: v = GetPicturePropertyByNumber(GetValue(Arg(cmd, 3)), Arg(cmd, 4)); break;
    }
    // Set on every mode, even when the assignment below stores nothing.
    g_Map.needsRefresh = 1;

    const int assignment = (flags >> 8) & 0x0F;
    if (assignment > kLastAssignment) return true;
    int64_t result = 0;
    // AssignInteger combines old and v into a 64-bit result. It is optionally clamped to six
    // digits and then narrowed to int32_t; SetVariable may still refuse an event-self target that
    // has no map event.
    AssignInteger(assignment, old, v, 0, 0, result);
    result = ClampToSixDigits((flags & kFlagClampSixDigits) != 0, result);
    SetVariable(target, static_cast<int32_t>(result));
    return true;
}
