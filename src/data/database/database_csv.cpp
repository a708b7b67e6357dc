// CSV exchange of a type's rows: the export writes what games read back with their own import, so
// texts go out exactly as held (inner quotes included, which an import then cannot restore).
#include <algorithm>
#include <climits>

#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "data/files/data_read_cursor.h"
#include "localisation/locale_tables.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "text/text_convert.h"

namespace {

// Written before the header row by the export; an import that finds it skips it and treats the
// text as UTF-8.
constexpr char kBom[] = "\xEF\xBB\xBF";

// kBeforeFirstLine is taken only when the text has no line feed, so the whole text is the header
// and the row count at the end still comes out as 1.
enum CsvState { kBeforeFirstLine = -1, kFieldStart = 0, kQuoted = 1, kUnquoted = 2, kAfterQuote = 3 };

}  // namespace

// Every field, header and value alike, is followed by a comma, so each line ends in one; a field
// without a name gets an empty quoted header, and fields of neither class write nothing.
void Database::BuildCsvText(std::string& out, int32_t type, int32_t first, int32_t count) {
    const int32_t fieldCount = GetFieldCount(type);
    out += kBom;
    for (int32_t f = 0; f < fieldCount; ++f) {
        const bool named = type < static_cast<int32_t>(typeDefs.size()) &&
                           static_cast<size_t>(f) < typeDefs[type].fieldNames.size();
        out += '"';
        if (named) out += typeDefs[type].fieldNames[f];
        out += "\",";
    }
    out += "\r\n";
    // Counted in 64 bits so first + count cannot overflow, e.g. first 2147483646 with count 5.
    for (int64_t d = first; d < static_cast<int64_t>(first) + count; ++d) {
        for (int32_t f = 0; f < fieldCount; ++f) {
            const int32_t fieldClass = GetFieldKind(type, f);
            if (fieldClass == 1) {
                out += std::to_string(GetInt(type, static_cast<int32_t>(d), f));
                out += ',';
            } else if (fieldClass == 2) {
                out += '"';
                out += GetString(type, static_cast<int32_t>(d), f);
                out += "\",";
            }
        }
        out += "\r\n";
    }
}

// Returns whether WriteGameFile succeeded.
bool Database::ExportCsv(const std::string& path, int32_t type, int32_t first, int32_t count) {
    std::string text;
    BuildCsvText(text, type, first, count);
    // Through a temporary file and a rename: a failed export leaves the old file as it was.
    return WriteGameFile(path, text);
}

