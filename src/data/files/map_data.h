#pragma once
// One map file in memory: its info, three tile layers and its events with their pages.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/files/data_read_cursor.h"
#include "data/files/copy_on_write_list.h"
#include "data/files/event_command.h"
#include "data/files/move_route.h"

struct MapInfo {
    MapInfo();

    std::string name;  // UTF-8
    int32_t tileSetId = 0;
    int32_t width = 20;   // tiles
    int32_t height = 15;  // tiles
    int32_t eventCount = 0;

    bool Read();
};

// Which page of an event is active: up to four slots, each comparing two variable codes.
struct PageConditions {
    uint8_t trigger = 0;  // 0 action key, 1 auto start, 2 parallel, 3 player touch, 4 event touch
    std::array<uint8_t, 4> flags{0x20, 0x20, 0x20, 0x20};  // bit 0 slot used; high nibble comparison
    std::array<int32_t, 4> leftCodes{};
    std::array<int32_t, 4> rightCodes{};

    bool Read();
    // For map event `eventId`, with the value reader given (the live form is PageConditionsAreMet).
    bool AreMetWith(int32_t eventId, const std::function<int32_t(int32_t)>& readValue) const;
};

// Codes of the event's own self variables and information, rebased to event `eventId`. The left
// side also takes other events' self variables (1,000,000 and up) as this event's; the right side
// keeps those.
int32_t RebaseLeftConditionCode(int32_t code, int32_t eventId);
int32_t RebaseRightConditionCode(int32_t code, int32_t eventId);

struct EventPage {
    EventPage() { InsertEmptyCommand(); }

    int32_t tileId = -1;  // chip number of a tile graphic; -1 the graphic file
    std::string graphicFile;
    uint8_t direction = 2;
    uint8_t pattern = 1;
    uint8_t opacity = 255;
    uint8_t blendMode = 0;
    PageConditions conditions;
    MoveRoute route;
    CommandList commands;
    std::vector<uint8_t> extraBytes{0, 0, 0};  // shadow number, extra trigger ranges x and y, more

    void InsertEmptyCommand() { commands.emplace_back(); }
    bool ReadHead();
    bool Read();
};

// The ints sit together so that no padding is held per event.
struct MapEventData {
    std::string name;
    int32_t id = -1;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pageCount = 1;
    std::vector<uint8_t> extraBytes;
    std::vector<EventPage> pages{EventPage()};  // never empty

    bool Read();
};

// The events of a map file, read once: every copy of the map, and every map event made from it,
// refers to the same records, so a copy costs a pointer. A change through a copy that shares them
// gives that copy its own records first; each copy behaves as its own.
class MapEventList {
public:
    MapEventList() = default;
    MapEventList(std::vector<MapEventData> events) : list_(std::move(events)) {}
    MapEventList(std::initializer_list<MapEventData> events) : MapEventList(std::vector<MapEventData>(events)) {}

    size_t size() const { return list_.Records().size(); }
    bool empty() const { return list_.Records().empty(); }
    const MapEventData& operator[](size_t i) const { return list_.Records()[i]; }
    std::vector<MapEventData>::const_iterator begin() const { return list_.Records().begin(); }
    std::vector<MapEventData>::const_iterator end() const { return list_.Records().end(); }

    void push_back(MapEventData event) { list_.Own().push_back(std::move(event)); }
    MapEventData& emplace_back() { return list_.Own().emplace_back(); }
    // Record i to change (a list shared with a copy is first made this one's own).
    MapEventData& Edit(size_t i) { return list_.Own()[i]; }
    void reserve(size_t n) { list_.Own().reserve(n); }
    void clear() { list_.Reset(); }
    // Record i, which the pointer keeps alive with the whole list.
    std::shared_ptr<const MapEventData> Share(size_t i) const { return list_.Share(i); }

private:
    CopyOnWriteList<MapEventData> list_;
};

// The record of an event that has none of its own: id -1, one default page. One for all of them.
const std::shared_ptr<const MapEventData>& BlankMapEvent();

class MapData {
public:
    MapData() { ResizeLayers(); }

    // Map sides beyond these are damage: the layers are sized from them before anything is read.
    static constexpr int32_t kMaxSide = 10000;
    static constexpr int64_t kMaxCells = 4000000;
    static constexpr int32_t kEmptyCell = 100000;

    MapInfo info;
    std::vector<int32_t> layers;  // [layer][x][y], y innermost
    MapEventList events;  // ascending id, equal ids in file order

    // Default info, events emptied, layers resized.
    void Clear();
    // 3 x width x height cells of kEmptyCell.
    void ResizeLayers();
    int32_t& Cell(int layer, int x, int y) { return layers[CellIndex(layer, x, y)]; }
    int32_t Cell(int layer, int x, int y) const { return layers[CellIndex(layer, x, y)]; }

    // Reads the data folder's map file, replacing the contents. Reports and returns kFailed when the
    // name is empty or refused, the file is missing, or its data is damaged; kStopped, unreported,
    // when a stop cut the read.
    [[nodiscard]] DataFileLoad Load(const std::string& fileName);
    // Load's reading for the file's bytes already in memory; fileName names it in the reports.
    bool LoadFromMemory(const std::string& fileName, std::vector<uint8_t> bytes);
    // The damaged-data message box of Load, for maps whose data only a later check refuses.
    static void ReportDamaged(const std::string& fileName);
    // Index of the first event with that id; -1 when none.
    int FindEventIndex(int32_t id) const;

private:
    size_t CellIndex(int layer, int x, int y) const {
        return (static_cast<size_t>(layer) * static_cast<size_t>(info.width) + static_cast<size_t>(x)) *
                   static_cast<size_t>(info.height) + static_cast<size_t>(y);
    }
};

// Test seam: the most cells the map reader accepts; 0 or less restores MapData::kMaxCells. The
// fuzz target lowers it, as every map up to the cap has its layers built at full size.
void SetMapCellCapForTest(int64_t cap);
