#include "os/format.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Rewrites the desktop C run-time's size prefixes into their standard forms. Every conversion
// is copied piece by piece so that a "%%" or an unknown prefix passes through.
std::string TranslateFormat(const char* fmt) {
    std::string out;
    out.reserve(std::strlen(fmt) + 8);
    const char* p = fmt;
    while (*p != '\0') {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += "%%";
            ++p;
            continue;
        }
        std::string flags;
        while (IsFlag(*p)) flags += *p++;
        std::string widthAndPrecision;
        while (*p == '*' || *p == '.' || (*p >= '0' && *p <= '9')) widthAndPrecision += *p++;
        std::string length;
        if (std::strncmp(p, "I64", 3) == 0) {
            length = "ll";
            p += 3;
        } else if (std::strncmp(p, "I32", 3) == 0) {
            p += 3;
        } else if (*p == 'I') {
            length = "z";
            ++p;
        } else {
            while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't' ||
                   *p == 'q') {
                length += *p++;
            }
        }
        if (*p == '\0') {
            // A lone conversion at the end is copied as it stands.
            out.append(start);
            break;
        }
        char conversion = *p++;
        if (conversion == 's' || conversion == 'S') {
            // A space flag on %s is undefined in C; the desktop run time ignores it.
            std::string kept;
            for (char f : flags) {
                if (f != ' ') kept += f;
            }
            flags = kept;
        }
        out += '%';
        out += flags;
        out += widthAndPrecision;
        out += length;
        out += conversion;
    }
    return out;
}

}  // namespace

std::string FormatStringV(const char* fmt, va_list ap) {
    if (fmt == nullptr) return {};
    std::string translated = TranslateFormat(fmt);
    char small[512];
    va_list measure;
    // A va_list can be walked only once, so the measuring pass and the retry each get their own
    // copy, and ap is left for the caller.
    va_copy(measure, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int needed = std::vsnprintf(small, sizeof small, translated.c_str(), measure);
    va_end(measure);
    if (needed < 0) return {};
    // needed excludes the terminator, so a 511-character result still fits the 512-byte buffer
    // with its null.
    if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    va_list again;
    va_copy(again, ap);
    std::vsnprintf(buffer.data(), buffer.size(), translated.c_str(), again);
    va_end(again);
#pragma GCC diagnostic pop
    return std::string(buffer.data(), static_cast<size_t>(needed));
}

std::string FormatString(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string result = FormatStringV(fmt, ap);
    va_end(ap);
    return result;
}

int CAtoi(const char* s) {
    if (s == nullptr) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    long long value = 0;
    bool saturated = false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (!saturated) {
            value = value * 10 + (*s - '0');
            // Accumulation stops once value passes INT_MAX + 1, so a long run of digits never
            // overflows long long. Exactly INT_MAX + 1 is still allowed because a minus sign then
            // yields INT_MIN exactly.
            if (value > static_cast<long long>(INT_MAX) + 1) saturated = true;
        }
    }
    if (negative) {
        if (saturated || value > static_cast<long long>(INT_MAX) + 1) return INT_MIN;
        return static_cast<int>(-value);
    }
    // Without a sign, INT_MAX + 1 is already out of range and clamps to INT_MAX.
    if (saturated || value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}
