#pragma once
// Save files: writing the running game (or a cached snapshot) to a slot, loading a slot into the
// running game or into a cache record, and reading or writing one value of a slot without loading
// it. Files are written through a temporary file and a rename; a damaged save is renamed ".broken"
// and one of another game or of a newer version ".anotherGame"; neither ever touches the live game.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "os/read_outcome.h"
#include "save/save_record.h"

constexpr int16_t kSaveFormatVersion = 139;
constexpr uint8_t kSaveFrameByte = 0x19;
// Saves larger than this are not read: nothing the runtime writes comes near it.
constexpr uint64_t kLargestSaveFile = 512ull << 20;

class SaveManager {
public:
    SaveManager() = default;
    void Clear();

    // False (nothing written) for a negative slot, an unsafe name, too little free space or a failed
    // write; the old file then stays as it was. True without writing while a replay plays back.
    bool WriteSaveFile(int slot, bool snapshot, const std::string& base);
    // Without apply or replayRestart: into the cache record (answered from the cache when the path
    // was read before). apply: into the running game, which is only touched once the whole file
    // has passed every check. replayRestart: the game restarts and replays the saved input.
    bool LoadSaveFile(int slot, bool apply, bool replayRestart, const std::string& base);

    int32_t ReadSlotVariable(int slot, int32_t code, const std::string& base);
    std::string ReadSlotString(int slot, int32_t code, const std::string& base);
    void WriteSlotVariable(int slot, int32_t code, int32_t value, const std::string& base);
    void WriteSlotString(int slot, int32_t code, const std::string& text, const std::string& base);

    // The file a slot and base name stand for: the game folder, then "%s%.2i.sav" (slot above 0)
    // or the base itself (slot 0).
    static std::string SavePath(int slot, const std::string& base);

    std::map<std::string, SaveRecord> cache;
    std::map<std::string, bool> loaded;
    // Paths whose last read brought nothing, and why (kMissing when no file was there; a stop
    // leaves no entry, as it says nothing of the file). Reads of them give nothing until a write,
    // a load or a clear.
    std::map<std::string, ReadOutcome> unread;
    std::string lastFileName;

private:
    bool RefuseDamaged(const std::string& path, bool withPath);
};

// What reading a save file's bytes found: read whole and checked; cut short before the body; a
// damaged frame byte; damage inside the body (cut short, bytes left over, a wrong check byte); the
// save of another game; one written by a newer version.
enum class SaveFileCheck { kRead, kCut, kDamaged, kDamagedBody, kOtherGame, kNewer };

struct SaveFileRead {
    SaveFileCheck check = SaveFileCheck::kCut;
    std::string title;        // the header's, once read
    int32_t bodyStart = 0;    // where the parts start, for applying
    int16_t bodyVersion = 0;  // the header's version
};

// A save file's bytes as stored (keys and all) read into a fresh cache record, with every check of
// a load; LoadSaveFile's reading, for bytes already in memory. Nothing is reported, renamed or
// applied to the live game. keepBuffer: a body that read whole stays descrambled in the save buffer
// for applying the record (SaveRecord::ApplyToGame); otherwise (and after any refusal) the buffer is
// released. A record read for applying holds neither the variable database's definitions nor the
// game's fields unless its part holds no types.
SaveFileRead ReadSaveFileBytes(std::vector<uint8_t> file, SaveRecord& record, bool keepBuffer);
// The same, read in the caller's storage: `file` gets it back (descrambled) when the read ends,
// unless keepBuffer left the body in the save buffer. One buffer then serves save after save.
SaveFileRead ReadSaveFileBytesInPlace(std::vector<uint8_t>& file, SaveRecord& record, bool keepBuffer);

// The body head: u16 title length + 1, the title and its zero, u16 version (also sets
// g_SaveVersion to the current version).
void WriteSaveHeader();
// Reads the body head into title and g_SaveVersion; false (overrun) when it is cut short.
bool CheckSaveHeader(std::string& title);

extern SaveManager g_SaveManager;
extern int g_SaveSlotLoaded;

// Test seams: the clock that seeds the header bytes and the final writer. Null restores the real
// one. (Free space comes from os/disk_space.h, whose seam tests set.)
void SetSaveClockForTest(uint32_t (*clock)());
void SetSaveWriterForTest(bool (*writer)(const std::string& path, std::string_view bytes));
