/*
 * Loads the current map from its map list row: the map file, its tileset, its events, the parallel
 * common events, the far view, loop flags and sounds. Update runs once a frame: it frees retired
 * lists, refreshes pages on request, advances scroll, shake and zoom, then updates each event. It
 * stops early once a load or reload bumps listVersion_. Replaced events and holders of g_Map are
 * moved to retired_ and freed only at the start of the next outermost Update, so an event still
 * inside its own update stays alive. Chip queries take half-cell positions: pass, bush, counter
 * and terrain tests read the chip attribute table layer by layer.
 */
#include "map/game_map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <list>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "os/format.h"
#include "os/saturate.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit int g_RestoringEvents = 0;

namespace {

// Map list rows are indexed by map id. The fields read here: 0 is the map file, 1 and 2 are music
// and ambience, 3 is loop, 4 and 7 are far view, and 5 and 6 are sound file names.
constexpr int kMapListType = 0;
// The frame counter runs 0..2399999, then restarts at 0.
constexpr int32_t kFrameCounterWrap = 2400000;
// Shake frame counts at or above this are never counted down.
constexpr int32_t kEndlessShake = 100000;

// The C remainder by 2 (-1 for a negative odd n), as the quarter and side tests read it.
int64_t Rem2(int64_t n) { return n % 2; }
// A bit test, so a negative odd number is odd here too, while Rem2 gives it -1.
bool IsEven(int64_t n) { return (n & 1) == 0; }

int MapListFields() { return g_SystemDb.GetFieldCount(kMapListType); }

// Which row to read, how many fields it has, and where its number and file name lie.
struct MapListSound {
    int kind;
    int32_t mapId;
    int fields;
    int numberField;
    int nameField;
};

// A map's music or ambience from its map list row: a sound number, or -3 for the file named in a
// later field. Rows without the field leave what plays.
void PlayMapListSound(const MapListSound& sound) {
    if (sound.fields <= sound.numberField) return;
    const int32_t v = g_SystemDb.GetInt(kMapListType, sound.mapId, sound.numberField);
    // Values below -1 other than -3, and -3 without a name field, play nothing.
    if (v == -3 && sound.fields > sound.nameField) {
        const int r = g_SoundManager.PlaySoundByName(sound.kind, 5, 0, 100, 100, 0,
                                                     g_SystemDb.GetString(kMapListType, sound.mapId, sound.nameField));
        // -10: that file already plays; playing "-10" would record no sound in later saves.
        if (r != -10) g_SoundManager.PlaySound(sound.kind, r, 5, 0, -1);
    } else if (v >= -1) {
        g_SoundManager.PlaySound(sound.kind, v, 5, 0, -1);
    }
}

// The quarter test of a quarter chip for half-column c on half-row f: true when blocked.
bool QuarterBlocked(int32_t a, int64_t c, int64_t f) {
    // An even half-column is the chip's left half: its lower (odd) half-row checks the left bit
    // and its upper one the up bit. An odd half-column checks right on even half-rows and down on
    // odd. A negative odd c gives remainder -1, matching neither branch.
    if (Rem2(c) == 0) {
        if (Rem2(f) == 1 && (a & kChipBlockLeft) != 0) return true;
        if (IsEven(f) && (a & kChipBlockUp) != 0) return true;
    } else if (Rem2(c) == 1) {
        if (IsEven(f) && (a & kChipBlockRight) != 0) return true;
        if (Rem2(f) == 1 && (a & kChipBlockDown) != 0) return true;
    }
    return false;
}

// The side bit of a direction: 2 gives 0x1 ... 8 gives 0x8, 10 gives 0x10; 0 and 1 give none.
int32_t DirectionBit(int32_t d) {
    // Examples: 4 gives 0x2 and 6 gives 0x4. An odd d shares the bit of the even number below it,
    // so 3 gives 0x1. From 64 up the shift reaches 31 and gives 0.
    const int32_t shift = d / 2 - 1;
    return shift >= 0 && shift < 31 ? 1 << shift : 0;
}

}  // namespace

Game_Map::Game_Map() { Reset(); }

