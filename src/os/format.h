#pragma once
// printf-style formatting into std::string, and the C run-time atoi.
#include <cstdarg>
#include <string>

// %I64d / %I64u / %I64x are read as 64-bit conversions; a space flag on %s is dropped.
std::string FormatString(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string FormatStringV(const char* fmt, va_list ap);

// C atoi semantics (leading white space, optional sign, decimal digits); a value out of int range
// saturates instead of being undefined.
int CAtoi(const char* s);
