/*
 * Maps system-value indices 0..143 and system-string indices onto a variable store's SystemState,
 * onto program-wide globals, and onto kit, sound and map calls. GetSystemValue and SetSystemValue
 * check the store and the index, then dispatch to ReadValue and WriteValue. WriteValue gets live
 * as true only for g_Variables; only then do the sound master volumes and the map scroll change.
 * System strings split the same way: some go to globals for any store, and the rest need the
 * store's state. Two exposed helpers convert map scroll between the map's units and pixels.
 */
#include "interpreter/variables/system_values.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "data/files/basic_data.h"
#include "input/hotkeys.h"
#include "input/input_manager.h"
#include "input/key_config.h"
#include "interpreter/command_codes.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/character_information.h"
#include "interpreter/variables/variable_store.h"
#include "kit/input.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "map/map_layers.h"
#include "os/clipboard.h"
#include "os/message_box.h"
#include "os/saturate.h"
#include "presentation/font_cache.h"
#include "services/file_services.h"
#include "services/game_ini.h"
#include "services/processing_point.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_utils.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit int32_t g_RestartKind = 0;
// ReadClipboardExchange asks the player only while this is -1, then sets it to 0 or 1.
constinit int g_ClipboardConsent = -1;

namespace {

// Reads accept indices up to 143 and writes up to 141. An index with no case reads -1, and writes
// to it are ignored.
constexpr int32_t kLastReadable = 143;
constexpr int32_t kLastWritable = 141;

std::time_t SystemWallClock() { return std::time(nullptr); }
// SetWallClockForTest can replace this, so that the clock fields can be fixed.
std::time_t (*g_WallClock)() = SystemWallClock;

// The clock fields of system values 76..82.
std::tm BrokenDownTime(bool localForDaylight) {
    // Value 76 uses plain local time. The date and time fields shift by systemValuePair[1]
    // seconds, and use UTC when systemValuePair[0] is 1 and local time otherwise. Example: pair
    // {1, 32400} gives UTC plus nine hours.
    const std::time_t now = g_WallClock();
    std::tm out{};
    if (localForDaylight) {
        localtime_r(&now, &out);
        return out;
    }
    const std::time_t shifted = now + g_GameState.systemValuePair[1];
    if (g_GameState.systemValuePair[0] == 1) {
        gmtime_r(&shifted, &out);
    } else {
        localtime_r(&shifted, &out);
    }
    return out;
}

int32_t ScreenSizeCode() {
    const int w = GameSettingShort(kBasicScreenWidth);
    const int h = GameSettingShort(kBasicScreenHeight);
    // Only the three listed sizes have a code; any other setting reads -1.
    if (w == 320 && h == 240) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 2;
    return -1;
}

int32_t FollowerShadow(const SystemState& state, int32_t entry) {
    // Entries not yet stored read -1.
    if (entry < static_cast<int32_t>(state.followerShadows.size())) return state.followerShadows[entry];
    return -1;
}

void SetFollowerShadow(SystemState& state, int32_t entry, int32_t value) {
    // Grows the list to reach entry, filling the gaps with -1.
    if (static_cast<int32_t>(state.followerShadows.size()) <= entry) state.followerShadows.resize(entry + 1, -1);
    state.followerShadows[entry] = value;
}


int32_t MapScrollValue(bool vertical) {
    return vertical ? MapScrollToSystemValue(g_Map.scrollY, g_Map.GetHeight(), g_TileSize, true)
                    : MapScrollToSystemValue(g_Map.scrollX, g_Map.GetWidth(), g_TileSize, false);
}
void SetMapScroll(bool vertical, int32_t value) {
    if (vertical) {
        g_Map.scrollY = SystemValueToMapScroll(value, g_Map.GetHeight(), g_TileSize, g_Map.loopY != 0, true);
    } else {
        g_Map.scrollX = SystemValueToMapScroll(value, g_Map.GetWidth(), g_TileSize, g_Map.loopX != 0, false);
    }
}


// The window's magnification in percent, kept inside what the usable desktop area can show; the
// lower bound wins over a desktop too small for it.
void SetWindowMagnification(int32_t percent) {
    // Example: DesktopMetric(16) 1920 and (17) 1040 with a 640x480 screen give fit = min(300, 216)
    // = 216. A request for 300 then becomes 216, and a request for 10 becomes 25.
    const int w = std::max(1, g_ScreenWidth), h = std::max(1, g_ScreenHeight);
    const int64_t fit = std::min<int64_t>(int64_t{DesktopMetric(16)} * 100 / w, int64_t{DesktopMetric(17)} * 100 / h);
    const int r = static_cast<int>(std::max<int64_t>(25, std::min<int64_t>(percent, fit)));
    RestoreGameWindow();
    DxSetWindowStyle(7);
    DxSetWindowScale(r / 100.0 + 0.01, -1.0);
    DxSetWindowStyle(7);
    DxSetWindowScale(r / 100.0, -1.0);
}

// 0 a window, 1 the maximised frameless window, 2 full screen. The read above tells them apart by
// g_WindowMode (1 for both windows) and the maximised flag, which the message hook keeps.
void SetScreenMode(int32_t mode) {
    // Leaving full screen for either window mode reloads the graphics, and full screen mode
    // reloads them every time.
    const bool wasFullScreen = KitShowsWindow() == 0;
    const int cursor = g_SystemState.cursorShown;
    switch (mode) {
    case 0: {
        double rate = DxGetWindowScale();
        // The window returns at 100% when the scale is unusable or when it comes from full screen
        // or the maximised window.
        if (rate <= 0.01 || wasFullScreen || g_WindowMaximised == 1) rate = 1.0;
        g_WindowMode = 1;
        ChangeWindowMode(1);
        DxSetDrawTarget(kDxScreen);
        RestoreGameWindow();
        DxSetMouseCursorVisible(cursor);
        if (wasFullScreen) RunReloadAllGraphics();
        for (int i = 0; i < 2; ++i) {
            DxSetWindowStyle(7);
            DxSetWindowScale(rate, -1.0);
        }
        break;
    }
    case 1:
        g_WindowMode = 1;
        ChangeWindowMode(1);
        DxSetDrawTarget(kDxScreen);
        DxSetWindowStyle(2);
        MaximiseGameWindow();
        DxSetMouseCursorVisible(cursor);
        if (wasFullScreen) RunReloadAllGraphics();
        break;
    case 2:
        g_WindowMode = 0;
        ChangeWindowMode(0);
        DxSetDrawTarget(kDxScreen);
        RunReloadAllGraphics();
        DxSetMouseCursorVisible(cursor);
        break;
    default:
        break;
    }
}

int32_t PlayerMoving() { return g_Player.IsMoving() ? 1 : 0; }

int32_t ReadValue(const SystemState& s, int32_t k) {
    switch (k) {
    case 0: case 1: case 2: case 3: case 4: return s.messageLayout[k];
    case 5: return s.pauseCursorX;
    case 6: return s.pauseCursorY;
    case 7: return s.choiceInitialCursor;
    case 8: return s.baseFontSize;
    case 9: return s.messageSpeed;
    case 10: return s.messageWait;
    case 11: return s.pictureTextSpeed;
    case 12: return g_GameState.messageWindowValue;
    case 13: return s.mainInterpreter.IsRunning() ? 1 : 0;
    // The flag is stored unsigned and read back signed, so 255 reads -1.
    case 14: return static_cast<int8_t>(s.choiceShown);
    case 15: return s.keyRepeatFirst;
    case 16: return s.keyRepeatNext;
    case 17: case 18: case 19: return s.choiceSounds[k - 17];
    case 20: return g_GameState.choiceWindowValue;
    case 21: return s.textShadow;
    case 22: return s.choiceCursorDrawing;
    case 23: return s.rubyFontSize;
    case 24: return s.savePresent;
    case 25: return s.systemValue25;
    case 26: return s.choiceMarginX;
    case 27: return s.choiceMarginY;
    case 28: return s.frameCounter;
    case 29: return s.playTimeSeconds;
    // Milliseconds since the play-time counter, capped at 1999.
    case 30: return std::min(DxGetTimeMs() - g_GameState.playTimeCounter, 1999);
    case 31: return s.g_MeasuredFps;
    case 32: return s.drawingRate;
    case 33: return s.speedMode;
    case 35: return PlayerMoving();
    case 36: return s.playerShadow;
    case 37: return s.partySeparation;
    case 39: return s.textInputState;
    case 40: return s.textInputX;
    case 41: return s.textInputY;
    case 42: return s.textInputAntialias;
    case 43: case 44: case 45: case 46: case 47: case 48: case 51: return PublishedDownloadValue(k);
    case 49: return s.characterDrawOffset;
    case 50: return s.moveRouteOption;
    // GetKeyConfig takes a non-const state pointer, hence the const_cast.
    case 52: case 53: case 54: return GetKeyConfig(k - 52, true, const_cast<SystemState*>(&s));
    case 55: case 56: case 57: return GetKeyConfig(k - 55, false, const_cast<SystemState*>(&s));
    case 59: return s.decideKeyRepeat;
    case 60: return s.cancelKeyRepeat;
    case 61: case 62: case 63: case 64: case 65: return s.fog[k - 61];
    case 66: case 67: case 68: return s.farView[k - 66];
    case 69: return g_GameState.hotkeyValue;
    case 70: return g_GameState.cursorLockMode;
    case 71: return g_InputManager.mouseX;
    case 72: return g_InputManager.mouseY;
    case 73: return s.messageMouseInput;
    case 74: return static_cast<int8_t>(s.cursorShown);
    case 75: return g_GameState.systemValuePair[0];
    case 76: return BrokenDownTime(true).tm_isdst;
    case 77: return BrokenDownTime(false).tm_year + 1900;
    case 78: return BrokenDownTime(false).tm_mon + 1;
    case 79: return BrokenDownTime(false).tm_mday;
    case 80: return BrokenDownTime(false).tm_hour;
    case 81: return BrokenDownTime(false).tm_min;
    case 82: return BrokenDownTime(false).tm_sec;
    case 83: return g_GameState.systemValuePair[1];
    case 84: return ScreenSizeCode();
    case 85: return DxIsHardwareRendering() == 1 ? 0 : 1;
    case 87: case 88: case 89: case 90: case 91: return FollowerShadow(s, k - 87);
    case 95: return s.bgmEntryVolume;
    case 96: return g_SoundManager.bgm.pitch;
    case 97: return s.bgsEntryVolume;
    case 98: return g_SoundManager.bgs.pitch;
    case 100: case 101: case 102: return s.masterVolumes[k - 100];
    case 104: return MapScrollValue(false);
    case 105: return MapScrollValue(true);
    case 108: return g_GameState.commandsPerFrame;
    case 110: return NextRandom(1);
    case 111: return DxIsWindowActive();
    case 112: return g_TestPlay;
    case 113: case 114: return 0;
    case 115: return 313;
    // Screen size in game pixels; a scale of 0 is treated as 1.
    case 116: return g_ScreenWidth / std::max(1, g_ScreenScale);
    case 117: return g_ScreenHeight / std::max(1, g_ScreenScale);
    case 118: return static_cast<int8_t>(GameSettingByte(kBasicTileSize));
    case 119: return g_ScreenScale;
    case 120: return g_RestartKind;
    case 121: return s.tileRendering;
    case 122: return s.systemValue122;
    case 123: return s.systemValue123;
    case 125: return s.fontThickness;
    case 127: return s.mapTilesNotSaved;
    case 129: case 130: return s.diagonalMoveFix[k - 129];
    case 131: case 132: return s.playerCentreFix[k - 131];
    case 134: return static_cast<int8_t>(s.povHatDirection);
    case 135: return static_cast<int8_t>(s.leftStickDirection);
    // The 0.001 stops a scale stored just below its value from truncating one percent low: 0.29
    // times 100 alone would give 28.
    case 137: return static_cast<int32_t>((DxGetWindowScale() + 0.001) * 100);
    // Window mode -1 starts in full screen as 0 does; the maximised frameless window is the
    // virtual full screen.
    case 138: return g_WindowMode == 0 || g_WindowMode == -1 ? 2 : (g_WindowMaximised == 1 ? 1 : 0);
    case 139: return s.extendedZoomDrawing;
    case 141: return g_UiLanguage;
    // Indices without a case, such as 34, 38 and 86, read -1.
    default: return -1;
    }
}

void WriteValue(SystemState& s, bool live, int32_t k, int32_t v) {
    switch (k) {
    case 0: s.messageLayout[0] = v; break;
    // -1 picks a default from the tile size or the screen scale. With tile 32, item 1 becomes 16,
    // item 2 becomes 304 and item 3 becomes 320; item 4 becomes 170 divided by the scale.
    case 1: s.messageLayout[1] = v == -1 ? g_TileSize / 2 : v; break;
    case 2: s.messageLayout[2] = v == -1 ? static_cast<int32_t>(g_TileSize * 9.5) : v; break;
    case 3: s.messageLayout[3] = v == -1 ? g_TileSize * 10 : v; break;
    case 4: s.messageLayout[4] = v == -1 ? 170 / std::max(1, g_ScreenScale) : v; break;
    case 5: s.pauseCursorX = static_cast<int16_t>(v); break;
    case 6: s.pauseCursorY = static_cast<int16_t>(v); break;
    case 7: s.choiceInitialCursor = v; break;
    case 8: s.baseFontSize = v; break;
    case 9: s.messageSpeed = v; break;
    case 10: s.messageWait = v; break;
    case 11: s.pictureTextSpeed = v; break;
    case 14: s.choiceShown = static_cast<uint8_t>(v); break;
    // Key repeat values below 1 become 1.
    case 15: s.keyRepeatFirst = std::max(v, 1); break;
    case 16: s.keyRepeatNext = std::max(v, 1); break;
    case 17: case 18: case 19: s.choiceSounds[k - 17] = v; break;
    case 21: s.textShadow = v; break;
    case 22: s.choiceCursorDrawing = std::clamp(v, 0, 3); break;
    case 23: s.rubyFontSize = std::max(v, 0); break;
    case 25: s.systemValue25 = v; break;
    case 26:
        if (GameDataVersion() >= 230) s.choiceMarginX = v;
        break;
    case 27:
        if (GameDataVersion() >= 230) s.choiceMarginY = v;
        break;
    case 28: s.frameCounter = v; break;
    case 29: s.playTimeSeconds = v; break;
    case 33:
        s.speedMode = v;
        SetSpeedMode(v);
        break;
    case 36: s.playerShadow = static_cast<int16_t>(v); break;
    case 37: s.partySeparation = static_cast<int16_t>(v); break;
    case 40: s.textInputX = static_cast<int16_t>(v); break;
    case 41: s.textInputY = static_cast<int16_t>(v); break;
    case 42: s.textInputAntialias = std::clamp(v, 0, 3); break;
    case 48:
        // Only -1 does anything here: it aborts the download. The other download values are
        // read-only.
        if (v == -1) AbortDownload();
        break;
    case 49: s.characterDrawOffset = v; break;
    case 50: s.moveRouteOption = v; break;
    case 52: case 53: case 54: SetKeyConfig(v, k - 52, true, &s); break;
    case 55: case 56: case 57: SetKeyConfig(v, k - 55, false, &s); break;
    case 59: s.decideKeyRepeat = v; break;
    case 60: s.cancelKeyRepeat = v; break;
    case 61:
        s.fog[0] = v;
        // The new image shows on this very frame, not only when the layer next draws.
        if (g_GameState.fogLayer != nullptr) g_GameState.fogLayer->ChangeImage();
        break;
    case 62: case 63: case 64: case 65: s.fog[k - 61] = v; break;
    case 66:
        s.farView[0] = v;
        if (g_GameState.bgLayer != nullptr) g_GameState.bgLayer->ChangeImage();
        break;
    case 67: case 68: s.farView[k - 66] = v; break;
    case 69:
        g_GameState.hotkeyValue = v;
        // Both hotkey and cursor-lock writes set infoDisplayMode to -10; a hotkey write also
        // resets the cursor lock with -1.
        g_GameState.SetCursorLock(-1);
        g_GameState.infoDisplayMode = -10;
        break;
    case 70:
        g_GameState.SetCursorLock(v);
        g_GameState.infoDisplayMode = -10;
        break;
    case 71:
        // The kit takes window pixels, so game coordinates are multiplied by the screen scale. The
        // previous position is set to the same value.
        DxSetMousePosition(v * g_ScreenScale, g_InputManager.mouseY * g_ScreenScale);
        g_InputManager.mouseX = v;
        g_InputManager.mousePrevX = v;
        break;
    case 72:
        DxSetMousePosition(g_InputManager.mouseX * g_ScreenScale, v * g_ScreenScale);
        g_InputManager.mouseY = v;
        g_InputManager.mousePrevY = v;
        break;
    case 73: s.messageMouseInput = v; break;
    case 74: {
        s.cursorShown = v != 0 ? 1 : 0;
        // The chosen visibility applies only while mouseY is non-negative and the window is
        // active; otherwise the cursor is shown.
        const bool follow = g_InputManager.mouseY >= 0 && DxIsWindowActive() == 1;
        DxSetMouseCursorVisible(follow ? s.cursorShown : 1);
        break;
    }
    case 75: g_GameState.systemValuePair[0] = v; break;
    case 83: g_GameState.systemValuePair[1] = v; break;
    case 87: case 88: case 89: case 90: case 91: SetFollowerShadow(s, k - 87, v); break;
    case 95:
        g_SoundManager.ChangeRowVolume(kSoundBgm, v);
        break;
    case 96:
        g_SoundManager.ChangePitch(kSoundBgm, v);
        break;
    case 97:
        g_SoundManager.ChangeRowVolume(kSoundBgs, v);
        break;
    case 98:
        g_SoundManager.ChangePitch(kSoundBgs, v);
        break;
    case 100:
        // Only the live store changes the playing master volume. Every store records the value,
        // with negatives stored as 0.
        if (live) {
            g_SoundManager.ChangeMasterVolume(kSoundBgm, v);
        }
        s.masterVolumes[0] = std::max(v, 0);
        break;
    case 101:
        if (live) {
            g_SoundManager.ChangeMasterVolume(kSoundBgs, v);
        }
        s.masterVolumes[1] = std::max(v, 0);
        break;
    case 102: s.masterVolumes[2] = v; break;
    case 104:
        // Scroll writes apply only to the live store; other stores drop them.
        if (live) SetMapScroll(false, v);
        break;
    case 105:
        if (live) SetMapScroll(true, v);
        break;
    case 110: NextRandom(2, v); break;
    case 120: g_RestartKind = std::clamp(v, 0, 2); break;
    case 121: s.tileRendering = v; break;
    case 122: s.systemValue122 = std::clamp(v, 0, 1); break;
    case 123: s.systemValue123 = std::clamp(v, 0, 1); break;
    case 125: {
        // Thickness is kept within 1..10, and the font cache is flushed only when the value
        // actually changes.
        const int thickness = std::clamp(v, 1, 10);
        if (thickness != s.fontThickness) {
            s.fontThickness = thickness;
            g_FontCache.Flush();
        }
        break;
    }
    case 127: s.mapTilesNotSaved = std::clamp(v, 0, 1); break;
    case 129: case 130: s.diagonalMoveFix[k - 129] = std::clamp(v, 0, 10000); break;
    case 131: case 132: s.playerCentreFix[k - 131] = std::clamp(v, -99999, 99999); break;
    case 134: s.povHatDirection = static_cast<uint8_t>(std::clamp(v, 0, 1)); break;
    case 135: s.leftStickDirection = static_cast<uint8_t>(std::clamp(v, 0, 1)); break;
    // The window is the program's, whichever store is written.
    case 137: SetWindowMagnification(v); break;
    case 138: SetScreenMode(v); break;
    case 139: s.extendedZoomDrawing = std::clamp(v, 0, 1); break;
    case 141:
        // -1 returns to the game setting's language and clears the override. Any other value is
        // clamped into 0..1 and sets both.
        if (v == -1) {
            g_UiLanguage = GameSettingByte(kBasicUiLanguage);
            s.uiLanguageOverride = -1;
        } else {
            g_UiLanguage = std::clamp(v, 0, 1);
            s.uiLanguageOverride = g_UiLanguage;
        }
        break;
    default:
        break;
    }
}

// Stored backslashes become "/", then each doubled slash one, as CharaChip names want.
std::string CharaChipName(const std::string& text) {
    std::string name = ReplaceAll(text, kStoredBackslash, "/");
    return ReplaceAll(name, "//", "/");
}

// Member 0 the player, 1..5 the followers; a number outside is taken as the nearest of them.
Game_Character& PartyMember(int32_t member) { return *PartyCharacter(std::clamp(member, 0, 5)); }
std::string CharaChipOf(int32_t member) { return PartyMember(member).charaChipFile; }
void SetCharaChipOf(int32_t member, const std::string& name) { PartyMember(member).SetCharaChipFile(name); }

std::string ReadClipboardExchange() {
    // With clipboard use off, only the game's own text is exchanged.
    if (g_ClipBoardUse <= 0) return g_GameClipboardText;
    // In test play nobody is asked. Consent then stays -1, which does not count as a denial below.
    if (!g_TestPlay && g_ClipboardConsent == -1) {
        // With nobody to answer, access stays denied, and no box goes to the error output.
        if (IsNonInteractive()) {
            g_ClipboardConsent = 0;
        } else {
            const int answer = ShowMessageBox(
                LocalizeText("確認"),
                LocalizeText("ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。"),
                kMbYesNo);
            // Only the player's Yes grants: a box nobody answered, however it ended, does not.
            g_ClipboardConsent = answer == kIdYes ? 1 : 0;
        }
    }
    // What was on the clipboard before the game started is not handed over until it changes.
    const std::string current = GetClipboardUtf8();
    if (!g_ClipboardAtStart.empty() && current == g_ClipboardAtStart && g_GameClipboardText.empty()) {
        return "<<StartClipBoard>>";
    }
    if (g_ClipboardConsent == 0) return "<<AccessDenied>>";
    // Once handed over, the start text no longer blocks later reads.
    g_ClipboardAtStart.clear();
    return current;
}

}  // namespace

