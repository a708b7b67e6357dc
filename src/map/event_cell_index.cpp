/*
 * Maps each wrapped cell to the slots of the events filed there, for one synced event list. Sync
 * chooses between a full Rebuild and a per-event Refile. Refile moves a slot with Unfile then
 * File, and only when the slot's wrapped cell changed. filed_ keeps each slot's last position and
 * cell, which Unfile needs to find the old bucket.
 */
#include "map/event_cell_index.h"

#include <algorithm>
#include <functional>

#include "map/game_event.h"

namespace {

// The bucket count starts here and Rebuild doubles it until it is at least twice the event count:
// 100 events give 64, 128, then 256 buckets.
constexpr size_t kFewestBuckets = 64;

}  // namespace

size_t EventCellIndex::BucketOf(int64_t kx, int64_t ky) const {
    const uint64_t h = static_cast<uint64_t>(kx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(ky) * 0xC2B2AE3D27D4EB4Full;
    // The mask picks a bucket only because Rebuild keeps the bucket count a power of two.
    return static_cast<size_t>((h ^ (h >> 29)) & (buckets_.size() - 1));
}

void EventCellIndex::Clear() {
    list_ = nullptr;
    count_ = 0;
    spanX_ = 0;
    spanY_ = 0;
    filed_.clear();
    buckets_.clear();
}

void EventCellIndex::File(size_t slot, int32_t x, int32_t y) {
    Filed& f = filed_[slot];
    f.x = x;
    f.y = y;
    f.kx = WrapIndex(x, spanX_);
    f.ky = WrapIndex(y, spanY_);
    buckets_[BucketOf(f.kx, f.ky)].push_back(static_cast<int32_t>(slot));
}

void EventCellIndex::Unfile(size_t slot) {
    const Filed& f = filed_[slot];
    std::vector<int32_t>& bucket = buckets_[BucketOf(f.kx, f.ky)];
    const auto it = std::find(bucket.begin(), bucket.end(), static_cast<int32_t>(slot));
    // A slot that is not found leaves the bucket unchanged; otherwise the last slot fills the gap,
    // since a bucket keeps no order.
    if (it == bucket.end()) return;
    *it = bucket.back();
    bucket.pop_back();
}

void EventCellIndex::Rebuild(const std::vector<Game_Event>& events) {
    list_ = events.data();
    count_ = events.size();
    size_t buckets = kFewestBuckets;
    while (buckets < count_ * 2) buckets *= 2;
    // Clearing before the resize empties the buckets that are kept while keeping their storage.
    for (std::vector<int32_t>& bucket : buckets_) bucket.clear();
    buckets_.resize(buckets);
    filed_.assign(count_, Filed{});
    for (size_t i = 0; i < count_; ++i) File(i, events[i].x, events[i].y);
}

void EventCellIndex::Sync(const std::vector<Game_Event>& events, int64_t spanX, int64_t spanY, bool checkPositions) {
    if (buckets_.empty() || list_ != events.data() || count_ != events.size() || spanX_ != spanX || spanY_ != spanY) {
        spanX_ = spanX;
        spanY_ = spanY;
        Rebuild(events);
        return;
    }
    if (!checkPositions) return;
    for (size_t i = 0; i < count_; ++i) {
        const Filed& f = filed_[i];
        if (f.x != events[i].x || f.y != events[i].y) Refile(events[i]);
    }
}

void EventCellIndex::Refile(const Game_Event& event) {
    // An event of another list (a retired one, a save record's copy) is not filed here.
    const Game_Event* at = &event;
    if (buckets_.empty() || std::less<const Game_Event*>()(at, list_) ||
        !std::less<const Game_Event*>()(at, list_ + count_)) {
        return;
    }
    const size_t slot = static_cast<size_t>(at - list_);
    const Filed& f = filed_[slot];
    if (f.x == event.x && f.y == event.y) return;
    // A wrap by whole map lengths keeps the cell.
    if (WrapIndex(event.x, spanX_) == f.kx && WrapIndex(event.y, spanY_) == f.ky) {
        filed_[slot].x = event.x;
        filed_[slot].y = event.y;
        return;
    }
    Unfile(slot);
    File(slot, event.x, event.y);
}
