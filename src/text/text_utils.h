#pragma once
// Text services shared across the runtime. Coded texts carry control sequences: 0x01, a length byte
// L (counting itself and the bytes after it), a code byte, digit bytes.
#include <cstddef>
#include <string>
#include <string_view>

// Position of the first match at or after start, -1 when none. Searches of one to three bytes that
// do not begin with 0x01 never match inside a control sequence.
int FindInCodedText(const std::string& text, const std::string& search, int start);
// Escaped backslashes become "\", ruby keeps its base text, inline images vanish, other control
// sequences are dropped.
std::string CodedTextToPlainText(const std::string& text);
// Standard Base64 with padding and no line breaks.
std::string EncodeBase64(const void* bytes, int count);
std::string UrlEncode(const std::string& text);
// Decimal text in a per-thread ring of ten buffers.
const char* IntToText(int value);
// Every occurrence replaced once, left to right; an empty search text leaves the text unchanged.
std::string ReplaceAll(std::string text, std::string search, std::string replacement);
std::wstring ReplaceAllW(std::wstring text, std::wstring search, std::wstring replacement);
// Line feeds written as CR LF. kEveryLf is a text-mode file write: every LF, so a CR LF already in
// the text becomes CR CR LF. kBareLf turns only an LF that does not already follow a CR.
enum class CrLfRule { kEveryLf, kBareLf };
std::string ToCrLf(std::string_view text, CrLfRule rule);
// Width in half-width cells: ASCII and half-width katakana count 1, other characters 2.
int GetTextDisplayWidth(const char* text);
