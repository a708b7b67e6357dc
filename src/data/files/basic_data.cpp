/*
 * Holds the game's basic settings and reads them from the data file into g_BasicData. SetDefaults
 * fills the byte, short and string arrays. ParseBasicData then overwrites them in file order:
 * bytes (which also set the text code page and UI language), strings, a string whose bytes are
 * gathered through two offset arrays, and shorts. It then checks an end marker and clamps the
 * screen settings. Every failure goes through Damaged, which reports the error and frees the read
 * buffer. The accessors at the end return a fallback for any index the arrays do not hold.
 */
#include "data/files/basic_data.h"

#include <algorithm>

#include "data/archive/file_layer.h"
#include "data/files/data_file_header.h"
#include "data/files/data_read_cursor.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/message_box.h"
#include "services/error_report.h"
#include "text/text_convert.h"

namespace {

// These are the sizes SetDefaults gives the three arrays. ParseBasicData grows an array when the
// file holds more entries, but never shrinks it.
constexpr int kDefaultByteCount = 35;
constexpr int kDefaultShortCount = 22;
constexpr int kDefaultStringCount = 13;
// The editor version this runtime matches, times 100.
constexpr int kRuntimeVersion = 313;

const char kDamagedTitle[] = "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません";
const char kMissingText[] =
    "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n"
    "・暗号化ファイルとDunro.exeのバージョンが異なる。";
const char kNewerDataText[] =
    "編集されたゲームデータのバージョンよりDunro.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\n"
    "その場合は新しいDunro.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nDunro.exeのバージョン:%s";

// Reports the damage and frees the read buffer, so every `return Damaged();` leaves no half-read
// file behind.
bool Damaged() {
    ReportDamagedGameFile(LocalizeText(kDamagedTitle));
    FreeReadBuffer();
    return false;
}

// Example: 313 gives "3.13" and 205 gives "2.05".
std::string VersionText(int hundredths) { return FormatString("%d.%02d", hundredths / 100, hundredths % 100); }

}  // namespace

BasicData::BasicData() { SetDefaults(); }

void BasicData::SetDefaults() {
    settingBytes.assign(kDefaultByteCount, 0);
    const int8_t bytes[kDefaultByteCount] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                             0,  1, 0, 0, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    std::copy(bytes, bytes + kDefaultByteCount, settingBytes.begin());
    settingShorts.assign(kDefaultShortCount, 0);
    // Fills shorts 1..14 in pairs with powers of two: level 0 sets shorts 1 and 2 to 1, and level
    // 6 sets shorts 13 and 14 to 64.
    for (int level = 0; level < 7; ++level) {
        settingShorts[1 + level * 2] = static_cast<int16_t>(1 << level);
        settingShorts[2 + level * 2] = static_cast<int16_t>(1 << level);
    }
    settingShorts[kBasicDataVersion] = 10000;
    settingShorts[kBasicScreenWidth] = 640;
    settingShorts[kBasicScreenHeight] = 480;
    settingShorts[kBasicEditorVersion] = kRuntimeVersion;
    strings.assign(kDefaultStringCount, std::string());
    strings[kBasicTitle] = LocalizeText("新規ゲーム名");
    strings[1] = "(reserve)";
    utf8Flag = -1;
}

bool LoadBasicData(const std::string& path, bool showMessages, const std::string&) {
    const int handle = OpenDataFile(path.c_str(), 0);
    // A handle of 0 means the file could not be opened.
    if (handle == 0) {
        if (showMessages) {
            ShowMessageBox(LocalizeText("読み込みエラー"), FormatString(LocalizeText(kMissingText), path.c_str()),
                           kMbOkCancel);
        }
        return false;
    }
    std::vector<uint8_t> file;
    const ReadOutcome read = ReadOpenDataFile(handle, file, static_cast<uint64_t>(kMaxDataFileBytes));
    // The handle is closed before the outcome is checked, so it is released on every path.
    DxCloseFile(handle);
    // A cut read is no damage: the program is ending.
    if (read == ReadOutcome::kStopped) return false;
    if (read != ReadOutcome::kRead) {
        ReportDamagedGameFile(LocalizeText(kDamagedTitle));
        return false;
    }
    return ParseBasicData(std::move(file), path, showMessages);
}

