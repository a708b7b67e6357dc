// The string operation command: builds a source text, applies one operation to it and to the
// target's text, and stores the outcome. File, folder and query operations are in
// string_operation_files.cpp.
#include <algorithm>
#include <cstdint>
#include <string>

#include "data/files/basic_data.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/string_operation_files.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "kit/fonts.h"
#include "kit/text_input.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/utf8.h"
#include "presentation/font_cache.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_utils.h"

namespace {

// The operation is flags & 0x40F00. For example, flags 0x40102 give op 0x40100 (cut the last
// character) and source kind 2.
constexpr int32_t kOpSet = 0x000;
constexpr int32_t kOpAppend = 0x100;
constexpr int32_t kOpFirstLine = 0x200;
constexpr int32_t kOpCutFirstLine = 0x300;
constexpr int32_t kOpCutFirstChar = 0x400;
constexpr int32_t kOpCutLastChar = 0x40100;
constexpr int32_t kOpPlainText = 0x40000;
constexpr int32_t kOpLoad = 0x500;
constexpr int32_t kOpWrite = 0x600;
constexpr int32_t kOpList = 0x700;
constexpr int32_t kOpRemove = 0x800;
constexpr int32_t kOpReplace = 0x900;
constexpr int32_t kOpBefore = 0xA00;
constexpr int32_t kOpAfter = 0xB00;
constexpr int32_t kOpBase64 = 0xE00;
constexpr int32_t kOpAppendToo = 0xF00;

// Only these operations start from the target's old text. Every other operation starts from an
// empty text, so its result replaces the target.
bool ReadsTarget(int32_t op) {
    return op == kOpAppend || op == kOpWrite || op == kOpRemove || op == kOpReplace || op == kOpBefore ||
           op == kOpAfter || op == kOpAppendToo;
}

// Flag 0x10 makes argument 1 a variable whose value names the target. The code is read again when
// the result is stored, so a write-back that changes that variable also moves the store.
int32_t TargetCode(Game_Interpreter& interp, const EventCommand& command) {
    const int32_t code = Arg(command, 1);
    return (Arg(command, 2) & 0x10) != 0 ? interp.GetValue(code) : code;
}

// Dropping every '\r' lets a "\r\n" line end split at the '\n' alone.
std::string RemoveCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Kit default font for the box; the box draws with it until the next font change.
void SetTextInputFont() {
    // The size is the system value scaled by g_ScreenScale, and an empty input font name keeps the
    // kit's current face.
    DxSetDefaultFontSize(g_ScreenScale * GetSystemValue(8));
    const std::string face = InputFontName();
    if (!face.empty()) DxSetDefaultFontName(face.c_str(), -1);
    DxSetDefaultFontThickness(GetSystemValue(125));
    DxSetDefaultFontType(GameSettingByte(14) == 0 ? 2 : 0);
}

// Opens the text-input box. False when another box is open: nothing changes and the command runs
// again next frame.
bool StartTextInput(Game_Interpreter& interp, const EventCommand& command, int32_t target,
                    const std::string& current) {
    // Only one box can be open at a time.
    if (g_GameState.textInputActive != 0) return false;
    SetTextInputFont();
    g_GameState.textInputActive = 1;
    if (SystemState* state = g_Variables.systemState) state->textInputState = 1;
    DxSetImeEnabled(1);

    const int32_t flags = Arg(command, 2);
    int64_t maxLength = interp.GetValue(Arg(command, 3));
    // Older and code-page data counted bytes of two-byte characters, which take three in UTF-8.
    if (GameDataVersion() < 230 || g_BasicData.IsUtf8() == 0) maxLength = maxLength * 3 / 2;
    maxLength = std::clamp<int64_t>(maxLength, 4, 5000);

    const int cancelAllowed = (flags & 0x1000) != 0 ? 1 : 0;
    const int handle = DxCreateTextInput(static_cast<int>(maxLength), cancelAllowed, 0, 0, 0, 0);
    // A failed box is closed by FinishFailedTextInput after the command's ending; kit handles are
    // never 0, so -1 stays distinct from "no box".
    interp.textInputHandle = handle;
    interp.textInputNoCancel = 1 - cancelAllowed;
    if (handle != -1) {
        DxActivateTextInput(handle);
        // Flag 0x2000 fills the box with the target's present text, with stored backslashes turned
        // into real ones.
        if ((flags & 0x2000) != 0) {
            const std::string start = ReplaceAll(interp.GetStringValue(target), kStoredBackslash, "\\");
            DxSetTextInputString(start.c_str(), handle);
        }
    }
    // Kept so that a failed box can put back the text the target had before the command.
    interp.textInputTarget = target;
    interp.textInputText = current;
    return true;
}

// A box the kit could not create counts as cancelled at once.
void FinishFailedTextInput(Game_Interpreter& interp) {
    g_GameState.textInputActive = 0;
    if (SystemState* state = g_Variables.systemState) state->textInputState = -1;
    // This is the target's old text for operations that read it, and empty otherwise.
    interp.SetStringVariable(interp.textInputTarget, interp.textInputText);
    interp.textInputHandle = 0;
    interp.textInputNoCancel = 0;
}

void ReportBadLeadByte(const std::string& source) {
    ReportError(LocalizeText("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                source, BuildProcessingPointText());
}

// Where operations 0x300, 0x400 and 0x40100 put the rest of a variable source.
int32_t SourceBackCode(Game_Interpreter& interp, const EventCommand& command, int32_t op) {
    const int32_t code = Arg(command, 3);
    // Kind 1 writes back to argument 3 itself. Kind 2 writes through its value: a numeric code for
    // a first-line cut, and, for the character cuts, any code with no string value.
    if ((Arg(command, 2) & 0x0F) == 1) return code;
    if (op == kOpCutFirstLine) return g_Variables.IsNumericCode(code) ? interp.GetValue(code) : code;
    return interp.GetStringValue(code) == "<<ERROR>>" ? interp.GetValue(code) : code;
}

void WriteSourceBack(Game_Interpreter& interp, const EventCommand& command, int32_t op, std::string rest) {
    const int32_t kind = Arg(command, 2) & 0x0F;
    // Only variable sources, kinds 1 and 2, get their rest back; typed text and the input box have
    // nowhere to take it.
    if (kind != 1 && kind != 2) return;
    interp.SetStringVariable(SourceBackCode(interp, command, op), std::move(rest));
}

}  // namespace

int CodedCharacterLength(const std::string& text, size_t at) {
    if (at >= text.size()) return 0;
    const auto lead = static_cast<uint8_t>(text[at]);
    // A control sequence spans its lead, its length byte and that many more bytes, so 0x01 0x05
    // counts as 6. The count can run past the end of the text, and callers clamp it.
    if (lead == 0x01) return at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) + 1 : 1;
    // The command also counts the old five- and six-byte forms by their lead byte.
    if ((lead & 0xFC) == 0xF8) return 5;
    if ((lead & 0xFE) == 0xFC) return 6;
    return Utf8LeadLength(lead);
}

std::string ExpandForStringOperation(const Game_Interpreter& interp, const std::string& text) {
    return ExpandTextCodes(text, interp.mapEventId, interp.commonEventId, interp.startMapId, 0, 0, "", "", 0);
}

// The target's text and a source are built, the operation changes them, and the expanded source is
// then appended and stored. The command returns false only while another input box keeps this one
// from opening.
bool Game_Interpreter::CommandStringOperation() {
    const EventCommand& command = *currentCommand;
    const int32_t flags = Arg(command, 2);
    const int32_t op = flags & 0x40F00;
    const int32_t sourceKind = flags & 0x0F;

    std::string current;
    std::string source;
    const int32_t target = TargetCode(*this, command);
    if (ReadsTarget(op)) current = GetStringValue(target);

    bool textInputFailed = false;
    switch (sourceKind) {
    case 0:
        if (!command.texts.empty()) source = ExpandForStringOperation(*this, command.texts[0]);
        break;
    case 1:
        source = GetStringValue(Arg(command, 3));
        break;
    case 2:
        // Kind 2 is indirect: a numeric code's value is the string code that is read.
        source = g_Variables.IsNumericCode(Arg(command, 3)) ? GetStringValue(GetValue(Arg(command, 3)))
                                                             : GetStringValue(Arg(command, 3));
        break;
    case 3:
        // Both texts are emptied, so this pass stores an empty text in the target while the box is
        // open.
        if (!StartTextInput(*this, command, target, current)) return false;
        textInputFailed = textInputHandle == -1;
        current.clear();
        source.clear();
        break;
    default:
        break;
    }

    switch (op) {
    case kOpAppend:
    case kOpAppendToo:
    case kOpSet:
        break;
    case kOpFirstLine:
    case kOpCutFirstLine: {
        source = RemoveCarriageReturns(std::move(source));
        const int h = FindInCodedText(source, "\n", 0);
        if (op == kOpCutFirstLine) {
            // For example, "ab\r\ncd" becomes "ab\ncd", so h is 2, the source keeps "ab" and "cd"
            // is written back. When there is no newline, the rest is empty.
            WriteSourceBack(*this, command, op, h == -1 ? std::string() : source.substr(h + 1));
        }
        if (h != -1) source.resize(h);
        break;
    }
    case kOpCutFirstChar: {
        size_t n = static_cast<size_t>(CodedCharacterLength(source, 0));
        if (!source.empty() && n == 0) {
            ReportBadLeadByte(source);
            n = 1;  // the stray byte goes as one character
        }
        // A control sequence can claim more bytes than remain.
        n = std::min(n, source.size());
        WriteSourceBack(*this, command, op, source.substr(n));
        source.resize(n);
        break;
    }
    case kOpCutLastChar: {
        size_t last = 0;
        // The walk finds where the last character starts. For "aé", last ends at 1, "a" is written
        // back and the source keeps "é".
        for (size_t i = 0; i < source.size();) {
            last = i;
            // A byte that starts no character is stepped over alone, so the walk always ends.
            i += std::max(1, CodedCharacterLength(source, i));
        }
        WriteSourceBack(*this, command, op, source.substr(0, last));
        source.erase(0, last);
        break;
    }
    case kOpPlainText:
        current.clear();
        source = CodedTextToPlainText(source);
        break;
    case kOpLoad:
    case kOpWrite:
    case kOpList:
    case kOpBase64:
        // False ends the command, and the target keeps its text.
        if (!RunStringFileOperation(op, *this, command, source, current)) return true;
        break;
    case kOpRemove: {
        // Each search starts again from 0, so a match formed by joining the text around a removal
        // also goes: removing "ab" from "aabb" leaves "ab" and then "".
        for (int p = FindInCodedText(current, source, 0); p != -1; p = FindInCodedText(current, source, 0)) {
            current.erase(static_cast<size_t>(p), source.size());
        }
        source.clear();
        break;
    }
    case kOpReplace: {
        const std::string replacement =
            ExpandForStringOperation(*this, Text(command, 1));
        for (int p = FindInCodedText(current, source, 0); p != -1;
             p = FindInCodedText(current, source, p + static_cast<int>(replacement.size()))) {
            current.replace(static_cast<size_t>(p), source.size(), replacement);
        }
        source.clear();
        break;
    }
    case kOpBefore:
    case kOpAfter: {
        source = RemoveCarriageReturns(std::move(source));
        const int p = FindInCodedText(current, source, 0);
        // The marker text becomes the result, and the emptied source adds nothing to it.
        if (p == -1) {
            current = "<<NotFound>>";
        } else if (op == kOpBefore) {
            // For "key=val" and "=", the part before is "key" and the part after is "val".
            current.resize(static_cast<size_t>(p));
        } else {
            current.erase(0, static_cast<size_t>(p) + source.size());
        }
        source.clear();
        break;
    }
    default:
        // Values without an operation of their own set, as 0x000 does.
        break;
    }

    // Text codes in the source are expanded here again, even for typed text that was already
    // expanded when the source was built.
    current += ExpandForStringOperation(*this, source);
    // The target code is read again here, so a change to its variable during the operation decides
    // where the result goes.
    const int32_t storeTo = TargetCode(*this, command);
    if (g_Variables.IsNumericCode(storeTo)) {
        SetVariable(storeTo, CAtoi(current.c_str()));
    } else {
        SetStringVariable(storeTo, current);
    }
    // This runs after the store, so the restored text replaces the empty one just stored.
    if (textInputFailed) FinishFailedTextInput(*this);
    return true;
}
