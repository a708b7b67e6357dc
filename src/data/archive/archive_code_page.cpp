/*
 * Reads, writes and converts names held in an archive's code page. UnitValue and AppendUnit handle
 * one code unit in the page's unit size and byte order, and the measuring, ASCII and upper-case
 * helpers build on them. Utf8ToArchiveText and ArchiveTextToUtf8 convert whole names: 65001 passes
 * through, 32764 keeps ASCII only, UTF-16 and UTF-32 are assembled here unit by unit, and the
 * other pages go through the OS code-page conversions.
 */
#include "data/archive/archive_code_page.h"

#include <algorithm>

#include "os/code_page.h"

namespace {

// Only 1201 and 32767 are big-endian; 1200 and 32766 are little-endian.
bool BigEndian(int codePage) { return codePage == 1201 || codePage == 32767; }

// `p` must hold a whole unit; one-byte pages return the byte itself.
uint32_t UnitValue(int codePage, const uint8_t* p) {
    switch (ArchiveCodeUnitSize(codePage)) {
        case 2: return BigEndian(codePage) ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        case 4:
            return BigEndian(codePage)
                       ? (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                       : (static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        default: return p[0];
    }
}

// Writes the value's low bytes: 'A' is 00 41 in 1201 and 41 00 in 1200.
void AppendUnit(int codePage, uint32_t value, std::string& out) {
    const int size = ArchiveCodeUnitSize(codePage);
    for (int i = 0; i < size; ++i) {
        int shift = BigEndian(codePage) ? (size - 1 - i) * 8 : i * 8;
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

// An unknown header value, such as 0, falls back to 932.
int ArchiveCodePageInUse(uint32_t headerCodePage) {
    switch (headerCodePage) {
        case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
        case 32764: case 32766: case 32767: case 65001:
            return static_cast<int>(headerCodePage);
        default: return 932;
    }
}

int ArchiveCodeUnitSize(int codePage) {
    if (codePage == 1200 || codePage == 1201) return 2;
    if (codePage == 32766 || codePage == 32767) return 4;
    return 1;
}

size_t ArchiveCharLength(int codePage, const uint8_t* text, size_t remaining) {
    if (remaining == 0) return 0;
    const size_t unit = static_cast<size_t>(ArchiveCodeUnitSize(codePage));
    if (unit > 1) {
        // A cut-off unit counts as the bytes left, so a caller steps exactly to the end.
        if (remaining < unit) return remaining;
        if (unit == 2) {
            uint32_t v = UnitValue(codePage, text);
            // A high surrogate takes four bytes whenever two more follow; the low half is not
            // checked here.
            if (v >= 0xD800 && v <= 0xDBFF && remaining >= 4) return 4;  // surrogate pair
        }
        return unit;
    }
    // A lead byte in the last position counts as one byte.
    if (IsDoubleByteLead(codePage, text[0]) && remaining >= 2) return 2;
    return 1;
}

int ArchiveCharAscii(int codePage, const uint8_t* ch, size_t length) {
    const size_t unit = static_cast<size_t>(ArchiveCodeUnitSize(codePage));
    // Surrogate pairs and double-byte characters have a length other than one unit, so they give
    // -1.
    if (length != unit) return -1;
    uint32_t v = UnitValue(codePage, ch);
    return v < 0x80 ? static_cast<int>(v) : -1;
}

void AppendUpperArchiveChar(int codePage, const uint8_t* ch, size_t length, std::string& out) {
    int ascii = ArchiveCharAscii(codePage, ch, length);
    // In UTF-16LE, 61 00 becomes 41 00; anything else is copied byte for byte.
    if (ascii >= 'a' && ascii <= 'z') {
        AppendUnit(codePage, static_cast<uint32_t>(ascii - 'a' + 'A'), out);
        return;
    }
    out.append(reinterpret_cast<const char*>(ch), length);
}

std::string AsciiInArchiveCodePage(std::string_view ascii, int codePage) {
    std::string out;
    for (char c : ascii) AppendUnit(codePage, static_cast<uint8_t>(c), out);
    return out;
}

size_t ArchiveNameLength(int codePage, const uint8_t* name, size_t maxBytes) {
    const size_t unit = static_cast<size_t>(ArchiveCodeUnitSize(codePage));
    size_t i = 0;
    // Whole units only: with no zero unit, UTF-16 and maxBytes 5 give 4.
    for (; i + unit <= maxBytes; i += unit) {
        bool zero = true;
        for (size_t k = 0; k < unit; ++k) zero = zero && name[i + k] == 0;
        if (zero) return i;
    }
    return i;
}

bool Utf8ToArchiveText(std::string_view utf8, int codePage, std::string& out) {
    out.clear();
    if (codePage == 65001) {
        out.assign(utf8);
        return true;
    }
    // Code page 32764 holds ASCII only: one byte of 0x80 or above fails the whole name.
    if (codePage == 32764) {
        for (char c : utf8) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
        out.assign(utf8);
        return true;
    }
    const std::wstring wide = Utf8BytesToWide(utf8);
    const int unit = ArchiveCodeUnitSize(codePage);
    if (unit == 4) {
        for (wchar_t c : wide) AppendUnit(codePage, static_cast<uint32_t>(c), out);
        return true;
    }
    if (unit == 2) {
        for (wchar_t c : wide) {
            uint32_t v = static_cast<uint32_t>(c);
            // U+1F600 leaves 0xF600 and is written as D83D DE00.
            if (v >= 0x10000) {
                v -= 0x10000;
                AppendUnit(codePage, 0xD800 + (v >> 10), out);
                AppendUnit(codePage, 0xDC00 + (v & 0x3FF), out);
            } else {
                AppendUnit(codePage, v, out);
            }
        }
        return true;
    }
    // The round trip is compared, so a substitute character makes the result false.
    out = WideToCodePage(wide, codePage);
    // A character the code page lacks comes out as a substitute; such a name cannot be stored.
    return CodePageToWide(out, codePage) == wide;
}

std::string ArchiveTextToUtf8(std::string_view text, int codePage) {
    if (codePage == 65001) return std::string(text);
    if (codePage == 32764) {
        std::string out;
        for (char c : text) {
            // Each byte of 0x80 and up becomes one U+FFFD.
            if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
            else out += "\xEF\xBF\xBD";
        }
        return out;
    }
    const int unit = ArchiveCodeUnitSize(codePage);
    if (unit == 1) {
        // These code pages keep ASCII as it is (their lead bytes are 0x81 and up), and most names
        // are ASCII: such a name is its own UTF-8, with no conversion.
        const bool asciiKept = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
                               codePage == 1252;
        if (asciiKept && std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
            return std::string(text);
        }
        return CodePageToUtf8(text, codePage);
    }
    std::wstring wide;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    // A trailing partial unit is dropped.
    while (i + static_cast<size_t>(unit) <= text.size()) {
        uint32_t v = UnitValue(codePage, p + i);
        i += static_cast<size_t>(unit);
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a high half without a low
        // one stays alone.
        if (unit == 2 && v >= 0xD800 && v <= 0xDBFF && i + 2 <= text.size()) {
            uint32_t low = UnitValue(codePage, p + i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // Lone surrogates and UTF-32 values past U+10FFFF become U+FFFD.
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = 0xFFFD;
        wide.push_back(static_cast<wchar_t>(v));
    }
    return WideToUtf8Bytes(wide);
}