// Only g_Map keeps retired lists; any other map frees its events at once. The version bump makes a
// running update loop stop walking the moved list.
void Game_Map::RetireEvents() {
    // As with the holders: a box left open would write its text when the event is freed, by then
    // perhaps into the store a load put in place.
    for (Game_Event& event : events) {
        for (Game_Interpreter& interp : event.interpreters) interp.CancelTextInputBoxes();
    }
    if (this == &g_Map && !events.empty()) retired_.events.push_back(std::move(events));
    events.clear();
    ++listVersion_;
}

void Game_Map::RetireHolders() {
    // No holders, no version bump: a running loop keeps going.
    if (parallelCommonEvents.empty()) return;
    // Their boxes close now, while the kit and the variable store still live.
    for (ParallelCommonEvent& holder : parallelCommonEvents) {
        for (Game_Interpreter& interp : holder.interpreters) interp.CancelTextInputBoxes();
    }
    if (this == &g_Map) retired_.holders.push_back(std::move(parallelCommonEvents));
    parallelCommonEvents.clear();
    ++listVersion_;
}

void Game_Map::Reset() {
    mapId = -1;
    scrollX = scrollY = 0;
    // Zoom slots: 0..3 are target and start of the x and y centre, 4 and 5 target and start
    // percent, 6 duration, 7 frames left, 8..10 current values. This is 100% with nothing running.
    zoomTween = {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
    needsRefresh = 0;
    frameCounter = 0;
    shakeState.fill(0);
    shakeOffsetX = shakeOffsetY = 0;
    RetireEvents();
    RetireHolders();
    extraList.clear();
}

bool Game_Map::UseTileSet(int32_t id) {
    if (id < 0 || id >= tileSets.GetCount()) return false;
    // Chip file 0 is the tileset image and files 1 onward the autotiles. Two copies of the
    // attribute table are taken.
    tileset = tileSets[id];
    tilesetImageName = tileset.ChipFile(0);
    for (int i = 1; i < TileSet::kChipFileCount; ++i) {
        autotileNames[static_cast<size_t>(i - 1)] = tileset.ChipFile(i);
    }
    chipAttributes = tileset.chipAttributes;
    tilesetChipAttributes = tileset.chipAttributes;
    terrainTags = tileset.terrainTags;
    return true;
}

bool Game_Map::TakeTileSet() {
    // A tileset the list does not hold, or a side of 0 (every chip query divides by the size),
    // is damaged data like any the reader refuses.
    if (mapData.info.width <= 0 || mapData.info.height <= 0) return false;
    return UseTileSet(mapData.info.tileSetId);
}

void Game_Map::Setup(int32_t id) {
    // The id is taken before the load, so it stands even when the load fails and mainLoopState
    // ends the game.
    mapId = id;
    const std::string file = g_SystemDb.GetString(kMapListType, id, 0);
    // A failed or cut read ends the game; only a failed one has said why.
    if (mapData.Load(file) != DataFileLoad::kLoaded) {
        g_GameState.mainLoopState = -1;
        return;
    }
    if (!TakeTileSet()) {
        MapData::ReportDamaged(file);
        // A damaged map keeps no half-read data.
        mapData.Clear();
        g_GameState.mainLoopState = -1;
        return;
    }
    scrollX = scrollY = 0;
    needsRefresh = 0;

    RetireEvents();
    events.reserve(mapData.events.size());
    // Every event shares its record with the map file's list rather than copying it.
    for (size_t i = 0; i < mapData.events.size(); ++i) events.emplace_back(mapId, mapData.events.Share(i));
    // Returns at once while holders exist, so parallel common events run on across map changes.
    // ReloadGameData retires them first so they are rebuilt.
    SetupParallelCommonEvents();
    // Slots: x and y direction, x and y distance left, x and y speed: no scroll, speed 4.
    scrollRequest = {0, 0, 0, 0, 4, 4};

    SystemState& s = g_SystemState;
    const int fields = MapListFields();
    if (fields >= 5) {
        const int32_t v = g_SystemDb.GetInt(kMapListType, id, 4);
        // -1 and up is a far view number; -3 with field 7 reads a text whose first line is the
        // file and whose next three lines hold numbers.
        if (v >= -1) {
            s.farView[0] = v;
        } else if (v == -3 && fields >= 8) {
            std::string t;
            for (char c : g_SystemDb.GetString(kMapListType, id, 7)) {
                // Carriage returns are dropped, so CRLF text splits on line feeds alone and the
                // file name carries no trailing CR.
                if (c != '\r') t += c;
            }
            if (t.empty()) {
                s.farViewFile.clear();
                s.farView[1] = s.farView[2] = 0;
                s.farViewValue = 0;
            } else {
                // Each number is read from its line break on; a missing break reads from the start.
                const auto find = [&t](int64_t from) {
                    const size_t at = t.find('\n', static_cast<size_t>(std::max<int64_t>(from, 0)));
                    return at == std::string::npos ? int64_t{-1} : static_cast<int64_t>(at);
                };
                const int64_t p1 = find(0);
                const int64_t p2 = find(p1 + 1);
                const int64_t p3 = find(p2 + 1);
                s.farViewFile = p1 < 0 ? t : t.substr(0, static_cast<size_t>(p1));
                s.farView[1] = CAtoi(t.c_str() + std::max<int64_t>(p1, 0));
                s.farView[2] = CAtoi(t.c_str() + std::max<int64_t>(p2, 0));
                s.farViewValue = CAtoi(t.c_str() + std::max<int64_t>(p3, 0));
            }
            g_GameState.bgLayerChanged = 1;
            // An empty file name clears the layer flag again and sets the far view number to -1.
            if (s.farViewFile.empty()) {
                g_GameState.bgLayerChanged = 0;
                s.farView[0] = -1;
            }
        }
    }

    loopX = loopY = 0;
    if (fields >= 4) {
        const int32_t loop = g_SystemDb.GetInt(kMapListType, id, 3);
        // Loop value 1 loops horizontally, 2 vertically, 3 both; anything else, or a row without
        // the field, loops neither.
        loopX = loop == 1 || loop == 3 ? 1 : 0;
        loopY = loop == 2 || loop == 3 ? 1 : 0;
    }

    // Events are kept sorted by id, so of two equal names the later id wins.
    eventNameIndex.clear();
    for (const MapEventData& record : mapData.events) eventNameIndex[record.name] = record.id;
}

void Game_Map::PlayMapSound() {
    SystemState& s = g_SystemState;
    const int fields = MapListFields();
    PlayMapListSound({.kind = kSoundBgm, .mapId = mapId, .fields = fields, .numberField = 1, .nameField = 5});
    // Each sound's entry volume is recorded from the row volume, then that volume is restored.
    s.bgmEntryVolume = g_GameState.bgmRowVolume;
    g_SoundManager.RestoreRowVolume(kSoundBgm);
    PlayMapListSound({.kind = kSoundBgs, .mapId = mapId, .fields = fields, .numberField = 2, .nameField = 6});
    s.bgsEntryVolume = g_GameState.bgsRowVolume;
    g_SoundManager.RestoreRowVolume(kSoundBgs);
}

void Game_Map::RefreshEvents() {
    if (mapId >= 0) {
        // mapOverride is set to this map before any page is tested. needsRefresh clears even with
        // no map loaded.
        g_Variables.mapOverride = mapId;
        for (Game_Event& event : events) event.Refresh();
        for (ParallelCommonEvent& holder : parallelCommonEvents) holder.Refresh();
    }
    needsRefresh = 0;
}

void Game_Map::SetupParallelCommonEvents() {
    if (!parallelCommonEvents.empty()) return;
    ++listVersion_;
    for (int32_t i = 0; i < g_CommonEvents.size(); ++i) {
        // The low four bits of the trigger select types 2 and 3; each holder is made from the
        // common event's index.
        const int type = g_CommonEvents[i].trigger & 0x0F;
        if (type == 2 || type == 3) parallelCommonEvents.emplace_back(i);
    }
}

void Game_Map::UpdateParallelCommonEvents() {
    const uint32_t version = listVersion_;
    for (size_t i = 0; i < parallelCommonEvents.size(); ++i) {
        parallelCommonEvents[i].Update();
        // A replaced list was moved away: its remaining holders are not touched.
        if (listVersion_ != version) return;
    }
}

const EventCellIndex& Game_Map::EventCells() {
    // Sizes are in half-cells. The last argument tells whether no tracked pass is open.
    eventCells_.Sync(events, int64_t{2} * GetWidth(), int64_t{2} * GetHeight(), trackedPasses_.depth == 0);
    return eventCells_;
}

Game_Map::TrackedPositions::TrackedPositions(Game_Map& map) : map_(map) {
    // Only the outermost tracked pass syncs the cell index; nested ones only count depth.
    if (map_.trackedPasses_.depth == 0) (void)map_.EventCells();
    ++map_.trackedPasses_.depth;
}

Game_Map::TrackedPositions::~TrackedPositions() { --map_.trackedPasses_.depth; }

void Game_Map::Update() {
    // Only the outermost update frees: an inner one may run inside an update of a retired event.
    if (retired_.updateDepth == 0) {
        retired_.events.clear();
        retired_.holders.clear();
    }
    // Constructed after the frees and before the depth rises. It syncs once for the whole frame.
    const TrackedPositions tracked(*this);
    ++retired_.updateDepth;
    // Lowers the depth on every return, the early ones below included.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{retired_.updateDepth};

    g_GameState.commandsPerFrame = 0;
    if (needsRefresh != 0) RefreshEvents();

    if (scrollRequest[2] > 0) {
        // Each frame moves the smaller of distance left and speed: 10 at speed 4 moves 4, 4, 2.
        const int32_t step = std::min(scrollRequest[2], scrollRequest[4]);
        if (scrollRequest[0] == 4) {
            ScrollLeft(step);
        } else {
            ScrollRight(step);
        }
        scrollRequest[2] = std::max<int32_t>(0, SaturateToInt32(int64_t{scrollRequest[2]} - scrollRequest[4]));
    }
    if (scrollRequest[3] > 0) {
        const int32_t step = std::min(scrollRequest[3], scrollRequest[5]);
        if (scrollRequest[1] == 8) {
            ScrollUp(step);
        } else {
            ScrollDown(step);
        }
        scrollRequest[3] = std::max<int32_t>(0, SaturateToInt32(int64_t{scrollRequest[3]} - scrollRequest[5]));
    }

    UpdateShake();
    // The offset is T x value / 2048: with T 32, a value of 4096 shifts 64.
    shakeOffsetX = SaturateToInt32(int64_t{g_TileSize} * shakeState[6] / 2048);
    shakeOffsetY = SaturateToInt32(int64_t{g_TileSize} * shakeState[7] / 2048);
    UpdateZoom();

    // A load or a data reload made during an event's update replaces this list: the rest of the
    // frame's map update is then left out.
    const uint32_t version = listVersion_;
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].Update();
        if (g_LoadedThisFrame != 0 || listVersion_ != version) return;
    }
    // The counter only advances on a frame whose events all updated.
    frameCounter = (frameCounter + 1) % kFrameCounterWrap;
}

