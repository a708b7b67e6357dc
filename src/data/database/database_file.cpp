// The ".dat" and ".project" files of a database, and the variable database's part of a save.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "data/data_format_settings.h"
#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_record_source.h"
#include "data/files/data_file_header.h"
#include "data/files/data_read_cursor.h"
#include "data/files/record_list.h"
#include "data/save/save_buffer.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/crt_random.h"
#include "os/format.h"
#include "os/message_box.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "text/upgrade_text_control_codes.h"

namespace {

// Smallest encodings, for checking counts against the bytes left: a type record is at least its
// first int and its row count, a definition at least two strings and two counts, a string its
// length.
constexpr int64_t kMinTypeRecordBytes = 8;
constexpr int64_t kMinDefinitionBytes = 16;
constexpr int64_t kMinStringBytes = 4;
constexpr int32_t kMaxFieldSettings = 100;
constexpr uint8_t kSavePartMarker = 0x6F;
constexpr int16_t kFirstVersionWithCurrentCodes = 125;

int32_t g_ValuelessRowCap = kMaxValuelessRows;

bool IsFormatByte(int value) { return value >= 0xC0 && value <= 0xC2; }

[[noreturn]] void EndForMissingFile(const std::string& path) {
    ShowMessageBox(LocalizeText("読み込みエラー"),
                   FormatString(LocalizeText("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
                                path.c_str()),
                   kMbOk);
    ExitAfterFatalError();
}

bool ReportDamagedFile(const std::string& baseName) {
    ShowMessageBox("MsgBox",
                   FormatString(LocalizeText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                                baseName.c_str()),
                   kMbOk);
    FreeReadBuffer();
    return false;
}

DataFileLoad Damaged(const std::string& baseName) {
    ReportDamagedFile(baseName);
    return DataFileLoad::kFailed;
}

bool ReadValues(DbRecordSource& source, std::span<int32_t> out) {
    for (int32_t& value : out) {
        if (!source.ReadI32(value)) return false;
    }
    return true;
}

bool ReadValues(DbRecordSource& source, std::span<std::string> out) {
    for (std::string& text : out) {
        if (!source.ReadString(text)) return false;
    }
    return true;
}

bool ReadI32List(DbRecordSource& source, int32_t count, std::vector<int32_t>& out) {
    if (!source.CheckCount(count, 4)) return false;
    out.resize(count);
    return ReadValues(source, out);
}

bool ReadStringList(DbRecordSource& source, int32_t count, std::vector<std::string>& out) {
    if (!source.CheckCount(count, kMinStringBytes)) return false;
    out.resize(count);
    return ReadValues(source, out);
}

// A count of per-field entries: at most the field count.
bool ReadFieldCount(DbRecordSource& source, size_t fieldCount, int32_t& count) {
    if (!source.ReadI32(count)) return false;
    if (count < 0 || static_cast<size_t>(count) > fieldCount) {
        source.MarkDamaged();
        return false;
    }
    return true;
}

}  // namespace

// ---- Sources --------------------------------------------------------------------------------------

void SetValuelessRowCapForTest(int32_t cap) { g_ValuelessRowCap = cap > 0 ? cap : kMaxValuelessRows; }

DbRecordSource::DbRecordSource() : valuelessRowsLeft_(g_ValuelessRowCap) {}

bool DbFileSource::ReadU8(uint8_t& value) {
    value = static_cast<uint8_t>(ReadCursorByte());
    return !g_ReadOverrun;
}

bool DbFileSource::ReadI32(int32_t& value) {
    value = ReadCursorInt();
    return !g_ReadOverrun;
}

bool DbFileSource::ReadString(std::string& text) {
    text = ReadCursorString();
    return !g_ReadOverrun;
}

int64_t DbFileSource::BytesLeft() const { return ReadCursorRemaining(); }

void DbFileSource::MarkDamaged() { g_ReadOverrun = true; }

bool DbSaveSource::ReadU8(uint8_t& value) { return SaveReadU8(value); }

bool DbSaveSource::ReadI32(int32_t& value) { return SaveReadI32(value); }

bool DbSaveSource::ReadString(std::string& text) {
    if (!SaveReadLongText(text)) return false;
    if (g_SaveVersion < kFirstVersionWithCurrentCodes) {
        text = UpgradeTextControlCodes(std::move(text));
    }
    return true;
}

int64_t DbSaveSource::BytesLeft() const { return SaveBytesLeft(); }

void DbSaveSource::MarkDamaged() { g_SaveOverrun = 1; }

// ---- Records --------------------------------------------------------------------------------------

bool DbData::Read(DbRecordSource& source, int32_t intCount, int32_t stringCount) {
    // Both counts are checked before the block is made, and the values are read into it in place.
    if (!source.CheckCount(intCount, 4) || !source.CheckCount(stringCount, kMinStringBytes)) return false;
    Resize(static_cast<size_t>(intCount), static_cast<size_t>(stringCount));
    return ReadValues(source, intValues()) && ReadValues(source, stringValues());
}

bool DbType::Read(DbRecordSource& source) {
    int32_t first = 0;
    int32_t fieldCount = 0;
    if (!source.ReadI32(first)) return false;
    dataNameMode = 0;
    if (first >= 0) {
        fieldCount = first;
    } else {
        if (first <= -2 && !source.ReadI32(dataNameMode)) return false;
        if (!source.ReadI32(fieldCount)) return false;
    }
    if (!ReadI32List(source, fieldCount, fieldKinds)) return false;
    const int32_t ints = IntFieldCount();
    const int32_t strings = StringFieldCount();
    int32_t rowCount = 0;
    if (!source.ReadI32(rowCount)) return false;
    if (ints + strings == 0) {
        // Nothing to read: every row holds no value, built without an allocation of its own.
        if (!source.TakeValuelessRows(rowCount)) return false;
        rows.assign(static_cast<size_t>(rowCount), DbData::WithCounts(0, 0));
        return true;
    }
    if (!source.CheckCount(rowCount, 4 * (static_cast<int64_t>(ints) + strings))) return false;
    // Every row stores at least four bytes, so room for the count at once costs at most twice the
    // bytes left; rows grown as they arrive would be held twice while they move, and a row is larger
    // than what it stores.
    rows.clear();
    rows.reserve(static_cast<size_t>(rowCount));
    for (int32_t r = 0; r < rowCount; ++r) {
        if (!rows.emplace_back(DbData::WithCounts(0, 0)).Read(source, ints, strings)) return false;
    }
    return true;
}

bool DbTypeDef::Read(DbRecordSource& source, int formatByte) {
    // Nothing of an earlier read may survive in the lists the record fills only in part, and nothing
    // is held for a block the file does not store (the short form has no setting bytes).
    *this = EmptyDbTypeDef();
    int32_t count = 0;
    if (!source.ReadString(typeName)) return false;
    if (!source.ReadI32(count) || !ReadStringList(source, count, fieldNames)) return false;
    if (!source.ReadI32(count) || !ReadStringList(source, count, dataNames)) return false;
    if (!source.ReadString(typeText)) return false;

    // The per-field lists hold what the file stores, which may be fewer entries than fields: a
    // short list costs nothing for fields it leaves out, and FieldDefault answers 0 past it.
    const size_t fields = fieldNames.size();
    if (formatByte == 0xC0) {
        return true;
    }

    if (!source.ReadI32(count)) return false;
    if (count < 0 || count > kMaxFieldSettings) {
        source.MarkDamaged();
        return false;
    }
    if (!source.CheckCount(count, 1)) return false;
    fieldSettings.assign(kMaxFieldSettings, 0);
    for (int32_t i = 0; i < count; ++i) {
        if (!source.ReadU8(fieldSettings[i])) return false;
    }

    if (!ReadFieldCount(source, fields, count) || !ReadStringList(source, count, fieldTexts)) return false;

    // Each list stores at least its count.
    if (!ReadFieldCount(source, fields, count) || !source.CheckCount(count, 4)) return false;
    fieldTextLists.resize(static_cast<size_t>(count));
    for (std::vector<std::string>& list : fieldTextLists) {
        int32_t listSize = 0;
        if (!source.ReadI32(listSize) || !ReadStringList(source, listSize, list)) return false;
    }

    if (!ReadFieldCount(source, fields, count) || !source.CheckCount(count, 4)) return false;
    fieldValueLists.resize(static_cast<size_t>(count));
    for (std::vector<int32_t>& list : fieldValueLists) {
        int32_t listSize = 0;
        if (!source.ReadI32(listSize) || !ReadI32List(source, listSize, list)) return false;
    }

    return ReadFieldCount(source, fields, count) && ReadI32List(source, count, defaults);
}

bool DbData::WriteToSave(int32_t intCount, int32_t stringCount) {
    const size_t ints = std::max(intValues().size(), static_cast<size_t>(std::max(intCount, 0)));
    const size_t strings = std::max(stringValues().size(), static_cast<size_t>(std::max(stringCount, 0)));
    const bool grown = Resize(ints, strings);
    for (int32_t i = 0; i < intCount; ++i) SaveWriteI32(intValues()[i]);
    for (int32_t i = 0; i < stringCount; ++i) SaveWriteLongText(stringValues()[i]);
    return grown;
}

bool DbType::WriteToSave() {
    SaveWriteI32(-2);
    SaveWriteI32(dataNameMode);
    SaveWriteI32(static_cast<int32_t>(fieldKinds.size()));
    for (int32_t kind : fieldKinds) SaveWriteI32(kind);
    SaveWriteI32(static_cast<int32_t>(rows.size()));
    const int32_t ints = IntFieldCount();
    const int32_t strings = StringFieldCount();
    bool grown = false;
    for (DbData& row : rows) grown |= row.WriteToSave(ints, strings);
    return grown;
}

// ---- Files ----------------------------------------------------------------------------------------

namespace {

// How a ".project" is read: it follows its ".dat" file's header form, seed, format byte and encoding.
struct ProjectReading {
    bool scrambled = false;
    uint8_t seed = 0;
    int formatByte = 0xC1;
    bool textIsUtf8 = false;
};

// kFailed for a damaged file, which the caller reports; a missing one ends the program.
DataFileLoad ReadDefinitions(const std::string& path, const ProjectReading& how, std::vector<DbTypeDef>& defs) {
    const ReadOutcome read = LoadReadBuffer(path.c_str());
    if (read == ReadOutcome::kStopped) return DataFileLoad::kStopped;
    if (read != ReadOutcome::kRead) EndForMissingFile(path);
    if (how.scrambled) {
        const DataFormatSettings& settings = GetDataFormatSettings();
        CrtSrand(settings.Seed(how.seed));
        for (uint8_t& byte : g_ReadBuffer) byte ^= settings.XorByte(CrtRand());
    }
    g_ReadTextIsUtf8 = how.textIsUtf8 ? 1 : 0;
    DbFileSource source;
    int32_t count = 0;
    if (!source.ReadI32(count) || !source.CheckCount(count, kMinDefinitionBytes)) {
        FreeReadBuffer();
        return DataFileLoad::kFailed;
    }
    // Room for the count at once, as the bytes left allow it: a definition holds up to 15 times its
    // smallest stored form, and a list grown as records arrive would hold two copies while it moves.
    defs.clear();
    defs.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        DbTypeDef& def = defs.emplace_back(EmptyDbTypeDef());
        if (!def.Read(source, how.formatByte)) {
            FreeReadBuffer();
            return DataFileLoad::kFailed;
        }
    }
    FreeReadBuffer();
    return DataFileLoad::kLoaded;
}

}  // namespace

