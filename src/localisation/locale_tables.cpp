#include "localisation/locale_tables.h"

namespace {
// Slot 7 is one of the three empty ones.
constexpr int kEmptySlot = 7;
}  // namespace

int BoundLocaleIndex(int index) {
    if (index >= kLocaleSlotCount) index %= 100;
    if (index < 0 || index >= kLocaleSlotCount) return kEmptySlot;
    return index;
}

// Constant-initialised, so they are usable from any other global's constructor.
constinit const LocaleSlotTable<char> g_LocaleNames({
    "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
    "ENU_USA.1252", "DEU_DEU.1252", "", "", "",
});

constinit const LocaleSlotTable<wchar_t> g_LanguageNamesJa({
    L"日本語", L"日本語", L"韓国語/ハングル文字", L"中国語/繁体字", L"中国語/簡体字",
    L"英語", L"西欧文字", L"", L"", L"",
});

constinit const LocaleSlotTable<wchar_t> g_LanguageNamesEn({
    L"Japanese", L"Japanese", L"Korean (Hangul)", L"Chinese (Traditional)", L"Chinese (Simplified)",
    L"English", L"European", L"", L"", L"",
});

// Slot 6 names code page 1252 in its locale but reads "ISO8859" here; both are kept as they are.
constinit const LocaleSlotTable<wchar_t> g_EncodingLabels({
    L"SJIS", L"SJIS", L"UHC", L"BIG5", L"GB2312",
    L"CP1252", L"ISO8859", L"", L"", L"",
});
