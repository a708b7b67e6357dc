#pragma once
// Names inside an archive are stored in the archive's code page. Paths stay UTF-8 everywhere else
// and are converted once, here, at the archive boundary.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The code page an archive header names, as the reader uses it: 932, 936, 949, 950, 1200, 1201,
// 1252, 32764, 32766, 32767 and 65001 are taken as they are, anything else as 932.
int ArchiveCodePageInUse(uint32_t headerCodePage);
// Bytes per code unit: 2 for UTF-16 (1200, 1201), 4 for UTF-32 (32766, 32767), else 1.
int ArchiveCodeUnitSize(int codePage);

// Length in bytes of the character at text[0] (1 up to the bytes left): lead and trail bytes of
// the double-byte code pages, whole units of UTF-16 and UTF-32.
size_t ArchiveCharLength(int codePage, const uint8_t* text, size_t remaining);
// The ASCII value of a one-unit character, or -1 (a trail byte is never ASCII here).
int ArchiveCharAscii(int codePage, const uint8_t* ch, size_t length);
// The character with ASCII letters a-z made upper case, written to out.
void AppendUpperArchiveChar(int codePage, const uint8_t* ch, size_t length, std::string& out);
// ASCII text written in the code page's units.
std::string AsciiInArchiveCodePage(std::string_view ascii, int codePage);
// Length of a zero-terminated name (up to the first all-zero unit, at most maxBytes).
size_t ArchiveNameLength(int codePage, const uint8_t* name, size_t maxBytes);

// UTF-8 to the archive's code page; false when a character has no exact form there (code page
// 32764 takes ASCII only), so such a path finds nothing.
bool Utf8ToArchiveText(std::string_view utf8, int codePage, std::string& out);
std::string ArchiveTextToUtf8(std::string_view text, int codePage);
