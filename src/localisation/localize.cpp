#include "localisation/localize.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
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
constexpr int kRingSize = 30;

template <class Text>
using MessageMap = std::map<std::string, Text, std::less<>>;

// The download worker looks messages up too, so both maps and their language marks are only
// touched under this lock. Each lookup keeps its own map and mark, and refills on its own.
std::mutex g_MessageMapMutex;
int g_MessageTableLanguage = -1;
int g_MessageTableLanguageW = -1;

// Never destroyed: the download worker may still look a message up while the process exits.
MessageMap<std::string>& NarrowMap() {
    static auto* map = new MessageMap<std::string>;
    return *map;
}

MessageMap<std::wstring>& WideMap() {
    static auto* map = new MessageMap<std::wstring>;
    return *map;
}

template <class Text, class Convert>
void FillIfLanguageChanged(MessageMap<Text>& map, int& mark, Convert convert) {
    const int language = g_UiLanguage;
    if (mark == language) return;
    map.clear();
    mark = language;
    if (language != 0 && language != 1) return;
    for (const MessageTableEntry& entry : GetMessageTable()) {
        map.emplace(entry.key, convert(language == 0 ? entry.key : entry.english));
    }
}

}  // namespace

const char* LocalizeText(const char* japaneseKey) {
    if (japaneseKey == nullptr) return kErrorString;
    std::lock_guard<std::mutex> lock(g_MessageMapMutex);
    MessageMap<std::string>& map = NarrowMap();
    FillIfLanguageChanged(map, g_MessageTableLanguage, [](const char* text) { return std::string(text); });
    const auto found = map.find(std::string_view(japaneseKey));
    if (found == map.end()) return kErrorString;

    // One ring per thread: the worker's lookups never overwrite a result the main thread holds.
    thread_local std::array<std::string, kRingSize> ring;
    thread_local int ringIndex = 0;
    ringIndex = (ringIndex + 1) % kRingSize;
    // Copied while the lock is held: another thread may refill the map right after.
    ring[ringIndex] = found->second;
    return ring[ringIndex].c_str();
}

const wchar_t* LocalizeTextW(const char* japaneseKey) {
    if (japaneseKey == nullptr) return kErrorStringW;
    std::lock_guard<std::mutex> lock(g_MessageMapMutex);
    MessageMap<std::wstring>& map = WideMap();
    FillIfLanguageChanged(map, g_MessageTableLanguageW, [](const char* text) { return Utf8BytesToWide(text); });
    const auto found = map.find(std::string_view(japaneseKey));
    if (found == map.end()) return kErrorStringW;
    return found->second.c_str();
}
