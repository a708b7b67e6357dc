/*
 * Turns the escapes in event texts into values and control sequences, and turns control sequences
 * back into text. FindEscapeCodes walks the text once, steps over control sequences already
 * present, and records each escape's code and byte position. ExpandTextCodes then replaces the
 * escapes from last to first through ExpandOne. Value escapes are read from g_Variables or the
 * databases (ValueText, ExpandDatabaseEscape), and display escapes are built by DisplaySequence.
 * ControlCodesToEscapes, ControlCodesToOneLine and DecodeBackslashCodes go the other way and
 * choose, by each sequence's length byte and code, whether to rewrite, drop or keep it.
 */
#include "presentation/text_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "interpreter/command_codes.h"
#include "interpreter/variables/variable_store.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/graphic_cache.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "text/text_control_codes.h"
#include "text/text_utils.h"

namespace {

using namespace text_code;


// True only when all three bytes of the stored form (marker, 0x02, marker) lie inside the text
// starting at i.
bool IsStoredBackslash(const std::string& text, size_t i) {
    return i + 2 < text.size() && text[i] == kMarker && text[i + 1] == 0x02 && text[i + 2] == kMarker;
}

// Length of the control sequence at i (marker included); a damaged one ends at the text's end.
size_t SequenceLength(const std::string& text, size_t i) {
    // A marker as the last byte has no length byte, so its sequence is that one byte.
    if (i + 1 >= text.size()) return text.size() - i;
    // The length byte counts the bytes after the marker. For example, a length byte of 4 gives a
    // 5-byte sequence; the min below keeps a damaged count from running past the text.
    size_t length = 1 + static_cast<unsigned char>(text[i + 1]);
    return std::min(length, text.size() - i);
}

// Escape text of the parameterless sequences that turn back into escapes.
const char* EscapeTextOf(int code) {
    // ControlCodesToEscapes calls this only for length byte 2. The "\r[", "\img[" and "\imgS["
    // texts end at their bracket because ExpandOne replaced only the escape's name, so the text
    // that followed is still there after the sequence.
    switch (code) {
    case kBackslash: return "\\";
    case kEdgeOn: return "\\E";
    case kEdgeOff: return "\\N";
    case kRuby: return "\\r[";
    case kInstantOff: return "\\<";
    case kPause: return "\\.";
    case kKeyWait: return "\\!";
    case kAlignLeft: return "<L>";
    case kAlignCentre: return "<C>";
    case kAlignRight: return "<R>";
    case kImage: return "\\img[";
    case kAntialiasOn: return "\\A+";
    case kAntialiasOff: return "\\A-";
    case kInstantOn: return "\\>";
    case kImageNearest: return "\\imgS[";
    case kShadowOn: return "\\sh+";
    case kShadowOff: return "\\sh-";
    default: return nullptr;
    }
}

// Sequences of length byte 5 whose numbers mean nothing as plain text.
bool IsDroppedSequence(int code) {
    // These are removed whole by ControlCodesToEscapes, parameters included.
    switch (code) {
    case kFontSize: case kIcon: case kMoveX: case kMoveY: case kPenX: case kPenY: case kIconNearest:
    case kEdgeColour: case kEdgeWidth: case kShadowColour: return true;
    default: return false;
    }
}

// ---- Escapes ------------------------------------------------------------------------------------

enum class Kind { kValue, kDisplay };

// The code is what FindEscapeCodes reports. The kind decides whether a value-only scan reports the
// escape and whether ExpandOne reads a value or builds a sequence.
struct EscapeDef {
    const char* text;  // after the backslash
    int code;
    Kind kind;
};

// Each text is its escape's whole name; none is a prefix of another, so the first match is the match.
constexpr EscapeDef kEscapes[] = {
    {"v[", 10, Kind::kValue},      {"v1[", 11, Kind::kValue},     {"v2[", 12, Kind::kValue},
    {"v3[", 13, Kind::kValue},     {"v4[", 14, Kind::kValue},     {"v5[", 15, Kind::kValue},
    {"v6[", 16, Kind::kValue},     {"v7[", 17, Kind::kValue},     {"v8[", 18, Kind::kValue},
    {"v9[", 19, Kind::kValue},     {"s[", 20, Kind::kValue},      {"self[", 30, Kind::kValue},
    {"cself[", 31, Kind::kValue},  {"sys[", 40, Kind::kValue},    {"sysS[", 41, Kind::kValue},
    {"udb[", 50, Kind::kValue},    {"cdb[", 51, Kind::kValue},    {"sdb[", 52, Kind::kValue},
    {"c[", 101, Kind::kDisplay},   {"font[", 102, Kind::kDisplay}, {"f[", 103, Kind::kDisplay},
    {"m[", 104, Kind::kDisplay},   {"E", 105, Kind::kDisplay},    {"N", 106, Kind::kDisplay},
    {"-[", 107, Kind::kDisplay},   {"r[", 108, Kind::kDisplay},   {">", 112, Kind::kDisplay},
    {"<", 113, Kind::kDisplay},    {"sp[", 114, Kind::kDisplay},  {".", 116, Kind::kDisplay},
    {"!", 117, Kind::kDisplay},    {"^", 120, Kind::kDisplay},    {"space[", 122, Kind::kDisplay},
    {"i[", 126, Kind::kDisplay},   {"img[", 127, Kind::kDisplay}, {"mx[", 130, Kind::kDisplay},
    {"my[", 131, Kind::kDisplay},  {"A+", 132, Kind::kDisplay},   {"A-", 133, Kind::kDisplay},
    {"ax[", 135, Kind::kDisplay},  {"ay[", 136, Kind::kDisplay},  {"iS[", 137, Kind::kDisplay},
    {"cE[", 141, Kind::kDisplay},  {"imgS[", 142, Kind::kDisplay}, {"wE[", 143, Kind::kDisplay},
    {"cS[", 144, Kind::kDisplay},  {"isize[", 145, Kind::kDisplay}, {"bx[", 146, Kind::kDisplay},
    {"f+[", 147, Kind::kDisplay},  {"sh+", 148, Kind::kDisplay},  {"sh-", 149, Kind::kDisplay},
    {"pic[", 150, Kind::kDisplay},
};

// Linear search that returns the first entry with that code. It gives nullptr for 1, 2, 100 and
// 123..125, which ExpandOne handles before it calls this.
const EscapeDef* FindDef(int code) {
    for (const EscapeDef& def : kEscapes) {
        if (def.code == code) return &def;
    }
    return nullptr;
}

// A character after a backslash that begins some escape: without the rest it stays as text.
bool StartsSomeEscape(char c) {
    // Used when no name matched in full. For example, "\vx" starts like "v[", so it is neither
    // reported nor turned into a plain backslash, and it stays as typed.
    for (const EscapeDef& def : kEscapes) {
        if (def.text[0] == c) return true;
    }
    return false;
}

// ---- Expansion ----------------------------------------------------------------------------------

int Clamp(int64_t value, int64_t low, int64_t high) { return static_cast<int>(std::clamp(value, low, high)); }

// Localises the key and hands it to ReportError with the two detail texts.
void Report(const char* key, std::string second, std::string third) {
    ReportError(LocalizeText(key), std::move(second), std::move(third));
}

// The message for an escape whose "]" is missing.
const char* MissingBracketKey(int code) {
    // Every bracketed escape that ExpandOne checks for "]" has a key here. Codes 11..19 share one
    // key in the default branch.
    switch (code) {
    case 10: return "エラー：\\v[の「]」が見つかりません";
    case 20: return "エラー：\\sの「]」が見つかりません";
    case 30: return "エラー：\\selfの「]」が見つかりません";
    case 31: return "エラー：\\cselfの「]」が見つかりません";
    case 40: return "エラー：\\sysの「]」が見つかりません";
    case 41: return "エラー：\\sysSの「]」が見つかりません";
    case 50: case 51: case 52: return "エラー：\\?dbの「]」が見つかりません";
    case 101: return "エラー：\\cの「]」が見つかりません";
    case 102: return "エラー：\\fontの「]」が見つかりません";
    case 103: return "エラー：\\fの「]」が見つかりません";
    case 104: return "エラー：\\mの「]」が見つかりません";
    case 107: return "エラー：\\-の「]」が見つかりません";
    case 114: return "エラー：\\spの「]」が見つかりません";
    case 122: return "エラー：\\spaceの「]」が見つかりません";
    case 126: case 137: return "エラー：\\iの「]」が見つかりません";
    case 130: return "エラー：\\mxの「]」が見つかりません";
    case 131: return "エラー：\\myの「]」が見つかりません";
    case 135: return "エラー：\\axの「]」が見つかりません";
    case 136: return "エラー：\\ayの「]」が見つかりません";
    case 141: return "エラー：\\cE[の「]」が見つかりません";
    case 143: return "エラー：\\wE[の「]」が見つかりません";
    case 144: return "エラー：\\cS[の「]」が見つかりません";
    case 145: return "エラー：\\isize[の「]」が見つかりません";
    case 146: return "エラー：\\bx[の「]」が見つかりません";
    case 147: return "エラー：\\f+[の「]」が見つかりません";
    case 150: return "エラー：\\pic[の「]」が見つかりません";
    default: return (code > 10 && code < 20) ? "エラー：\\v?の「]」が見つかりません" : nullptr;
    }
}

// The sequence a display escape with number n becomes; empty for escapes handled elsewhere.
std::string DisplaySequence(int code, int n) {
    switch (code) {
    case 101: {
        // Values above 9999 are reported and then clamped; values below 0 are clamped to 0 without
        // a report.
        if (n > 9999) {
            Report("エラー：\\cの[]内は9999以下までしか受け付けません",
                   FormatString(LocalizeText("指定色 > %d"), n), BuildProcessingPointText());
        }
        return MakeSequence(kColour, EncodeDigits(Clamp(n, 0, 9999), 3), true);
    }
    case 102: {
        if (n < 0 || n > 3) Report("エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", "");
        // Below 14 the byte would be a marker, line end or zero inside the sequence; every such value
        // decodes below 0, which the renderer takes as slot 0 anyway.
        int byte = (static_cast<int>(static_cast<unsigned>(n) + 14u)) & 0xFF;
        return MakeSequence(kFontSlot, std::string(1, static_cast<char>(std::max(byte, 14))), true);
    }
    case 103: return MakeSequence(kFontSize, EncodeDigits(Clamp(n, 2, 999), 2), true);
    // The line height is capped at the screen width, and the max keeps the upper bound at least 1
    // when the width is 0 or below.
    case 104: return MakeSequence(kLineHeight, EncodeDigits(Clamp(n, 1, std::max(1, g_ScreenWidth)), 2), true);
    case 105: return MakeSequence(kEdgeOn);
    case 106: return MakeSequence(kEdgeOff);
    case 107:
        // Out-of-range values are reported only in test play but are always clamped. Adding 120
        // maps -100..100 onto bytes 20..220, so -5 is stored as 115.
        if (g_TestPlay && (n < -100 || n > 100)) {
            Report("エラー：\\-の数値が-100～100の範囲を超えています", IntToText(n), BuildProcessingPointText());
        }
        return MakeSequence(kNarrow, std::string(1, static_cast<char>(Clamp(n, -100, 100) + 120)));
    case 108: return MakeSequence(kRuby);
    case 112: return MakeSequence(kInstantOn);
    case 113: return MakeSequence(kInstantOff);
    // Zero or below becomes 65535; anything else is capped at 60000.
    case 114: return MakeSequence(kSpeed, EncodeDigits(n <= 0 ? 65535 : std::min(n, 60000), 3), true);
    case 116: return MakeSequence(kPause);
    case 117: return MakeSequence(kKeyWait);
    case 120: return MakeSequence(kCloseWithoutKey);
    // The shift by 1000 maps -1000..1000 onto 0..2000, so -30 is stored as 970. The 64-bit sum
    // keeps a value near the int limit from overflowing before the clamp.
    case 122: return MakeSequence(kLineGap, EncodeDigits(Clamp(int64_t{n} + 1000, 0, 2000), 2));
    // Reached from the "<L>", "<C>" and "<R>" tags, always with n = 0.
    case 123: return MakeSequence(kAlignLeft);
    case 124: return MakeSequence(kAlignCentre);
    case 125: return MakeSequence(kAlignRight);
    case 126: return MakeSequence(kIcon, EncodeDigits(Clamp(n, 0, 9999), 3));
    case 127: return MakeSequence(kImage);
    // The shift by 5000 maps -5000..5000 onto 0..10000, so -12 is stored as 4988. The same shift
    // is used for the pen, line-start and font-size-change offsets.
    case 130: return MakeSequence(kMoveX, EncodeDigits(Clamp(int64_t{n} + 5000, 0, 10000), 2), true);
    case 131: return MakeSequence(kMoveY, EncodeDigits(Clamp(int64_t{n} + 5000, 0, 10000), 2), true);
    case 132: return MakeSequence(kAntialiasOn);
    case 133: return MakeSequence(kAntialiasOff);
    case 135: return MakeSequence(kPenX, EncodeDigits(Clamp(int64_t{n} + 5000, 0, 10000), 2), true);
    case 136: return MakeSequence(kPenY, EncodeDigits(Clamp(int64_t{n} + 5000, 0, 10000), 2), true);
    case 137: return MakeSequence(kIconNearest, EncodeDigits(Clamp(n, 0, 9999), 3));
    // -1..9999 is stored as 0..10000, so -1 becomes 0. The shadow colour below uses the same
    // encoding.
    case 141: return MakeSequence(kEdgeColour, EncodeDigits(Clamp(n, -1, 9999) + 1, 3));
    case 142: return MakeSequence(kImageNearest);
    case 143: return MakeSequence(kEdgeWidth, EncodeDigits(Clamp(n, 1, 5), 2), true);
    case 144: return MakeSequence(kShadowColour, EncodeDigits(Clamp(n, -1, 9999) + 1, 3));
    case 145: return MakeSequence(kIconSize, EncodeDigits(Clamp(n, 0, 999), 3));
    case 146: return MakeSequence(kLineStartX, EncodeDigits(Clamp(int64_t{n} + 5000, 0, 10000), 2), true);
    case 147: return MakeSequence(kFontSizeChange, EncodeDigits(Clamp(int64_t{n} + 5000, 0, 10000), 2), true);
    case 148: return MakeSequence(kShadowOn);
    case 149: return MakeSequence(kShadowOff);
    // Value escapes and codes without a sequence land here.
    default: return {};
    }
}

// The ids choose the cells read by "\self[" and "\cself[". ExpandTextCodes clears secondPass
// before each pass.
struct ExpandContext {
    int mapEventId;
    int commonEventId;
    int mapId;
    bool secondPass = false;  // a database text came in, whose own escapes are read once more
};

// The value an escape names, as text.
std::string ValueText(int code, int n, ExpandContext& context) {
    // The cell is 2000000 + 100000 × (code − 10) + n. For example, "\v3[7]" reads cell 2300007.
    if (code >= 10 && code <= 19) {
        return IntToText(g_Variables.GetValue(Wrap(2000000 + int64_t{100000} * (code - 10) + n)));
    }
    switch (code) {
    case 20: return g_Variables.GetString(Wrap(3000000 + int64_t{n}));
    case 30:
        // mapOverride is set to the text's map before the read and is not reset here.
        g_Variables.mapOverride = context.mapId;
        // The cell is 1000000 + 10 × event id + n; for event 3 and n = 2 that is 1000032.
        return IntToText(g_Variables.GetValue(Wrap(1000000 + int64_t{10} * context.mapEventId + n)));
    case 31: {
        // The cell is 15000000 + 100 × common event id + n. Slots 5..9 are read as strings and the
        // others as numbers.
        const int32_t cell = Wrap(15000000 + int64_t{100} * context.commonEventId + n);
        if (n >= 5 && n <= 9) return g_Variables.GetString(cell);
        return IntToText(g_Variables.GetValue(cell));
    }
    // System values start at cell 9000000 and system strings at 9900000.
    case 40: return IntToText(g_Variables.GetValue(Wrap(9000000 + int64_t{n})));
    case 41: return g_Variables.GetString(Wrap(9900000 + int64_t{n}));
    case 150: return GetPictureSourceText(n);
    default: return {};
    }
}

// Replaces one database escape at pos; false when it stays as written.
void ExpandDatabaseEscape(std::string& text, size_t pos, int code, ExpandContext& context) {
    const EscapeDef* def = FindDef(code);
    const size_t open = pos + 1 + std::strlen(def->text);
    const size_t colon1 = text.find(':', pos);
    const size_t colon2 = colon1 == std::string::npos ? std::string::npos : text.find(':', colon1 + 1);
    // The last colon found is where the search for "]" starts; with no colon, the search starts at
    // the "[".
    const size_t last = colon2 != std::string::npos ? colon2 : colon1 != std::string::npos ? colon1 : open - 1;
    const size_t close = text.find(']', last + 1);
    if (close == std::string::npos) {
        Report(MissingBracketKey(code), BuildProcessingPointText(), "");
        return;
    }
    Database& db = code == kEscUserDb ? g_UserDb : code == kEscVariantDb ? g_VariantDb : g_SystemDb;
    const int base = code == kEscUserDb ? 1000 : code == kEscVariantDb ? 1100 : 1300;
    const int type = CAtoi(text.c_str() + open);
    std::string value;
    // One number gives the type name and two give the data name. Three give cell (base + type) ×
    // 1000000 + 100 × data + field; for example, "\cdb[2:3:4]" reads cell 1102000304.
    if (colon1 == std::string::npos) {
        value = db.GetTypeName(type);
    } else if (colon2 == std::string::npos) {
        value = db.GetDataName(type, CAtoi(text.c_str() + colon1 + 1));
        context.secondPass = true;
    } else {
        const int data = CAtoi(text.c_str() + colon1 + 1);
        const int field = CAtoi(text.c_str() + colon2 + 1);
        const int32_t cell = Wrap((int64_t{base} + type) * 1000000 + int64_t{100} * data + field);
        value = g_Variables.GetString(cell);
        // When the string read answers "<<ERROR>>", the cell is read as a number instead, and no
        // second pass is asked for.
        if (value == "<<ERROR>>") {
            value = IntToText(g_Variables.GetValue(cell));
        } else {
            context.secondPass = true;
        }
    }
    // Everything from the backslash through the "]" is replaced.
    text.replace(pos, close + 1 - pos, value);
}

void ExpandOne(std::string& text, size_t pos, int code, bool valueOnly, ExpandContext& context) {
    if (code == kEscBackslash) {
        // The two typed backslashes become one stored-backslash sequence.
        text.replace(pos, 2, MakeSequence(kBackslash));
        return;
    }
    if (code == kEscOtherBackslash) {
        // Only the backslash byte is replaced; the character after it stays.
        text.replace(pos, 1, MakeSequence(kBackslash));
        return;
    }
    if (code == kEscCarriageReturn) {
        text.erase(pos, 1);
        return;
    }
    // The alignment tags are always three bytes long.
    if (code >= 123 && code <= 125) {
        text.replace(pos, 3, DisplaySequence(code, 0));
        return;
    }
    if (code >= kEscUserDb && code <= kEscSystemDb) {
        ExpandDatabaseEscape(text, pos, code, context);
        return;
    }
    if (code == kEscPicture && valueOnly) return;
    const EscapeDef* def = FindDef(code);
    if (def == nullptr) return;
    const size_t nameLength = 1 + std::strlen(def->text);
    const bool bracketed = def->text[std::strlen(def->text) - 1] == '[';
    // "\r[", "\img[" and "\imgS[" are followed by text that the renderer reads itself.
    const bool openEnded = code == 108 || code == 127 || code == 142;
    size_t length = nameLength;
    int n = 0;
    if (bracketed && !openEnded) {
        n = CAtoi(text.c_str() + pos + nameLength);
        // The first "]" after the backslash ends the escape. When there is none, only the
        // backslash and the first name character are replaced, so "\v[5" becomes the value
        // followed by "[5".
        const size_t close = text.find(']', pos);
        if (close == std::string::npos) {
            Report(MissingBracketKey(code), BuildProcessingPointText(), "");
            length = 2;
        } else {
            length = close + 1 - pos;
        }
    }
    // Value escapes and "\pic[" read a value; every other escape becomes a control sequence.
    const std::string replacement = def->kind == Kind::kValue || code == kEscPicture ? ValueText(code, n, context)
                                                                                     : DisplaySequence(code, n);
    text.replace(pos, length, replacement);
}

}  // namespace

