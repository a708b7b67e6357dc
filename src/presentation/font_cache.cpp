#include "presentation/font_cache.h"

void InitGlobalFontCache() { g_FontCache = FontCache{}; }

void SetupFontsForLanguage() {}

void LoadIconList() {}
