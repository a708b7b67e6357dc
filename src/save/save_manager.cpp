/*
 * Writes and reads save files through the shared save buffer. A write serializes the record twice,
 * first only to measure it and then into a buffer of that size. It then scrambles the body with
 * three random keys and hands the whole file to the writer. A read descrambles the bytes and
 * checks the frame bytes, header, title, version, leftover bytes and check byte before the record
 * counts as read. SaveManager keeps three maps per path: cache holds records, loaded marks records
 * that match their file, and unread remembers failed reads so that repeated slot reads skip the
 * disk.
 */
#include "save/save_manager.h"

#include <ctime>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "data/files/data_file_header.h"
#include "data/save/save_buffer.h"
#include "interpreter/command_codes.h"
#include "localisation/localize.h"
#include "os/crt_random.h"
#include "os/disk_space.h"
#include "os/format.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit int g_SaveSlotLoaded = 0;

namespace {

// The first 20 bytes form a random head holding the keys, the check byte and the text marker.
// Scrambling, the byte sum and the body all start after it.
constexpr int32_t kBodyStart = 20;
// A checked body may leave up to 200 bytes unread before the last frame byte; more marks it as
// damaged.
constexpr int64_t kMostBytesLeftOver = 200;
// Bounds the search for a free name: ".broken", ".brokenx", ".brokenxx" and so on, at most 64
// names.
constexpr int kMostRenameTries = 64;

// Seconds from std::time, truncated to 32 bits, seed CrtSrand for the keys and head bytes.
uint32_t RealClock() { return static_cast<uint32_t>(std::time(nullptr)); }

bool RealWriter(const std::string& path, std::string_view bytes) { return WriteGameFile(path, bytes); }

// The test seams swap these pointers; seeding and the final write always go through them.
uint32_t (*g_SaveClock)() = RealClock;
bool (*g_SaveWriter)(const std::string&, std::string_view) = RealWriter;

std::string FillOne(const char* format, const std::string& text) { return FormatString(format, text.c_str()); }

// Moves the file aside under path + suffix, appending "x" while that name is taken; the new name,
// or the empty text when the file could not be moved.
std::string MoveAside(const std::string& path, const std::string& suffix) {
    std::string target = path + suffix;
    for (int attempt = 0; attempt < kMostRenameTries; ++attempt) {
        // A failed rename while the target name is free means the move itself failed, so the
        // search stops; only a taken name leads to another try.
        if (RenameGamePath(path, target, false)) return target;
        if (!GamePathExists(target)) return {};
        target += "x";
    }
    // After 64 taken names it gives up and returns the empty text.
    return {};
}

// The byte sum, mod 256, from kBodyStart up to end, bounded by the buffer's size; a read compares
// it with the stored check byte.
uint8_t BodySum(int64_t end) {
    uint8_t sum = 0;
    for (int64_t i = kBodyStart; i < end && i < static_cast<int64_t>(g_SaveBuffer.size()); ++i) {
        sum = static_cast<uint8_t>(sum + g_SaveBuffer[static_cast<size_t>(i)]);
    }
    return sum;
}

// The body is a frame byte, the header, the record's parts and a frame byte. It is written from
// kBodyStart so that the head stays free. Resetting the overrun flag and position lets the same
// call serve both the measuring pass and the real one.
void SerializeRecord(SaveRecord& record) {
    g_SaveOverrun = 0;
    g_SavePos = kBodyStart;
    SaveWriteU8(kSaveFrameByte);
    WriteSaveHeader();
    record.WriteToSave();
    SaveWriteU8(kSaveFrameByte);
}

// Swapping with an empty vector frees the storage, whereas clear would keep the capacity.
void ReleaseSaveBuffer() {
    std::vector<uint8_t>().swap(g_SaveBuffer);
    g_SaveSize = 0;
    g_SavePos = 0;
}

// The folder part with its trailing slash, so "a/b.sav" gives "a/"; a name without a slash falls
// back to the game folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? g_GameFolder : path.substr(0, slash + 1);
}

}  // namespace

void SetSaveClockForTest(uint32_t (*clock)()) { g_SaveClock = clock != nullptr ? clock : RealClock; }
void SetSaveWriterForTest(bool (*writer)(const std::string&, std::string_view)) {
    g_SaveWriter = writer != nullptr ? writer : RealWriter;
}

void WriteSaveHeader() {
    const std::string& title = g_BasicData.strings[kBasicTitle];
    SaveWriteShortText(title);
    SaveWriteU16(static_cast<uint16_t>(kSaveFormatVersion));
    g_SaveVersion = kSaveFormatVersion;
}

