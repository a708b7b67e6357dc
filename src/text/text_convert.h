#pragma once
// Conversions between UTF-8 (every text inside the program), wide text and the game's code page.
// The ring functions return a pointer into a ring of ten results kept per thread: a result stays
// valid through nine further calls of the same function on the same thread.
#include <string>
#include <string_view>

// Index into g_LocaleNames of the game's text code page; set from "Game.dat". Initially 1.
extern int g_TextCodePage;

const wchar_t* Utf8ToWide(const char* text);
const char* WideToUtf8(const wchar_t* text);
const wchar_t* LocaleTextToWide(const char* text, const std::string& localeName);
// A leading U+FEFF or U+FFFE is skipped in a text of two characters or more.
const char* WideToLocaleText(const wchar_t* text, const std::string& localeName);
const char* Utf8ToLocaleText(const char* text, const std::string& localeName);

// Code page to UTF-8; *length (when given) receives the result's length in bytes.
std::string LocaleTextToUtf8(const char* text, int* length, const std::string& localeName);
// A coded text: control sequences (0x01, length byte L below 16, L - 1 more bytes) pass through
// unchanged while the runs between them are converted. A length byte of 16 or more means the text
// is not coded after all, and it is converted whole.
std::string CodedLocaleTextToUtf8(std::string_view text, const std::string& localeName);

// Lead-byte walk: overlong forms, surrogates and values above U+10FFFF are not checked.
bool IsValidUtf8(const char* text);