void Game_Map::ReloadLayers(int32_t id) {
    mapId = id;
    const std::string file = g_SystemDb.GetString(kMapListType, id, 0);
    // Read into a separate MapData, so a failed load leaves the current layers. Events and tileset
    // are kept; only size and layers are taken.
    MapData loaded;
    if (loaded.Load(file) != DataFileLoad::kLoaded) {
        g_GameState.mainLoopState = -1;
        return;
    }
    if (loaded.info.width <= 0 || loaded.info.height <= 0) {
        MapData::ReportDamaged(file);
        g_GameState.mainLoopState = -1;
        return;
    }
    // The layers come with the size they were made for: the map's size may come from an older
    // save of the file.
    mapData.info.width = loaded.info.width;
    mapData.info.height = loaded.info.height;
    mapData.layers = std::move(loaded.layers);
}

void Game_Map::ReloadGameData() {
    // Setup zeroes the scroll, so it is kept here and put back at the end.
    const int32_t keptX = scrollX;
    const int32_t keptY = scrollY;
    ReloadCommonEvents();
    g_SystemState.farView[0] = -1;
    LoadAllDatabases(true);
    BuildDbNameIndex();
    AccelerateCommonEvents();
    LoadTileSetFile(tileSets);
    g_SoundManager.Reset();
    // Retired first, so Setup's SetupParallelCommonEvents builds new holders from the reloaded
    // common events.
    RetireHolders();
    g_SystemState.mainInterpreter.Setup(true);
    Setup(mapId);
    PlayMapSound();
    scrollX = keptX;
    scrollY = keptY;
}

