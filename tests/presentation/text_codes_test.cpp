/*
 * Tests for the text code layer: the biased digit encoding, the upgrade of old sequences, turning
 * sequences back into escapes, and the expansion of escapes into values and sequences. A random
 * test checks the forward converter against RepeatedSearch, a slow model that restarts its search
 * after each change. The expansion tests share g_Variables and g_UserDb, which the fixture
 * rebuilds in SetUp and restores in TearDown, so each test starts from the same ten sets, ten
 * strings and one three-row user type.
 */
#include "presentation/text_codes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "interpreter/variables/variable_store.h"
#include "support/database_builder.h"
#include "support/database_reports.h"
#include "text/text_control_codes.h"
#include "text/upgrade_text_control_codes.h"

namespace {

// Each int is narrowed to one char, so zero and low control bytes can be written as numbers rather
// than as escaped string literals.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// Shared by several tests as both inputs and expected outputs.
const std::string kBackslash = Bytes({1, 2, 1});
const std::string kColour3 = Bytes({1, 6, 2, 14, 14, 17, 1});  // colour 3
const std::string kIcon5 = Bytes({1, 5, 0x16, 14, 14, 19});     // icon 5

// Digits 1 and 2 decoding to 66 fits a place value of 64. In the last check, 10000 in two digits
// gives 156 * 64 + 16, so the leading digit grows past 63 instead of wrapping.
TEST(TextControlCodesTest, DigitsRoundTripWithTheirBias) {
    const unsigned char two[] = {14 + 1, 14 + 2};
    EXPECT_EQ(text_code::DecodeDigits(two, 2), 66);
    for (int v : {0, 63, 64, 4095, 9999, 60000, 65535}) {
        const std::string d = text_code::EncodeDigits(v, 3);
        EXPECT_EQ(text_code::DecodeDigits(reinterpret_cast<const unsigned char*>(d.data()), 3), v) << v;
        for (char c : d) EXPECT_GE(static_cast<unsigned char>(c), 14);
    }
    EXPECT_EQ(text_code::EncodeDigits(10000, 2), Bytes({14 + 156, 14 + 16}));
}

// A sequence passes through unchanged when there is no marker byte 1, when its code is not one the
// upgrade knows, or when the marker is the last byte.
TEST(TextControlCodesTest, UpgradeRewritesOldSequences) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        // Colour, then a key wait right after its closing byte.
        {Bytes({1, 2, 20, 20, 20, 1, 1, 15}), Bytes({1, 6, 2, 20, 20, 20, 1, 1, 2, 15})},
        {Bytes({1, 31}) + "a", Bytes({1, 2, 1}) + "a"},
        {Bytes({'a', 2, 31, 15, 'b'}), Bytes({'a', 2, 31, 15, 'b'})},  // no marker: unchanged
        {Bytes({1, 99, 'x'}), Bytes({1, 99, 'x'})},                    // unknown code passes
        {Bytes({1, 22, 20, 20, 20}) + "z", Bytes({1, 5, 0x16, 20, 20, 20}) + "z"},
        {Bytes({'q', 1}), Bytes({'q', 1})},  // marker at the end
    };
    for (const Case& c : cases) EXPECT_EQ(UpgradeTextControlCodes(c.in), c.out);
}

// Both converters get each input. They differ only on line breaks: the one-line form writes both
// "\n" and "\r\n" as a backslash and n, while the escape form keeps them.
TEST(TextControlCodesTest, SequencesTurnBackIntoEscapes) {
    struct Case { std::string in, escapes, oneLine; };
    const Case cases[] = {
        {Bytes({1, 2, 15}) + "abc", "\\!abc", "\\!abc"},
        {kIcon5 + "x", "x", "x"},
        {Bytes({1, 2, 21}), "<R>", "<R>"},
        {kColour3 + "abc", kColour3 + "abc", kColour3 + "abc"},  // colours survive a round trip
        {Bytes({1, 2, 16}), Bytes({1, 2, 16}), Bytes({1, 2, 16})},
        {Bytes({1, 5, 4, 20, 20, 1}), Bytes({1, 5, 4, 20, 20, 1}), Bytes({1, 5, 4, 20, 20, 1})},
        {"1\n2" + kBackslash, "1\n2\\", "1\\n2\\"},
        {"1\r\n2", "1\r\n2", "1\\n2"},
        {"end" + Bytes({1, 15}), "end" + Bytes({1, 15}), "end" + Bytes({1, 15})},  // cut short: kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlCodesToEscapes(c.in), c.escapes);
        EXPECT_EQ(ControlCodesToOneLine(c.in), c.oneLine);
    }
}

