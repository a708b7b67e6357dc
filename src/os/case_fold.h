#pragma once
// Unicode simple case folding, used to compare file names without regard to letter case.
#include <string>
#include <string_view>

char32_t FoldCase(char32_t c);
// The folded form of a UTF-8 name; bytes that are not valid UTF-8 are kept as they are.
std::string FoldNameUtf8(std::string_view name);
