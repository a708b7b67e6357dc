#pragma once
// The current map: the map file's data and tile layers, the tileset copy, the map events, the
// parallel common-event holders, scroll, shake, zoom and the loop flags.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "data/files/map_data.h"
#include "data/files/tileset.h"
#include "interpreter/parallel_common_events.h"
#include "map/event_cell_index.h"
#include "map/game_event.h"

// The holders own running interpreters, which have one live owner: a copy of the map (a save
// record) starts with no holders, and copying onto a map drops the target's own.
class ParallelCommonEventList : public std::vector<ParallelCommonEvent> {
public:
    ParallelCommonEventList() = default;
    ParallelCommonEventList(const ParallelCommonEventList&) : std::vector<ParallelCommonEvent>() {}
    ParallelCommonEventList& operator=(const ParallelCommonEventList& other) {
        if (this != &other) clear();
        return *this;
    }
    ParallelCommonEventList(ParallelCommonEventList&&) = default;
    ParallelCommonEventList& operator=(ParallelCommonEventList&&) = default;
};

// Chip attribute bits.
enum ChipAttribute : int32_t {
    kChipBlockDown = 0x1,
    kChipBlockLeft = 0x2,
    kChipBlockRight = 0x4,
    kChipBlockUp = 0x8,
    kChipImpassable = 0xF,
    kChipStar = 0x10,        // drawn above everyone; passability looks through it
    kChipQuarters = 0x20,    // the low bits block quarters, not sides
    kChipBush = 0x40,
    kChipCounter = 0x80,
    kChipRowPriority = 0x100,
    kChipFromBelow = 0x200,  // the layer below decides
};

class Game_Map {
public:
    Game_Map();

    // Loads map `id` of the map list: file, tileset copy, events, far view and loop mode. A map
    // that cannot be loaded sets the main-loop state to -1.
    void Setup(int32_t id);
    // Starts the map list's BGM and BGS of the current map.
    void PlayMapSound();
    // Re-chooses every map event's page and re-checks every parallel common event when a map is
    // loaded; clears the refresh flag, also when no map is loaded.
    void RefreshEvents();
    // One frame: refresh, scroll, shake, zoom and every event.
    void Update();
    // Copies tileset `id` of the list into the map: its images, its chip attributes (also as the
    // base that restores them) and its terrain tags. False, with nothing changed, when the list
    // holds no such tileset.
    bool UseTileSet(int32_t id);
    // Replaces the tile layers (and the size they come with) by those of map `id`'s file.
    void ReloadLayers(int32_t id);
    // Test play: reads the common events, databases and tilesets again and sets the map up anew.
    void ReloadGameData();
    // One holder per parallel common event (trigger type 2 or 3), in list order, only when there
    // are none; they live across map changes until Reset.
    void SetupParallelCommonEvents();
    // Each holder once, in list order. A save the main interpreter loaded this frame has just
    // built them: they still run (an interpreter does nothing then); only a list replaced under
    // the loop ends it.
    void UpdateParallelCommonEvents();
    // Back to no map: id -1, scroll, zoom and shake at rest, no events and no parallel holders.
    void Reset();
    int32_t GetWidth() const { return mapData.info.width; }
    int32_t GetHeight() const { return mapData.info.height; }

    // Positions are in half tiles; a character covers x and x + 1 and stands on the row y + 1.
    // The chip index at a position, wrapped into the map on every map.
    int32_t GetChipIndex(int32_t x, int32_t y, int32_t layer) const;
    bool IsInside(int32_t x, int32_t y) const;
    // May a character at (x, y) with step width w (1 half tiles, 2 whole tiles) cross toward d?
    bool CanPass(int32_t x, int32_t y, int32_t d, int32_t w) const;
    bool IsPassableAt(int32_t x, int32_t y) const;
    bool IsBushAt(int32_t x, int32_t y) const;
    bool IsCounterAt(int32_t x, int32_t y) const;
    uint8_t GetTagAt(int32_t x, int32_t y) const;

