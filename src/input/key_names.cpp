#include "input/key_names.h"

#include "localisation/localize.h"

namespace {

struct KeyName {
    int code;
    const char* name;
    // Names marked localized go through LocalizeText before they are returned; the rest are
    // returned as written.
    bool localized;
};

constexpr KeyName kNames[] = {
    {0x01, "ESC", false}, {0x0B, "0", false}, {0x0C, "-", false}, {0x0E, "BS", false},
    {0x0F, "TAB", false}, {0x1C, "Enter", false}, {0x39, "SPACE", false}, {0x3A, "Caps", false},
    {0x57, "F11", false}, {0x58, "F12", false}, {0x45, "NumLock", false}, {0x46, "Scroll", false},
    {0xC5, "Pause", false}, {0xC7, "HOME", false}, {0xCF, "END", false}, {0xC9, "PageUp", false},
    {0xD1, "PageDown", false}, {0xD3, "DEL", false},
    {0x1A, "[", false}, {0x1B, "]", false}, {0x2B, "\\", false}, {0x7D, "\\", false},
    {0x34, ".", false}, {0x35, "/", false}, {0x90, "^", false}, {0x91, "@", false},
    {0x27, ";", true}, {0x33, ",", true}, {0x92, ":", true},
    {0x47, "Num 7", false}, {0x48, "Num 8", false}, {0x49, "Num 9", false}, {0x4A, "Num -", false},
    {0x4B, "Num 4", false}, {0x4C, "Num 5", false}, {0x4D, "Num 6", false}, {0x4E, "Num +", false},
    {0x4F, "Num 1", false}, {0x50, "Num 2", false}, {0x51, "Num 3", false}, {0x52, "Num 0", false},
    {0x53, "Num .", false}, {0x37, "Num *", false}, {0xB5, "Num /", false}, {0x9C, "Num Enter", false},
    {0x1D, "左Ctrl", true}, {0x9D, "右Ctrl", true}, {0x2A, "左Shift", true}, {0x36, "右Shift", true},
    {0x38, "左Alt", true}, {0xB8, "右Alt", true}, {0xC8, "↑", true}, {0xD0, "↓", true},
    {0xCB, "←", true}, {0xCD, "→", true},
};

constexpr const char* kRow1 = "QWERTYUIOP";  // 0x10..0x19
constexpr const char* kRow2 = "ASDFGHJKL";   // 0x1E..0x26
constexpr const char* kRow3 = "ZXCVBNM";     // 0x2C..0x32

}  // namespace

std::string GetKeyName(int keyCode) {
    // 0x02..0x0A map to '1'..'9'; "0" sits at 0x0B in the table, so 0x05 gives "4".
    if (keyCode >= 0x02 && keyCode <= 0x0A) {
        return std::string(1, static_cast<char>('1' + keyCode - 0x02));
    }
    // 0x3B..0x44 become F1..F10, e.g. 0x3D gives "F3"; F11 and F12 come from the table at other
    // codes.
    if (keyCode >= 0x3B && keyCode <= 0x44) {
        return "F" + std::to_string(keyCode - 0x3B + 1);
    }
    // Each row string is indexed from its first code: 0x2D gives kRow3[1], "X".
    if (keyCode >= 0x10 && keyCode <= 0x19) return std::string(1, kRow1[keyCode - 0x10]);
    if (keyCode >= 0x1E && keyCode <= 0x26) return std::string(1, kRow2[keyCode - 0x1E]);
    if (keyCode >= 0x2C && keyCode <= 0x32) return std::string(1, kRow3[keyCode - 0x2C]);
    // A linear search in which the first entry with the code wins; two codes share the backslash
    // name.
    for (const KeyName& k : kNames) {
        if (k.code == keyCode) {
            return k.localized ? LocalizeText(k.name) : k.name;
        }
    }
    return "???";
}
