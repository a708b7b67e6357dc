#pragma once
// The one handle table behind every kit object. A handle packs kind, a per-slot check counter and
// the slot, so a released handle never reaches the object that later reuses its slot.
#include <cstddef>

namespace kit {

enum HandleKind : int {
    kKindGraphic = 1,  // images, sub-images, render targets, blank and blend images, movie images
    kKindSoftImage = 2,
    kKindMask = 3,
    kKindFirstRegistered = 8,
};
constexpr int kMaxHandleKinds = 32;

struct HandleKindInfo {
    const char* name;
    int capacity;
    void (*release)(void* record);  // internal kinds: frees the record; raw kinds: owner's clean-up
    int rawRecordSize = 0;          // >0: records are zeroed bytes the table frees after release
};

// Kit-internal kinds are declared once at start; later kinds come from DxRegisterHandleKind.
int HandleRegisterKind(int kind, const HandleKindInfo& info);
int HandleAllocate(int kind, void* record);  // takes ownership; -1 (record released) when full
int HandleAllocateRaw(int kind);            // zeroed record of the kind's raw size
void* HandleLookup(int handle, int kind);     // nullptr when invalid or of another kind
int HandleKindOf(int handle);
bool HandleRelease(int handle);
void HandleReleaseAll(int kind);
int HandleCount(int kind);
// Calls fn for every live handle of the kind (handles released during the walk are skipped).
void HandleForEach(int kind, void (*fn)(int handle, void* record, void* user), void* user);

}  // namespace kit