DataFileLoad Database::Load(const std::string& baseName) {
    changes_.Bump();
    const std::string datPath = DataFolderBelowGame() + baseName + ".dat";
    const ReadOutcome read = LoadReadBuffer(datPath.c_str());
    if (read == ReadOutcome::kStopped) return DataFileLoad::kStopped;
    if (read != ReadOutcome::kRead) EndForMissingFile(datPath);
    DataFileHeaderInfo header;
    if (!BeginDataFileBody(kDatabaseLayout, datPath, header)) {
        return Damaged(baseName);
    }
    const bool newer = header.form == DataFileForm::kNewer;
    const uint8_t seed = header.extraFirstByte;
    if (newer) {
        // Stepped once per byte of the extra block; the ".project" seeds the generator again.
        CrtSrand(static_cast<uint32_t>(GetDataFormatSettings().headerBlockSeed));
        for (int32_t i = 0; i < header.extraSize; ++i) CrtRand();
    }

    g_DbFormatByte = 0xC0;
    const int formatByte = ReadCursorByte();
    if (g_ReadOverrun) {
        return Damaged(baseName);
    }
    if (!IsFormatByte(formatByte)) {
        FreeReadBuffer();
        return DataFileLoad::kFailed;
    }
    g_DbFormatByte = formatByte;

    DbFileSource source;
    int32_t typeCount = 0;
    if (!source.ReadI32(typeCount) || !source.CheckCount(typeCount, kMinTypeRecordBytes)) {
        return Damaged(baseName);
    }
    types.clear();
    for (int32_t t = 0; t < typeCount; ++t) {
        if (!AppendReadRecord(types, static_cast<size_t>(typeCount), EmptyDbType()).Read(source)) {
            return Damaged(baseName);
        }
    }
    const int endByte = ReadCursorByte();
    if (g_ReadOverrun || !IsFormatByte(endByte)) {
        return Damaged(baseName);
    }
    VerifyDataFileBody(kDatabaseLayout, header, datPath);
    FreeReadBuffer();

    const DataFileLoad definitions =
        ReadDefinitions(DataFolderBelowGame() + baseName + ".project", {newer, seed, formatByte, header.utf8}, typeDefs);
    if (definitions == DataFileLoad::kStopped) return definitions;
    if (definitions != DataFileLoad::kLoaded) return Damaged(baseName);
    if (newer) {
        projectSeed = seed;
    }
    projectScrambled = newer;
    projectTextIsUtf8 = header.utf8;
    return DataFileLoad::kLoaded;
}

