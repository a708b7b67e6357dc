/*
 * Tests ReadCommandList, which parses a count followed by event commands from the global read
 * buffer; each command has integer arguments, an indent, texts and optional move routes. Parse
 * installs the bytes and chooses whether texts are taken as UTF-8 or converted from the code page,
 * and TearDown frees the buffer after each test. Byte streams are either hand-made or produced by
 * the writer helpers. Damaged or truncated streams must fail and leave the target list untouched.
 * A second group checks CommandLinks, which keeps jump lines and operand cells in one shared
 * block.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "data/files/data_read_cursor.h"
#include "data/files/event_command.h"
#include "support/data_file_writer.h"
#include "support/event_command_writer.h"
#include "text/text_convert.h"

namespace {

using dunro_test::DataBodyWriter;
using dunro_test::MakeEventCommand;
using dunro_test::WriteCommandList;

// Keeps only the low byte of each value, so negative numbers such as -1 can be given as 0xFF or
// directly.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

class EventCommandTest : public ::testing::Test {
protected:
    // Every test reads with g_TextCodePage 1, the code page that texts are converted from when
    // utf8 is false.
    void SetUp() override { g_TextCodePage = 1; }
    void TearDown() override { FreeReadBuffer(); }
    // With utf8 true, command texts keep their bytes; with false, they are converted from the code
    // page.
    static void Parse(const std::vector<uint8_t>& bytes, bool utf8) {
        SetReadBuffer(bytes);
        g_ReadTextIsUtf8 = utf8 ? 1 : 0;
    }
};

// One command with a route, byte by byte from the layouts: the route's six bytes come in the
// order animation speed, move speed, frequency, move type, options, flags.
TEST_F(EventCommandTest, HandMadeCommandWithRoute) {
    // Text lengths count the trailing zero, so "ab" is stored as 3. In the move command, the code,
    // argument count and text length each take one byte.
    Parse(Bytes({1, 0, 0, 0,                          // one command
                 2, 0xC9, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,  // args 201, -2
                 3,                                   // indent
                 1, 3, 0, 0, 0, 'a', 'b', 0,          // one text "ab"
                 5,                                   // route flag 5: one route
                 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,  // route bytes
                 1, 0, 0, 0,                          // one move command
                 44, 1, 7, 0, 0, 0, 2, 'x', 0}),      // code 44, arg 7, text "x"
          true);
    CommandList list;
    ASSERT_TRUE(ReadCommandList(list));
    // An offset equal to the buffer size shows that the whole stream, route included, was
    // consumed.
    EXPECT_EQ(g_ReadOffset, static_cast<int>(g_ReadBuffer.size()));
    ASSERT_EQ(list.size(), 1u);
    const EventCommand& c = list[0];
    EXPECT_EQ(c.args, (std::vector<int32_t>{-1, -2}));  // the last command's code becomes -1
    EXPECT_EQ(c.indent, 3);
    EXPECT_EQ(c.texts, (std::vector<std::string>{"ab"}));
    ASSERT_EQ(c.routes.size(), 1u);
    const MoveRoute& r = c.routes[0];
    EXPECT_EQ(r.animationSpeed, 0x11);
    EXPECT_EQ(r.moveSpeed, 0x12);
    EXPECT_EQ(r.moveFrequency, 0x13);
    EXPECT_EQ(r.moveType, 0x14);
    EXPECT_EQ(r.options, 0x15);
    EXPECT_EQ(r.routeFlags, 0x16);
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0].code, 44);
    EXPECT_TRUE(std::ranges::equal(r.commands[0].Args(), std::vector<int32_t>{7}));
    EXPECT_EQ(r.commands[0].Text(), "x");
}

// The middle command carries a route with move type 2 and is written with different flag bytes.
// Flags 1 and 5 read back one route, while 0, -1 and 0x80 give none. The last command's code 0
// reads as -1, and the link lists start empty.
TEST_F(EventCommandTest, LastStoredCodeBecomesTheEndMarkerAndRouteFlagsDecide) {
    CommandList stored = {MakeEventCommand({101, 5}), MakeEventCommand({102}, {"t"}, 1), MakeEventCommand({0})};
    stored[1].routes.emplace_back();
    stored[1].routes[0].moveType = 2;
    struct Case {
        int flag;
        size_t routes;
    } cases[] = {{0, 0}, {-1, 0}, {-128, 0}, {1, 1}, {5, 1}};
    for (const Case& k : cases) {
        DataBodyWriter out;
        out.Int(3);
        dunro_test::WriteEventCommand(out, stored[0]);
        // The -128 case is written as the byte 0x80.
        dunro_test::WriteEventCommand(out, stored[1], k.flag == -128 ? 0x80 : k.flag);
        dunro_test::WriteEventCommand(out, stored[2]);
        Parse(out.Bytes(), true);
        CommandList list;
        ASSERT_TRUE(ReadCommandList(list)) << k.flag;
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].args, (std::vector<int32_t>{101, 5}));
        EXPECT_EQ(list[1].args[0], 102);
        EXPECT_EQ(list[2].args[0], -1);
        EXPECT_EQ(list[1].indent, 1);
        ASSERT_EQ(list[1].routes.size(), k.routes) << k.flag;
        if (k.routes == 1) {
            EXPECT_EQ(list[1].routes[0].moveType, 2);
        }
        EXPECT_TRUE(list[1].jumpLines().empty());
        EXPECT_TRUE(list[1].operandCells().empty());
    }
}

// Command texts are converted from the game's code page; move-command texts keep their bytes.
TEST_F(EventCommandTest, CodePageTextsConvertedMoveCommandBytesKept) {
    const std::string sjis = "\x83\x65\x83\x58\x83\x67";  // "テスト" in code page 932
    EventCommand command = MakeEventCommand({150}, {sjis});
    command.routes.emplace_back();
    command.routes[0].commands.resize(1);
    command.routes[0].commands[0].SetText(sjis);
    DataBodyWriter out;
    WriteCommandList(out, {command});

    Parse(out.Bytes(), false);
    CommandList list;
    ASSERT_TRUE(ReadCommandList(list));
    // Only the command text is converted; the route command's text keeps its code-page bytes.
    EXPECT_EQ(list[0].texts[0], "テスト");
    EXPECT_EQ(list[0].routes[0].commands[0].Text(), sjis);

    // Reading the same bytes with utf8 true into the already filled list replaces its contents,
    // and the text keeps its original bytes.
    Parse(out.Bytes(), true);
    ASSERT_TRUE(ReadCommandList(list));
    EXPECT_EQ(list[0].texts[0], sjis);
}

// Each damaged stream must fail and leave the prefilled list's single command with argument 7, so
// the list is replaced only when the read succeeds. A count of 0 is refused as well.
TEST_F(EventCommandTest, DamagedListsAreRefusedAndLeaveTheListAsItWas) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"count 0", Bytes({0, 0, 0, 0})},
        {"negative count", Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"count past the end", Bytes({2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0})},
        {"no integer argument", Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"negative argument count", Bytes({1, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0})},
        {"negative text count", Bytes({1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0xFF, 0})},
        {"negative route command count",
         Bytes({1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 3, 3, 3, 0, 3, 2, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"route command count 65,537",
         Bytes({1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 3, 3, 3, 0, 3, 2, 0x01, 0x00, 0x01, 0x00})},
        {"text past the end", Bytes({1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 9, 0, 0, 0, 'a'})},
    };
    for (const Case& k : cases) {
        Parse(k.bytes, true);
        CommandList list = {MakeEventCommand({7})};
        EXPECT_FALSE(ReadCommandList(list)) << k.what;
        ASSERT_EQ(list.size(), 1u) << k.what;
        EXPECT_EQ(list[0].args[0], 7) << k.what;
    }
}

// Every prefix of a valid three-command list, from empty to one byte short, must fail, while the
// whole stream must still succeed.
TEST_F(EventCommandTest, EveryTruncationOfAListFails) {
    EventCommand command = MakeEventCommand({201, 1, 2}, {"text"}, 2);
    command.routes.emplace_back();
    command.routes[0].commands.resize(2);
    command.routes[0].commands[1].SetArgs({1, 2, 3});
    command.routes[0].commands[1].SetText("abc");
    DataBodyWriter out;
    WriteCommandList(out, {MakeEventCommand({101}), command, MakeEventCommand({0})});
    const std::vector<uint8_t>& whole = out.Bytes();
    for (size_t size = 0; size < whole.size(); ++size) {
        Parse(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), true);
        CommandList list;
        EXPECT_FALSE(ReadCommandList(list)) << size;
    }
    Parse(whole, true);
    CommandList list;
    EXPECT_TRUE(ReadCommandList(list));
}

}  // namespace

namespace {

using dunro_test::CellsOf;
using dunro_test::JumpsOf;

// Both lists share one block: setting one keeps the other, in order, and copies own their block.
TEST(CommandLinksTest, EachListIsSetAloneAndCopiesAreDeep) {
    // The three ints serve only as distinct addresses to store as operand cells.
    int32_t a = 0, b = 0, c = 0;
    CommandLinks links;
    EXPECT_TRUE(links.jumpLines().empty());
    EXPECT_TRUE(links.operandCells().empty());

    // Each list is set separately, and setting one must keep the other list's values in their
    // order.
    links.SetJumpLines({7, 8, 9});
    links.SetOperandCells({&a, &b});
    EXPECT_EQ(JumpsOf(links), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(links.jumpLines()[2], 9);
    EXPECT_EQ(CellsOf(links), (std::vector<int32_t*>{&a, &b}));

    links.SetJumpLines({1, 2, 3, 4, 5});  // an odd count changes the block's alignment room
    EXPECT_EQ(CellsOf(links), (std::vector<int32_t*>{&a, &b}));
    links.MutableJumpLines()[4] = 50;
    links.MutableOperandCells()[1] = &c;

    // The copy owns its own block, so editing its first jump line and clearing its cells leave
    // links unchanged.
    CommandLinks copy = links;
    copy.MutableJumpLines()[0] = 10;
    copy.SetOperandCells({});
    EXPECT_EQ(JumpsOf(links), (std::vector<int32_t>{1, 2, 3, 4, 50}));
    EXPECT_EQ(CellsOf(links), (std::vector<int32_t*>{&a, &c}));
    EXPECT_EQ(JumpsOf(copy), (std::vector<int32_t>{10, 2, 3, 4, 50}));
    EXPECT_TRUE(copy.operandCells().empty());

    copy = links;
    EXPECT_EQ(JumpsOf(copy), JumpsOf(links));
    // A moved-to object keeps the source's cell pointers.
    CommandLinks moved = std::move(copy);
    EXPECT_EQ(CellsOf(moved), (std::vector<int32_t*>{&a, &c}));
    // Emptying both lists leaves both accessors reporting empty.
    links.SetJumpLines({});
    links.SetOperandCells({});
    EXPECT_TRUE(links.jumpLines().empty());
    EXPECT_TRUE(links.operandCells().empty());
}

}  // namespace