// Only the stored backslash sequence is turned back into a plain backslash; a colour sequence is
// left as it is.
TEST(TextControlCodesTest, StoredBackslashesBecomePlainOnes) {
    EXPECT_EQ(DecodeBackslashCodes("a" + kBackslash + "b"), "a\\b");
    EXPECT_EQ(DecodeBackslashCodes("x" + kColour3 + "y"), "x" + kColour3 + "y");
}

// The conversion as the repeated search from the text's start describes it, passing over the
// sequences that it leaves.
std::string RepeatedSearch(std::string text) {
    // Six-byte {1, 5, code} sequences with these codes are erased whole; {1, 2, code} sequences
    // with a code in the table below are replaced by its escape. Sequences with codes in neither
    // list stay.
    const std::vector<int> dropped = {3, 22, 24, 25, 29, 30, 31, 33, 35, 36};
    const std::vector<std::pair<int, std::string>> escapes = {
        {1, "\\"}, {5, "\\E"}, {6, "\\N"}, {9, "\\r["}, {11, "\\<"}, {14, "\\."}, {15, "\\!"}, {19, "<L>"},
        {20, "<C>"}, {21, "<R>"}, {23, "\\img["}, {26, "\\A+"}, {27, "\\A-"}, {32, "\\>"}, {34, "\\imgS["},
        {40, "\\sh+"}, {41, "\\sh-"}};
    // Each round makes at most one change and then searches again from the start. Every
    // replacement is tried before any erasure, and the loop ends after a round that changes
    // nothing. No escape text contains byte 1, so a replacement cannot create a new marker.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t p = text.find(Bytes({1, 2})); p != std::string::npos; p = text.find(Bytes({1, 2}), p + 1)) {
            for (const auto& [code, escape] : escapes) {
                // The bound check keeps a {1, 2} pair at the very end from reading past the text.
                if (p + 2 < text.size() && text[p + 2] == code) {
                    text.replace(p, 3, escape);
                    changed = true;
                    break;
                }
            }
            if (changed) break;
        }
        if (changed) continue;
        for (size_t p = text.find(Bytes({1, 5})); p != std::string::npos; p = text.find(Bytes({1, 5}), p + 1)) {
            if (p + 2 < text.size() && std::find(dropped.begin(), dropped.end(), text[p + 2]) != dropped.end()) {
                text.erase(p, 6);
                changed = true;
                break;
            }
        }
    }
    return text;
}

// Every piece is either plain text or a whole sequence, so this compares the two only on
// well-formed input; cut-short sequences are covered by the table test above.
TEST(TextControlCodesTest, ForwardWalkEqualsTheRepeatedSearch) {
    // Well-formed sequences as expansion writes them, between plain text.
    const std::vector<std::string> pieces = {
        "a", "xy", "\xE3\x81\x82", "\n", "\\", "[", "]", kBackslash, kColour3, kIcon5,
        Bytes({1, 2, 15}), Bytes({1, 2, 16}), Bytes({1, 2, 21}), Bytes({1, 2, 34}), Bytes({1, 2, 41}),
        Bytes({1, 5, 3, 14, 40, 1}), Bytes({1, 5, 4, 14, 40, 1}), Bytes({1, 5, 0x25, 14, 15, 16}),
        Bytes({1, 5, 0x27, 92, 22, 1}), Bytes({1, 5, 0x18, 92, 22, 1}), Bytes({1, 3, 7, 125}),
        Bytes({1, 6, 12, 30, 30, 30, 1}), Bytes({1, 4, 17, 15, 1}), Bytes({1, 4, 18, 29, 50})};
    // A fixed seed draws the same 2000 texts on every run, so a failing round number always names
    // the same text.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // From zero to eleven pieces, so the empty text is among the cases.
        const int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
        ASSERT_EQ(ControlCodesToEscapes(text), RepeatedSearch(text)) << round;
    }
}

// ---- Expansion ------------------------------------------------------------------------------------

class ExpandTextCodesTest : public ::testing::Test {
protected:
    // Ten sets of ten values and ten string variables give every index the tests read. The user
    // database has one type, "Items", with three data rows named in order.
    void SetUp() override {
        g_Variables = VariableStore();
        g_Variables.variableSets.assign(10, std::vector<int32_t>(10, 0));
        g_Variables.stringVariables.assign(10, std::string());
        savedUser_ = g_UserDb;
        g_UserDb = Database();
        dunro_test::AddDbType(g_UserDb, dunro_test::DbTypeSketch({2000, 1000}, 3).Name("Items")
                                            .DataNames({"Sword", "Shield", "Bow"}));
    }
    void TearDown() override {
        g_Variables = VariableStore();
        g_UserDb = savedUser_;
    }
    // Only valueOnly and atPrefix vary between tests; the other arguments stay fixed.
    static std::string Expand(const std::string& text, bool valueOnly = false, bool atPrefix = false) {
        return ExpandTextCodes(text, 3, 0, 1, valueOnly ? 1 : 0, 0, "", "", atPrefix ? 1 : 0);
    }
    Database savedUser_;
};