    // Scroll in quarter pixels.
    void ScrollRight(int32_t d);
    void ScrollDown(int32_t d);
    void ScrollLeft(int32_t d);
    void ScrollUp(int32_t d);
    void StartScroll(int32_t dx, int32_t dy, int32_t speed);
    bool IsScrolling() const { return scrollRequest[2] > 0 || scrollRequest[3] > 0; }
    // Axis 0 vertical, 1 horizontal; power and speed are powers of two.
    void StartShake(int32_t power, int32_t speed, int32_t axis, int32_t frames);
    void StopShake();
    void UpdateShake();
    void StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames);
    void UpdateZoom();

    // Which events stand where, matching the event list and the events' positions.
    const EventCellIndex& EventCells();
    // `event` stands on a new cell (the characters' cell setter tells the map).
    void RefileEvent(const Game_Event& event) { eventCells_.Refile(event); }
    // While one lives, the map's and the player's update run: every position change then goes
    // through the cell setter, so the event index is checked against the positions once, on entry,
    // instead of on every query.
    class TrackedPositions {
    public:
        explicit TrackedPositions(Game_Map& map);
        ~TrackedPositions();
        TrackedPositions(const TrackedPositions&) = delete;
        TrackedPositions& operator=(const TrackedPositions&) = delete;

    private:
        Game_Map& map_;
    };

    // The map block of a save body.
    bool Save() const;
    // setup: the block goes into the live map (which is set up from its map id first).
    bool Load(bool setup);

    TileSet tileset;   // copy of the map's tileset
    MapData mapData;   // the map file: info, layers [layer][x][y], events
    int32_t mapId = -1;  // -1 none
    int32_t scrollX = 0;  // quarter pixels, top-left of the view
    int32_t scrollY = 0;
    // Direction X (4, 6), direction Y (8, 2), distance left X and Y, speed X and Y per frame.
    std::array<int32_t, 6> scrollRequest{};
    std::string tilesetImageName;
    std::array<std::string, 32> autotileNames;  // the first 31 are used
    uint8_t needsRefresh = 0;  // event pages and parallel common events are to be re-chosen
    std::vector<uint8_t> terrainTags;
    std::vector<int32_t> chipAttributes;
    std::vector<int32_t> tilesetChipAttributes;  // as the tileset had them at set-up
    std::vector<Game_Event> events;  // in the order of the map file's events
    ParallelCommonEventList parallelCommonEvents;  // updated in order after the main interpreter
    int32_t frameCounter = 0;  // modulo 2,400,000
    uint8_t loopX = 0;
    uint8_t loopY = 0;
    int32_t shakeOffsetX = 0;  // pixels
    int32_t shakeOffsetY = 0;
    // Power H, speed H, power V, speed V, frames H, frames V, value H, value V, sign H, sign V.
    std::array<int32_t, 10> shakeState{};
    std::vector<int32_t> extraList;  // stays empty; kept for the save block
    TileSetList tileSets;  // every tileset of the game
    // Target X, start X, target Y, start Y, target %, start %, duration, frames left, current X,
    // current Y, current %.
    std::array<int32_t, 11> zoomTween{};
    std::map<std::string, int32_t> eventNameIndex;  // event name to id

private:
    // Event lists and holders replaced while an update of theirs may still be on the stack (a load
    // or a data reload made by an event's own command), with the depth of the running updates.
    // The outermost update frees them. They belong to this object, not to its value: a copy starts
    // without any and an assignment (a reset's fresh map) leaves the target's where they are.
    struct RetiredLists {
        RetiredLists() = default;
        RetiredLists(const RetiredLists&) {}
        RetiredLists& operator=(const RetiredLists&) { return *this; }
        std::list<std::vector<Game_Event>> events;
        std::list<ParallelCommonEventList> holders;
        int updateDepth = 0;
    };

    // Takes the map file's tileset; false (reported) when its id names none or its size is empty.
    bool TakeTileSet();
    // Replaced events and holders stay alive until no update of theirs can still be running.
    void RetireEvents();
    void RetireHolders();
    int32_t ChipAttributeOrBlocked(int32_t index, bool& inside) const;

    // Passes that keep the event index current, counted on this object only (as the retired lists).
    struct PassDepth {
        PassDepth() = default;
        PassDepth(const PassDepth&) {}
        PassDepth& operator=(const PassDepth&) { return *this; }
        int depth = 0;
    };

    RetiredLists retired_;
    EventCellIndex eventCells_;
    PassDepth trackedPasses_;
    uint32_t listVersion_ = 0;  // changes whenever the event list or the holder list is replaced
};

extern Game_Map g_Map;

// 1 only while a restart or a load is being completed: map events then keep the graphics and
// movement settings that the save restored.
extern int g_RestoringEvents;

// Reads "BasicData/TileSetData.dat" of the data folder into g_Map's tileset list.
bool LoadTileSetFile();