int32_t MapScrollToSystemValue(int32_t scroll, int32_t size, int32_t tile, bool vertical) {
    const int64_t span = static_cast<int64_t>(size) * tile;
    if (size <= 0 || tile <= 0) return 0;  // no map: nothing to divide by
    // Scroll is kept at four times its pixel value. Example: horizontal, size 40, tile 32, scroll
    // 4000 gives 1000, which exceeds the limit of 960, so it becomes 1000 - 1280 = -280.
    int64_t r = (scroll / 4) % span;
    const double limit = vertical ? (size - 7.5) * tile : static_cast<double>(size - 10) * tile;
    while (r > limit) r -= span;
    return static_cast<int32_t>(r);
}

int32_t SystemValueToMapScroll(int32_t pixels, int32_t size, int32_t tile, bool loops, bool vertical) {
    int64_t lo = 0;
    int64_t hi = 0;
    if (!vertical) {
        // Example: a horizontal, non-looping map with size 40 and tile 32 allows 0..640 pixels, so
        // 700 becomes 640 and is stored as 2560.
        lo = loops ? 1 - 10 * static_cast<int64_t>(tile) : 0;
        hi = loops ? static_cast<int64_t>(size - 10) * tile : static_cast<int64_t>(size - 20) * tile;
    } else if (loops) {
        lo = -static_cast<int64_t>(7.5 * tile) - 1;
        hi = static_cast<int64_t>((size - 7.5) * tile + 1.0);
    } else {
        hi = static_cast<int64_t>(size - 15) * tile + 1;
    }
    // A map smaller than the screen inverts the range; the lower bound wins.
    const int64_t clamped = std::max(lo, std::min<int64_t>(pixels, hi));
    return SaturateToInt32(clamped * 4);
}