// In the second case the database string brings a second pass over the whole result, so the
// "\v[1]" taken from s[0] expands too, to 0. Alone, as in the case before it, the same string
// variable stays unexpanded.
TEST_F(ExpandTextCodesTest, ValueEscapes) {
    g_Variables.variableSets[0][3] = -15;
    g_Variables.variableSets[2][3] = 77;
    g_Variables.stringVariables[0] = "\\v[1]";
    g_UserDb.SetString(0, 1, 0, "cell\\v[3]");
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"\\v[3]", "-15"},
        {"\\v2[3]", "77"},
        {"<\\s[0]>", "<\\v[1]>"},               // no second pass for a string variable
        {"\\s[0]\\udb[0:1:0]", "0cell-15"},     // a database string brings one
        {"\\udb[0]", "Items"},
        {"\\udb[0:2]", "Bow"},
        {"\\udb[0] and later:1]!", "Shield!"},  // read as [t:d] with the later colon
        {"\\udb[0:1:1]", "0"},                  // a number field gives its value
        {"a\\\\v[1]", "a" + kBackslash + "v[1]"},
        {"\\q", kBackslash + "q"},
        {"\\cx", "\\cx"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
    // With valueOnly set, the doubled backslash, the unknown "\q", "\c[2]" and "\r\n" all stay as
    // written; without it, "\r\n" becomes "\n".
    EXPECT_EQ(Expand("a\\\\v[1]", true), "a\\\\v[1]");
    EXPECT_EQ(Expand("\\q\\c[2]\r\n", true), "\\q\\c[2]\r\n");
    EXPECT_EQ(Expand("x\r\ny"), "x\ny");
}

// Self variables of the event showing the text: a map event's on the map it stands on (not the
// current one), a common event's as number or, for 5..9, as text.
TEST_F(ExpandTextCodesTest, SelfEscapesReadTheShowingEventsCells) {
    g_Variables.selfVariables.assign(3, MapSelfVariables());
    g_Variables.selfVariables[1].Set(3, 2, 42);
    g_Variables.selfVariables[2].Set(3, 2, 7);
    g_Variables.commonSelfValues.assign(3, std::vector<int32_t>(100, 0));
    g_Variables.commonSelfValues[2][3] = -9;
    g_Variables.commonSelfStrings.assign(3, std::vector<std::string>(5));
    g_Variables.commonSelfStrings[2][0] = "five";
    // The fourth argument picks the map: 1 reads 42 from selfVariables[1] and 2 reads 7 from
    // selfVariables[2], even though both are set at the same cell.
    EXPECT_EQ(ExpandTextCodes("\\self[2]", 3, -1, 1, 0, 0, "", "", 0), "42");
    EXPECT_EQ(ExpandTextCodes("\\self[2]", 3, -1, 2, 0, 0, "", "", 0), "7");
    // Common event 2: cself 5 reads string 0, "five", and cself 3 reads value 3, -9.
    EXPECT_EQ(ExpandTextCodes("\\cself[5]|\\cself[3]", -1, 2, 0, 0, 0, "", "", 0), "five|-9");
}

// A database text is read once more for its own escapes, and only once.
TEST_F(ExpandTextCodesTest, ADatabaseTextBringsOneMorePassOnly) {
    g_Variables.variableSets[0][1] = 5;
    g_UserDb.SetString(0, 1, 0, "\\udb[0:2:0]");
    g_UserDb.SetString(0, 2, 0, "\\v[1]");
    EXPECT_EQ(Expand("\\udb[0:2:0]"), "5");
    EXPECT_EQ(Expand("\\udb[0:1:0]"), "\\v[1]");
}