// The version read is stored even when it is newer than the runtime's; the caller compares it.
bool CheckSaveHeader(std::string& title) {
    uint16_t version = 0;
    if (!SaveReadShortText(title) || !SaveReadU16(version)) return false;
    g_SaveVersion = static_cast<int16_t>(version);
    return true;
}

// Takes the caller's bytes into the save buffer by swapping, so no copy is made. It then checks in
// a fixed order: size, first frame byte, header, title, version, the record's parts, leftover
// bytes, last frame byte and check byte. Each refusal hands the storage back and releases the
// buffer.
SaveFileRead ReadSaveFileBytesInPlace(std::vector<uint8_t>& file, SaveRecord& record, bool keepBuffer) {
    SaveFileRead read;
    g_SaveOverrun = 0;
    // The old buffer is freed first, so after the swap the caller's vector is empty and the save
    // buffer holds the file.
    ReleaseSaveBuffer();
    g_SaveBuffer.swap(file);
    // The storage goes back to the caller; the save buffer is left released.
    const auto giveBack = [&file] {
        file.swap(g_SaveBuffer);
        ReleaseSaveBuffer();
    };
    g_SaveSize = static_cast<int32_t>(g_SaveBuffer.size());
    // A file of 20 bytes or fewer holds at most the head and no body, so it counts as cut short.
    if (g_SaveSize <= kBodyStart) {
        g_SaveOverrun = 1;
        giveBack();
        read.check = SaveFileCheck::kCut;
        return read;
    }
    // The keys sit at bytes 0, 3 and 9 and the check byte at byte 2, where WriteSaveFile puts
    // them; the head lies before kBodyStart and is not descrambled.
    const uint8_t keys[3] = {g_SaveBuffer[0], g_SaveBuffer[3], g_SaveBuffer[9]};
    const uint8_t check = g_SaveBuffer[2];
    ScrambleDataBuffer(g_SaveBuffer.data(), g_SaveBuffer.size(), kBodyStart, g_SaveSize, 3, keys, 0, nullptr, "");
    // Byte 6 holds 'U' in every file this runtime writes.
    g_SaveTextIsUtf8 = g_SaveBuffer[6] == 'U' ? 1 : 0;
    g_SavePos = kBodyStart;

    const auto refuse = [&read, &giveBack](SaveFileCheck why) {
        giveBack();
        read.check = why;
        return read;
    };
    uint8_t frame = 0;
    SaveReadU8(frame);
    // A wrong first frame byte is damage; LoadSaveFile then sets the file aside as ".broken".
    if (frame != kSaveFrameByte) return refuse(SaveFileCheck::kDamaged);
    if (!CheckSaveHeader(read.title)) return refuse(SaveFileCheck::kCut);
    if (read.title != g_BasicData.strings[kBasicTitle]) return refuse(SaveFileCheck::kOtherGame);
    // Older versions pass; only a version above kSaveFormatVersion is refused.
    if (g_SaveVersion > kSaveFormatVersion) return refuse(SaveFileCheck::kNewer);
    // Kept so that applying can read the parts again from the start of the body.
    read.bodyStart = g_SavePos;
    read.bodyVersion = g_SaveVersion;

    // Every check runs on this record; the live game is replaced only by a body that passed them all.
    g_GameState.currentInterpreter = nullptr;
    // A record kept for applying takes the game's definitions when it is applied, after the
    // database load that reads them.
    record.ReadFromSave(keepBuffer ? Database::SaveDefinitions::kLater : Database::SaveDefinitions::kRead);
    // An overrun in any part, or more than 200 bytes left unread, marks the body as damaged.
    if (g_SaveOverrun != 0 || SaveBytesLeft() > kMostBytesLeftOver) return refuse(SaveFileCheck::kDamagedBody);
    frame = 0;
    if (!SaveReadU8(frame) || frame != kSaveFrameByte) return refuse(SaveFileCheck::kDamaged);
    // The check byte is compared only when some key is nonzero; the sum runs up to and including
    // the last frame byte read.
    if ((keys[0] != 0 || keys[1] != 0 || keys[2] != 0) && BodySum(g_SavePos) != check) {
        return refuse(SaveFileCheck::kDamagedBody);
    }
    // With keepBuffer the descrambled body stays in the save buffer for ApplyToGame; otherwise the
    // caller's vector gets it back.
    if (!keepBuffer) giveBack();
    read.check = SaveFileCheck::kRead;
    return read;
}