int32_t Database::ImportCsv(const std::string& path, int32_t type, int32_t first, int32_t count, bool apply) {
    // Through the file layer, so a CSV file may also come from an archive.
    std::vector<uint8_t> bytes;
    // On any outcome but a read, the missing file is reported and 0 rows are returned without
    // parsing.
    if (ReadWholeDataFile(path.c_str(), bytes, static_cast<uint64_t>(kMaxDataFileBytes)) != ReadOutcome::kRead) {
        ReportError(LocalizeText("読み込みエラー"), FormatString(LocalizeText("データファイル %s がありません"), path.c_str()),
                    BuildProcessingPointText());
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ParseCsvText(text, type, first, count, apply);
}

int32_t Database::ParseCsvText(std::string_view text, int32_t type, int32_t first, int32_t count, bool apply) {
    // Nothing after the first zero byte counts; with no zero byte, find gives npos and the minimum
    // keeps the whole text.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::vector<int32_t> classes(std::max<int32_t>(0, GetFieldCount(type)));
    for (size_t i = 0; i < classes.size(); ++i) {
        classes[i] = GetFieldKind(type, static_cast<int32_t>(i));
    }

    size_t pos = 0;
    bool utf8 = false;
    // Without the mark, the text is converted from the locale code page at each string store
    // unless its bytes already form valid UTF-8.
    if (text.size() > 2 && text.compare(0, 3, kBom) == 0) {
        pos = 3;
        utf8 = true;
    } else {
        utf8 = IsValidUtf8(std::string(text).c_str());
    }

    int state = kFieldStart;
    const size_t firstLineEnd = text.find('\n', pos);
    if (firstLineEnd == std::string_view::npos) {
        // Nothing ends a row before the first line feed, and a row begun counts at the end.
        state = kBeforeFirstLine;
        pos = text.size();
    } else {
        // The first line is the header and is skipped whole.
        pos = firstLineEnd + 1;
    }

    int32_t field = 0;
    int64_t data = first;
    int32_t rows = 0;
    std::string buffer;

    auto storeField = [&]() {
        if (!apply) return;
        // Fields past the type's field count and rows past INT_MAX are parsed but dropped.
        if (field >= 0 && static_cast<size_t>(field) < classes.size() && data <= INT_MAX) {
            const int32_t d = static_cast<int32_t>(data);
            if (classes[field] == 1) {
                SetInt(type, d, field, CAtoi(buffer.c_str()));
            } else if (classes[field] == 2) {
                SetString(type, d, field,
                          utf8 ? buffer : LocaleTextToUtf8(buffer.c_str(), nullptr, g_LocaleNames[g_TextCodePage]));
            }
        }
        buffer.clear();
    };
    // A control sequence (0x01, length byte n, n - 1 more bytes) is taken whole, never past the end.
    auto sequenceLength = [&]() -> size_t {
        // Total length is n + 1: bytes 01 03 x y give 4; a 01 as the last byte gives 1, the clamp
        // to the bytes left.
        const size_t n = pos + 1 < text.size() ? static_cast<unsigned char>(text[pos + 1]) : 0;
        return std::min(n + 1, text.size() - pos);
    };

    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\x01') {
            const size_t length = sequenceLength();
            // After a closing quote the field is already stored, so a sequence there is dropped.
            if (apply && state != kAfterQuote) {
                buffer.append(text.data() + pos, length);
                if (state == kFieldStart) state = kUnquoted;
            }
            pos += length;
            continue;
        }
        ++pos;
        // Carriage returns vanish everywhere; a line feed inside quotes is put back as a CR LF
        // pair.
        if (c == '\r') continue;
        if (c == '\n') {
            if (state == kQuoted) {
                if (apply) buffer += "\r\n";
                continue;
            }
            // A quoted field was stored at its closing quote, and an empty last field after a
            // trailing comma stores nothing.
            if (state == kUnquoted) storeField();
            ++data;
            ++rows;
            // Only a positive count can match, so a count of 0 or less reads every row.
            if (rows == count) {
                return static_cast<int32_t>(data - first);
            }
            field = 0;
            state = kFieldStart;
            buffer.clear();
            continue;
        }
        if (c == '"') {
            if (state == kFieldStart) {
                state = kQuoted;
            } else if (state == kQuoted) {
                // A doubled quote inside quotes gives one quote; a quote in an unquoted field or
                // after a closing quote is ignored.
                if (pos < text.size() && text[pos] == '"') {
                    buffer += '"';
                    ++pos;
                } else {
                    storeField();
                    state = kAfterQuote;
                }
            }
            continue;
        }
        if (c == ',') {
            if (state == kFieldStart || state == kUnquoted) {
                storeField();
                ++field;
                state = kFieldStart;
            } else if (state == kQuoted) {
                buffer += ',';
            } else {
                // The closing quote already stored this field, so the comma only moves on.
                ++field;
                state = kFieldStart;
                buffer.clear();
            }
            continue;
        }
        if (state == kFieldStart) {
            if (apply) {
                buffer += c;
                state = kUnquoted;
            }
        } else if ((state == kQuoted || state == kUnquoted) && apply) {
            buffer += c;
        }
    }
    // A last row without a line feed counts once: a header, then "x", then a line feed, then "y"
    // returns 2, as the state ends at kAfterQuote.
    const bool rowBegun = state != kFieldStart || field != 0;
    return static_cast<int32_t>(data - first + (rowBegun ? 1 : 0));
}
