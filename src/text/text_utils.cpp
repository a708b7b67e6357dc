/*
 * Plain-text helpers: searching and stripping coded texts, Base64 and URL encoding, integer
 * formatting into a per-thread ring, replacing substrings, adding CR before LF, and measuring
 * display width.
 */
#include "text/text_utils.h"

#include <array>
#include <cstdio>
#include <utility>

#include "os/utf8.h"

int FindInCodedText(const std::string& text, const std::string& search, int start) {
    if (search.empty()) return -1;
    const size_t len = text.size();
    size_t i = start < 0 ? 0 : static_cast<size_t>(start);
    // A search longer than three bytes uses a plain find, which does not step over control
    // sequences.
    if (search.size() > 3) {
        size_t found = text.find(search, i);
        return found == std::string::npos ? -1 : static_cast<int>(found);
    }
    const size_t n = search.size();
    // A search that itself starts with the marker compares at every position, sequences included.
    const bool searchIsCode = search[0] == '\x01';
    while (i + (n - 1) < len) {
        if (text[i] == '\x01' && !searchIsCode) {
            // Step over the whole sequence; a length byte past the end ends the search.
            if (i + 1 >= len) return -1;
            i += static_cast<unsigned char>(text[i + 1]) + 1u;
            continue;
        }
        if (text.compare(i, n, search) == 0) return static_cast<int>(i);
        ++i;
    }
    return -1;
}

std::string CodedTextToPlainText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t len = text.size();
    size_t i = 0;
    while (i < len) {
        if (text[i] != '\x01') {
            out += text[i++];
            continue;
        }
        if (i + 2 >= len) break;  // a sequence cut off by the end of the text
        const size_t sequence = static_cast<unsigned char>(text[i + 1]) + 1u;
        const int code = static_cast<unsigned char>(text[i + 2]);
        // Code 1 (kBackslash) becomes a literal backslash and advances three bytes.
        if (code == 1) {
            out += '\\';
            i += 3;
        } else if (code == 9) {
            // Ruby: keep the base text, drop ",reading]".
            i += sequence;
            while (i < len && text[i] != ',') out += text[i++];
            if (i < len) {
                size_t close = text.find(']', i);
                i = close == std::string::npos ? len : close + 1;
            }
        } else if (code == 23 || code == 34) {
            // Inline images: the name up to "]" is not text.
            i += sequence;
            if (i < len) {
                size_t close = text.find(']', i);
                i = close == std::string::npos ? len : close + 1;
            }
        } else {
            i += sequence;
        }
    }
    return out;
}

std::string EncodeBase64(const void* bytes, int count) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A null pointer or a count of zero or less gives an empty string.
    if (bytes == nullptr || count <= 0) return {};
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t n = static_cast<size_t>(count);
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte ends in "==" and two end in one "="; for example, "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    if (i < n) {
        unsigned v = p[i] << 16;
        if (i + 1 < n) v |= p[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Besides letters and digits, '*', '.', '-', '_', '&' and '=' pass through, so "a b/"
        // becomes "a+b%2F".
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '*' || c == '.' || c == '-' || c == '_' || c == '&' || c == '=';
        if (kept) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Returns a slot in a per-thread ring of ten buffers; a result stays valid through nine further
// calls on the same thread.
const char* IntToText(int value) {
    thread_local std::array<std::array<char, 256>, 10> ring{};
    thread_local int index = 0;
    index = (index + 1) % 10;
    char* slot = ring[static_cast<size_t>(index)].data();
    std::snprintf(slot, 256, "%d", value);
    return slot;
}

namespace {

template <typename String>
String ReplaceEvery(String text, const String& search, const String& replacement) {
    // An empty search returns the text unchanged; without this check the loop would never end.
    if (search.empty()) return text;
    size_t p = text.find(search, 0);
    while (p != String::npos) {
        text.replace(p, search.size(), replacement);
        // The search resumes after the inserted text, so a replacement that contains the search is
        // not matched again: "a" to "aa" in "aa" gives "aaaa".
        p = text.find(search, p + replacement.size());
    }
    return text;
}

// Bytes of a character by its first byte; 0 for bytes that are skipped. The width has its own
// table: control bytes, delete and the lead bytes no well-formed character has count nothing.
int LeadLength(unsigned char b) {
    // Bytes below 0x20, 0x7F, 0xC0, 0xC1 and above 0xF4 return 0, so the width walk skips them one
    // byte at a time.
    if (b < 0x20 || b == 0x7F || b == 0xC0 || b == 0xC1 || b > 0xF4) return 0;
    return Utf8LeadLength(b);
}

}  // namespace

std::string ReplaceAll(std::string text, std::string search, std::string replacement) {
    return ReplaceEvery(std::move(text), search, replacement);
}

std::string ToCrLf(std::string_view text, CrLfRule rule) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // With kEveryLf a CR goes before every LF; otherwise only before an LF not already
        // preceded by CR, so "a\r\nb\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (rule == CrLfRule::kEveryLf || i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::wstring ReplaceAllW(std::wstring text, std::wstring search, std::wstring replacement) {
    return ReplaceEvery(std::move(text), search, replacement);
}

// Counts single-byte characters as 1, three-byte characters in U+FF66..U+FFDF as 1, and every
// other multi-byte character as 2; "aｱあ" measures 1+1+2 = 4.
int GetTextDisplayWidth(const char* text) {
    if (text == nullptr) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int width = 0;
    while (*s != 0) {
        const int n = LeadLength(*s);
        if (n == 0) {
            ++s;
            continue;
        }
        // A character cut off by the end of the text counts nothing and ends the walk.
        for (int k = 1; k < n; ++k) {
            if (s[k] == 0) return width;
        }
        if (n == 1) {
            width += 1;
        } else {
            // U+FF66..U+FFDF, the half-width katakana and Hangul.
            size_t length = 0;
            // Only three-byte characters are decoded; two- and four-byte ones keep c at 0 and so
            // count 2.
            const char32_t c = n == 3 ? DecodeUtf8(s, 3, &length) : 0;
            const bool halfWidth = c >= 0xFF66 && c <= 0xFFDF;
            width += halfWidth ? 1 : 2;
        }
        s += n;
    }
    return width;
}
