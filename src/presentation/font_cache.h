#pragma once
// Font handles by slot, size, edge and variant, created on demand; the faces of the five font
// slots; and the inline icons of "BasicData/".
#include <array>
#include <string>
#include <vector>

#include "services/missing_resources.h"

class FontCache {
public:
    FontCache();

    // The handle for the key (slot, size, edge, variant), created on first use; thickness is not part
    // of the key. variant 0 plain, 1 antialiased, any other value the configured types. A font the
    // kit cannot create is tried again after a flush, then with the language face (reported once);
    // a third failure keeps -1 in the entry until the next flush.
    int GetHandle(int slot, int size, int thickness, int edge, int variant);
    // Deletes every font of the kit and empties the cache.
    void Flush();
    // Sets the face of slot 0..3 (message fonts) or 4 (text input) and records in the system state
    // whether it was found (1), missing and replaced (-1) or empty (0). Always true.
    bool SetSlotFontName(int slot, const std::string& face);

    // Handles per (slot x 10 + edge) x 2 + variant, indexed by pixel size; 0 not created yet.
    std::vector<std::vector<int>> fontLists;
    int plainType = 0;
    int edgedType = 0;
    int createdCount = 0;
    std::array<int, 4> slotCharSets{};
    int defaultVariant = 0;
    // Font handles (as text) whose drawing failure was reported since the last flush.
    MissingResources undrawableFonts;
    // Faces reported as not generable since the last setup.
    MissingResources failedFaces;
};

// Inline icons by number, 0..9999.
struct IconList {
    std::vector<int> iconHandles;  // 0 where no icon was loaded
    std::vector<int> iconWidths;   // 10000 entries
    std::vector<int> iconHeights;  // 10000 entries
};

extern FontCache g_FontCache;
// The default face of the game's language; empty until the first setup.
extern std::string g_LanguageFontName;
// Faces of font slots 0..3.
extern std::array<std::string, 4> g_SlotFaceNames;
// 100, or 200 when fonts are made at half size and drawn at twice the scale.
extern int g_FontSizeFactor;
// Code page the renderer splits characters with.
extern int g_GlyphCodePage;
extern IconList g_IconList;

// Builds g_FontCache.
void InitGlobalFontCache();
// Picks the language face, the slot faces and the font types from "Game.dat" and flushes the cache.
void SetupFontsForLanguage();
// The face of the text-input box: slot 4's face while it is found, else the language face. Derived
// from the slot records, so a reset or a loaded game never leaves it stale.
std::string InputFontName();
// Reloads the inline icons from "BasicData/EncodedIconList.xxxxx", or without that file from the
// numbered "icon???.png" files of the plain "BasicData" folder.
void LoadIconList();