void FindEscapeCodes(const std::string& text, std::vector<int>& codes, std::vector<int>& positions, bool valueOnly) {
    codes.clear();
    positions.clear();
    const size_t size = text.size();
    auto report = [&](int code, size_t pos) {
        codes.push_back(code);
        positions.push_back(static_cast<int>(pos));
    };
    for (size_t i = 0; i < size;) {
        const char c = text[i];
        if (c == kMarker) {
            // Existing control sequences are skipped by their length byte, so bytes inside them
            // are never taken for escapes.
            i += (i + 1 < size) ? 1 + static_cast<unsigned char>(text[i + 1]) : 1;
            continue;
        }
        if (c == '\r') {
            if (!valueOnly) report(kEscCarriageReturn, i);
            ++i;
            continue;
        }
        // Only "<L>", "<C>" and "<R>" are tags; any other "<x>" falls through as plain characters.
        if (c == '<' && i + 2 < size && text[i + 2] == '>') {
            const char middle = text[i + 1];
            const int code = middle == 'L' ? 123 : middle == 'C' ? 124 : middle == 'R' ? 125 : 0;
            if (code != 0) {
                if (!valueOnly) report(code, i);
                i += 3;
                continue;
            }
        }
        if (c == '\\') {
            // A backslash as the last byte ends the scan unreported.
            if (i + 1 >= size) break;
            if (text[i + 1] == '\\') {
                if (!valueOnly) report(kEscBackslash, i);
                i += 2;
                continue;
            }
            const EscapeDef* found = nullptr;
            // The first full name match is taken.
            for (const EscapeDef& def : kEscapes) {
                const size_t length = std::strlen(def.text);
                if (i + 1 + length <= size && text.compare(i + 1, length, def.text) == 0) {
                    found = &def;
                    break;
                }
            }
            if (found != nullptr) {
                if (found->kind == Kind::kValue || !valueOnly) report(found->code, i);
            } else if (!StartsSomeEscape(text[i + 1]) && !valueOnly) {
                report(kEscOtherBackslash, i);
            }
            // The scan moves only one byte past the backslash, so escapes inside brackets are
            // reported too. With "\v[\v[1]]", reverse replacement expands the inner escape first,
            // and the outer one then reads the resulting number.
            ++i;
            continue;
        }
        // Other bytes advance by their UTF-8 character length (code page 65001), at least 1, so a
        // trail byte is never read as "\" or "<".
        i += static_cast<size_t>(std::max(1, DxGetCharByteLength(text.c_str() + i, 65001)));
    }
}

