#include "services/game_ini.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "os/message_box.h"
#include "text/text_utils.h"

// Constant-initialised (constinit), so set before any constructor runs (the system state's reads
// g_FrameSkip): they stay beside their users rather than in the ordered list of app/globals.cpp.
constinit int g_SoftModeFlag = 0;
constinit int g_WindowMode = 1;
constinit int g_SoundMode = 3;
constinit int g_FrameSkip = 0;
constinit int g_ScreenShotFlag = 1;
constinit int g_F12Reset = 1;
constinit int g_DisplayNumber = 0;
constinit int g_OldDirectXUse = 0;
constinit int g_ClipBoardUse = 1;
constinit int g_MainTextToClipBoard = 0;
constinit int g_SelectedTextToClipBoardF2 = 0;

namespace {

constexpr const char* kFileName = "Game.ini";
// The reader's buffer: no more of the file is read, however long it is.
constexpr std::size_t kReadLimit = 5000;

// The player is told once per start (from the reading of the file on) that it cannot be written;
// the later writes of the same start fail the same way and say nothing new.
bool g_SaidCannotWrite = false;

// The Japanese format is also the key of its English form in the message table.
constexpr const char* kFormat =
    "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
    "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
    "Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
    "SelectedText_to_ClipBoard_F2=%d\n";

std::string ReadSettingsText(const std::string& path) {
    std::string text;
    if (ReadGameFilePrefix(path, text, kReadLimit) != ReadOutcome::kRead) {
        return {};
    }
    // Read as a C string in a buffer of 5000 bytes: a NUL byte ends it.
    text.resize(std::string_view(text.c_str()).size());
    return text;
}

// A key counts at its first occurrence anywhere: the file has no line or section structure for the
// reader, and "#" comments are ordinary text.
std::size_t ValueAt(const std::string& text, std::string_view key) {
    std::size_t at = text.find(key);
    return at == std::string::npos ? at : at + key.size();
}

int AtoiOf(const std::string& text, std::size_t at, std::size_t count) {
    return CAtoi(text.substr(at, count).c_str());
}

int ReadInt(const std::string& text, std::string_view key, int fallback, std::size_t digits) {
    std::size_t at = ValueAt(text, key);
    return at == std::string::npos ? fallback : AtoiOf(text, at, digits);
}

// The value runs to the line end. The file we write ends its lines with CR LF; one saved by a
// Linux editor ends them with LF alone, so only a CR that is there is left out.
std::string ReadLineValue(const std::string& text, std::string_view key) {
    std::size_t at = ValueAt(text, key);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
        end = text.size();
    }
    if (end > at && text[end - 1] == '\r') {
        --end;
    }
    return text.substr(at, end - at);
}

}  // namespace

int LoadGameIni(int& start, int& softMode, int& windowMode, int& soundMode, int& speedMode) {
    g_SaidCannotWrite = false;
    std::string raw = ReadSettingsText(GetExeFolder() + kFileName);
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        if (c != ' ') {
            text += c;
        }
    }

    constexpr std::size_t kOne = 1;
    start = ReadInt(text, "Start=", 0, std::string::npos);
    softMode = ReadInt(text, "SoftModeFlag=", 0, kOne);
    // Two characters, so that "-1" (full screen) is read.
    windowMode = ReadInt(text, "WindowModeFlag=", 1, 2);
    soundMode = ReadInt(text, "SEandBGM=", 3, kOne);
    speedMode = ReadInt(text, "FrameSkip=", 0, kOne);
    g_ProxyHost = ReadLineValue(text, "Proxy=");
    g_ProxyPort = ReadLineValue(text, "ProxyPort=");
    g_ScreenShotFlag = ReadInt(text, "ScreenShotFlag=", 1, kOne);
    g_F12Reset = ReadInt(text, "F12_Reset=", 1, kOne);
    g_DisplayNumber = ReadInt(text, "Display_Number=", 0, kOne);
    g_OldDirectXUse = ReadInt(text, "Old_DirectX_Use=", 0, kOne);
    g_ClipBoardUse = ReadInt(text, "ClipBoard_Use=", 1, kOne);
    g_MainTextToClipBoard = ReadInt(text, "MainText_to_ClipBoard=", 0, kOne);
    g_SelectedTextToClipBoardF2 = ReadInt(text, "SelectedText_to_ClipBoard_F2=", 0, kOne);
    return 1;
}

bool SaveGameIni(int start, int speedMode) {
    std::string text = FormatString(LocalizeText(kFormat), start, g_SoftModeFlag, g_WindowMode, g_SoundMode,
                                    speedMode, g_ProxyHost.c_str(), g_ProxyPort.c_str(), g_ScreenShotFlag,
                                    g_F12Reset, g_DisplayNumber, g_OldDirectXUse, g_ClipBoardUse,
                                    g_MainTextToClipBoard, g_SelectedTextToClipBoardF2);
    // Written through a temporary file so that a failed write never leaves the player without
    // settings.
    if (!WriteGameFile(GetExeFolder() + kFileName, ToCrLf(text, CrLfRule::kEveryLf))) {
        if (std::exchange(g_SaidCannotWrite, true)) return false;
        ShowMessageBox(LocalizeText("書き込みエラー"),
                       LocalizeText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                       kMbOk);
        return false;
    }
    return true;
}