int32_t GetSystemValue(VariableStore& store, int32_t index) {
    // A store without system state reads 0 for every index; an index out of range reads -1.
    if (store.systemState == nullptr) return 0;
    if (index < 0 || index > kLastReadable) return -1;
    return ReadValue(*store.systemState, index);
}

void SetSystemValue(VariableStore& store, int32_t index, int32_t value) {
    if (store.systemState == nullptr || index < 0 || index > kLastWritable) return;
    // live is true only for the program's own store. Some indices still change globals or the
    // window for any store.
    WriteValue(*store.systemState, &store == &g_Variables, index, value);
}

int32_t GetSystemValue(int32_t index) { return GetSystemValue(g_Variables, index); }
void SetSystemValue(int32_t index, int32_t value) { SetSystemValue(g_Variables, index, value); }

// A null clock restores the system clock.
void SetWallClockForTest(std::time_t (*clock)()) { g_WallClock = clock != nullptr ? clock : SystemWallClock; }

std::string GetSystemString(int32_t index) { return GetSystemString(g_Variables, index); }
void SetSystemString(int32_t index, const std::string& text) { SetSystemString(g_Variables, index, text); }

// An index with no case reads empty, and state-backed strings read empty when the store has no
// state.
std::string GetSystemString(VariableStore& store, int32_t index) {
    const SystemState* s = store.systemState;
    switch (index) {
    case 1: case 2: case 3: return GetKeyConfigName(index - 1, true);
    case 4: case 5: case 6: return GetKeyConfigName(index - 4, false);
    case 10: case 11: case 12: case 13: case 14: case 15: return CharaChipOf(index - 10);
    case 20: return g_ProxyHost;
    case 21: return g_ProxyPort;
    case 25: return g_GameState.messageExtraText;
    case 26: return s ? s->messagePrefix : std::string();
    case 27: return s ? s->messageSuffix : std::string();
    case 30: return s ? s->farViewFile : std::string();
    case 31: return s ? s->fogFile : std::string();
    case 33: return s ? s->bgmFileName : std::string();
    case 34: return s ? s->bgsFileName : std::string();
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49:
        return g_GameState.choiceTexts[index - 40];
    case 51: return g_FreeSystemText;
    case 52: return g_DataFolderName;
    case 54: return g_GameState.lastErrorText;
    case 55: return BuildEventCallStackText(g_GameState.currentInterpreter, 0);
    case 57: return ReadClipboardExchange();
    case 60: return s ? s->windowTitleOverride : std::string();
    case 62: case 63: case 64: case 65: case 67: {
        // Only a face that was found reads back; an empty or missing one reads as not found.
        const size_t slot = index == 67 ? 4 : static_cast<size_t>(index - 62);
        if (s == nullptr || slot >= s->fontFaceNames.size() || slot >= s->fontNameStates.size() ||
            s->fontNameStates[slot] != 1) {
            return "<<NotFound>>";
        }
        return s->fontFaceNames[slot];
    }
    default: return {};
    }
}

