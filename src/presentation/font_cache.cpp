/*
 * Creates and caches kit font handles keyed by slot, edge, variant and pixel size, picks the
 * language face and slot faces from the game's settings, and loads the inline icon images.
 * GetHandle fills fontLists as sizes are asked for. Flush deletes every kit font and refills the
 * lists with zeros, so any handle handed out earlier is dead after it. SetSlotFontName,
 * SetupFontsForLanguage, LoadIconList and GetHandle itself all flush. Icons come from the encoded
 * list file when it opens, otherwise from a scan of the folder, and each one is stored in
 * g_IconList under its number.
 */
#include "presentation/font_cache.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "kit/kit.h"
#include "os/format.h"
#include "os/game_path.h"
#include "presentation/graphic_cache.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// Five slots × ten edges × two variants; the highest index, (4×10+9)×2+1, is 99.
constexpr int kListCount = 100;
// Sizes each list holds after a flush; a larger size grows its list through EnsureSize.
constexpr int kListPrefill = 500;
constexpr int kIconSlots = 10000;

// Slot 0..3's face from the basic data strings starting at kBasicFontSlot1; empty when the strings
// end before that index.
std::string GameDatFont(int slot) {
    const auto& strings = g_BasicData.strings;
    const size_t index = static_cast<size_t>(kBasicFontSlot1 + slot);
    return index < strings.size() ? strings[index] : std::string();
}

