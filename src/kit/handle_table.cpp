/*
 * Hands out integer handles for records of registered kinds. Each kind has its own slot table of
 * fixed capacity, kept in a function-static array. A handle packs the kind, a check number and the
 * slot index. Find unpacks it and accepts it only when the slot is in use and its check still
 * matches. Release bumps the check and pushes the slot onto a free list that is reused last-in
 * first-out, then runs the kind's release routine and frees raw records. The Dx calls at the end
 * register kinds beyond the built-in ones and allocate zeroed raw records for them.
 */
#include "kit/handle_table.h"

#include <cstring>
#include <vector>

#include "kit/kit.h"

namespace kit {
namespace {

// Handle layout: bits 26 and up hold the kind, bits 16..25 the check, bits 0..15 the slot. For
// example, kind 3, check 5 and slot 7 give (3<<26)|(5<<16)|7 = 201326592 + 327680 + 7 = 201654279.
constexpr int kKindShift = 26;
constexpr int kCheckShift = 16;
constexpr int kCheckMask = 0x3FF;
constexpr int kSlotMask = 0xFFFF;
constexpr int kMaxKinds = kMaxHandleKinds;

struct Slot {
    void* record = nullptr;
    int check = 1;
    bool used = false;
};

struct KindTable {
    HandleKindInfo info{};
    bool registered = false;
    std::vector<Slot> slots;
    std::vector<int> freeSlots;
    int live = 0;
};

KindTable& Table(int kind) {
    static KindTable tables[kMaxKinds];
    return tables[kind];
}

bool ValidKind(int kind) { return kind > 0 && kind < kMaxKinds && Table(kind).registered; }

Slot* Find(int handle, int* kindOut) {
    if (handle <= 0) return nullptr;
    int kind = handle >> kKindShift;
    if (!ValidKind(kind)) return nullptr;
    int slot = handle & kSlotMask;
    int check = (handle >> kCheckShift) & kCheckMask;
    KindTable& table = Table(kind);
    if (slot >= static_cast<int>(table.slots.size())) return nullptr;
    Slot& s = table.slots[slot];
    if (!s.used || s.check != check) return nullptr;
    if (kindOut) *kindOut = kind;
    return &s;
}

}  // namespace

int HandleRegisterKind(int kind, const HandleKindInfo& info) {
    // A capacity above 65536 would not fit the 16-bit slot field. Registering a kind twice keeps
    // the first info and still returns the kind.
    if (kind <= 0 || kind >= kMaxKinds || info.capacity <= 0 || info.capacity > kSlotMask + 1) return -1;
    KindTable& table = Table(kind);
    if (table.registered) return kind;
    table.info = info;
    table.registered = true;
    return kind;
}

int HandleAllocate(int kind, void* record) {
    if (!ValidKind(kind)) return -1;
    KindTable& table = Table(kind);
    int slot;
    if (!table.freeSlots.empty()) {
        slot = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else if (static_cast<int>(table.slots.size()) < table.info.capacity) {
        slot = static_cast<int>(table.slots.size());
        table.slots.emplace_back();
    } else {
        // A full table still takes ownership of the record it was given: a raw record is freed
        // without the release routine, and any other record goes to release. The caller must not
        // touch the record after a -1.
        if (record) {
            if (table.info.rawRecordSize > 0) {
                ::operator delete(record);  // never used: the owner has nothing to clean up
            } else if (table.info.release) {
                table.info.release(record);
            }
        }
        return -1;
    }
    Slot& s = table.slots[slot];
    s.used = true;
    s.record = record;
    table.live++;
    // A new slot starts with check 1 and a reused slot keeps the check its last release set, so
    // the same slot never repeats the previous handle.
    return (kind << kKindShift) | (s.check << kCheckShift) | slot;
}

int HandleAllocateRaw(int kind) {
    if (!ValidKind(kind) || Table(kind).info.rawRecordSize <= 0) return -1;
    size_t size = static_cast<size_t>(Table(kind).info.rawRecordSize);
    void* record = ::operator new(size);
    std::memset(record, 0, size);
    return HandleAllocate(kind, record);
}

void* HandleLookup(int handle, int kind) {
    int found = 0;
    Slot* s = Find(handle, &found);
    return (s && found == kind) ? s->record : nullptr;
}

int HandleKindOf(int handle) {
    int found = 0;
    return Find(handle, &found) ? found : -1;
}

bool HandleRelease(int handle) {
    int kind = 0;
    Slot* s = Find(handle, &kind);
    if (!s) return false;
    KindTable& table = Table(kind);
    void* record = s->record;
    s->used = false;
    s->record = nullptr;
    // Checks cycle through 1..1023: 1022 becomes 1023 and 1023 becomes 1. A stale handle for a
    // slot can only match again after that slot has been released 1023 more times.
    s->check = (s->check % kCheckMask) + 1;  // never 0, so no handle is ever 0
    table.freeSlots.push_back(handle & kSlotMask);
    table.live--;
    // The slot is free before the record goes, so a release routine that re-enters is safe.
    if (record) {
        // For a raw kind the release routine sees the record before its memory is freed, so it may
        // read the fields but must not free the record itself.
        if (table.info.release) table.info.release(record);
        if (table.info.rawRecordSize > 0) ::operator delete(record);
    }
    return true;
}

void HandleReleaseAll(int kind) {
    if (!ValidKind(kind)) return;
    KindTable& table = Table(kind);
    for (size_t i = 0; i < table.slots.size(); ++i) {
        Slot& s = table.slots[i];
        // The handle is rebuilt from the slot's current check, which is the one live handles
        // carry, so each used slot is released exactly once.
        if (s.used) HandleRelease((kind << kKindShift) | (s.check << kCheckShift) | static_cast<int>(i));
    }
}

int HandleCount(int kind) { return ValidKind(kind) ? Table(kind).live : 0; }

void HandleForEach(int kind, void (*fn)(int handle, void* record, void* user), void* user) {
    if (!ValidKind(kind)) return;
    KindTable& table = Table(kind);
    for (size_t i = 0; i < table.slots.size(); ++i) {
        Slot& s = table.slots[i];
        if (s.used) fn((kind << kKindShift) | (s.check << kCheckShift) | static_cast<int>(i), s.record, user);
    }
}

}  // namespace kit

// ---- Public handle calls ------------------------------------------------------------------------

namespace {
int g_nextRegisteredKind = kit::kKindFirstRegistered;
}

int DxDeleteHandle(int handle, int) { return kit::HandleRelease(handle) ? 0 : -1; }

int DxCloseFile(int handle) { return DxDeleteHandle(handle, 0); }

int DxRegisterHandleKind(const char* name, int capacity, int recordSize, void (*release)(void* record)) {
    // Registered kinds are numbered upward from kKindFirstRegistered and never reused. A kind
    // refused by HandleRegisterKind still leaves the counter where it was.
    if (g_nextRegisteredKind >= kit::kMaxHandleKinds || recordSize <= 0 || capacity <= 0) return -1;
    kit::HandleKindInfo info{name, capacity, release, recordSize};
    if (kit::HandleRegisterKind(g_nextRegisteredKind, info) < 0) return -1;
    return g_nextRegisteredKind++;
}

int DxAllocHandle(int kind) {
    // Built-in kinds cannot be allocated through this call, only kinds made by
    // DxRegisterHandleKind, whose records are always raw and zero-filled.
    if (kind < kit::kKindFirstRegistered) return -1;
    return kit::HandleAllocateRaw(kind);
}

void* DxGetHandleRecord(int handle, int kind) { return kit::HandleLookup(handle, kind); }