// ---- Tile queries ----

int32_t Game_Map::GetChipIndex(int32_t x, int32_t y, int32_t layer) const {
    const int64_t w2 = int64_t{2} * mapData.info.width;
    const int64_t h2 = int64_t{2} * mapData.info.height;
    if (w2 <= 0 || h2 <= 0 || layer < 0 || layer > 2) return -1;
    // Wraps on every map, looping or not. With width 20 (w2 40), x -1 becomes 39, tile 19.
    const int64_t cx = ((x % w2) + w2) % w2;
    const int64_t cy = ((y % h2) + h2) % h2;
    const int32_t v = mapData.Cell(layer, static_cast<int>(cx / 2), static_cast<int>(cy / 2));
    // Cells at or above kEmptyCell are divided down, others shifted by 32. Both give indexes into
    // the attribute tables.
    return v >= MapData::kEmptyCell ? v / MapData::kEmptyCell - 1 : v + 32;
}

bool Game_Map::IsInside(int32_t x, int32_t y) const {
    // Horizontally the last half-column is outside, so x + 1, which CanPass also reads, is inside
    // too.
    const bool insideX = loopX != 0 || (x >= 0 && int64_t{x} < int64_t{2} * mapData.info.width - 1);
    const bool insideY = loopY != 0 || (y >= 0 && int64_t{y} < int64_t{2} * mapData.info.height);
    return insideX && insideY;
}

