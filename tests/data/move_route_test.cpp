#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "data/files/data_read_cursor.h"
#include "data/files/move_route.h"
#include "data/save/save_buffer.h"
#include "support/data_file_writer.h"
#include "support/event_command_writer.h"
#include "support/save_buffer_fixture.h"
#include "text/text_convert.h"

namespace {

using dunro_test::DataBodyWriter;

MoveRoute SampleRoute() {
    MoveRoute route;
    route.moveType = 1;
    route.animationSpeed = 4;
    route.moveSpeed = 5;
    route.moveFrequency = 6;
    route.options = 0xA5;
    route.routeFlags = 7;
    route.commands.resize(3);
    route.commands[0].code = 12;
    route.commands[1].code = 28;
    route.commands[1].SetArgs({2000000, -5, 7});
    route.commands[2].code = 255;
    route.commands[2].SetText("walk");
    return route;
}

void ExpectSameRoute(const MoveRoute& a, const MoveRoute& b) {
    EXPECT_EQ(a.moveType, b.moveType);
    EXPECT_EQ(a.animationSpeed, b.animationSpeed);
    EXPECT_EQ(a.moveSpeed, b.moveSpeed);
    EXPECT_EQ(a.moveFrequency, b.moveFrequency);
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.routeFlags, b.routeFlags);
    ASSERT_EQ(a.commands.size(), b.commands.size());
    for (size_t i = 0; i < a.commands.size(); ++i) {
        EXPECT_EQ(a.commands[i].code, b.commands[i].code) << i;
        EXPECT_TRUE(std::ranges::equal(a.commands[i].Args(), b.commands[i].Args())) << i;
        EXPECT_EQ(a.commands[i].Text(), b.commands[i].Text()) << i;
    }
}

class MoveRouteSaveTest : public dunro_test::SaveBufferFixture {
protected:
    void SetUp() override {
        SaveBufferFixture::SetUp();
        g_SaveTextIsUtf8 = 0;  // move-command texts are never converted, even so
        g_TextCodePage = 1;
    }
    static std::vector<uint8_t> Save(const MoveRoute& route) {
        return dunro_test::SaveWrittenInBothPasses([&] { route.WriteToSave(); });
    }
};

TEST(MoveRoute, DefaultsAndOptionBits) {
    MoveRoute route;
    EXPECT_EQ(route.moveType, 0);
    EXPECT_EQ(route.animationSpeed, 3);
    EXPECT_EQ(route.moveSpeed, 3);
    EXPECT_EQ(route.moveFrequency, 3);
    EXPECT_EQ(route.options, 3);
    EXPECT_EQ(route.routeFlags, 2);
    route.options = 0xA5;  // bits 0, 2, 5, 7
    const int bits[8] = {route.OptionBit0(), route.OptionBit1(), route.OptionBit2(), route.OptionBit3(),
                         route.OptionBit4(), route.OptionBit5(), route.OptionBit6(), route.OptionBit7()};
    const int expected[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bits[i], expected[i]) << i;
}