// Candidate faces per language code; the last entry is the fallback taken without a test.
std::vector<const char*> LanguageFaces(int code) {
    // Codes of 1 and below, 0 and negatives included, share this list.
    if (code <= 1) return {"Meiryo", "MS UI Gothic"};
    switch (code) {
    case 2: return {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"};
    case 3: return {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體", "Microsoft JhengHei"};
    case 4:
        return {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体",
                "Microsoft YaHei"};
    case 5: return {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"};
    case 6: case 7: return {"Segoe UI", "Times New Roman", "MS Serif", "Arial"};
    default: return {};
    }
}

// Grows the list so that `size` is a valid index: size 600 on a 500-entry list makes 601 entries,
// the new ones 0.
void EnsureSize(std::vector<int>& list, int size) {
    if (static_cast<int>(list.size()) <= size) list.resize(static_cast<size_t>(size) + 1, 0);
}

// The decimal value of the leading digits of up to `count` characters from `from`.
int LeadingNumber(const std::string& text, size_t from, size_t count) {
    int value = 0;
    // Stops at the first non-digit: "12.p" gives 12, and no leading digit gives 0.
    for (size_t i = from; i < text.size() && i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Byte position after `characters` UTF-8 characters from the start (the text's size when shorter).
size_t CharacterOffset(const std::string& text, size_t characters) {
    size_t pos = 0;
    for (size_t k = 0; k < characters && pos < text.size(); ++k) {
        // Code page 65001 counts UTF-8 characters; the max with 1 makes every step advance even if
        // the kit reports 0 or less.
        pos += static_cast<size_t>(std::max(1, DxGetCharByteLength(text.c_str() + pos, 65001)));
    }
    return std::min(pos, text.size());
}

// (file name, icon number) pairs from the list file; false when it does not open.
bool ReadIconListFile(std::vector<std::pair<std::string, int>>& pairs) {
    const std::string path = g_DataFolderPath + "BasicData/EncodedIconList.xxxxx";
    const int file = OpenDataFile(path.c_str(), 0);
    if (file == 0) return false;
    std::vector<uint8_t> bytes;
    // An unread list is an empty one.
    (void)ReadOpenDataFile(file, bytes, (uint64_t{1} << 28) - 1);
    DxCloseFile(file);
    std::string content(bytes.begin(), bytes.end());
    // Removing carriage returns lets CRLF files split on line feeds alone.
    content.erase(std::remove(content.begin(), content.end(), '\r'), content.end());
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();  // a last line without its line feed
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        // The number starts after the fourth character and spans at most four characters (148),
        // measured in bytes between the two offsets: "icon0123.png" reads "0123" as 123, and
        // "icon12.png" stops at the dot and gives 12.
        const size_t numberStart = CharacterOffset(line, 4);
        if (CharacterOffset(line, 3) >= line.size()) continue;  // under four characters
        const size_t numberEnd = CharacterOffset(line, 8);
        // The whole line, not just its number, is the file name.
        pairs.emplace_back("BasicData/" + line, LeadingNumber(line, numberStart, numberEnd - numberStart));
    }
    return true;
}

void SearchIconFolder(std::vector<std::pair<std::string, int>>& pairs) {
    const std::string folder = g_DataFolderPath + "BasicData";
    std::vector<GameFolderEntry> entries;
    // A failed listing skips that pass; three-digit names take the digits at characters 4..6.
    if (ListGameFolder(folder, entries, "icon???.png")) {
        for (const GameFolderEntry& entry : entries) {
            if (entry.isFolder) continue;
            pairs.emplace_back("BasicData/" + entry.name, LeadingNumber(entry.name, 4, 3));
        }
    }
    entries.clear();
    if (ListGameFolder(folder, entries, "icon????.png")) {
        for (const GameFolderEntry& entry : entries) {
            if (entry.isFolder) continue;
            const int number = LeadingNumber(entry.name, 4, 4);
            // Four-digit names only count above 999, so numbers up to 999 come from three-digit
            // names alone.
            if (number > 999) pairs.emplace_back("BasicData/" + entry.name, number);
        }
    }
}

}  // namespace

// A hundred empty lists; GetHandle grows each one when it is first used.
FontCache::FontCache() : fontLists(kListCount) {}

// Replaces the global with a fresh cache; fonts already made in the kit are not deleted here.
void InitGlobalFontCache() { g_FontCache = FontCache{}; }

int FontCache::GetHandle(int slot, int size, int thickness, int edge, int variant) {
    DxSetFontCacheCharCount(250);
    // Variants 0 and 1 force their types and list; any other value takes the configured plainType,
    // edgedType and defaultVariant.
    int plain = plainType, edged = edgedType, listVariant = defaultVariant;
    if (variant == 0) {
        plain = 0, edged = 1, listVariant = 0;
    } else if (variant == 1) {
        plain = 34, edged = 35, listVariant = 1;
    }
    // The clamps keep the list index within 0..99 and the size non-negative; a slot above 4 shares
    // slot 4's lists.
    slot = std::clamp(slot, 0, 4);
    edge = std::clamp(edge, 0, 9);
    listVariant = std::clamp(listVariant, 0, 1);
    size = std::max(size, 0);
    // Past 100 creations every kit font is deleted and the count starts over.
    if (createdCount > 100) Flush();
    // Slot 2, edge 3, variant 1 gives (20 + 3) × 2 + 1 = 47.
    const size_t listIndex = static_cast<size_t>((slot * 10 + edge) * 2 + listVariant);
    // Keeps the index valid if the outer list has fewer than 100 entries.
    if (fontLists.size() < kListCount) fontLists.resize(kListCount);
    EnsureSize(fontLists[listIndex], size);
    int& entry = fontLists[listIndex][static_cast<size_t>(size)];
    if (entry != 0) return entry;

    // Edge 0 takes the plain type; any edge above 0 takes the edged one.
    const int type = edge == 0 ? plain : edged;
    // Slot 4 always uses character set 7 and, through faceOf, the language face rather than a slot
    // face.
    const int charSet = slot < 4 ? slotCharSets[static_cast<size_t>(slot)] : 7;
    auto faceOf = [&]() { return slot < 4 ? g_SlotFaceNames[static_cast<size_t>(slot)] : g_LanguageFontName; };
    auto create = [&](const std::string& face) {
        return DxCreateFont(face.c_str(), size, thickness, type, charSet, edge, 0, -1);
    };
    int handle = create(faceOf());
    if (handle < 1) {
        // After the flush the list is only 500 entries again, so it is grown once more before the
        // retry.
        Flush();
        EnsureSize(fontLists[listIndex], size);
        handle = create(faceOf());
        if (handle < 1) {
            if (failedFaces.Add(faceOf())) ReportError(faceOf(), "This font was not generable.", "");
            // The replacement sticks, so later sizes of this slot go straight to the language
            // face.
            if (slot < 4) g_SlotFaceNames[static_cast<size_t>(slot)] = g_LanguageFontName;
            handle = create(g_LanguageFontName);
        }
    }
    // Indexes again rather than writing through `entry`, since the flush reassigned the list. A
    // result of 0 leaves the entry unset, so the next call tries again.
    fontLists[listIndex][static_cast<size_t>(size)] = handle;
    // Failed creations count towards the flush limit too.
    ++createdCount;
    return handle;
}

void FontCache::Flush() {
    DxDeleteAllFonts();
    createdCount = 0;
    // These reports name handle numbers that the deletion has just ended.
    undrawableFonts.Clear();
    fontLists.resize(kListCount);
    // Every list goes back to 500 zeros, which also drops any larger sizes.
    for (auto& list : fontLists) list.assign(kListPrefill, 0);
}

bool FontCache::SetSlotFontName(int slot, const std::string& face) {
    // Slots outside 0..4 change nothing and still return true.
    if (slot < 0 || slot > 4) return true;
    SystemState& s = g_SystemState;
    const size_t index = static_cast<size_t>(slot);
    // Grows the records when the state holds fewer than five slots.
    if (s.fontFaceNames.size() < 5) s.fontFaceNames.resize(5);
    if (s.fontNameStates.size() < 5) s.fontNameStates.resize(5, 0);
    s.fontFaceNames[index] = face;
    // A face the kit finds no font of is marked -1; slots 0..3 then fall back to the game's face
    // or, failing that, the language face.
    if (face.empty() || DxCountFontsNamed(face.c_str(), 7) == 0) {
        s.fontNameStates[index] = -1;
        if (slot < 4) {
            const std::string gameFace = GameDatFont(slot);
            g_SlotFaceNames[index] = gameFace.empty() ? g_LanguageFontName : gameFace;
        }
    } else {
        s.fontNameStates[index] = 1;
        // Slot 4 only has its record set; InputFontName reads it from there.
        if (slot < 4) g_SlotFaceNames[index] = face;
    }
    // An empty face ends as 0, overriding the -1 set above.
    if (face.empty()) s.fontNameStates[index] = 0;
    // Handles made for the old faces would otherwise stay cached.
    Flush();
    return true;
}

void SetupFontsForLanguage() {
    // Slot faces start again from the game's settings before any fallback.
    for (int slot = 0; slot < 4; ++slot) g_SlotFaceNames[static_cast<size_t>(slot)] = GameDatFont(slot);
    DxSetDefaultFontSize(10);
    DxSetDefaultFontThickness(5);

    const int byte = GameSettingByte(kBasicTextLocale);
    // Only the last two decimal digits choose the list: 105 picks code 5.
    const std::vector<const char*> faces = LanguageFaces(byte % 100);
    if (!faces.empty()) {
        size_t k = 0;
        while (k + 1 < faces.size() && DxCountFontsNamed(faces[k], -1) == 0) ++k;
        g_LanguageFontName = faces[k];
    }
    g_GlyphCodePage = 65001;
    // Faces are reported once more after a new setup.
    g_FontCache.failedFaces.Clear();
    DxSetDefaultFontName(g_LanguageFontName.c_str(), 7);
    for (size_t slot = 0; slot < 4; ++slot) {
        if (g_SlotFaceNames[slot].empty()) g_SlotFaceNames[slot] = g_LanguageFontName;
        g_FontCache.slotCharSets[slot] = 7;
    }
    g_FontCache.Flush();

    g_FontSizeFactor = 100;
    // Setting 0 picks the antialiased types and variant 1, and setting 1 the plain ones. Setting 2
    // picks the plain types with factor 200 and leaves defaultVariant alone. Any other value keeps
    // the previous types.
    switch (GameSettingByte(14)) {
    case 0:
        g_FontCache.plainType = 34, g_FontCache.edgedType = 35, g_FontCache.defaultVariant = 1;
        break;
    case 1:
        g_FontCache.plainType = 0, g_FontCache.edgedType = 1, g_FontCache.defaultVariant = 0;
        break;
    case 2:
        g_FontCache.plainType = 0, g_FontCache.edgedType = 1;
        g_FontSizeFactor = 200;
        break;
    default: break;
    }
}

std::string InputFontName() {
    const SystemState& s = g_SystemState;
    // The size checks cover records shorter than five slots.
    const bool found = s.fontNameStates.size() > 4 && s.fontNameStates[4] == 1 && s.fontFaceNames.size() > 4;
    return found ? s.fontFaceNames[4] : g_LanguageFontName;
}

void LoadIconList() {
    g_FontCache.Flush();
    // Old icon handles are deleted before the list forgets them.
    for (int handle : g_IconList.iconHandles) {
        if (handle > 0) DxDeleteHandle(handle, 0);
    }
    g_IconList.iconHandles.clear();
    // Widths and heights always have 10000 entries, while iconHandles only grows as far as the
    // highest icon loaded, so readers must check its size.
    g_IconList.iconWidths.assign(kIconSlots, 0);
    g_IconList.iconHeights.assign(kIconSlots, 0);

    std::vector<std::pair<std::string, int>> pairs;
    // The folder is scanned only when the list file does not open; a list that opens but is empty
    // gives no icons.
    if (!ReadIconListFile(pairs)) SearchIconFolder(pairs);
    for (const auto& [name, number] : pairs) {
        if (number < 0 || number >= kIconSlots) continue;
        const int handle = LoadDividedGraphic(1, 1, nullptr, 1, name);
        // A failed load leaves the number's entry as it was.
        if (handle == -1) continue;
        const size_t n = static_cast<size_t>(number);
        if (g_IconList.iconHandles.size() <= n) g_IconList.iconHandles.resize(n + 1, 0);
        // A later line with the same number wins; the list keeps one handle per number, so the
        // earlier image is released here or nothing would ever release it.
        if (g_IconList.iconHandles[n] > 0) DxDeleteHandle(g_IconList.iconHandles[n], 0);
        g_IconList.iconHandles[n] = handle;
        // n is below 10000 here, inside the size arrays.
        DxGetImageSize(handle, &g_IconList.iconWidths[n], &g_IconList.iconHeights[n]);
    }
}