namespace {

// The topmost non-empty chip at a position from `layer` down (index 0 with layer 0 when all are
// empty); `found` receives its layer.
int32_t TopmostChip(const Game_Map& map, int32_t x, int32_t y, int32_t layer, int32_t& found) {
    // Example: empty layer 2, index 7 on layer 1 gives 7 with found 1. All empty gives 0 with
    // found 0. A -1 from GetChipIndex stops the walk and later fails AttributeOf.
    int32_t k = map.GetChipIndex(x, y, layer);
    while (k == 0 && layer > 0) k = map.GetChipIndex(x, y, --layer);
    found = layer;
    return k;
}

// An index outside the table names no chip: false.
bool AttributeOf(const std::vector<int32_t>& table, int32_t k, int32_t& a) {
    if (k < 0 || static_cast<size_t>(k) >= table.size()) return false;
    a = table[static_cast<size_t>(k)];
    return true;
}

}  // namespace

bool Game_Map::CanPass(int32_t x, int32_t y, int32_t d, int32_t w) const {
    // Guards the y + 1 and x + 1 below against overflow.
    if (y == INT32_MAX || x == INT32_MAX) return false;
    // Tested on the lower half-row, in both half-columns x and x + 1.
    const int32_t f = y + 1;
    if (!IsInside(x, f)) return false;
    const int32_t bit = DirectionBit(d);
    for (int i = 0; i < 2; ++i) {
        const int32_t c = x + i;
        int32_t layer = 2;
        for (;;) {
            int32_t found = 0;
            const int32_t k = TopmostChip(*this, c, f, layer, found);
            int32_t a = 0;
            // A chip index outside the table blocks.
            if (!AttributeOf(chipAttributes, k, a)) return false;
            if ((a & kChipQuarters) != 0) {
                if (w == 2 && (a & kChipImpassable) != 0) return false;
                if (QuarterBlocked(a, c, f)) return false;
            } else {
                // Leaving an odd x sideways checks the block bit of the half the step crosses.
                if (d == 6 && i == 0 && (a & kChipBlockRight) != 0 && Rem2(x) == 1) return false;
                if (d == 4 && i == 1 && (a & kChipBlockLeft) != 0 && Rem2(x) == 1) return false;
                // Half steps (w 1) meet a side bit only where the conditions below hold: sideways
                // from even x, down from even y, up from odd y.
                if ((a & bit) != 0 && w == 1) {
                    if ((d == 6 || d == 4) && i == 0 && IsEven(x)) return false;
                    if (d == 2 && IsEven(y)) return false;
                    if (d == 8 && Rem2(y) == 1) return false;
                }
                // Whole-tile steps are blocked by any matching side bit.
                if ((a & bit) != 0 && w == 2) return false;
                if ((a & kChipImpassable) == kChipImpassable) return false;
            }
            // A chip with the from-below flag lets the layers under it decide too, down to layer
            // 0.
            if ((a & kChipFromBelow) == 0 || found == 0) break;
            layer = found - 1;
        }
    }
    return true;
}