// Copies share their commands until one changes them; a change through either side, by any of the
// ways a list is changed, leaves the other as it was.
TEST(MoveRoute, ACopyChangedLeavesTheOriginal) {
    const MoveRoute original = SampleRoute();
    const std::vector<std::function<void(MoveRoute&)>> changes = {
        [](MoveRoute& r) { r.commands[1].SetArg(0, 99); },
        [](MoveRoute& r) { r.commands[2].SetText("run"); },
        [](MoveRoute& r) { r.commands[0].code = 1; },
        [](MoveRoute& r) { r.commands.push_back(MoveCommand(3)); },
        [](MoveRoute& r) { r.commands.resize(1); },
        [](MoveRoute& r) { r.commands.clear(); },
        [](MoveRoute& r) {
            for (MoveCommand& c : r.commands) c.SetArgs({});
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        MoveRoute kept = original;
        MoveRoute changed = kept;
        changes[i](changed);
        // Against a route made afresh: a list shared by mistake would change `original` too.
        ExpectSameRoute(kept, SampleRoute());
        // And the other way round.
        MoveRoute source = original;
        const MoveRoute copy = source;
        changes[i](source);
        ExpectSameRoute(copy, SampleRoute());
    }
}

// A character's route position is 16 bits: a longer route is damage, in a data file and in a save.
TEST(MoveRoute, DataFileCommandCountLimit) {
    for (int32_t count : {32767, 32768, 40000, 65536}) {
        DataBodyWriter out;
        MoveRoute stored;
        stored.commands.assign(static_cast<size_t>(count), MoveCommand());
        stored.commands.back().code = 9;
        dunro_test::WriteMoveRoute(out, stored);
        SetReadBuffer(out.Bytes());
        MoveRoute route;
        route.commands.resize(2);
        route.commands[0].code = 77;
        const bool ok = route.Read(false);
        if (count == 32767) {
            ASSERT_TRUE(ok);
            ASSERT_EQ(route.commands.size(), 32767u);
            EXPECT_EQ(route.commands.back().code, 9);
        } else {
            EXPECT_FALSE(ok) << count;
            ASSERT_EQ(route.commands.size(), 2u) << count;
            EXPECT_EQ(route.commands[0].code, 77) << count;
        }
    }
    FreeReadBuffer();
}

TEST_F(MoveRouteSaveTest, RoundTripInBothPasses) {
    const MoveRoute route = SampleRoute();
    dunro_test::StartSaveReading(Save(route));
    MoveRoute read;
    ASSERT_TRUE(read.Read(true));
    EXPECT_EQ(g_SaveOverrun, 0);
    EXPECT_EQ(g_SavePos, g_SaveSize);
    ExpectSameRoute(read, route);
}

TEST_F(MoveRouteSaveTest, EmptyTextIsLengthOneAndAZero) {
    MoveRoute route;
    route.commands.resize(1);
    route.commands[0].code = 3;
    const std::vector<uint8_t> bytes = Save(route);
    const std::vector<uint8_t> expected = {3, 3, 3, 0, 3, 2, 1, 0, 0, 0, 3, 0, 1, 0};
    EXPECT_EQ(bytes, expected);
    dunro_test::StartSaveReading(bytes);
    MoveRoute read;
    read.commands.resize(1);
    read.commands[0].SetText("old");
    ASSERT_TRUE(read.Read(true));
    EXPECT_EQ(read.commands[0].Text(), "");
}

// A length byte holds at most 255 (the zero included) and a count byte 255: longer texts are cut
// at a character boundary and further arguments dropped, never saved with a wrapped length.
TEST_F(MoveRouteSaveTest, LongTextsAndArgumentListsAreCutToWhatTheFormatHolds) {
    struct Case {
        std::string text;
        size_t args;
        std::string savedText;
        size_t savedArgs;
    } cases[] = {
        {std::string(254, 'a'), 255, std::string(254, 'a'), 255},
        {std::string(255, 'a'), 256, std::string(254, 'a'), 255},
        {std::string(300, 'b'), 300, std::string(254, 'b'), 255},
        // 253 bytes, then a three-byte character that would end at byte 256.
        {std::string(253, 'c') + "あ", 0, std::string(253, 'c'), 0},
    };
    for (const Case& k : cases) {
        MoveRoute route;
        route.commands.resize(2);
        route.commands[0].SetText(k.text);
        std::vector<int32_t> args;
        for (size_t i = 0; i < k.args; ++i) args.push_back(static_cast<int32_t>(i));
        route.commands[0].SetArgs(std::move(args));
        route.commands[1].code = 5;  // must still be read where it belongs
        dunro_test::StartSaveReading(Save(route));
        MoveRoute read;
        ASSERT_TRUE(read.Read(true));
        EXPECT_EQ(g_SaveOverrun, 0);
        ASSERT_EQ(read.commands.size(), 2u);
        EXPECT_EQ(read.commands[0].Text(), k.savedText) << k.text.size();
        ASSERT_EQ(read.commands[0].Args().size(), k.savedArgs) << k.args;
        if (k.savedArgs > 0) {
            EXPECT_EQ(read.commands[0].Args().back(), static_cast<int32_t>(k.savedArgs - 1));
        }
        EXPECT_EQ(read.commands[1].code, 5);
    }
}

TEST_F(MoveRouteSaveTest, ShortfallsSetTheOverrunFlag) {
    const std::vector<uint8_t> whole = Save(SampleRoute());
    // The fixed part (six bytes and the count) is 10 bytes; command 0 takes 4, so command 1 starts
    // at 14 and its arguments at 16.
    struct Case {
        size_t size;
        bool result;
    } cases[] = {{0, false}, {5, false}, {9, false}, {10, true}, {16, true}, {20, true}};
    for (const Case& k : cases) {
        dunro_test::StartSaveReading(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(k.size)));
        MoveRoute read;
        EXPECT_EQ(read.Read(true), k.result) << k.size;
        EXPECT_EQ(g_SaveOverrun, 1) << k.size;
        EXPECT_LE(g_SavePos, g_SaveSize);
    }
}

// A count the bytes left cannot hold is a shortfall found before anything is sized from it: the
// route keeps its commands.
TEST_F(MoveRouteSaveTest, CountBeyondTheBytesLeftIsAShortfallBeforeSizing) {
    // 32,767 commands announced, one of three bytes stored.
    dunro_test::StartSaveReading({3, 3, 3, 0, 3, 2, 0xFF, 0x7F, 0x00, 0x00, 4, 0, 1});
    MoveRoute read;
    read.commands.resize(1);
    read.commands[0].code = 77;
    EXPECT_TRUE(read.Read(true));
    EXPECT_EQ(g_SaveOverrun, 1);
    ASSERT_EQ(read.commands.size(), 1u);
    EXPECT_EQ(read.commands[0].code, 77);
}

TEST_F(MoveRouteSaveTest, CountAbove32767FailsWithoutTheOverrunFlag) {
    MoveRoute longest;
    longest.commands.assign(32767, MoveCommand());
    dunro_test::StartSaveReading(Save(longest));
    MoveRoute read;
    EXPECT_TRUE(read.Read(true));
    EXPECT_EQ(read.commands.size(), 32767u);

    // 32,768 commands announced, and the bytes to hold them.
    std::vector<uint8_t> bytes = {3, 3, 3, 0, 3, 2, 0x00, 0x80, 0x00, 0x00};
    for (int i = 0; i < 32768; ++i) bytes.insert(bytes.end(), {4, 0, 1, 0});
    dunro_test::StartSaveReading(bytes);
    read.commands.resize(1);
    EXPECT_FALSE(read.Read(true));
    EXPECT_EQ(g_SaveOverrun, 0);
    EXPECT_EQ(read.commands.size(), 1u);
}

}  // namespace
