#include "presentation/text_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBackslash("\x01\x02\x01", 3);
// A colour code with two digit bytes; its length byte 4 counts itself and the three after it.
const std::string kColour("\x01\x04\x05\x0f\x10", 5);

TEST(TextCodesTest, StoredBackslashesBecomePlainOnes) {
    EXPECT_EQ(DecodeBackslashCodes("a" + kBackslash + "b"), "a\\b");
    // Other control sequences are kept whole, even when a body byte looks like a marker.
    const std::string lookalike("\x01\x03\x07\x01\x02", 5);
    EXPECT_EQ(DecodeBackslashCodes("x" + lookalike + "\x01" + "y"), "x" + lookalike + "\x01" + "y");
}

TEST(TextCodesTest, ControlCodesBecomeEscapesOrAreDropped) {
    struct Case { std::string in; std::string escapes; std::string oneLine; };
    for (const Case& c : {Case{"a" + kColour + "b", "ab", "ab"},
                          Case{"1\n2" + kBackslash, "1\n2\\", "1\\n2\\"},
                          Case{"1\r\n2", "1\r\n2", "1\\n2"},
                          Case{"end" + std::string("\x01\x0f", 2), "end", "end"}}) {  // cut short
        EXPECT_EQ(ControlCodesToEscapes(c.in), c.escapes);
        EXPECT_EQ(ControlCodesToOneLine(c.in), c.oneLine);
    }
}

}  // namespace

namespace {

TEST(TextCodesTest, ExpansionPutsThePrefixAndSuffixAround) {
    EXPECT_EQ(ExpandTextCodes("Hello", -1, -1, 0, 0, 1, "<", ">", 1), "<Hello>");
}

}  // namespace