bool Game_Map::IsPassableAt(int32_t x, int32_t y) const {
    // Unlike CanPass, tests the position itself. From-below and star chips defer to the layers
    // under them, and quarter chips decide by their quarter.
    if (loopX == 0 && (x < 0 || int64_t{x} >= int64_t{2} * mapData.info.width)) return false;
    if (loopY == 0 && (y < 0 || int64_t{y} >= int64_t{2} * mapData.info.height)) return false;
    int32_t layer = 2;
    for (;;) {
        int32_t found = 0;
        const int32_t k = TopmostChip(*this, x, y, layer, found);
        int32_t a = 0;
        if (!AttributeOf(chipAttributes, k, a)) return false;
        if ((a & kChipImpassable) == kChipImpassable) return false;
        if ((a & kChipFromBelow) != 0) {
            if (found == 0) return true;
            layer = found - 1;
            continue;
        }
        if ((a & kChipQuarters) != 0) return !QuarterBlocked(a, x, y);
        if ((a & kChipStar) != 0) {
            if (found == 0) return true;
            layer = found - 1;
            continue;
        }
        return true;
    }
}

bool Game_Map::IsBushAt(int32_t x, int32_t y) const {
    // The empty check must come first, since the lambda below reads back().
    if (mapId < 0 || chipAttributes.empty() || y == INT32_MAX || x == INT32_MAX) return false;
    const int32_t f = y + 1;
    // An index beyond the table reads its last entry.
    const auto attribute = [this](int32_t k) {
        if (k < 0 || static_cast<size_t>(k) >= chipAttributes.size()) return chipAttributes.back();
        return chipAttributes[static_cast<size_t>(k)];
    };
    // Bush needs both half-columns of the lower half-row to be bush on the same layer.
    for (int32_t layer = 2; layer >= 0; --layer) {
        const int32_t a1 = attribute(GetChipIndex(x, f, layer));
        const int32_t a2 = attribute(GetChipIndex(x + 1, f, layer));
        if ((a1 & kChipBush) != 0 && (a2 & kChipBush) != 0) return true;
    }
    return false;
}

bool Game_Map::IsCounterAt(int32_t x, int32_t y) const {
    if (mapId < 0) return false;
    const bool wholeTiles = GameSettingByte(kBasicWholeTileStep) == 1;
    for (int32_t layer = 2; layer >= 0; --layer) {
        // With whole tiles, any layer whose chip at (x, y) carries the counter bit answers.
        if (wholeTiles) {
            int32_t a = 0;
            if (AttributeOf(chipAttributes, GetChipIndex(x, y, layer), a) && (a & kChipCounter) != 0) return true;
            continue;
        }
        // Otherwise six positions, x - 1..x + 1 on rows y and y + 1, must all name a chip, and at
        // least one must be a counter.
        static constexpr int kAround[6][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, 1}};
        bool all = true;
        bool counter = false;
        for (const auto& at : kAround) {
            int32_t a = 0;
            const int64_t cx = int64_t{x} + at[0];
            const int64_t cy = int64_t{y} + at[1];
            // Rows only grow, so y needs only the upper bound.
            if (cx < INT32_MIN || cx > INT32_MAX || cy > INT32_MAX ||
                !AttributeOf(chipAttributes, GetChipIndex(static_cast<int32_t>(cx), static_cast<int32_t>(cy), layer), a)) {
                all = false;
                break;
            }
            if ((a & kChipCounter) != 0) counter = true;
        }
        if (all && counter) return true;
    }
    return false;
}