// ---- Save part ------------------------------------------------------------------------------------

void Database::WriteToSave() {
    SaveWriteU8(kSavePartMarker);
    SaveWriteI32(static_cast<int32_t>(types.size()));
    bool grown = false;
    for (DbType& type : types) grown |= type.WriteToSave();
    if (grown) changes_.Bump();
}

bool Database::ReadFromSave(SaveDefinitions definitions) {
    changes_.Bump();
    DbSaveSource source;
    uint8_t marker = 0;
    int32_t typeCount = 0;
    if (!source.ReadU8(marker) || !source.ReadI32(typeCount) || !source.CheckCount(typeCount, kMinTypeRecordBytes)) {
        return false;
    }
    // Each type is made when the read reaches it: a count that the bytes left only just allow
    // would otherwise build every type in advance, most of them for a read that stops early.
    types.clear();
    for (int32_t t = 0; t < typeCount; ++t) {
        if (!AppendReadRecord(types, static_cast<size_t>(typeCount), EmptyDbType()).Read(source)) return false;
    }
    // A part of no types is refused as a load, and its record stays for slot reads.
    if (definitions == SaveDefinitions::kLater && typeCount != 0) return true;
    return TakeSaveDefinitions(definitions);
}

bool Database::TakeSaveTypes(Database& read, SaveDefinitions definitions) {
    changes_.Bump();
    types = std::move(read.types);
    read.types.clear();
    return TakeSaveDefinitions(definitions);
}

