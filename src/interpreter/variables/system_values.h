#pragma once
// System values (9,000,000..) and system strings (9,900,000..) addressed by variable codes: views of
// the system state (saved with the game), the game state, the input and sound managers and the
// settings.
#include <cstdint>
#include <ctime>
#include <string>

class VariableStore;

// The live store (g_Variables). Values above 143 and values without a row read -1; strings without
// a row read empty; writes without a rule are ignored.
int32_t GetSystemValue(int32_t index);
void SetSystemValue(int32_t index, int32_t value);
std::string GetSystemString(int32_t index);
void SetSystemString(int32_t index, const std::string& text);

// Through a store whose system state may belong to a save record: the fields come from that
// record, and the side effects meant for the running game (master volumes, map scroll) act only
// when the store is the live one. A store without a system state reads 0 and ignores writes; its
// system-state strings read empty.
int32_t GetSystemValue(VariableStore& store, int32_t index);
void SetSystemValue(VariableStore& store, int32_t index, int32_t value);
std::string GetSystemString(VariableStore& store, int32_t index);
void SetSystemString(VariableStore& store, int32_t index, const std::string& text);

// Test seam: the wall clock behind system values 76..82. Null restores the real one.
void SetWallClockForTest(std::time_t (*clock)());

// System values 104 and 105 in pixels from the map's scroll in quarter pixels, for a map `size`
// tiles long on that axis; 0 for a map without extent.
int32_t MapScrollToSystemValue(int32_t scrollQuarterPixels, int32_t sizeTiles, int32_t tileSize, bool vertical);
// The scroll in quarter pixels that a write of system value 104 or 105 sets.
int32_t SystemValueToMapScroll(int32_t pixels, int32_t sizeTiles, int32_t tileSize, bool loops, bool vertical);

// What the next restart does; 2 returns to the title. System value 120.
extern int32_t g_RestartKind;

// System string 51: a program-wide text that events only store and read back.
extern std::string g_FreeSystemText;
// System string 57's side of the clipboard exchange: what the game put there itself, and whether
// the player refused clipboard access for this play (-1 not asked yet, 0 refused, 1 allowed).
extern std::string g_GameClipboardText;
extern int g_ClipboardConsent;
