#pragma once
// Which map events stand on which cell, so that collision and the position queries look at the
// events of a few cells instead of walking every event of the map. Cells are filed wrapped into the
// map (x mod 2W, y mod 2H): collision compares wrapped cells on every map, and a query for an exact
// position finds its events in the wrapped cell of that position. The index only says where events
// stand; callers test everything else (through, tall, graphic, trigger) on the event itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "map/map_geometry.h"

class Game_Event;

class EventCellIndex {
public:
    EventCellIndex() = default;
    // A copy (a save record's map) starts empty and files its own list when first asked.
    EventCellIndex(const EventCellIndex&) {}
    EventCellIndex& operator=(const EventCellIndex& other) {
        if (this != &other) Clear();
        return *this;
    }

    // Makes the index match `events` on a map of spanX by spanY half cells. A replaced or resized
    // list or another map size files every event anew. checkPositions: compare every event's
    // position with the filed one as well (positions may have been written without RefileEvent).
    void Sync(const std::vector<Game_Event>& events, int64_t spanX, int64_t spanY, bool checkPositions);
    // `event` has a new position; nothing when it is not an element of the list last synced.
    void Refile(const Game_Event& event);
    void Clear();

    // Calls visit(slot) for every event filed at the wrapped cell of (x, y), until visit returns
    // true; true when it did.
    template <class Visit>
    bool AnyAt(int64_t x, int64_t y, Visit&& visit) const {
        if (buckets_.empty()) return false;
        const int64_t kx = WrapIndex(x, spanX_);
        const int64_t ky = WrapIndex(y, spanY_);
        for (const int32_t slot : buckets_[BucketOf(kx, ky)]) {
            const Filed& f = filed_[static_cast<size_t>(slot)];
            if (f.kx == kx && f.ky == ky && visit(static_cast<size_t>(slot))) return true;
        }
        return false;
    }

private:
    struct Filed {
        int32_t x = 0;  // the position filed, as the event had it
        int32_t y = 0;
        int64_t kx = 0;  // its wrapped cell
        int64_t ky = 0;
    };

    size_t BucketOf(int64_t kx, int64_t ky) const;
    void File(size_t slot, int32_t x, int32_t y);
    void Unfile(size_t slot);
    void Rebuild(const std::vector<Game_Event>& events);

    const Game_Event* list_ = nullptr;  // the list synced last, and its length
    size_t count_ = 0;
    int64_t spanX_ = 0;
    int64_t spanY_ = 0;
    std::vector<Filed> filed_;  // per event, in list order
    std::vector<std::vector<int32_t>> buckets_;  // a power of two of them; slots in no order
};