bool Database::TakeSaveDefinitions(SaveDefinitions definitions) {
    const auto typeCount = static_cast<int32_t>(types.size());
    // The definitions come from the game data, read the way the variable database's own load read
    // them (not as whatever file was read last). The save is judged by its own bytes alone: when the
    // game's file can no longer be read, the definitions of the last load stand in, and the damage
    // is shown once.
    const ProjectReading how{g_VariantDbProjectScrambled, g_VariantDbProjectSeed, g_VariantDbFormatByte,
                             g_VariantDbTextIsUtf8};
    std::vector<DbTypeDef> defs;
    const DataFileLoad read = definitions == SaveDefinitions::kKeep
                                  ? DataFileLoad::kLoaded
                                  : ReadDefinitions(DataFolderBelowGame() + "BasicData/CDataBase.project", how, defs);
    if (definitions == SaveDefinitions::kKeep) {
        // Read from the same file the same way moments ago.
    } else if (read == DataFileLoad::kLoaded) {
        typeDefs = std::move(defs);
    } else {
        // A cut read is no damage: the program is ending.
        if (read == DataFileLoad::kFailed && !g_VariantDbDefinitionsDamageShown) {
            g_VariantDbDefinitionsDamageShown = true;
            ReportDamagedFile("BasicData/CDataBase");
        }
        // The live variable database holds the definitions it was loaded with; no copy is kept
        // beside them for this.
        if (this != &g_VariantDb) typeDefs = g_VariantDb.typeDefs;
    }
    if (typeCount == 0) {
        return true;
    }
    // Types the save lacks get a bare type each; their definitions stay as read.
    while (types.size() < typeDefs.size()) {
        types.emplace_back();
    }
    for (size_t k = 0; k < typeDefs.size() && k < g_VariantDbFieldKinds.size(); ++k) {
        const std::vector<int32_t>& classes = g_VariantDbFieldKinds[k];
        if (classes.size() <= types[k].fieldKinds.size()) continue;
        const std::vector<int32_t> noDefaults;
        const std::vector<int32_t>& defaults = k < g_VariantDbFieldDefaults.size() ? g_VariantDbFieldDefaults[k] : noDefaults;
        ExtendTypeFields(static_cast<int32_t>(k), classes, static_cast<int32_t>(classes.size()), defaults);
    }
    return true;
}

