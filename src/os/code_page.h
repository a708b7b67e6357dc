#pragma once
// Code-page conversions. Code page 0 (the system's code page) and 65001 are UTF-8; 932, 936, 949, 950
// and 1252 go through iconv. Nothing is ever cut short: decoding puts U+FFFD in place of each byte
// the converter rejects and goes on with the next byte; encoding writes "?" for a character the code
// page lacks. A code page iconv cannot open gives the empty text.
#include <string>
#include <string_view>

constexpr int kCodePageUtf8 = 65001;

// The code page a locale name such as "jpn_jpn.932" names: atoi of the text after the first ".",
// or of the whole name when it has none.
int CodePageFromLocaleName(std::string_view localeName);

std::wstring Utf8BytesToWide(std::string_view utf8);
std::string WideToUtf8Bytes(std::wstring_view wide);

std::wstring CodePageToWide(std::string_view bytes, int codePage);
// The same text as WideToUtf8Bytes(CodePageToWide(bytes, codePage)), converted in one step.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
std::string WideToCodePage(std::wstring_view wide, int codePage);
// The first byte of a two-byte character in the double-byte code pages 932, 936, 949 and 950;
// false in every other code page.
constexpr bool IsDoubleByteLead(int codePage, unsigned char b) {
    switch (codePage) {
        case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:
        case 949:
        case 950: return b >= 0x81 && b <= 0xFE;
        default: return false;
    }
}

// True when conversions with this code page can be made (UTF-8 always can).
bool IsCodePageAvailable(int codePage);
