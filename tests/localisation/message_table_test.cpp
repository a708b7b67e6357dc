/*
 * Checks the message table that LocalizeText reads: its size, that keys and English texts are
 * non-empty, that keys are unique, that each English text takes the same printf arguments as its
 * key, and that every key written as a literal in a LocalizeText or LocalizeTextW call under src
 * is present. Three helpers do the parsing: ArgumentConversions lists a format's conversions,
 * ReadStringLiteral resolves one C++ string literal, and LiteralLocalizeKeys finds the calls and
 * joins their literals through ReadStringLiteral. Each helper has its own test on sample text
 * before it is used on the real table and sources.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "localisation/message_table.h"

namespace {

// The argument-consuming conversions of a printf format, each as its length modifier and
// conversion letter. Flags, width and precision are left out: the English may differ there ("% s"
// for "%s") without changing what the caller must pass. A "%" that starts no conversion is text.
std::vector<std::string> ArgumentConversions(std::string_view text) {
    std::vector<std::string> result;
    size_t i = 0;
    // Each pass starts at the next '%' and then moves i past whatever that pass consumed.
    while ((i = text.find('%', i)) != std::string_view::npos) {
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0", text[j]) != nullptr) ++j;
        while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '*')) ++j;
        if (j < text.size() && text[j] == '.') {
            ++j;
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '*')) ++j;
        }
        std::string length;
        // Longer modifiers come first so that "hh" and "ll" are not taken as "h" and "l"; "%I64d"
        // gives "I64d".
        for (const char* modifier : {"I64", "I32", "hh", "ll", "h", "l", "L", "z", "j", "t"}) {
            if (text.substr(j).starts_with(modifier)) {
                length = modifier;
                break;
            }
        }
        j += length.size();
        // The letter must follow at once; "%%" consumes both characters and records nothing, so
        // "100%%" adds no entry.
        if (j < text.size() && std::strchr("diouxXcsfFeEgGaApn%", text[j]) != nullptr) {
            if (text[j] != '%') result.push_back(length + text[j]);
            i = j + 1;
        } else {
            // No conversion here, as with "[%]" or a trailing "%", so the scan steps one character
            // past the '%' and goes on.
            i = i + 1;
        }
    }
    return result;
}

using Conversions = std::vector<std::string>;

TEST(MessageTable, ConversionParserReadsWhatPrintfReads) {
    const struct {
        const char* text;
        Conversions expected;
    } cases[] = {
        {"%d行]", {"d"}},
        {"[% s] font %d", {"s", "d"}},
        {"FPS %I64d.%I64dms", {"I64d", "I64d"}},
        {"V%d-%.2i:%5d %2dms %.2f", {"d", "i", "d", "d", "f"}},
        {"音量[%] 100%%", {}},
        {"Zoom X%d％", {"d"}},
        {"trailing %", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ArgumentConversions(c.text), c.expected) << c.text;
}

TEST(MessageTable, HoldsEveryKeyOnceWithEnglishThatTakesTheSameArguments) {
    const auto table = GetMessageTable();
    // The ASSERT stops the test when the entry count changes, so adding or removing table entries
    // means updating this number.
    ASSERT_EQ(table.size(), 705u);
    std::set<std::string_view> keys;
    for (const MessageTableEntry& entry : table) {
        SCOPED_TRACE(entry.key);
        EXPECT_GT(std::strlen(entry.key), 0u);
        EXPECT_GT(std::strlen(entry.english), 0u);
        // insert reports false for a key already seen.
        EXPECT_TRUE(keys.insert(entry.key).second) << "duplicate key";
        EXPECT_EQ(ArgumentConversions(entry.english), ArgumentConversions(entry.key));
    }
}

// Reads the string literal starting at text[i] (a '"'), C++ escapes resolved, and leaves i after
// the closing quote. Returns false on a literal that does not close.
bool ReadStringLiteral(std::string_view text, size_t& i, std::string& out) {
    // Steps over the opening quote.
    ++i;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the literal unclosed.
        if (i >= text.size()) return false;
        c = text[i++];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'x': {
                unsigned value = 0;
                // As in C++, a hex escape takes every following hex digit; the char cast keeps the
                // low byte, so "\x41" gives 'A'.
                while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
                    const char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
                    value = value * 16 + (digit <= '9' ? digit - '0' : digit - 'a' + 10);
                }
                out += static_cast<char>(value);
                break;
            }
            default:
                // An octal escape takes at most three digits, so "\101" gives 'A' and a fourth
                // digit stays ordinary text.
                if (c >= '0' && c <= '7') {
                    unsigned value = c - '0';
                    for (int n = 0; n < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n) {
                        value = value * 8 + (text[i++] - '0');
                    }
                    out += static_cast<char>(value);
                } else {
                    out += c;  // \\ \" \' \?
                }
        }
    }
    return false;
}

size_t SkipSpace(std::string_view text, size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// Every key passed as a literal (adjacent literals joined) to LocalizeText or LocalizeTextW.
std::vector<std::string> LiteralLocalizeKeys(std::string_view source) {
    std::vector<std::string> keys;
    static constexpr std::string_view kName = "LocalizeText";
    // Searching again from at + 1 visits every occurrence, including those the checks below skip.
    for (size_t at = source.find(kName); at != std::string_view::npos; at = source.find(kName, at + 1)) {
        // A preceding letter, digit or underscore means a longer name such as MyLocalizeText,
        // which is not counted.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_')) continue;
        size_t i = at + kName.size();
        if (i < source.size() && source[i] == 'W') ++i;
        i = SkipSpace(source, i);
        if (i >= source.size() || source[i] != '(') continue;
        i = SkipSpace(source, i + 1);
        std::string key;
        bool literal = false;
        // Adjacent literals are joined, as the compiler joins them, with spaces and newlines
        // allowed between them.
        while (i < source.size() && source[i] == '"') {
            if (!ReadStringLiteral(source, i, key)) break;
            literal = true;
            i = SkipSpace(source, i);
        }
        // The key counts only when literals alone fill the argument; a variable or an expression
        // like flag ? "x" : "y" is skipped, because its first character is not a quote.
        if (literal && i < source.size() && source[i] == ')') keys.push_back(key);
    }
    return keys;
}

TEST(MessageTable, KeyScannerReadsLiteralsAsTheCompilerDoes) {
    const std::string_view source = R"SRC(
        a = LocalizeText("エラー");
        b = LocalizeTextW( "行 %d 】" );
        c = LocalizeText("エラー：\\v[の「]」が見つかりません");
        d = LocalizeText("A\r\n"
                         "\"B\"\x41\101");
        e = LocalizeText(name);
        f = LocalizeText(flag ? "x" : "y");
        g = MyLocalizeText("not ours");
    )SRC";
    const std::vector<std::string> expected = {"エラー", "行 %d 】", "エラー：\\v[の「]」が見つかりません", "A\r\n\"B\"AA"};
    EXPECT_EQ(LiteralLocalizeKeys(source), expected);
}

TEST(MessageTable, EveryKeyLiteralInTheSourcesIsInTheTable) {
    std::set<std::string> table;
    for (const MessageTableEntry& entry : GetMessageTable()) table.insert(entry.key);

    // The sources root lies two directories above the test data directory; the ASSERT on
    // message_table.txt keeps the scan from passing with no files found if that path is wrong.
    const std::filesystem::path root = std::filesystem::path(DUNRO_TEST_DATA_DIR).parent_path().parent_path();
    const std::filesystem::path sources = root / "src";
    ASSERT_TRUE(std::filesystem::exists(sources / "localisation" / "message_table.txt")) << root;
    for (const auto& file : std::filesystem::recursive_directory_iterator(sources)) {
        const std::string extension = file.path().extension().string();
        if (!file.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".inc")) continue;
        // Read in binary so the bytes reach the scanner unchanged.
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        for (const std::string& key : LiteralLocalizeKeys(content.str())) {
            EXPECT_TRUE(table.contains(key)) << file.path() << ": \"" << key << "\" is not in the message table";
        }
    }
}

}  // namespace
