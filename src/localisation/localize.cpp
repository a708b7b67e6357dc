#include "localisation/localize.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "localisation/message_table.h"
#include "os/code_page.h"

// Constant-initialised (constinit), so set before any constructor runs (Game.dat's defaults look
// a text up): it stays beside its users rather than in the ordered list of app/globals.cpp.
constinit int g_UiLanguage = 1;

namespace {

constexpr char kErrorString[] = "<ERROR STRING>";
constexpr wchar_t kErrorStringW[] = L"<ERROR STRING>";

template <class Text>
using MessageMap = std::map<std::string, Text, std::less<>>;

template <class Text>
using LanguageMaps = std::array<MessageMap<Text>, 2>;  // by language: 0 Japanese, 1 English

// Both languages are built once, on the first lookup (a function-local static, so the download
// worker's first lookup may race the main thread's safely), and never change afterwards: a language
// switch costs nothing and a result stays valid. Never destroyed, as the worker may still look a
// message up while the process exits.
template <class Text, class Convert>
const LanguageMaps<Text>* BuildMaps(Convert convert) {
    auto* maps = new LanguageMaps<Text>;
    for (int language = 0; language < 2; ++language) {
        for (const MessageTableEntry& entry : GetMessageTable()) {
            (*maps)[language].emplace(entry.key, convert(language == 0 ? entry.key : entry.english));
        }
    }
    return maps;
}

template <class Text>
const Text* Find(const LanguageMaps<Text>& maps, const char* japaneseKey) {
    const int language = g_UiLanguage;
    if (language != 0 && language != 1) return nullptr;
    const MessageMap<Text>& map = maps[language];
    const auto found = map.find(std::string_view(japaneseKey));
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

const char* LocalizeText(const char* japaneseKey) {
    if (japaneseKey == nullptr) return kErrorString;
    static const LanguageMaps<std::string>* maps =
        BuildMaps<std::string>([](const char* text) { return std::string(text); });
    const std::string* text = Find(*maps, japaneseKey);
    return text ? text->c_str() : kErrorString;
}

const wchar_t* LocalizeTextW(const char* japaneseKey) {
    if (japaneseKey == nullptr) return kErrorStringW;
    static const LanguageMaps<std::wstring>* maps =
        BuildMaps<std::wstring>([](const char* text) { return Utf8BytesToWide(text); });
    const std::wstring* text = Find(*maps, japaneseKey);
    return text ? text->c_str() : kErrorStringW;
}
