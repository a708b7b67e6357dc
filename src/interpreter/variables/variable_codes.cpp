// The four decoders that turn a variable code into a read or a write.
#include <cstdio>
#include <string>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "interpreter/command_codes.h"
#include "interpreter/variables/character_information.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/random.h"
#include "text/text_utils.h"

namespace {

// The text every string read returns for a code that cannot hold one.
const char kErrorText[] = "<<ERROR>>";

// Reads in the old common self range are refused: GetValue answers 0 after this report and
// GetString answers kErrorText.
void ReportOldCommonSelfRead() {
    ReportError(LocalizeText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                BuildProcessingPointText(), "");
}

// Rows are added up to `data` when the type exists; a missing type is left for the access to report.
void GrowType(const DbCellOfCode& cell) {
    // Example: a type with 3 rows and `data` 7 is set to 8 rows. A type at or past the type count
    // is left unchanged.
    if (cell.type < cell.db->GetTypeCount() && cell.data >= cell.db->GetDataCount(cell.type)) {
        cell.db->SetDataCount(cell.type, cell.data + 1);
    }
}

// The map whose self variables a code addresses, consuming the override; -1 none.
int32_t TakeSelfVariableMap(int32_t& mapOverride) {
    // Any access below the user database codes consumes the override, so it applies to one such
    // access only.
    const int32_t map = mapOverride >= 0 ? mapOverride : g_Map.mapId;
    mapOverride = -1;
    return map;
}

}  // namespace