std::string ExpandTextCodes(const std::string& source, int mapEventId, int commonEventId, int mapId, int valueOnly,
                            int wrap, const std::string& prefix, const std::string& suffix, int atPrefix) {
    std::string text = source;
    // With no line break after the "@", the whole text is dropped. A number part longer than 9
    // bytes is reported and stores 0. Either way that line is removed.
    if (atPrefix && !text.empty() && text[0] == '@') {
        const size_t lineEnd = text.find('\n');
        if (lineEnd == std::string::npos) {
            text.clear();
        } else {
            const std::string digits = text.substr(1, lineEnd - 1);
            int number = 0;
            if (digits.size() > 9) {
                Report("＠後に数字だけでなく、文字が入っている可能性があります", "", "");
            } else {
                number = CAtoi(digits.c_str());
            }
            // Cell 9000000 is the one "\sys[0]" reads.
            g_Variables.SetValue(9000000, number);
            text.erase(0, lineEnd + 1);
        }
    }
    // Wrapping happens before expansion, so escapes in the prefix and suffix are expanded too.
    if (wrap) text = prefix + text + suffix;

    ExpandContext context{mapEventId, commonEventId, mapId};
    std::vector<int> codes, positions;
    // There are at most two passes. The second runs only when a database text was substituted, and
    // escapes inside texts substituted during the second pass stay as they are.
    for (int pass = 0; pass < 2; ++pass) {
        context.secondPass = false;
        FindEscapeCodes(text, codes, positions, valueOnly != 0);
        // Replacing from the last escape back keeps the recorded positions of earlier escapes
        // valid.
        for (size_t k = codes.size(); k-- > 0;) {
            ExpandOne(text, static_cast<size_t>(positions[k]), codes[k], valueOnly != 0, context);
        }
        if (!context.secondPass) break;
    }
    return text;
}