void Database::ExtendTypeFields(int32_t type, const std::vector<int32_t>& classes, int32_t count,
                                const std::vector<int32_t>& defaults) {
    if (type < 0 || static_cast<size_t>(type) >= types.size() || count < 0) return;
    changes_.Bump();
    DbType& t = types[type];
    const std::vector<int32_t> oldKinds = t.fieldKinds;
    t.fieldKinds.resize(count);
    if (static_cast<size_t>(type) < typeDefs.size()) {
        DbTypeDef& def = typeDefs[type];
        def.fieldNames.resize(count);
        // The per-field lists keep what the file stored, up to the new field count.
        const auto cut = [count](auto& list) {
            if (list.size() > static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
        };
        cut(def.fieldTextLists);
        cut(def.fieldValueLists);
        cut(def.fieldTexts);
        cut(def.defaults);
    }
    auto classOf = [&](size_t field) { return field < classes.size() ? classes[field] : 0; };
    int32_t nextInt = 0;
    int32_t nextString = 0;
    for (size_t f = 0; f < t.fieldKinds.size(); ++f) {
        if (classOf(f) == 1) t.fieldKinds[f] = kDbIntKind + nextInt++;
        else if (classOf(f) == 2) t.fieldKinds[f] = kDbStringKind + nextString++;
    }
    // Each field keeps its saved value when it had the same class before; an added field, or one
    // whose class changed (a type the save lacked starts as a single string field), takes its
    // default. Every row then holds exactly the new class counts.
    for (DbData& row : t.rows) {
        DbData fresh = DbData::WithCounts(static_cast<size_t>(nextInt), static_cast<size_t>(nextString));
        size_t intSlot = 0;
        size_t stringSlot = 0;
        for (size_t f = 0; f < t.fieldKinds.size(); ++f) {
            const int32_t oldKind = f < oldKinds.size() ? oldKinds[f] : 0;
            const size_t oldSlot = static_cast<size_t>(oldKind % 1000);
            if (classOf(f) == 1) {
                const bool kept = IsDbIntKind(oldKind) && oldSlot < row.intValues().size();
                fresh.intValues()[intSlot++] = kept ? row.intValues()[oldSlot] : FieldDefault(defaults, f);
            } else if (classOf(f) == 2) {
                const bool kept = IsDbStringKind(oldKind) && oldSlot < row.stringValues().size();
                if (kept) fresh.stringValues()[stringSlot] = row.stringValues()[oldSlot];
                ++stringSlot;
            }
        }
        row = std::move(fresh);
    }
}