// The buffer moved in here is freed either by Damaged or at the end of the read, before the values
// are post-processed.
bool ParseBasicData(std::vector<uint8_t> file, const std::string& path, bool showMessages) {
    SetReadBuffer(std::move(file));
    BasicData& bd = g_BasicData;
    DataFileHeaderInfo info;
    if (!BeginDataFileBody(kGameDatLayout, path, info)) return Damaged();
    bd.utf8Flag = info.utf8 ? 1 : 0;
    const int64_t size = static_cast<int64_t>(g_ReadBuffer.size());

    const int n = ReadCursorCount(1);
    if (n < 0) return Damaged();
    // Only entries up to n are replaced; any beyond keep their default or earlier value.
    if (static_cast<size_t>(n) > bd.settingBytes.size()) bd.settingBytes.resize(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) bd.settingBytes[i] = static_cast<int8_t>(ReadCursorByte());

    // The byte is signed, so a stored 200 reads as -56 and gives code page 1. Locale 0 gives code
    // page 1 with the UI language taken from its own byte, and locale 3 gives code page 3 with UI
    // language 1.
    const int locale = bd.settingBytes[kBasicTextLocale];
    g_TextCodePage = locale < 1 ? 1 : locale;
    g_UiLanguage = locale >= 2 ? 1 : bd.settingBytes[kBasicUiLanguage];

    const int m = ReadCursorCount(4);
    if (m < 0) return Damaged();
    if (static_cast<size_t>(m) > bd.strings.size()) bd.strings.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        std::string text = ReadCursorString();
        // The overrun flag is checked after each string, so reading stops at the first one that
        // runs past the end.
        if (g_ReadOverrun) return Damaged();
        bd.strings[i] = std::move(text);
    }

    // The end offset is read here but checked only after everything else is read.
    const int endOffset = ReadCursorInt();
    const int length = ReadCursorInt();
    // The spread string's bytes are addressed through two arrays of `length` u16 values.
    if (g_ReadOverrun || length < 0 || static_cast<int64_t>(length) * 2 > size) return Damaged();
    const int k = ReadCursorCount(2);
    if (k < 0) return Damaged();
    // SetDefaults leaves at least 13 strings, so index 2 exists here.
    bd.strings[2].assign(static_cast<size_t>(length), '\0');
    if (static_cast<size_t>(k) > bd.settingShorts.size()) bd.settingShorts.resize(static_cast<size_t>(k), 0);
    for (int i = 0; i < k; ++i) bd.settingShorts[i] = static_cast<int16_t>(ReadCursorShort());

    // This is only a warning; reading continues after the message box.
    if (showMessages && bd.settingShorts[kBasicEditorVersion] > kRuntimeVersion) {
        ShowMessageBox(LocalizeText("エラー"),
                       FormatString(LocalizeText(kNewerDataText), VersionText(bd.settingShorts[kBasicEditorVersion]).c_str(),
                                    VersionText(kRuntimeVersion).c_str()),
                       kMbOk);
    }

    const int offsetA = ReadCursorInt();
    const int offsetB = ReadCursorInt();
    if (g_ReadOverrun) return Damaged();
    std::vector<uint16_t> p(static_cast<size_t>(length)), q(static_cast<size_t>(length));
    if (!SeekReadCursor(offsetA)) return Damaged();
    for (int i = 0; i < length; ++i) p[i] = static_cast<uint16_t>(ReadCursorShort());
    if (!SeekReadCursor(offsetB)) return Damaged();
    for (int i = 0; i < length; ++i) q[i] = static_cast<uint16_t>(ReadCursorShort());
    // Reads past the end set the overrun flag, so one check after both arrays covers every short
    // read.
    if (g_ReadOverrun) return Damaged();
    for (int i = 0; i < length; ++i) {
        // Each position is the sum modulo 65536, so p 0xFFF0 plus q 0x20 gives 0x10, and only the
        // first 64 KiB of the file can be addressed.
        const int at = (p[i] + q[i]) & 0xFFFF;
        if (at >= size) return Damaged();
        bd.strings[2][i] = static_cast<char>(g_ReadBuffer[at]);
    }

    if (endOffset < 0 || endOffset >= size || (g_ReadBuffer[endOffset] != 0xC2 && g_ReadBuffer[endOffset] != 0xC3)) {
        return Damaged();
    }
    FreeReadBuffer();

    std::vector<int16_t>& s = bd.settingShorts;
    // Index 14 is within the at least 22 shorts SetDefaults leaves.
    for (int i = 1; i <= 14; ++i) s[i] = std::max<int16_t>(s[i], 1);
    s[kBasicScreenWidth] = std::clamp<int16_t>(s[kBasicScreenWidth], 100, 1920);
    s[kBasicScreenHeight] = std::clamp<int16_t>(s[kBasicScreenHeight], 100, 1440);
    // Without a custom size, the screen follows the tile size and overrides the clamps above: tile
    // 32 gives 640 by 480.
    if (bd.settingBytes[kBasicCustomScreenSize] == 0) {
        s[kBasicScreenWidth] = static_cast<int16_t>(bd.settingBytes[kBasicTileSize] * 20);
        s[kBasicScreenHeight] = static_cast<int16_t>(bd.settingBytes[kBasicTileSize] * 15);
    }
    if (bd.utf8Flag == 0 && s[kBasicDataVersion] >= 10000) s[kBasicDataVersion] = 229;
    return true;
}

int GameDataVersion() {
    const auto& shorts = g_BasicData.settingShorts;
    // Returns 10000 when the array is too short to hold the version.
    if (shorts.size() <= kBasicDataVersion) return 10000;
    return shorts[kBasicDataVersion];
}

int GameSettingByte(int index, int fallback) {
    const auto& bytes = g_BasicData.settingBytes;
    return index >= 0 && static_cast<size_t>(index) < bytes.size() ? bytes[static_cast<size_t>(index)] : fallback;
}

int GameSettingByteUnsigned(int index, int fallback) {
    const auto& bytes = g_BasicData.settingBytes;
    // Example: a stored -56 reads back as 200.
    return index >= 0 && static_cast<size_t>(index) < bytes.size() ? static_cast<uint8_t>(bytes[static_cast<size_t>(index)])
                                                                  : fallback;
}

int GameSettingShort(int index) {
    const auto& shorts = g_BasicData.settingShorts;
    return index >= 0 && static_cast<size_t>(index) < shorts.size() ? shorts[static_cast<size_t>(index)] : 0;
}

const std::string& GameSettingString(int index) {
    // A static empty string gives a reference that stays valid for an out-of-range index.
    static const std::string kEmpty;
    const auto& strings = g_BasicData.strings;
    return index >= 0 && static_cast<size_t>(index) < strings.size() ? strings[static_cast<size_t>(index)] : kEmpty;
}
