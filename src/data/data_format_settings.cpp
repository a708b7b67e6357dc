/*
 * Holds the process-wide data format settings and builds them from "key = value" text.
 * ParseDataFormatSettings starts from the defaults and lets each recognised line override one
 * field, dropping values that fail to parse or fall outside their range. LoadDataFormatSettings
 * reads the game-folder file and swaps the result into the shared copy under the lock.
 * GetDataFormatSettings loads on its first call, and SetDataFormatSettings replaces everything
 * directly. Once either has stored a value, the loaded flag stops the file from being read again
 * implicitly.
 */
#include "data/data_format_settings.h"

#include <mutex>
#include <string_view>

#include "os/game_path.h"

namespace {

constexpr const char* kSettingsFile = "DataFormat.ini";
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;
// Key texts longer than this are ignored and keep their previous value.
constexpr size_t kMaxKeyTextBytes = 63;

std::mutex g_SettingsLock;
bool g_Loaded = false;
DataFormatSettings g_Settings;

// A trailing '\r' is stripped as well, so lines from files with CRLF endings still match their
// keys.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Accepts decimal with an optional leading '-', or "0x" hexadecimal without a sign; any other
// character rejects the whole text. out is written only on success, so a rejected value leaves the
// field as it was. Example: "0x1F" gives 31, while "-5" with lo 0 is rejected.
bool ParseInt(std::string_view text, int lo, int hi, int& out) {
    if (text.empty()) return false;
    std::string copy(text);
    bool hex = copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X');
    long long value = 0;
    size_t i = hex ? 2 : (copy[0] == '-' ? 1 : 0);
    // A lone "-" has no digits and stops here. "0x" alone never counts as hex, because its size is
    // not above 2, so it fails at the 'x'.
    if (i >= copy.size()) return false;
    for (; i < copy.size(); ++i) {
        char c = copy[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * (hex ? 16 : 10) + digit;
        // Giving up once the magnitude passes 2^32 keeps the accumulator far from long long
        // overflow on long digit strings; every accepted range lies well inside this bound.
        if (value > 1LL << 32) return false;
    }
    if (!hex && copy[0] == '-') value = -value;
    if (value < lo || value > hi) return false;
    out = static_cast<int>(value);
    return true;
}

// Each known name is compared with the key, so an unknown key changes nothing and a key given
// twice keeps the later valid value.
void Apply(DataFormatSettings& s, std::string_view key, std::string_view value) {
    auto setInt = [&](const char* name, int lo, int hi, int& field) {
        if (key == name) ParseInt(value, lo, hi, field);
    };
    setInt("ScrambleStride1", 1, 65536, s.scrambleStrides[0]);
    setInt("ScrambleStride2", 1, 65536, s.scrambleStrides[1]);
    setInt("ScrambleStride3", 1, 65536, s.scrambleStrides[2]);
    setInt("KeyListMinSize", 1, 65536, s.keyListMinSize);
    setInt("KeyListSeedOffset", 0, 65535, s.keyListSeedOffset);
    setInt("KeyListExtensionOffset", 0, 65535, s.keyListExtensionOffset);
    setInt("KeyListCountOffset", 0, 65535, s.keyListCountOffset);
    setInt("KeyListMaxCount", 0, 255, s.keyListMaxCount);
    setInt("KeyListRegionStart", 0, 65536, s.keyListRegionStart);
    setInt("KeyListRegionEnd", 0, 65536, s.keyListRegionEnd);
    setInt("KeyListKeyStart", 0, 65535, s.keyListKeyStart);
    setInt("KeyListKeySpan", 0, 65536, s.keyListKeySpan);
    setInt("KeyListMarkerOffset", 0, 65535, s.keyListMarkerOffset);
    setInt("KeyListMarkerValue", 0, 255, s.keyListMarkerValue);
    setInt("HeaderBlockSeed", 0, 0x7FFFFFFF, s.headerBlockSeed);
    // Shift and bits are checked together so the mask never reaches past bit 14. With the default
    // 8 bits, "RandShift=8" sums to 16 and is rejected, so a larger shift needs RandBits lowered
    // on an earlier line.
    if (key == "RandShift" || key == "RandBits") {
        int shift = s.randShift, bits = s.randBits;
        if (key == "RandShift") ParseInt(value, 0, 14, shift);
        if (key == "RandBits") ParseInt(value, 1, 8, bits);
        if (shift + bits <= 15) {
            s.randShift = shift;
            s.randBits = bits;
        }
    }
    if (key == "SignExtendSeeds") {
        int flag = 0;
        if (ParseInt(value, 0, 1, flag)) s.signExtendSeeds = flag != 0;
    }
    // An empty DefaultKeyText is ignored, while an empty RuntimeKeyText below is accepted and
    // clears that text.
    if (key == "DefaultKeyText" && !value.empty() && value.size() <= kMaxKeyTextBytes) {
        s.defaultKeyText = std::string(value);
    }
    if (key == "RuntimeKeyText" && value.size() <= kMaxKeyTextBytes) s.runtimeKeyText = std::string(value);
}

}  // namespace

DataFormatSettings ParseDataFormatSettings(const std::string& text) {
    DataFormatSettings s;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // Blank lines, comment lines and section headers are skipped. The split is at the first
        // '=', so a value may itself contain '='.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        Apply(s, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return s;
}

bool LoadDataFormatSettings() {
    std::string text;
    // Any outcome other than kRead yields plain defaults, yet the loaded flag is still set, so
    // later calls do not retry.
    const bool found = ReadGameFile(kSettingsFile, text, kMaxSettingsFileBytes) == ReadOutcome::kRead;
    DataFormatSettings parsed = found ? ParseDataFormatSettings(text) : DataFormatSettings{};
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    g_Settings = parsed;
    g_Loaded = true;
    return found;
}

const DataFormatSettings& GetDataFormatSettings() {
    {
        std::lock_guard<std::mutex> guard(g_SettingsLock);
        // The returned reference is to the shared object, so a later Load or Set changes what
        // holders of it see.
        if (g_Loaded) return g_Settings;
    }
    LoadDataFormatSettings();
    return g_Settings;
}

void SetDataFormatSettings(const DataFormatSettings& settings) {
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    g_Settings = settings;
    g_Loaded = true;
}