// Takes the file by value and reads it in place, so the storage ends with this call unless
// keepBuffer keeps it in the save buffer.
SaveFileRead ReadSaveFileBytes(std::vector<uint8_t> file, SaveRecord& record, bool keepBuffer) {
    return ReadSaveFileBytesInPlace(file, record, keepBuffer);
}

// Forgets every record, load mark and failed read, so the next access to any slot reads the disk
// again.
void SaveManager::Clear() {
    cache.clear();
    loaded.clear();
    unread.clear();
}

// Trimmed as the file is, so every spelling of one save shares one cache record.
std::string SaveManager::SavePath(int slot, const std::string& base) {
    // With base "Save", slot 3 gives "Save03.sav" and slot 123 gives "Save123.sav", since %.2i
    // pads only to two digits.
    const std::string name = slot > 0 ? FormatString("%s%.2i.sav", base.c_str(), slot) : base;
    return g_GameFolder + TrimNameEnds(name);
}

bool SaveManager::WriteSaveFile(int slot, bool snapshot, const std::string& base) {
    // While a replay plays back, a write is reported as done and nothing is written.
    if (g_ReplayActive != 0) return true;
    if (slot < 0) return false;
    // Only slot 0 takes the base as a whole name, so only there are ':' and ".." refused; the
    // error is reported only in test play.
    if (slot == 0 && (base.find(':') != std::string::npos || base.find("..") != std::string::npos)) {
        if (g_TestPlay != 0) {
            ReportError(LocalizeText("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                        LocalizeText("ゲームフォルダ外部にはファイル出力できません。"), BuildProcessingPointText());
        }
        return false;
    }
    const std::string path = SavePath(slot, base);
    // SavePath always starts with the game folder, so this leaves the name relative to it.
    const std::string name = path.substr(g_GameFolder.size());
    // Its folders are made below, once the name has passed.
    GameFileTarget target;
    if (!ResolveGameFileTarget(path, target, true)) {
        ReportError(LocalizeText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path, "");
        loaded[path] = false;  // a slot write's record holds what was not written: reads go to the file
        return false;
    }
    const std::string& resolved = target.path;

    // cache[path] makes an empty record when there is none. With snapshot, the live parts are
    // copied in; otherwise the cached record, as slot writes changed it, is written.
    SaveRecord& record = cache[path];
    if (snapshot) {
        record.variables = g_Variables;
        record.systemState = g_SystemState;
        record.map = g_Map;
        record.player = g_Player;
        record.pictures = g_PictureTable;
        record.variantDb = g_VariantDb;
    }

    // The first pass runs with g_SaveCountOnly set and leaves the length in g_SavePos. The buffer
    // is then sized to that length plus 100 zero bytes and the body is written for real.
    g_SaveCountOnly = 1;
    SerializeRecord(record);
    const int32_t measured = g_SavePos;
    g_SaveCountOnly = 0;
    g_SaveBuffer.assign(static_cast<size_t>(measured) + 100, 0);
    SerializeRecord(record);
    const int32_t fileSize = g_SavePos;

    // Seeded from the clock, or the test clock, so the keys and random head bytes all follow from
    // one seed.
    CrtSrand(g_SaveClock());
    uint8_t keys[3];
    for (uint8_t& key : keys) key = static_cast<uint8_t>(CrtRand());
    // Keys that all come out zero are drawn once more.
    if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) {
        for (uint8_t& key : keys) key = static_cast<uint8_t>(CrtRand());
    }
    uint8_t check = 0;
    // Scrambles the body in place from kBodyStart to the file's end and fills check, which goes
    // into the head.
    ScrambleDataBuffer(g_SaveBuffer.data(), static_cast<size_t>(fileSize), kBodyStart, fileSize, 3, keys, -1,
                       &check, path);
    // The head is filled with random bytes first. Then the keys, check byte and markers are placed
    // at offsets 0, 3, 9, 2, 8 and 6, where reads take them from.
    for (int i = 0; i < kBodyStart; ++i) g_SaveBuffer[static_cast<size_t>(i)] = static_cast<uint8_t>(CrtRand());
    g_SaveBuffer[0] = keys[0];
    g_SaveBuffer[3] = keys[1];
    g_SaveBuffer[9] = keys[2];
    g_SaveBuffer[2] = check;
    g_SaveBuffer[8] = 0;
    g_SaveBuffer[6] = 'U';

    CreateFoldersUnder(name, g_GameFolder);
    const int64_t freeBytes = FreeDiskBytes(FolderOf(resolved));
    // A negative free count lets the write go ahead. Otherwise a file larger than the free space
    // by more than 200 bytes is refused: 10,000 free bytes refuse a 10,300-byte save but let a
    // 10,150-byte one through.
    if (freeBytes >= 0 && freeBytes < static_cast<int64_t>(fileSize) - 200) {
        ReportError(LocalizeText("セーブ処理エラー：ハードディスク容量が足りませんでした"),
                    LocalizeText("不要なデータを削除して、ファイル容量を増やしてください"), "");
        ReleaseSaveBuffer();
        loaded[path] = false;  // the record holds what was not written: slot reads go to the file
        return false;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(g_SaveBuffer.data()), static_cast<size_t>(fileSize));
    // The buffer is released whether or not the write succeeded.
    const bool written = g_SaveWriter(path, bytes);
    ReleaseSaveBuffer();
    if (!written) {
        ReportError(LocalizeText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path, "");
        loaded[path] = false;
        return false;
    }
    // A written slot becomes the last loaded slot, its record is marked as matching the file, and
    // any earlier failed read is forgotten.
    g_SaveSlotLoaded = slot;
    loaded[path] = true;
    unread.erase(path);
    return true;
}

// Blanks the record and renames the file with ".broken", showing the path only for body damage. It
// always returns false, so LoadSaveFile can return its result directly.
bool SaveManager::RefuseDamaged(const std::string& path, bool withPath) {
    cache[path] = SaveRecord();
    loaded[path] = false;
    MoveAside(path, ".broken");
    ReportError(LocalizeText("セーブデータが破損しています、.brokenファイルに置き換えました"), withPath ? path : "", "");
    ReleaseSaveBuffer();
    return false;
}

// Cache reads return early: a path marked loaded answers true, and one with a remembered failure
// answers false without touching the disk. Otherwise the file is read whole, the record is reset
// except for its replay, and the bytes are checked. For apply, the checked record then replaces
// the live game and the cache is cleared.
bool SaveManager::LoadSaveFile(int slot, bool apply, bool replayRestart, const std::string& base) {
    if (slot < 0) return false;
    const std::string path = SavePath(slot, base);
    if (!apply && !replayRestart) {
        if (loaded[path]) return true;
        if (unread.contains(path)) return false;
    }
    lastFileName = path;
    g_SaveOverrun = 0;

    std::string resolved;
    std::vector<uint8_t> file;
    const ReadOutcome outcome =
        ResolveGamePath(path, resolved) ? ReadWholeDataFile(path.c_str(), file, kLargestSaveFile) : ReadOutcome::kMissing;
    if (outcome != ReadOutcome::kRead) {
        // A read a stop cut short says nothing of the slot.
        if (outcome != ReadOutcome::kStopped) unread[path] = outcome;
        return false;
    }
    unread.erase(path);

    SaveRecord& record = cache[path];
    // The replay recorder survives the reset of the record; every other part comes from the file.
    const ReplayRecorder keptReplay = record.replay;
    record = SaveRecord();
    record.replay = keptReplay;
    // loaded stays false until every check passes, so a refused read never leaves a half-filled
    // record marked as current.
    loaded[path] = false;

    const SaveFileRead read = ReadSaveFileBytes(std::move(file), record, apply || replayRestart);
    switch (read.check) {
        case SaveFileCheck::kRead:
            break;
        // After a cut-short read the path is neither loaded nor in unread, so the next cache read
        // tries the file again.
        case SaveFileCheck::kCut:
            return false;
        case SaveFileCheck::kDamaged:
            return RefuseDamaged(path, false);
        case SaveFileCheck::kDamagedBody:
            return RefuseDamaged(path, true);
        case SaveFileCheck::kOtherGame:
        case SaveFileCheck::kNewer: {
            // The message names the file's new name, which is empty when the rename failed.
            const std::string newName = MoveAside(path, ".anotherGame");
            const std::string message =
                read.check == SaveFileCheck::kOtherGame
                    ? FillOne(LocalizeText("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"), read.title)
                    : std::string(LocalizeText("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"));
            ReportError(LocalizeText("【セーブエラー】"), message, FillOne(LocalizeText("ファイル 「%s」 を削除して下さい"), newName));
            return false;
        }
    }
    record.systemState.savePresent = 1;
    loaded[path] = true;

    // A cache read ends here; ReadSaveFileBytes has already released the buffer.
    if (!apply && !replayRestart) return true;
    // An apply of a save whose variable database holds no types is refused; a replay restart skips
    // this test.
    if (!replayRestart && record.variantDb.GetTypeCount() == 0) {
        ReleaseSaveBuffer();
        ReportError(LocalizeText("可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断"),
                    BuildProcessingPointText(), "");
        return false;
    }

    // Rewinds the read position and version to the start of the body, so the parts can be read a
    // second time from the descrambled buffer.
    g_SavePos = read.bodyStart;
    g_SaveVersion = read.bodyVersion;
    g_SaveOverrun = 0;
    // A replay restart reads the parts again into a fresh record that keeps only the replay, while
    // the live game is rebuilt. It then marks the replay as running and unfinished.
    if (replayRestart) {
        record = SaveRecord();
        record.replay = keptReplay;
        record.ReadForReplayRestart();
        record.systemState.savePresent = 1;
        ReleaseSaveBuffer();
        g_GameState.mainLoopState = 0;
        g_ReplayActive = 1;
        g_ReplayFinished = 0;
        return true;
    }
    // The checked record becomes the game; the cache is emptied after the load in any case.
    record.ApplyToGame(read.bodyStart);
    ReleaseSaveBuffer();
    g_SaveSlotLoaded = slot;
    Clear();
    return true;
}

// Self codes of this event and this common event give 0. So does a slot that cannot be read, so a
// returned 0 does not tell a stored 0 from a failure.
int32_t SaveManager::ReadSlotVariable(int slot, int32_t code, const std::string& base) {
    if (slot < 0 || kThisEventSelfCodes.Holds(code) || kThisCommonSelfCodes.Holds(code)) return 0;
    if (!LoadSaveFile(slot, false, false, base)) return 0;
    SaveRecord& record = cache[SavePath(slot, base)];
    return record.variables.GetValue(code, 1, &record.variantDb);
}

std::string SaveManager::ReadSlotString(int slot, int32_t code, const std::string& base) {
    // A negative slot gives a localized error text rather than the empty text.
    if (slot < 0) return LocalizeText("ERROR -1番目以下のデータを読みに行っています");
    // Strings refuse only this common event's self codes; this event's codes go on to the slot.
    if (kThisCommonSelfCodes.Holds(code)) return {};
    if (!LoadSaveFile(slot, false, false, base)) return {};
    SaveRecord& record = cache[SavePath(slot, base)];
    return record.variables.GetString(code, 1, &record.variantDb);
}

namespace {

// The record a slot write changes: the save as read, or a blank game when the slot has no file (none
// was there, or the read set a damaged or another game's save aside). Null when a file is there that
// was not read (a stop cut the read, too large, unreadable, cut short, not set aside): a blank game
// written over it would lose the save.
SaveRecord* RecordForSlotWrite(SaveManager& manager, int slot, const std::string& base) {
    // The load's own result is not used; loaded and unread tell what it found. A slot with no file
    // leaves kMissing in unread, so a blank record is returned and the write creates the file.
    manager.LoadSaveFile(slot, false, false, base);
    const std::string path = SaveManager::SavePath(slot, base);
    if (manager.loaded[path]) return &manager.cache[path];
    const auto unread = manager.unread.find(path);
    // Without an unread entry (after a stop, a cut-short read or a file set aside), whether the
    // file still exists decides.
    const bool noFile = unread != manager.unread.end() ? unread->second == ReadOutcome::kMissing : !GamePathExists(path);
    if (!noFile) return nullptr;
    SaveRecord& record = manager.cache[path];
    record = SaveRecord();
    return &record;
}

}  // namespace

// Changes the cached record and writes it back without snapshot, so the live game is not copied
// in. A failed write leaves loaded false, so the next read goes back to the file.
void SaveManager::WriteSlotVariable(int slot, int32_t code, int32_t value, const std::string& base) {
    if (slot < 0 || kThisEventSelfCodes.Holds(code) || kThisCommonSelfCodes.Holds(code)) return;
    SaveRecord* record = RecordForSlotWrite(*this, slot, base);
    if (record == nullptr) return;
    record->variables.SetValue(code, value, &record->variantDb);
    WriteSaveFile(slot, false, base);
}

// Works as WriteSlotVariable does, except that only this common event's self codes are refused.
void SaveManager::WriteSlotString(int slot, int32_t code, const std::string& text, const std::string& base) {
    if (slot < 0 || kThisCommonSelfCodes.Holds(code)) return;
    SaveRecord* record = RecordForSlotWrite(*this, slot, base);
    if (record == nullptr) return;
    record->variables.SetString(code, &record->variantDb, text);
    WriteSaveFile(slot, false, base);
}