// The order of checks decides which range a code falls in: every code from kLiteralLimit up to
// kMapSelfCodes.last is read as a map self variable.
int32_t VariableStore::GetValue(int32_t code, int /*unused*/, Database* variantDb) {
    int32_t map = -1;
    // Taken before the old-range check, so even a refused read clears the override.
    if (code < kUserDbCodes.first) map = TakeSelfVariableMap(mapOverride);
    if (kOldCommonSelfCodes.Holds(code)) {
        ReportOldCommonSelfRead();
        return 0;
    }
    if (code < kLiteralLimit) return code;
    if (code <= kMapSelfCodes.last) {
        // Example: low five digits 12345 give event 1234 and slot 5.
        const auto event = static_cast<size_t>((code % 100000) / 10);
        const auto slot = static_cast<size_t>(code % 10);
        // With no map, or a map never written, the read is 0.
        if (map < 0 || static_cast<size_t>(map) >= selfVariables.size()) return 0;
        return selfVariables[static_cast<size_t>(map)].Get(event, slot);
    }
    if (kCommonSelfCodes.Holds(code)) {
        const auto slot = static_cast<size_t>(code % 100);
        // Slots 5..9 are texts: an integer read answers 0 with no report, while SetValue reports.
        if (slot >= 5 && slot <= 9) return 0;
        // Example: low six digits 003412 give row 34 and slot 12.
        const auto row = static_cast<size_t>((code % 1000000) / 100);
        if (row >= commonSelfValues.size() || slot >= commonSelfValues[row].size()) return 0;
        return commonSelfValues[row][slot];
    }
    if (kNormalVariableCodes.Holds(code)) {
        const auto set = static_cast<size_t>((code - kNormalVariableCodes.first) / 100000);
        const auto index = static_cast<size_t>(code % 100000);
        if (set >= variableSets.size() || index >= variableSets[set].size()) return 0;
        return variableSets[set][index];
    }
    if (kStringVariableCodes.Holds(code)) {
        ReportError(FormatString(LocalizeText("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), code),
                    BuildProcessingPointText(), "");
        // A string variable code read as an integer is reported and reads -1.
        return -1;
    }
    if (kRandomCodes.Holds(code)) {
        const auto n = static_cast<uint32_t>(code - kRandomCodes.first);
        // Example: first + 6 gives n = 6 and a result from 0 to 6, both ends included.
        return static_cast<int32_t>(static_cast<uint32_t>(NextRandom(0)) % (n + 1));
    }
    // Goes through this store, so a store for a save record reads that record's system state.
    if (kSystemValueCodes.Holds(code)) return GetSystemValue(*this, code - kSystemValueCodes.first);
    if (kEventInformationCodes.Holds(code)) return GetCharacterInformation(code);
    DbCellOfCode cell = DecodeDbCell(code, variantDb);
    if (cell.db == nullptr) return 0;
    // Reading grows rows only in g_VariantDb; other databases answer whatever GetInt gives for a
    // missing row.
    if (cell.which == 1 && variantDb == nullptr) GrowType(cell);
    return cell.db->GetInt(cell.type, cell.data, cell.field);
}

// Uses the same ranges as GetValue, but the write's failure cases are handled one by one below.
void VariableStore::SetValue(int32_t code, int32_t value, Database* variantDb) {
    int32_t map = -1;
    if (code < kUserDbCodes.first) map = TakeSelfVariableMap(mapOverride);
    if (kMapSelfCodes.Holds(code)) {
        // A map self variable write with no map is dropped without a report.
        if (map < 0) return;
        const auto event = static_cast<size_t>((code % 100000) / 10);
        const auto slot = static_cast<size_t>(code % 10);
        // Maps and events are added as needed, so any map and event can be written.
        if (selfVariables.size() <= static_cast<size_t>(map)) selfVariables.resize(static_cast<size_t>(map) + 1);
        selfVariables[static_cast<size_t>(map)].Set(event, slot, value);
        return;
    }
    if (kCommonSelfCodes.Holds(code)) {
        const auto slot = static_cast<size_t>(code % 100);
        if (slot >= 5 && slot <= 9) {
            ReportError(LocalizeText("整数をコモンセルフの文字列域に代入しようとしました"), BuildProcessingPointText(),
                        IntToText(code));
            return;
        }
        const auto row = static_cast<size_t>((code % 1000000) / 100);
        // A row or slot that is not there drops the write without a report.
        if (row < commonSelfValues.size() && slot < commonSelfValues[row].size()) commonSelfValues[row][slot] = value;
        return;
    }
    if (kNormalVariableCodes.Holds(code)) {
        const int32_t set = (code - kNormalVariableCodes.first) / 100000;
        const int32_t index = code % 100000;
        if (static_cast<size_t>(set) < variableSets.size() &&
            static_cast<size_t>(index) < variableSets[static_cast<size_t>(set)].size()) {
            variableSets[static_cast<size_t>(set)][static_cast<size_t>(index)] = value;
            return;
        }
        // The report names the size to set: normal variables (set 0) or the numbered spare set
        // grown to index + 1 cells.
        const std::string ask =
            set == 0 ? FormatString(LocalizeText("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                                    index + 1)
                     : FormatString(LocalizeText("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                                    set, index + 1);
        ReportError(BuildProcessingPointText(), ask, IntToText(code));
        return;
    }
    if (kSystemValueCodes.Holds(code)) {
        SetSystemValue(*this, code - kSystemValueCodes.first, value);
        return;
    }
    if (kEventInformationCodes.Holds(code)) {
        // Gets this store's system state, so a write through a save record's store goes to that
        // record.
        SetCharacterInformation(code, value, systemState);
        return;
    }
    // Codes below the user database that matched no range are dropped without a report.
    if (code < kUserDbCodes.first) return;
    DbCellOfCode cell = DecodeDbCell(code, variantDb);
    if (cell.db == nullptr) {
        ReportError(FormatString(LocalizeText("格納先 %d 代入値 %d  変数処理:エラー、代入できません"), code, value),
                    BuildProcessingPointText(), "");
        return;
    }
    static const char* const kMessages[] = {
        "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
        "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
        "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
    };
    // Rows are added before the kind check, so even a refused write can grow the type.
    GrowType(cell);
    // A type or field that is not there is no integer field either.
    if (cell.db->GetFieldKind(cell.type, cell.field) != 1) {
        // The message is chosen by `which`: user, variable or system database.
        ReportError(LocalizeText(kMessages[cell.which]), BuildProcessingPointText(),
                    FormatString(LocalizeText("格納先 %d"), code));
        return;
    }
    cell.db->SetInt(cell.type, cell.data, cell.field, value);
}

std::string VariableStore::GetString(int32_t code, int /*unused*/, Database* variantDb) {
    if (kOldCommonSelfCodes.Holds(code)) {
        ReportOldCommonSelfRead();
        return kErrorText;
    }
    if (code < kLiteralLimit) return kErrorText;
    if (kCommonSelfCodes.Holds(code)) {
        const auto slot = static_cast<size_t>(code % 100);
        // Integer slots read as a string answer kErrorText.
        if (slot < 5 || slot > 9) return kErrorText;
        const auto row = static_cast<size_t>((code % 1000000) / 100);
        // A row or slot not written yet reads empty, with no report.
        if (row >= commonSelfStrings.size() || slot - 5 >= commonSelfStrings[row].size()) return {};
        return commonSelfStrings[row][slot - 5];
    }
    if (kStringVariableCodes.Holds(code)) {
        const auto index = static_cast<size_t>(code - kStringVariableCodes.first);
        return index < stringVariables.size() ? stringVariables[index] : std::string();
    }
    if (kSystemStringCodes.Holds(code)) return GetSystemString(*this, code - kSystemStringCodes.first);
    // Only item 9 of character information is a text; other items fall through to DecodeDbCell and
    // answer kErrorText.
    if (kEventInformationCodes.Holds(code) && code % 10 == 9) return GetCharacterGraphicText(code);
    DbCellOfCode cell = DecodeDbCell(code, variantDb);
    if (cell.db == nullptr) return kErrorText;
    if (cell.which == 1 && variantDb == nullptr) GrowType(cell);
    return cell.db->GetString(cell.type, cell.data, cell.field);
}

// `text` is taken by value and moved into the store's own vectors.
void VariableStore::SetString(int32_t code, Database* variantDb, std::string text) {
    // No string code uses a self-variable map, so the override is only cleared here to keep it
    // from reaching the next access.
    mapOverride = -1;
    if (kOldCommonSelfCodes.Holds(code)) {
        ReportError(LocalizeText("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                    BuildProcessingPointText(), "");
        return;
    }
    if (kCommonSelfCodes.Holds(code)) {
        const auto slot = static_cast<size_t>(code % 100);
        if (slot < 5 || slot > 9) {
            ReportError(LocalizeText("文字列をコモンセルフの整数域に代入しようとしました"), BuildProcessingPointText(),
                        FormatString(LocalizeText("格納先 %d"), code));
            return;
        }
        const auto row = static_cast<size_t>((code % 1000000) / 100);
        if (commonSelfStrings.size() <= row) commonSelfStrings.resize(row + 1);
        auto& strings = commonSelfStrings[row];
        // Example: slot 7 is index 2, so a shorter row grows to 3 texts.
        if (strings.size() <= slot - 5) strings.resize(slot - 4);
        strings[slot - 5] = std::move(text);
        return;
    }
    if (kStringVariableCodes.Holds(code)) {
        const auto index = static_cast<size_t>(code - kStringVariableCodes.first);
        if (stringVariables.size() <= index) stringVariables.resize(index + 1);
        stringVariables[index] = std::move(text);
        return;
    }
    if (kSystemStringCodes.Holds(code)) {
        // System strings take the text by reference; any side effects follow the rules of the
        // store's system state.
        SetSystemString(*this, code - kSystemStringCodes.first, text);
        return;
    }
    if (kEventInformationCodes.Holds(code)) {
        // Only item 9 takes a text; writes to other items are dropped without a report.
        if (code % 10 == 9) SetCharacterGraphicText(code, text);
        return;
    }
    DbCellOfCode cell = DecodeDbCell(code, variantDb);
    if (cell.db == nullptr) {
        ReportError(FormatString(
                        LocalizeText("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                        code, text.c_str()),
                    BuildProcessingPointText(), "");
        return;
    }
    static const char* const kMessages[] = {
        "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
        "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
        "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
    };
    GrowType(cell);
    // Field kind 2 is text; any other kind, or a missing type or field, is reported with the
    // message for this database.
    if (cell.db->GetFieldKind(cell.type, cell.field) != 2) {
        ReportError(LocalizeText(kMessages[cell.which]), BuildProcessingPointText(),
                    FormatString(LocalizeText("格納先 %d"), code));
        return;
    }
    cell.db->SetString(cell.type, cell.data, cell.field, text);
}
