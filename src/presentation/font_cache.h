#pragma once
// Font handles by face, size and style, the five font slots, and the inline icons.
#include <string>

// Not yet built: creating and caching fonts, the slot faces and their states. The cache holds no
// handle yet.
class FontCache {
public:
    // Deletes every cached font handle and empties the cache.
    void Flush() {}
    // Not yet built: records the face of slot 0..4 in the system state.
    void SetSlotFontName(int slot, const std::string& face) {
        (void)slot;
        (void)face;
    }
};

extern FontCache g_FontCache;
// The default face of the game's language.
extern std::string g_LanguageFontName;

// Builds g_FontCache.
void InitGlobalFontCache();
// Not yet built: picks the faces for the game's text language; the kit keeps its default font.
void SetupFontsForLanguage();
// Not yet built: loads the inline icons from "BasicData/"; no icon exists yet.
void LoadIconList();