uint8_t Game_Map::GetTagAt(int32_t x, int32_t y) const {
    if (mapId < 0 || y == INT32_MAX || x == INT32_MAX) return 0;
    const int32_t f = y + 1;
    const auto tag = [this](int32_t k) -> uint8_t {
        if (k < 0 || static_cast<size_t>(k) >= terrainTags.size()) return 0;
        return terrainTags[static_cast<size_t>(k)];
    };
    for (int32_t layer = 2; layer >= 0; --layer) {
        const uint8_t t1 = tag(GetChipIndex(x, f, layer));
        const uint8_t t2 = tag(GetChipIndex(x + 1, f, layer));
        // The first layer from the top with a nonzero tag in either half-column gives the larger
        // tag.
        if (t1 != 0 || t2 != 0) return std::max(t1, t2);
    }
    return 0;
}

// ---- Scroll, shake and zoom ----

namespace {

// The scroll limit of an axis in quarter pixels: (size x T - screen) x 4, never below 0.
int64_t ScrollLimit(int32_t sizeTiles, int32_t screen) {
    // Example: width 20, T 32, screen 320 gives (640 - 320) x 4 = 1280.
    return std::max<int64_t>(0, (int64_t{sizeTiles} * g_TileSize - screen) * 4);
}
// A scale below 1 counts as 1.
int32_t ViewWidth() { return g_ScreenWidth / std::max(1, g_ScreenScale); }
int32_t ViewHeight() { return g_ScreenHeight / std::max(1, g_ScreenScale); }

int32_t ScrollForward(int32_t scroll, int32_t d, bool loops, int64_t limit) {
    const int64_t next = int64_t{scroll} + d;
    // Looping axes are not clamped here, only kept in the int range.
    if (loops) return SaturateToInt32(next);
    return SaturateToInt32(std::clamp<int64_t>(next, 0, limit));
}

int32_t ScrollBack(int32_t scroll, int32_t d, bool loops, int32_t sizeTiles) {
    if (!loops) return SaturateToInt32(std::max<int64_t>(0, int64_t{scroll} - d));
    const int64_t span = int64_t{sizeTiles} * g_TileSize * 4;
    if (span <= 0) return 0;
    // The non-negative remainder: a step longer than the map still lands inside it.
    const int64_t r = (span - d + scroll) % span;
    return static_cast<int32_t>(r < 0 ? r + span : r);
}

// Full left gives start and 0 left gives target. Target 200, start 100, 5 of 20 left gives 175.
int32_t Interpolate(int32_t target, int32_t start, int32_t left, int32_t duration) {
    return SaturateToInt32(int64_t{target} - (int64_t{target} - start) * left / std::max(duration, 1));
}

}  // namespace

void Game_Map::ScrollRight(int32_t d) {
    scrollX = ScrollForward(scrollX, d, loopX != 0, ScrollLimit(mapData.info.width, ViewWidth()));
}

void Game_Map::ScrollDown(int32_t d) {
    scrollY = ScrollForward(scrollY, d, loopY != 0, ScrollLimit(mapData.info.height, ViewHeight()));
}

void Game_Map::ScrollLeft(int32_t d) { scrollX = ScrollBack(scrollX, d, loopX != 0, mapData.info.width); }

void Game_Map::ScrollUp(int32_t d) { scrollY = ScrollBack(scrollY, d, loopY != 0, mapData.info.height); }

void Game_Map::StartScroll(int32_t dx, int32_t dy, int32_t s) {
    // A distance of 0 counts as left or up; with a distance of 0, that axis never moves.
    scrollRequest[0] = dx > 0 ? 6 : 4;
    scrollRequest[1] = dy > 0 ? 2 : 8;
    const int64_t ax = std::llabs(int64_t{dx});
    const int64_t ay = std::llabs(int64_t{dy});
    scrollRequest[2] = SaturateToInt32(ax);
    scrollRequest[3] = SaturateToInt32(ay);
    const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const int64_t t2 = int64_t{2} * std::max(1, g_TileSize);
    double px = 0;
    double py = 0;
    if (s == 8) {
        // Speed 8 scales with the distance itself. The cap keeps 2T x distance under 2000000000.
        px = static_cast<double>(t2 * std::min<int64_t>(ax, 2000000000 / t2));
        py = static_cast<double>(t2 * std::min<int64_t>(ay, 2000000000 / t2));
    } else {
        // Other speeds are 2^(s+1) below 8 and 2^s above, shared along the line. At s 3, dx 30, dy
        // 40 the axes get about 16 x 30/50 and 16 x 40/50.
        px = py = std::pow(2.0, s < 8 ? s + 1.0 : static_cast<double>(s));
    }
    const auto speed = [length](double p, int64_t distance) {
        if (length <= 0) return 1;
        return std::max(1, SaturateToInt32(p * static_cast<double>(distance) / length));
    };
    scrollRequest[4] = speed(px, ax);
    scrollRequest[5] = speed(py, ay);
}