void SetSystemString(VariableStore& store, int32_t index, const std::string& text) {
    SystemState* s = store.systemState;
    // Globally backed strings are written for any store and return at once; the rest need the
    // store's state.
    switch (index) {
    case 10: case 11: case 12: case 13: case 14: case 15: SetCharaChipOf(index - 10, CharaChipName(text)); return;
    case 20: g_ProxyHost = text; return;
    case 21: g_ProxyPort = text; return;
    case 51: g_FreeSystemText = text; return;
    case 57:
        g_GameClipboardText = text;
        // The game's copy is always kept; the system clipboard is written only when clipboard use
        // is on.
        if (g_ClipBoardUse >= 1) SetClipboardText(text.c_str());
        return;
    default: break;
    }
    if (s == nullptr) return;
    switch (index) {
    case 26: s->messagePrefix = text; break;
    case 27: s->messageSuffix = text; break;
    case 30:
        s->farViewFile = text;
        // Sets the game state's change flag for the far-view layer; the fog case below does the
        // same for the fog layer.
        g_GameState.bgLayerChanged = 1;
        break;
    case 31:
        s->fogFile = text;
        g_GameState.fogLayerChanged = 1;
        break;
    case 60:
        s->windowTitleOverride = text;
        g_GameState.infoDisplayMode = -10;
        break;
    case 62: case 63: case 64: case 65: case 67: {
        // Written through the font cache, with 67 mapped to slot 4 as in the read.
        g_FontCache.SetSlotFontName(index == 67 ? 4 : index - 62, text);
        break;
    }
    default: break;
    }
}
