/*
 * Checks the formatting helpers: FormatStringV through a local variadic wrapper, FormatString on
 * long output, and CAtoi's parsing rules, including the I64 size prefix, the space flag, clamping
 * at the int limits and null input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "os/format.h"

namespace {

// Gathers its own arguments into a va_list so the tests reach FormatStringV, with va_end called
// before the string returns.
std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatStringV(fmt, ap);
    va_end(ap);
    return s;
}

TEST(FormatString, DesktopSizePrefixesAndSpaceFlag) {
    const int64_t big = 1234567890123LL;
    EXPECT_EQ(Format("%I64d ms", big), "1234567890123 ms");
    EXPECT_EQ(Format("%I64d", static_cast<int64_t>(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(Format("%I64u", static_cast<uint64_t>(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(Format("%I64d/%d", big, 7), "1234567890123/7");  // argument after a 64-bit one lines up
    EXPECT_EQ(Format("[% s]", "x"), "[x]");
    EXPECT_EQ(Format("[% d]", 5), "[ 5]");  // the space flag stays where C defines it
    EXPECT_EQ(Format("%.2i|%02d|%5s|%-3d|", 7, 3, "ab", 1), "07|03|   ab|1  |");
    EXPECT_EQ(Format("100%%"), "100%");
}

TEST(FormatString, LongOutputIsNotCut) {
    std::string longText(5000, 'x');
    std::string result = FormatString("<%s>", longText.c_str());
    // Five thousand x's plus the two brackets make 5002 bytes.
    EXPECT_EQ(result.size(), 5002u);
    EXPECT_EQ(result.back(), '>');
}

TEST(CAtoi, DesktopRules) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},          {"  -12abc", -12},   {"+7", 7},
        {"\t\n\v\f\r 5", 5}, {"", 0},             {"abc", 0},
        {"- 5", 0},          {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN}, {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN}, {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN}, {"0012", 12},
    };
    // Out-of-range text clamps rather than wraps, so "2147483648" gives INT_MAX.
    for (const Case& c : cases) EXPECT_EQ(CAtoi(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(CAtoi(nullptr), 0);
}

}  // namespace
