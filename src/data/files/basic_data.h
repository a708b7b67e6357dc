#pragma once
// The game's basic settings from "Game.dat": title, screen and tile size, frame rate, fonts,
// character options, function-key switches, window-title templates, loading images and the data
// version. Filled with defaults at start, read at start-up and at every reset.
#include <cstdint>
#include <string>
#include <vector>

// Fixed indexes of the named settings (the arrays may hold more).
enum BasicDataByte : int {
    kBasicTileSize = 0,
    kBasicCharacterDirections = 1,
    kBasicMoveDirections = 2,
    kBasicMidiOn = 3,
    kBasicFrameRate = 4,
    kBasicShadows = 5,
    kBasicMidiDevice = 6,
    kBasicAnimationPatterns = 7,
    kBasicWholeTileStep = 8,
    kBasicTallCollision = 9,
    kBasicTextLocale = 17,
    kBasicSmoothScaling = 18,
    kBasicRunInactive = 19,
    kBasicUiLanguage = 20,
    kBasicCustomScreenSize = 21,
    kBasicFirstFunctionKey = 22,
    kBasicScreenScale = 32,
    kBasicLoadingFade = 33,
    kBasicWalkAllPatterns = 34,
};
enum BasicDataShort : int {
    kBasicDataVersion = 15,
    kBasicScreenWidth = 16,
    kBasicScreenHeight = 17,
    kBasicEditorVersion = 18,
    kBasicGaugeX = 19,
    kBasicGaugeY = 20,
};
enum BasicDataString : int {
    kBasicTitle = 0,
    kBasicFontSlot1 = 3,
    kBasicStartCharacter = 7,
    kBasicTitleSupplement = 8,
    kBasicLoadingBackground = 9,
    kBasicLoadingGauge = 10,
    kBasicWindowTitle1 = 11,
    kBasicWindowTitle2 = 12,
};

class BasicData {
public:
    BasicData();
    // 35 bytes, 22 shorts and 13 strings with their defaults; the UTF-8 flag back to -1.
    void SetDefaults();
    // -1 until a file is read, then 1 when its strings are UTF-8, else 0.
    int IsUtf8() const { return utf8Flag; }

    std::vector<int8_t> settingBytes;
    std::vector<int16_t> settingShorts;
    std::vector<std::string> strings;  // UTF-8
    int utf8Flag = -1;
};

extern BasicData g_BasicData;

// Reads the file into g_BasicData and sets the text locale (g_TextCodePage) and the UI language.
// Missing file: false (with a message box when showMessages). Damaged file: the error report and
// false; what was read before the damage stays. The third argument is not used.
bool LoadBasicData(const std::string& path, bool showMessages, const std::string& databaseFolder = {});
// The same on a file already in memory.
bool ParseBasicData(std::vector<uint8_t> file, const std::string& path, bool showMessages);
// The game data's version (its setting short kBasicDataVersion, signed like every setting short, so
// a stored 32768 or more is an old version); 10000 before any data is read.
int GameDataVersion();
// A setting byte, signed; the fallback (0 unless given) for an index the record does not hold.
int GameSettingByte(int index, int fallback = 0);
// The same read unsigned (0..255), for the settings that are counts or sizes.
int GameSettingByteUnsigned(int index, int fallback = 0);
// A setting short, signed; 0 for an index the record does not hold.
int GameSettingShort(int index);
// A string of the record (UTF-8); empty for an index the record does not hold.
const std::string& GameSettingString(int index);
