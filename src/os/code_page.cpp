#include "os/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "os/format.h"
#include "os/utf8.h"

namespace {

constexpr wchar_t kReplacement = kReplacementCharacter;

bool IsUtf8CodePage(int codePage) { return codePage == 0 || codePage == kCodePageUtf8; }

std::string IconvName(int codePage) {
    // The Windows code pages by their Windows names; glibc's "SHIFT_JIS" differs from CP932
    // (0x5C, 0x7E, the wave dash) and must not be used.
    return FormatString("CP%d", codePage);
}

// Wide to code page, code page to wide, code page to UTF-8.
enum class Direction { kEncode, kDecode, kToUtf8 };

// iconv descriptors carry conversion state and are not thread-safe, so each thread keeps its own,
// opened on first use and closed when the thread ends.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [key, cd] : handles_) {
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    }
    iconv_t Get(int codePage, Direction direction) {
        auto key = std::make_pair(codePage, direction);
        auto it = handles_.find(key);
        if (it != handles_.end()) return it->second;
        std::string name = IconvName(codePage);
        iconv_t cd = direction == Direction::kEncode   ? iconv_open(name.c_str(), "WCHAR_T")
                     : direction == Direction::kDecode ? iconv_open("WCHAR_T", name.c_str())
                                                       : iconv_open("UTF-8", name.c_str());
        handles_.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<int, Direction>, iconv_t> handles_;
};

iconv_t Descriptor(int codePage, Direction direction) {
    thread_local IconvCache cache;
    iconv_t cd = cache.Get(codePage, direction);
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}


}  // namespace

int CodePageFromLocaleName(std::string_view localeName) {
    size_t dot = localeName.find('.');
    std::string number(dot == std::string_view::npos ? localeName : localeName.substr(dot + 1));
    return CAtoi(number.c_str());
}

// Well-formed sequences only; each byte of anything else is one U+FFFD, as the code-page side
// replaces each byte iconv rejects.
std::wstring Utf8BytesToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const int len = Utf8WellFormedLength(s + i, n - i);
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(Utf8CodePoint(s + i, len));
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string WideToUtf8Bytes(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() * 3);
    for (wchar_t c : wide) AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring CodePageToWide(std::string_view bytes, int codePage) {
    if (IsUtf8CodePage(codePage)) return Utf8BytesToWide(bytes);
    if (bytes.empty()) return {};
    iconv_t cd = Descriptor(codePage, Direction::kDecode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};

    // No byte of these code pages decodes to more than one character, so one slot per input byte
    // (plus slack) is always enough; E2BIG is still handled by growing.
    std::wstring out(bytes.size() + 4, L'\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(out.data() + used);
        size_t outLeft = (out.size() - used) * sizeof(wchar_t);
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft / sizeof(wchar_t);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 8);
        } else {
            // EILSEQ or EINVAL (a truncated final sequence): replace one byte, go on after it.
            if (used == out.size()) out.resize(out.size() * 2 + 8);
            out[used++] = kReplacement;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    out.resize(used);
    return out;
}

namespace {

// Converts with iconv into bytes. Input it cannot take becomes `replacement`, and the conversion goes
// on `step` input bytes later.
std::string ConvertToBytes(iconv_t cd, const char* data, size_t size, size_t outGuess, std::string_view replacement,
                           size_t step) {
    std::string out(outGuess, '\0');
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 8);
        } else {
            if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + 8);
            std::memcpy(out.data() + used, replacement.data(), replacement.size());
            used += replacement.size();
            in += std::min(step, inLeft);
            inLeft -= std::min(step, inLeft);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    out.resize(used);
    return out;
}

}  // namespace

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
    if (IsUtf8CodePage(codePage)) return WideToUtf8Bytes(Utf8BytesToWide(bytes));
    if (bytes.empty()) return {};
    iconv_t cd = Descriptor(codePage, Direction::kToUtf8);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // A byte gives at most three UTF-8 bytes (a double-byte character at most three as well). As
    // CodePageToWide: one U+FFFD for a byte it cannot take, then on after it.
    return ConvertToBytes(cd, bytes.data(), bytes.size(), bytes.size() * 3 + 8, "\xEF\xBF\xBD", 1);
}

std::string WideToCodePage(std::wstring_view wide, int codePage) {
    if (IsUtf8CodePage(codePage)) return WideToUtf8Bytes(wide);
    if (wide.empty()) return {};
    iconv_t cd = Descriptor(codePage, Direction::kEncode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // A character the code page lacks: "?" and no best-fit guess.
    return ConvertToBytes(cd, reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t),
                          wide.size() * 2 + 8, "?", sizeof(wchar_t));
}

bool IsCodePageAvailable(int codePage) {
    return IsUtf8CodePage(codePage) || Descriptor(codePage, Direction::kDecode) != reinterpret_cast<iconv_t>(-1);
}