void Game_Map::StartShake(int32_t power, int32_t speed, int32_t axis, int32_t frames) {
    if (axis != 0 && axis != 1) return;
    const auto power2 = [](int32_t e) { return SaturateToInt32(std::pow(2.0, static_cast<double>(e))); };
    // Slots: 0 and 1 power and speed of the horizontal shake, 2 and 3 the vertical, 4 and 5
    // frames, 6 and 7 value, 8 and 9 sign.
    const int h = axis == 1 ? 0 : 1;  // 0 horizontal, 1 vertical
    shakeState[static_cast<size_t>(h * 2)] = power2(power);
    shakeState[static_cast<size_t>(h * 2 + 1)] = power2(speed);
    // One frame more than asked; 0 frames gives 1, so the value stays 0 and the shake ends at
    // once.
    shakeState[static_cast<size_t>(4 + h)] = SaturateToInt32(int64_t{frames} + 1);
    shakeState[static_cast<size_t>(8 + h)] = 1;
}

void Game_Map::StopShake() {
    // The value is kept: it eases back to zero in UpdateShake rather than snapping.
    shakeState[4] = 0;
    shakeState[5] = 0;
}

void Game_Map::UpdateShake() {
    const int64_t k = std::max(1, g_FrameStep);
    for (size_t h = 0; h < 2; ++h) {
        const int32_t power = shakeState[h * 2];
        const int32_t speed = shakeState[h * 2 + 1];
        int32_t& frames = shakeState[4 + h];
        int32_t& value = shakeState[6 + h];
        int32_t& sign = shakeState[8 + h];
        if (frames <= 0 && value == 0) continue;
        // Powers and speeds reach 2^31 from data: wide enough that no product overflows.
        const __int128 step = static_cast<__int128>(power) * speed * sign * 64 / k / 10;
        // On the last frame or after, the value moves only while the step keeps it on the same
        // side of zero; otherwise it becomes 0 and the axis goes idle.
        if (frames > 1 || static_cast<__int128>(value) * (value + step) > 0) {
            value = SaturateToInt32(value + step);
        } else {
            value = 0;
        }
        const int64_t swing = int64_t{power} * 128;
        if (value > swing) sign = -1;
        if (value < -swing) sign = 1;
        if (frames >= 1 && frames < kEndlessShake) --frames;
    }
}

void Game_Map::StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
    auto& z = zoomTween;
    const int32_t n = z[7];
    const int32_t d = z[6];
    // The new zoom starts from where a running one stands.
    const int32_t startPercent = Interpolate(z[4], z[5], n, d);
    // At exactly 100% the start centre jumps to the new centre.
    if (startPercent == 100) {
        z[1] = x;
        z[3] = y;
    } else {
        z[1] = Interpolate(z[0], z[1], n, d);
        z[3] = Interpolate(z[2], z[3], n, d);
    }
    z[5] = startPercent;
    z[0] = x;
    z[2] = y;
    z[4] = percent;
    z[6] = z[7] = frames;
}

void Game_Map::UpdateZoom() {
    auto& z = zoomTween;
    if (z[7] > 0) {
        // When the count reaches 0, the start percent takes the target, so a later StartZoom
        // starts from there.
        --z[7];
        if (z[7] == 0) z[5] = z[4];
    }
    if (z[7] <= 0) {
        z[8] = z[0];
        z[9] = z[2];
        z[10] = z[4];
        return;
    }
    // Example: 10 frames from 100 to 200 give 110 after the first update.
    z[8] = Interpolate(z[0], z[1], z[7], z[6]);
    z[9] = Interpolate(z[2], z[3], z[7], z[6]);
    z[10] = Interpolate(z[4], z[5], z[7], z[6]);
}

// Loads into g_Map's tile set list.
bool LoadTileSetFile() { return LoadTileSetFile(g_Map.tileSets); }