std::string ControlCodesToEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != kMarker) {
            out += text[i++];
            continue;
        }
        const size_t size = SequenceSize(text, i);
        // A sequence that is cut short ends the conversion; the rest of the text is kept as it is.
        if (size == 0) {  // cut short: kept as it is
            out.append(text, i, std::string::npos);
            break;
        }
        const auto length = static_cast<unsigned char>(text[i + 1]);
        // A sequence too short to hold a code byte gets code -1, so it is never rewritten or
        // dropped and is copied whole.
        const int code = size >= 3 ? static_cast<unsigned char>(text[i + 2]) : -1;
        const char* escape = length == 2 ? EscapeTextOf(code) : nullptr;
        if (escape != nullptr) {
            out += escape;
        } else if (!(length == 5 && IsDroppedSequence(code))) {
            // Unknown and parameterised sequences are copied byte for byte.
            out.append(text, i, size);
        }
        i += size;
    }
    return out;
}

std::string ControlCodesToOneLine(const std::string& text) {
    const std::string escaped = ControlCodesToEscapes(text);
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        // A carriage return is dropped only when a line feed follows; a lone one is kept.
        if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n') continue;
        if (escaped[i] == '\n') {
            out += "\\n";
        } else {
            out += escaped[i];
        }
    }
    return out;
}

std::string DecodeBackslashCodes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (IsStoredBackslash(text, i)) {
            out += '\\';
            i += 3;
        } else if (text[i] == kMarker) {
            // Other sequences are copied whole, so marker, 0x02, marker bytes inside a sequence's
            // parameters are not taken for a backslash.
            size_t n = std::max<size_t>(1, SequenceLength(text, i));
            out.append(text, i, n);
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}
