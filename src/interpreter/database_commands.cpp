// The database commands: reading and writing cells, counts and names (250), CSV export and import
// (251), and inserting, removing and copying rows of the variable database (252).
#include <algorithm>
#include <cstdint>
#include <string>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/database/variant_db_edits.h"
#include "interpreter/command_codes.h"
#include "interpreter/database_calculation.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_folder.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"

namespace {

// Bits of the flag word, args[4].
constexpr int32_t kTypeByName = 1 << 16;
constexpr int32_t kDataByName = 1 << 17;
constexpr int32_t kFieldByName = 1 << 18;

// The low four nibbles of the flag word: source kind (bits 0-3), calculation (4-7), database
// selector (8-11) and mode (12-15); for example 0x1230 gives kind 0, calculation 3, selector 2,
// mode 1.
constexpr int SourceKind(int32_t word) { return word & 0x0F; }
constexpr int Calculation(int32_t word) { return (word >> 4) & 0x0F; }
constexpr int Selector(int32_t word) { return (word >> 8) & 0x0F; }
constexpr int Mode(int32_t word) { return (word >> 12) & 0x0F; }

// Raw argument values that pick the special forms of command 250.
constexpr int32_t kRawCount = -1;
constexpr int32_t kRawReset = -2;
constexpr int32_t kRawNumberOrName = -3;

// Database selectors follow the name indexes: variable, system, user.
Database* DatabaseOfSelector(int selector) {
    // The selector is a whole nibble, so 3 to 15 give nullptr, and each caller checks for that.
    switch (selector) {
        case 0: return &g_VariantDb;
        case 1: return &g_SystemDb;
        case 2: return &g_UserDb;
        default: return nullptr;
    }
}
const VariableCodeRange& CodesOfSelector(int selector) {
    // Any selector other than 1 or 2 falls back to the variable database's codes.
    return selector == 1 ? kSystemDbCodes : selector == 2 ? kUserDbCodes : kVariantDbCodes;
}

// The variable code of a cell, or -1 when the numbers leave the database's own codes (a type of 100
// or more would name the next database, or overflow). Numbers that run into the next row or type
// inside the database (field 100, data 10,000) still alias as they always have.
int32_t CellCode(int selector, int32_t type, int32_t data, int32_t field) {
    const VariableCodeRange& codes = CodesOfSelector(selector);
    // The code is kept in 64 bits so large type, data or field numbers are caught by the range
    // check instead of wrapping into some other valid code.
    const int64_t code = DbCellCode(codes, type, data, field);
    if (code < codes.first || code > codes.last) return -1;
    return static_cast<int32_t>(code);
}

// This is the processing-point text that ends or follows every error report in this file.
std::string Location() { return BuildProcessingPointText(); }

// Name lookups in the index of one database. False after reporting a name that is not there.
bool LookUpNames(const EventCommand& cmd, int selector, int32_t flags, int32_t& type, int32_t& data,
                 int32_t* field) {
    // Masking with `flags` lets CSV and insert/remove ignore the field bit. All four texts must
    // exist before any name is looked up, even when only the type is given by name.
    const int32_t word = Arg(cmd, 4) & flags;
    if ((word & (kTypeByName | kDataByName | kFieldByName)) == 0 || cmd.texts.size() <= 3) return true;
    // A selector past the three databases has no index, so no name is found in it.
    const bool indexed = selector >= 0 && selector < 3;
    // Unindexed selectors still index slot 0 so the end() comparisons stay in bounds, but their
    // lookup is skipped and always fails.
    const auto d = static_cast<size_t>(indexed ? selector : 0);
    if (word & kTypeByName) {
        const auto found = indexed ? g_DbTypeNameIndex[d].find(Text(cmd, 1)) : g_DbTypeNameIndex[d].end();
        if (found == g_DbTypeNameIndex[d].end()) {
            ReportError(LocalizeText("【DB操作】 以下のタイプ名は存在しません"), Text(cmd, 1), Location());
            return false;
        }
        type = found->second;
    }
    // A negative type, whether from the numbers or from the type lookup, cannot index the per-type
    // tables, so a data or field name under it counts as missing.
    const bool typeIndexed = indexed && type >= 0;
    if (word & kDataByName) {
        const auto& types = g_DbDataNameIndex[d];
        const bool ok = typeIndexed && static_cast<size_t>(type) < types.size();
        // When `ok` is false the default iterator is never compared, because the next line tests
        // `!ok` first.
        const auto found = ok ? types[static_cast<size_t>(type)].find(Text(cmd, 2)) : DbNameMap::const_iterator{};
        if (!ok || found == types[static_cast<size_t>(type)].end()) {
            ReportError(FormatString(LocalizeText("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), type), Text(cmd, 2),
                        Location());
            return false;
        }
        data = found->second;
    }
    // A null `field` means the caller has no field, so a field name is not looked up even if its
    // bit is set.
    if ((word & kFieldByName) && field != nullptr) {
        const auto& types = g_DbFieldNameIndex[d];
        const bool ok = typeIndexed && static_cast<size_t>(type) < types.size();
        const auto found = ok ? types[static_cast<size_t>(type)].find(Text(cmd, 3)) : DbNameMap::const_iterator{};
        if (!ok || found == types[static_cast<size_t>(type)].end()) {
            ReportError(FormatString(LocalizeText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), type, data),
                        Text(cmd, 3), Location());
            return false;
        }
        *field = found->second;
    }
    return true;
}

// The data text is formatted with the number. The type and field texts take the number only as a
// separate argument in the write form.
const char kNegativeType[] = "DB操作：タイプ番号がマイナスです！";
const char kNegativeData[] = "DB操作：データ番号がマイナスです！ => データ %d";
const char kNegativeField[] = "DB操作：内容番号がマイナスです！";

// Reports every negative number, each with its own text order; true when there was one. The
// write form of command 250 names the number itself, the other forms only the location.
bool ReportNegatives(bool writeForm, int32_t type, int32_t data, const int32_t* field) {
    bool any = false;
    // All three numbers are checked and each negative one gets its own report, so one command can
    // raise up to three errors.
    if (type < 0) {
        if (writeForm) {
            ReportError(LocalizeText(kNegativeType), std::to_string(type), Location());
        } else {
            ReportError(LocalizeText(kNegativeType), Location(), "");
        }
        any = true;
    }
    if (data < 0) {
        ReportError(FormatString(LocalizeText(kNegativeData), data), Location(), "");
        any = true;
    }
    if (field != nullptr && *field < 0) {
        if (writeForm) {
            ReportError(LocalizeText(kNegativeField), std::to_string(*field), Location());
        } else {
            ReportError(LocalizeText(kNegativeField), Location(), "");
        }
        any = true;
    }
    return any;
}

// Each "\d[n]" in a field name becomes the number n + field. An opening without its "]" and the
// rest after it stay as they are.
std::string NumberFieldName(std::string name, int32_t field) {
    // Two openings are scanned: a plain backslash and the stored backslash form. Each is scanned
    // over the whole name in turn.
    for (const std::string& opening : {std::string("\\d["), std::string(kStoredBackslash) + "d["}) {
        size_t at = 0;
        while ((at = name.find(opening, at)) != std::string::npos) {
            const size_t close = name.find(']', at + opening.size());
            // A missing "]" stops the scan for this opening only; the other opening is still
            // scanned.
            if (close == std::string::npos) break;
            const std::string inside = name.substr(at + opening.size(), close - at - opening.size());
            // The sum is formed in 64 bits, so it cannot overflow before it is printed. With
            // "Lv\d[10]" and field 2, the name becomes "Lv12".
            const std::string number = std::to_string(int64_t{CAtoi(inside.c_str())} + field);
            name.replace(at, close + 1 - at, number);
            // Scanning resumes after the inserted digits, so they are never read as part of
            // another opening.
            at += number.size();
        }
    }
    return name;
}

}  // namespace

// Mode 0 writes a cell of the variable database and mode 1 reads a cell, count or name into a
// variable. The special raw values -1, -2 and -3 in args 2 and 3 pick the reset, count and
// number-or-name forms.
bool Game_Interpreter::CommandDbOperation() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 4);
    const int selector = Selector(word);
    const int calculation = Calculation(word);
    const int mode = Mode(word);
    const int32_t rawData = Arg(cmd, 2);
    const int32_t rawField = Arg(cmd, 3);
    // A read needs a real database, but a write goes on with any selector because it always
    // targets the variable database.
    if (mode == 1 && DatabaseOfSelector(selector) == nullptr) return true;  // names no database
    if (mode > 1) return true;

    int32_t type = GetValue(Arg(cmd, 1));
    int32_t data = GetValue(rawData);
    int32_t field = GetValue(rawField);
    // A failed name lookup has already been reported, so the command ends without touching
    // anything.
    if (!LookUpNames(cmd, selector, kTypeByName | kDataByName | kFieldByName, type, data, &field)) return true;
    auto expand = [this](const std::string& text) {
        return ExpandTextCodes(text, mapEventId, commonEventId, startMapId, 0, 0, "", "", 0);
    };

    if (mode == 0) {
        // Events write only the variable database, whatever the selector says.
        if (rawData == kRawReset || rawField == kRawReset) {
            // The raw value picks the reset form, but its resolved value decides the target: a
            // resolved data of -2 resets the whole type, and a resolved field of -2 resets one
            // row. Otherwise the command ends with nothing done.
            if (data == kRawReset) {
                // Types that were not there at load have no count to go back to.
                if (type < 0 || static_cast<size_t>(type) >= g_VariantDbDataCounts.size()) return true;
                // The row count returns to its count at load before each row is reset, so rows
                // added since then are dropped and missing ones come back.
                g_VariantDb.SetDataCount(type, g_VariantDbDataCounts[static_cast<size_t>(type)]);
                for (int32_t d = 0; d < g_VariantDb.GetDataCount(type); ++d) ResetVariantDbData(type, d);
            } else if (field == kRawReset) {
                ResetVariantDbData(type, data);
            }
            return true;
        }
        if (ReportNegatives(true, type, data, &field)) return true;
        // The selector is ignored here: the cell is always computed in the variable database's
        // codes.
        const int32_t cell = CellCode(0, type, data, field);
        if (cell < 0) return true;
        // Source kind 0 reads arg 5 as a code directly. Kind 1 reads a code from the variable arg
        // 5 names. Kind 2 uses text 0, and only for text cells. Any other kind does nothing.
        const int32_t source = Arg(cmd, 5);
        const int kind = SourceKind(word);
        if (g_Variables.IsNumericCode(cell)) {
            int32_t value = GetValue(cell);
            int32_t v = 0;
            if (kind == 0) {
                if (!g_Variables.IsNumericCode(source)) {
                    ReportError(LocalizeText("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
                    return true;
                }
                v = GetValue(source);
            } else if (kind == 1) {
                const int32_t code = GetValue(source);
                if (!g_Variables.IsNumericCode(code)) {
                    ReportError(LocalizeText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                                FormatString(LocalizeText("代入先 %d"), cell), Location());
                    return true;
                }
                v = GetValue(code);
            } else if (kind == 2) {
                ReportError(LocalizeText("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
                return true;
            } else {
                return true;
            }
            // A zero modulus gives 0, so value 7 with calculation 5 gives 0 for v 0 and 1 for v 3.
            // Calculations 8 to 15 leave the cell unwritten.
            if (ApplyDbCalculation(calculation, value, v, 0)) SetVariable(cell, value);
            return true;
        }
        // For a text cell, calculation 0 assigns and 1 appends; every other calculation reads the
        // cell and writes nothing.
        std::string value = GetStringValue(cell);
        std::string s;
        if (kind == 0) {
            if (g_Variables.IsNumericCode(source)) {
                ReportError(LocalizeText("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), Location(),
                            std::to_string(cell));
                return true;
            }
            s = GetStringValue(source);
        } else if (kind == 1) {
            const int32_t code = GetValue(source);
            if (g_Variables.IsNumericCode(code)) {
                ReportError(LocalizeText("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), Location(), "");
                return true;
            }
            s = GetStringValue(code);
        } else if (kind == 2) {
            s = expand(Text(cmd, 0));
        } else {
            return true;
        }
        if (calculation == 0) {
            SetStringVariable(cell, std::move(s));
        } else if (calculation == 1) {
            SetStringVariable(cell, value + s);
        }
        return true;
    }

    // Reads into the variable u.
    Database& db = *DatabaseOfSelector(selector);
    // With source kind 1, arg 5 holds the code of a variable whose value is the target code.
    // Otherwise arg 5 is the target code itself.
    const int32_t u = SourceKind(word) == 1 ? GetValue(Arg(cmd, 5)) : Arg(cmd, 5);
    auto storeNumber = [&](int32_t x) {
        int32_t w = GetValue(u);
        if (ApplyDbCalculation(calculation, w, x, 0)) SetVariable(u, w);
    };
    // Text read from a cell or a name is expanded for text codes before it is stored or appended.
    auto storeText = [&](const std::string& text) {
        if (calculation == 0) {
            SetStringVariable(u, expand(text));
        } else if (calculation == 1) {
            SetStringVariable(u, GetStringValue(u) + expand(text));
        }
    };
    // If the chosen part was given by name, its number is stored into a numeric target; otherwise
    // its name is stored into a text target. The name comes from a callable so that it is only
    // fetched when needed.
    auto numberForm = [&](bool byName, int32_t number, const char* nameKey, auto name) {
        if (byName) {
            if (!g_Variables.IsNumericCode(u)) {
                ReportError(LocalizeText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
                return;
            }
            storeNumber(number);
            return;
        }
        if (g_Variables.IsNumericCode(u)) {
            ReportError(FormatString(LocalizeText(nameKey), u), Location(), "");
            return;
        }
        storeText(name());
    };
    // Both raw values at -3 select the type and must be checked first. A -3 in the field alone
    // selects the data, and a -3 in the data alone selects the field.
    if (rawData == kRawNumberOrName && rawField == kRawNumberOrName) {
        numberForm((word & kTypeByName) != 0, type,
                   "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
                   [&] { return db.GetTypeName(type); });
        return true;
    }
    if (rawField == kRawNumberOrName) {
        numberForm((word & kDataByName) != 0, data,
                   "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)",
                   [&] { return db.GetDataName(type, data, 0); });
        return true;
    }
    if (rawData == kRawNumberOrName) {
        numberForm((word & kFieldByName) != 0, field,
                   "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)",
                   [&] { return NumberFieldName(db.GetFieldName(type, field), field); });
        return true;
    }
    // A -1 data reads the row count, even when the field is also -1; a -1 field alone reads the
    // field count.
    if (rawData == kRawCount || rawField == kRawCount) {
        // A type outside the database has no count, even where the database answers 0 for it.
        int32_t count = -1;
        if (type >= 0 && type < db.GetTypeCount()) {
            count = rawData == kRawCount ? db.GetDataCount(type) : db.GetFieldCount(type);
            // The ten sound rows added at load are not the game's.
            if (rawData == kRawCount && count != -1 && &db == &g_SystemDb && type >= 1 && type <= 3) count -= 10;
        }
        if (count == -1) {
            // kNames is indexed by the selector, which is 0 to 2 here because the database exists.
            static const char* const kNames[] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"};
            ReportError(LocalizeText("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                        FormatString(LocalizeText(kNames[selector]), type), Location());
            return true;
        }
        // A number written to a text code stores nothing, like any numeric write there.
        if (!g_Variables.IsNumericCode(u)) return true;
        storeNumber(count);
        return true;
    }
    if (ReportNegatives(false, type, data, &field)) return true;
    const int32_t cell = CellCode(selector, type, data, field);
    if (cell < 0) return true;
    // The target must match the cell's kind: a number cell needs a numeric target and a text cell
    // a text target. A mismatch is reported and nothing is written.
    if (g_Variables.IsNumericCode(cell)) {
        if (!g_Variables.IsNumericCode(u)) {
            ReportError(LocalizeText("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                        FormatString(LocalizeText("代入先 %d 代入元 %d"), u, cell), Location());
            return true;
        }
        storeNumber(GetValue(cell));
        return true;
    }
    if (g_Variables.IsNumericCode(u)) {
        ReportError(FormatString(LocalizeText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                                 cell, u),
                    Location(), "");
        return true;
    }
    storeText(GetStringValue(cell));
    return true;
}

// Mode 0 imports rows of one type from a CSV file and mode 1 exports them. Text 0 gives the path,
// arg 2 the first row and arg 5 the row count; other modes do nothing after the checks.
bool Game_Interpreter::CommandDbCsv() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 4);
    int32_t type = GetValue(Arg(cmd, 1));
    int32_t first = GetValue(Arg(cmd, 2));
    Database* db = DatabaseOfSelector(Selector(word));
    if (db == nullptr) {
        ReportError(LocalizeText("DB操作：CSV読み書き　データベース指定がおかしいです"), Location(), "");
        return true;
    }
    if (!LookUpNames(cmd, Selector(word), kTypeByName | kDataByName, type, first, nullptr)) return true;
    // The database's own calls touch nothing outside the type, so a negative number goes on.
    ReportNegatives(false, type, first, nullptr);
    int32_t count = GetValue(Arg(cmd, 5));
    if (count < 1) return true;
    // The path is expanded and its control codes become escapes before the check that it stays
    // inside the game folder.
    const std::string path =
        ControlCodesToEscapes(ExpandTextCodes(Text(cmd, 0), mapEventId, commonEventId, startMapId, 0, 0, "", "", 0));
    if (!IsSafeGamePath(path, 1)) {
        ReportError(LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
                    Location());
        return true;
    }
    const int64_t rows = db->GetDataCount(type);
    if (Mode(word) == 0) {
        // An import grows the type only up to the rows commands may make, and writes no row past them.
        const int64_t room = int64_t{kMaxCommandDbRows} - first;
        if (room < 1) return true;
        count = static_cast<int32_t>(std::min<int64_t>(count, room));
        // When the import reaches the current row count, the row count from the call with false
        // sets the type to first + n rows first. For example, rows 10, first 8 and n 3 give 11
        // rows before the call with true writes.
        if (int64_t{first} + count >= rows) {
            const int32_t n = db->ImportCsv(path, type, first, count, false);
            if (int64_t{first} + n >= rows) db->SetDataCount(type, first + n);
        }
        db->ImportCsv(path, type, first, count, true);
    } else if (Mode(word) == 1) {
        int64_t last = int64_t{first} + count;  // one past the last row written
        // With first -3, count 10 and rows 5, `last` is 5 and `start` 0, so five rows are written.
        // With first 8 and rows 5, the length is clamped to 0.
        if (last > rows) last = rows;
        // Rows below 0 do not exist and were reported; a far negative start would write billions.
        const int32_t start = std::max(first, 0);
        // Folders on the path under the game folder are created before the export.
        CreateFoldersUnder(path, g_GameFolder);
        db->ExportCsv(path, type, start, static_cast<int32_t>(std::max<int64_t>(last - start, 0)));
    }
    return true;
}

// Rows can be inserted, removed or copied only in the variable database. Arg 2 is the row and arg
// 5 is n.
bool Game_Interpreter::CommandDbInsertRemove() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 4);
    int32_t type = GetValue(Arg(cmd, 1));
    int32_t data = GetValue(Arg(cmd, 2));
    if (Selector(word) != 0) {
        ReportError(LocalizeText("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"), Location(), "");
        return true;
    }
    if (!LookUpNames(cmd, 0, kTypeByName | kDataByName, type, data, nullptr)) return true;
    ReportNegatives(false, type, data, nullptr);
    int32_t n = GetValue(Arg(cmd, 5));
    const int64_t rows = g_VariantDb.GetDataCount(type);
    switch (Mode(word)) {
        case 0:
            if (n < 1) return true;
            // An insert is capped so the type ends with at most kMaxCommandDbRows rows. The data
            // name index is shifted only when the insert reports success, keeping names on their
            // rows.
            n = static_cast<int32_t>(std::min<int64_t>(n, kMaxCommandDbRows - rows));
            if (InsertVariantDbData(type, data, n)) ShiftDbDataNameIndex(0, type, data, n);
            break;
        case 1:
            if (n < 1) return true;
            // The lower bound never applies, so this is min(rows - data, n): with rows 10, data 7
            // and n 5, three rows are removed.
            n = static_cast<int32_t>(std::clamp<int64_t>(rows - data, INT32_MIN, n));
            if (DeleteVariantDbData(type, data, n)) ShiftDbDataNameIndex(0, type, data, -n);
            break;
        case 2:
            // A negative count for a copy becomes 0.
            CopyVariantDbData(type, data, std::max(n, 0));
            break;
        default:
            break;
    }
    return true;
}
