#include "services/debug_log_window.h"

#include <algorithm>

#include "kit/debug_window.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/code_page.h"
#include "os/shell_open.h"
#include "os/utf8.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/startup_state.h"
#include "text/text_convert.h"
#include "text/text_utils.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit int g_DebugWindowOpen = 0;
constinit int g_DebugLogChanged = 0;

namespace {

constexpr size_t kViewBytes = 2000;
constexpr char kLogFileName[] = "DebugLog.txt";

std::string KeepText(const std::string& text) { return text; }
std::string (*g_Decode)(const std::string&) = KeepText;
// How much of the text the terminal mirror has printed.
size_t g_MirroredBytes = 0;

std::string ToUtf8(const std::string& text) {
    return LocaleTextToUtf8(g_Decode(text).c_str(), nullptr, g_LocaleNames[g_TextCodePage]);
}

// Where the kept tail of the text starts: the first line that starts at `from` or later. When the
// newest line alone is longer, the first character of it that starts there or later; it is found
// by walking from the line's start, since a double-byte code page cannot be read backwards. A line
// break is never part of a character in the game's code pages.
size_t KeptTailStart(const std::string& text, size_t from) {
    const size_t lineEnd = text.find('\n', from - 1);
    if (lineEnd != std::string::npos && lineEnd + 1 < text.size()) return lineEnd + 1;
    const size_t before = text.rfind('\n', from - 1);
    size_t at = before == std::string::npos ? 0 : before + 1;
    const int codePage = CodePageFromLocaleName(g_LocaleNames[g_TextCodePage]);
    const bool utf8 = codePage == 0 || codePage == kCodePageUtf8;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    while (at < from) {
        const size_t left = text.size() - at;
        at += utf8 ? static_cast<size_t>(Utf8CharLength(bytes + at, left))
                   : (IsDoubleByteLead(codePage, bytes[at]) && left >= 2 ? 2 : 1);
    }
    return at;
}

// Past the limit only the newest half is kept, so that the cut's copy is paid once per half of it.
void KeepNewestPart() {
    if (g_DebugText.size() <= kDebugTextMaxBytes) return;
    const size_t cut = KeptTailStart(g_DebugText, g_DebugText.size() - kDebugTextMaxBytes / 2);
    g_DebugText.erase(0, cut);
    if (g_DebugText.capacity() > 2 * kDebugTextMaxBytes) g_DebugText.shrink_to_fit();  // after one huge line
    g_MirroredBytes = g_MirroredBytes > cut ? g_MirroredBytes - cut : 0;
}

// Lines are appended, and a cut of the oldest moves the mark with it; a shorter text was emptied since.
void MirrorNewText() {
    if (g_MirroredBytes > g_DebugText.size()) g_MirroredBytes = 0;
    const std::string fresh = g_DebugText.substr(g_MirroredBytes);
    g_MirroredBytes = g_DebugText.size();
    if (!fresh.empty() && DxGetDebugWindow() == nullptr) DxMirrorDebugWindowText(ToUtf8(fresh).c_str());
}

}  // namespace

void SetDebugLogDecoder(std::string (*decode)(const std::string&)) { g_Decode = decode != nullptr ? decode : KeepText; }

bool DebugLogWindowShown() { return g_DebugWindowOpen == 1; }

void AppendDebugLog(const std::string& utf8) {
    g_DebugText += Utf8ToLocaleText(utf8.c_str(), g_LocaleNames[g_TextCodePage]);
    g_DebugText += "\r\n";
    KeepNewestPart();
    g_DebugLogChanged = 1;
}

void AppendDebugWatchLine(const std::string& utf8) {
    if (DebugLogWindowShown()) AppendDebugLog(utf8);
    g_DebugLogChanged = 1;
}

void ClearDebugLog() {
    g_DebugText.clear();
    g_MirroredBytes = 0;
    g_DebugLogChanged = 1;
}

DebugWindowPlace PlaceDebugLogWindow(int gameTop, int gameRight, int displayRight) {
    return {std::min(gameRight + 2, displayRight - 200), gameTop};
}

std::string DebugLogViewText(const std::string& text) {
    return ToUtf8(text.size() > kViewBytes ? text.substr(text.size() - kViewBytes) : text);
}

void OpenDebugLogWindow() {
    int left = 0, top = 0;
    DxGetWindowPosition(&left, &top);
    const int right = left + static_cast<int>(g_ScreenWidth * DxGetWindowScale());
    // A display chosen in Game.ini leaves the start-up monitor unknown: the game window's own
    // display is the one to stay inside then.
    int displayRight = g_MonitorRect.right;
    if (displayRight == 0) {
        int l = 0, t = 0, b = 0;
        if (DxGetWindowDisplayRect(&l, &t, &displayRight, &b) != 0) displayRight = right + 202;
    }
    const DebugWindowPlace place = PlaceDebugLogWindow(top, right, displayRight);
    DxSetDebugWindowHandler(DebugLogWindowProc);
    DxOpenDebugWindow(place.x, place.y);
    DxSetDialogWindow(DxGetDebugWindow());
    g_DebugText.clear();
    g_MirroredBytes = 0;
    g_DebugLogChanged = 1;
    g_DebugWindowOpen = 1;
}

void CloseDebugLogWindow() {
    g_DebugWindowOpen = 0;
    DxSetDialogWindow(nullptr);
    DxCloseDebugWindow();
}

void RefreshDebugLogWindow() {
    // The kit keeps the horizontal offset and shows the newest lines.
    if (DebugLogWindowShown()) {
        DxSetDebugWindowText(DebugLogViewText(g_DebugText).c_str());
        MirrorNewText();
    }
    g_DebugLogChanged = 0;
}

void DebugLogWindowProc(int requests) {
    if (!DebugLogWindowShown()) return;
    if ((requests & kDxDebugWindowSave) != 0) {
        // The game keeps running while the file opens in another program.
        const int before = DxGetRunWhenInactive();
        DxSetRunWhenInactive(1);
        SaveDebugLogFile();
        DxSetRunWhenInactive(before);
    }
    if ((requests & kDxDebugWindowClose) != 0) CloseDebugLogWindow();
}

void SaveDebugLogFile() {
    // WriteTextFile widens the line feeds again: the file keeps CR LF.
    const std::string text = g_Decode(ReplaceAll(g_DebugText, "\r\n", "\n"));
    WriteTextFile(text.c_str(), kLogFileName);
    ShellOpen(kLogFileName);
    ReportError(LocalizeText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}
