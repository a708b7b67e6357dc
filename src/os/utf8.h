#pragma once
// Walking UTF-8, for the whole program. A sequence that is not well-formed has two readings here:
// - strict (Unicode's table of well-formed sequences: no overlong form, no surrogate, nothing past
//   U+10FFFF), for conversions and for comparing names;
// - the program's rule, which the kit's character length gives: the lead byte's bit pattern decides
//   the length, the bytes after it need only be continuation bytes, and a broken lead byte or a
//   sequence cut short is one byte. Walks that must step as drawing and measuring do use this one.
// Header-only: these run per character in text conversion and drawing.
#include <cstddef>
#include <string>
#include <string_view>

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr int kMaxUtf8Length = 4;

constexpr bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes the lead byte's bit pattern announces: 1 below 0x80, 2 for 0xC0..0xDF, 3 for 0xE0..0xEF,
// 4 for 0xF0..0xF7; 0 for a byte that starts no character (0x80..0xBF, 0xF8..0xFF).
constexpr int Utf8LeadLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

// The program's length of the character at s within n bytes: the lead byte's length when every
// byte it announces is there and is a continuation byte, else 1; 0 only when n is 0. The bytes are
// read in order up to the first that fails, so on zero-terminated text n may be kMaxUtf8Length:
// the terminating zero ends the check and nothing past it is read.
inline int Utf8CharLength(const unsigned char* s, size_t n) {
    if (n == 0) return 0;
    const int len = Utf8LeadLength(s[0]);
    if (len <= 1 || static_cast<size_t>(len) > n) return 1;
    for (int i = 1; i < len; ++i) {
        if (!IsUtf8Continuation(s[i])) return 1;
    }
    return len;
}

// Length of the well-formed character at s within n bytes; 0 when there is none.
inline int Utf8WellFormedLength(const unsigned char* s, size_t n) {
    if (n == 0) return 0;
    const unsigned b = s[0];
    if (b < 0x80) return 1;
    int len;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;  // overlong
        if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;  // overlong
        if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<size_t>(len) > n || s[1] < lo || s[1] > hi) return 0;
    for (int i = 2; i < len; ++i) {
        if (!IsUtf8Continuation(s[i])) return 0;
    }
    return len;
}

// The code point of the `length` (1..4) bytes at s, taken as they stand: the caller measured them.
inline char32_t Utf8CodePoint(const unsigned char* s, int length) {
    if (length <= 1) return s[0];
    char32_t c = s[0] & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) c = (c << 6) | (s[i] & 0x3Fu);
    return c;
}

// The character at s within n bytes and, in *length, its bytes (never past n; 0 only when n is 0).
// A well-formed character decodes; anything else reads as U+FFFD over Utf8CharLength bytes.
inline char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t* length) {
    if (n == 0) {
        *length = 0;
        return 0;
    }
    if (const int good = Utf8WellFormedLength(s, n)) {
        *length = static_cast<size_t>(good);
        return Utf8CodePoint(s, good);
    }
    *length = static_cast<size_t>(Utf8CharLength(s, n));
    return kReplacementCharacter;
}

// Appends c as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The longest prefix of at most `limit` bytes that ends on a character boundary: when `limit`
// falls inside a character (by the program's rule), the cut moves back to that character's start.
// The whole text when it is no longer than `limit`.
inline size_t Utf8CutPoint(std::string_view text, size_t limit) {
    if (limit >= text.size()) return text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t start = limit;
    while (start > 0 && limit - start < kMaxUtf8Length - 1 && IsUtf8Continuation(s[start])) --start;
    if (start == limit) return limit;
    const size_t length = static_cast<size_t>(Utf8CharLength(s + start, text.size() - start));
    return start + length > limit ? start : limit;
}
