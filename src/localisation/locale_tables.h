#pragma once
// The game's text code page is chosen by an index (g_TextCodePage) into these tables. The locale
// name gives the code page of every conversion of stored game texts; the other three tables name
// the text language and its encoding for the same index.
#include <array>

inline constexpr int kLocaleSlotCount = 10;

// The index comes from a game setting that can hold up to 127. An index of 10 or more is taken
// modulo 100, as the font and text-language readers take it; what still lies outside 0..9 selects
// an empty slot.
int BoundLocaleIndex(int index);

template <class Char>
class LocaleSlotTable {
public:
    constexpr explicit LocaleSlotTable(const std::array<const Char*, kLocaleSlotCount>& slots) : slots_(slots) {}
    // Any index is safe: it is bounded first.
    const Char* operator[](int index) const { return slots_[BoundLocaleIndex(index)]; }

private:
    std::array<const Char*, kLocaleSlotCount> slots_;
};

// "jpn_jpn.932" and so on; slots 7 to 9 are empty (the system code page).
extern const LocaleSlotTable<char> g_LocaleNames;
extern const LocaleSlotTable<wchar_t> g_LanguageNamesJa;
extern const LocaleSlotTable<wchar_t> g_LanguageNamesEn;
extern const LocaleSlotTable<wchar_t> g_EncodingLabels;
