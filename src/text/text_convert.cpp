#include "text/text_convert.h"

#include <algorithm>
#include <array>

#include "os/code_page.h"
#include "os/utf8.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit int g_TextCodePage = 1;

namespace {

// A ring of ten results per function and per thread: the download worker converts while the main
// thread does, and a shared ring would hand one thread's slot to the other.
template <typename String>
struct Ring {
    std::array<String, 10> slots;
    int index = 0;
    String& Next() {
        index = (index + 1) % 10;
        return slots[static_cast<size_t>(index)];
    }
};

template <typename String, typename Value>
const typename String::value_type* Store(Ring<String>& ring, const Value& value) {
    String& slot = ring.Next();
    slot.assign(value.data(), value.size());  // keeps the slot's capacity
    return slot.c_str();
}

std::string_view View(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }
std::wstring_view View(const wchar_t* text) {
    return text != nullptr ? std::wstring_view(text) : std::wstring_view();
}

}  // namespace

const wchar_t* Utf8ToWide(const char* text) {
    thread_local Ring<std::wstring> ring;
    return Store(ring, Utf8BytesToWide(View(text)));
}

const char* WideToUtf8(const wchar_t* text) {
    thread_local Ring<std::string> ring;
    return Store(ring, WideToUtf8Bytes(View(text)));
}

const wchar_t* LocaleTextToWide(const char* text, const std::string& localeName) {
    thread_local Ring<std::wstring> ring;
    return Store(ring, CodePageToWide(View(text), CodePageFromLocaleName(localeName)));
}

const char* WideToLocaleText(const wchar_t* text, const std::string& localeName) {
    thread_local Ring<std::string> ring;
    std::wstring_view wide = View(text);
    if (wide.size() >= 2 && (wide[0] == 0xFEFF || wide[0] == 0xFFFE)) wide.remove_prefix(1);
    return Store(ring, WideToCodePage(wide, CodePageFromLocaleName(localeName)));
}

const char* Utf8ToLocaleText(const char* text, const std::string& localeName) {
    thread_local Ring<std::string> ring;
    std::wstring wide = Utf8BytesToWide(View(text));
    return Store(ring, WideToCodePage(wide, CodePageFromLocaleName(localeName)));
}

std::string LocaleTextToUtf8(const char* text, int* length, const std::string& localeName) {
    std::string result;
    if (text != nullptr && *text != '\0') {
        result = WideToUtf8Bytes(CodePageToWide(text, CodePageFromLocaleName(localeName)));
    }
    if (length != nullptr) *length = static_cast<int>(result.size());
    return result;
}

namespace {

std::string RunToUtf8(std::string_view run, int codePage) {
    return WideToUtf8Bytes(CodePageToWide(run, codePage));
}

}  // namespace

std::string CodedLocaleTextToUtf8(std::string_view text, const std::string& localeName) {
    const int codePage = CodePageFromLocaleName(localeName);
    if (text.find('\x01') == std::string_view::npos) return RunToUtf8(text, codePage);

    std::string out;
    out.reserve(text.size() * 4 + 2);
    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x01') {
            ++i;
            continue;
        }
        if (i > runStart) out += RunToUtf8(text.substr(runStart, i - runStart), codePage);
        const unsigned length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (length >= 16) return RunToUtf8(text, codePage);
        // The sequence is copied as it stands, but never past the end of the text.
        const size_t copy = std::min<size_t>(length + 1, text.size() - i);
        out.append(text.data() + i, copy);
        i += copy;
        runStart = i;
    }
    if (runStart < text.size()) out += RunToUtf8(text.substr(runStart), codePage);
    return out;
}

bool IsValidUtf8(const char* text) {
    if (text == nullptr) return false;
    // By the lead byte's bit pattern, not strictly: overlong forms and surrogates pass.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        const int len = Utf8LeadLength(*s);
        // The terminating zero is no continuation byte, so a cut sequence stops there.
        if (len == 0 || Utf8CharLength(s, kMaxUtf8Length) != len) return false;
        s += len;
    }
    return true;
}