TEST_F(ExpandTextCodesTest, DisplayEscapesBecomeSequences) {
    dunro_test::DatabaseReports reports;
    using text_code::EncodeDigits;
    // 12000 is clamped to 9999 and reported once. The later out-of-range values (-3, 0, -5, -150,
    // -7, -1) are written without a report, as the empty Take at the end shows.
    EXPECT_EQ(Expand("\\c[12000]"), Bytes({1, 6, 2}) + EncodeDigits(9999, 3) + Bytes({1}));
    EXPECT_EQ(reports.Take().size(), 1u);
    EXPECT_EQ(Expand("\\c[-3]"), Bytes({1, 6, 2, 14, 14, 14, 1}));
    EXPECT_EQ(Expand("\\sp[0]"), Bytes({1, 6, 12}) + EncodeDigits(65535, 3) + Bytes({1}));
    EXPECT_EQ(Expand("\\space[-5]"), Bytes({1, 4, 18}) + EncodeDigits(995, 2));
    EXPECT_EQ(Expand("\\E<R>\\r[a,b]"), Bytes({1, 2, 5, 1, 2, 21, 1, 2, 9}) + "a,b]");
    EXPECT_EQ(Expand("\\-[-150]"), Bytes({1, 3, 7, 20}));
    EXPECT_EQ(Expand("\\mx[-7]\\i[12]"), Bytes({1, 5, 24}) + EncodeDigits(4993, 2) + Bytes({1, 1, 5, 22}) +
                                             EncodeDigits(12, 3));
    EXPECT_EQ(Expand("\\cE[-1]\\img[a.png]"), Bytes({1, 5, 33, 14, 14, 14, 1, 2, 23}) + "a.png]");
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(ExpandTextCodesTest, FontSlotBytesNeverBreakTheSequence) {
    dunro_test::DatabaseReports reports;
    struct Case { int n; int byte; };
    // Seven of the eight values lie outside 0..3, giving the seven reports. None of the expected
    // bytes is 1, so no value can close the sequence early.
    for (const Case& c : {Case{2, 16}, Case{-14, 14}, Case{-13, 14}, Case{-4, 14}, Case{-1, 14}, Case{242, 14},
                          Case{250, 14}, Case{300, 58}}) {
        EXPECT_EQ(Expand("\\font[" + std::to_string(c.n) + "]"), Bytes({1, 4, 17, c.byte, 1})) << c.n;
    }
    EXPECT_EQ(reports.Take().size(), 7u);  // every value outside 0..3
}

TEST_F(ExpandTextCodesTest, LeadingAtNumberAndMissingBrackets) {
    dunro_test::DatabaseReports reports;
    g_Variables.variableSets[0][3] = 8;
    // With atPrefix set, "@12" and its line break are removed and 12 is stored at
    // GetValue(9000000). Without it, as two lines down, the text is unchanged.
    EXPECT_EQ(Expand("@12\nHi", false, true), "Hi");
    EXPECT_EQ(g_Variables.GetValue(9000000), 12);
    EXPECT_EQ(Expand("@12", false, true), "");
    EXPECT_EQ(Expand("@12\nHi"), "@12\nHi");
    EXPECT_TRUE(reports.Take().empty());
    // Variable 3's value, 8, is put in and the rest of the text, "[3 abc", is kept, with one
    // report. A database escape missing its bracket is kept whole, also with one report.
    EXPECT_EQ(Expand("\\v[3 abc"), "8[3 abc");
    EXPECT_EQ(reports.Take().size(), 1u);
    EXPECT_EQ(Expand("\\udb[0:1"), "\\udb[0:1");
    EXPECT_EQ(reports.Take().size(), 1u);
    // A number too long for the prefix still strips the line, reports once and leaves the stored
    // value at 0.
    EXPECT_EQ(Expand("@1234567890\nx", false, true), "x");
    EXPECT_EQ(reports.Take().size(), 1u);
    EXPECT_EQ(g_Variables.GetValue(9000000), 0);
}

TEST_F(ExpandTextCodesTest, ScannerReportsInTextOrder) {
    std::vector<int> codes, positions;
    // Positions are byte offsets: "<C>" at 5, "\E" at 15 after the seven-byte colour sequence,
    // which is not reported, then the carriage return at 17 and the doubled backslash at 18. "<X>"
    // is not reported.
    FindEscapeCodes(std::string("\\v[1]<C>") + kColour3 + "\\E\r\\\\\\sysS[2]<X>", codes, positions, false);
    EXPECT_EQ(codes, (std::vector<int>{10, 124, 105, 100, 1, 41}));
    EXPECT_EQ(positions, (std::vector<int>{0, 5, 15, 17, 18, 20}));
    FindEscapeCodes("\\v[1]<C>\\E\\sysS[2]", codes, positions, true);
    EXPECT_EQ(codes, (std::vector<int>{10, 41}));
    // The same vectors are reused, and the empty result shows the scanner clears them before each
    // scan.
    FindEscapeCodes("\\v", codes, positions, false);  // "\v[" does not fit: plain text
    EXPECT_TRUE(codes.empty());
}

}  // namespace
