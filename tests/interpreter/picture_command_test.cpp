// The picture command: its operation word, arguments, ranges and trace lines, read through the
// operations it hands them to.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "interpreter/picture_command.h"
#include "interpreter/variables/variable_store.h"
#include "os/format.h"
#include "services/debug_log_window.h"
#include "support/interpreter_fixture.h"

namespace dunro_test {
namespace {

// Each recorder appends one formatted line per operation call, and Run clears the vector first, so
// after a run it holds exactly the calls that one command made, in order.
std::vector<std::string> g_Calls;

// Prints the eight corner values as four x,y pairs in stored order, e.g. {10,20,30,21,11,40,31,41}
// gives "[10,20 30,21 11,40 31,41]".
std::string Corners(const std::array<int, 8>& c) {
    return FormatString("[%d,%d %d,%d %d,%d %d,%d]", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

// Prints every PictureShow field a file show uses, with relative and the window-frame flag as 0 or
// 1, so one expected string checks every decoded argument at once.
void RecordShowFromFile(int first, int last, const std::string& name, const PictureShow& s, bool windowFrame) {
    g_Calls.push_back(FormatString("file %d..%d '%s' div %d,%d at %d,%d cell %d op %d blend 0x%x frames %d zoom %d,%d "
                                   "angle %d anchor %d colour 0x%x delay %d rel %d frame %d",
                                   first, last, name.c_str(), s.divX, s.divY, s.x, s.y, s.pattern, s.opacity,
                                   s.blendFlags, s.duration, s.zoomX, s.zoomY, s.angle, s.anchor, s.colour, s.delay,
                                   s.relative ? 1 : 0, windowFrame ? 1 : 0));
}
// Position and zoom are replaced by the corner list, and zoomX, zoomY and angle appear as a "keep"
// triple, since the corners decide the shape.
void RecordShowExtended(int first, int last, const std::string& name, const PictureShow& s) {
    g_Calls.push_back(FormatString("corners %d..%d '%s' div %d,%d %s cell %d op %d blend 0x%x frames %d keep %d,%d,%d "
                                   "anchor %d colour 0x%x delay %d rel %d",
                                   first, last, name.c_str(), s.divX, s.divY, Corners(s.corners).c_str(), s.pattern,
                                   s.opacity, s.blendFlags, s.duration, s.zoomX, s.zoomY, s.angle, s.anchor, s.colour,
                                   s.delay, s.relative ? 1 : 0));
}
// A text show has no divisions, so divX and divY are not printed; the text is printed as the
// command passed it, after any expansion.
void RecordShowText(int first, int last, const std::string& text, const PictureShow& s) {
    g_Calls.push_back(FormatString("text %d..%d '%s' at %d,%d cell %d op %d blend 0x%x frames %d zoom %d,%d angle %d "
                                   "anchor %d colour 0x%x delay %d rel %d",
                                   first, last, text.c_str(), s.x, s.y, s.pattern, s.opacity, s.blendFlags, s.duration,
                                   s.zoomX, s.zoomY, s.angle, s.anchor, s.colour, s.delay, s.relative ? 1 : 0));
}
void RecordMove(int first, int last, const PictureMove& m) {
    g_Calls.push_back(FormatString("move %d..%d at %d,%d cell %d op %d blend 0x%x frames %d zoom %d,%d angle %d "
                                   "colour 0x%x delay %d rel %d",
                                   first, last, m.x, m.y, m.pattern, m.opacity, m.blend, m.duration, m.zoomX, m.zoomY,
                                   m.angle, m.colour, m.delay, m.relative ? 1 : 0));
}
// The corner form of a move prints the same "keep" triple as the corner show.
void RecordMoveExtended(int first, int last, const PictureMove& m) {
    g_Calls.push_back(FormatString("move corners %d..%d %s cell %d op %d blend 0x%x frames %d keep %d,%d,%d "
                                   "colour 0x%x delay %d rel %d",
                                   first, last, Corners(m.corners).c_str(), m.pattern, m.opacity, m.blend, m.duration,
                                   m.zoomX, m.zoomY, m.angle, m.colour, m.delay, m.relative ? 1 : 0));
}
// Erase gets its arguments as plain integers rather than a struct; the colour is printed in hex.
void RecordErase(int first, int last, int frames, int delay, int colour) {
    g_Calls.push_back(FormatString("erase %d..%d frames %d delay %d colour 0x%x", first, last, frames, delay, colour));
}
void RecordClearDelays(int first, int last) { g_Calls.push_back(FormatString("clear %d..%d", first, last)); }

// SetUp installs this table in place of the real picture operations, so a command under test only
// records what it would have done.
constexpr PictureCommandOperations kRecorders{RecordShowFromFile, RecordShowExtended, RecordShowText, RecordMove,
                                              RecordMoveExtended, RecordErase, RecordClearDelays};

// Operation word parts.
constexpr int kRange = 0x1000000, kFollowMap = 0x2000000, kCorners = 0x4000000, kSecondFlag = 0x8000000;
// Each helper shifts its value into one field of the operation word; the low bits, left unshifted,
// are the operation (0 show, 1 move, 2 erase, 3 reset). For example Blend(2) | Anchor(1) is
// 0x1200.
constexpr int Source(int s) { return s << 4; }
constexpr int Blend(int b) { return b << 8; }
constexpr int Anchor(int a) { return a << 12; }
constexpr int Relative(int r) { return r << 16; }
constexpr int ZoomMode(int m) { return m << 20; }

// A command of `count` integer arguments (the code included), all 0 but the word and those given.
EventCommand Picture(int word, std::vector<std::pair<size_t, int>> set, size_t count = 26,
                     std::vector<std::string> texts = {"pic.png"}) {
    // Every argument defaults to 0, and count includes the code at args[0], so a count of 1 leaves
    // no word at all.
    std::vector<int32_t> args(count, 0);
    args[0] = 150;
    if (count > 1) args[1] = word;
    for (const auto& [i, v] : set) {
        // Indices at or past count are skipped rather than grown into, so a short count removes
        // trailing arguments and tests their defaults, e.g. count 13 drops colour at 13 and delay
        // at 14.
        if (i < count) args[i] = v;
    }
    return MakeEventCommand(args, std::move(texts));
}

class PictureCommandTest : public InterpreterFixture {
protected:
    // Two string variables are enough for the string-source tests, which read only variable 0.
    PictureCommandTest() : InterpreterFixture({.strings = 2}) {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        // Replaced per test and restored to nullptr in TearDown, so no other suite runs against
        // the recorders.
        SetPictureCommandOperationsForTest(&kRecorders);
        g_Calls.clear();
        ClearLog();
    }
    void TearDown() override {
        SetPictureCommandOperationsForTest(nullptr);
        ClearLog();
        InterpreterFixture::TearDown();
    }
    // The watch list and debug log are globals; clearing them on both sides keeps trace lines from
    // one test out of the next.
    static void ClearLog() {
        g_PictureWatchList.clear();
        g_DebugText.clear();
        g_DebugWindowOpen = 0;
        g_DebugLogChanged = 0;
    }
    // Runs one command and gives the calls it made.
    std::vector<std::string> Run(EventCommand cmd) {
        g_Calls.clear();
        // The terminating Cmd(-1) ends the list, so the interpreter stops after the one command
        // under test.
        list = {std::move(cmd), Cmd(-1)};
        interp.Start(&list, -1, 0);
        Frame(interp);
        return g_Calls;
    }
    std::string RunOne(EventCommand cmd) {
        const std::vector<std::string> calls = Run(std::move(cmd));
        // Any count other than one comes back as "N calls", so an extra or missing call fails the
        // comparison visibly instead of being hidden.
        return calls.size() == 1 ? calls[0] : FormatString("%zu calls", calls.size());
    }
    Game_Interpreter interp;
    CommandList list;
};

// The arguments of a typical show: picture 3, 30 frames, divisions 2 x 1, cell 1, opacity 255,
// at (10, 20), zoom 150, angle 45.
const std::vector<std::pair<size_t, int>> kShowArgs{{2, 3},  {3, 30},  {4, 2},  {5, 1},   {6, 1},
                                                    {7, 255}, {8, 10}, {9, 20}, {10, 150}, {11, 45}};

// Picture assigns its pairs in order, so a pair appended here overrides the default at the same
// index; {10, 200} replaces zoom 150.
std::vector<std::pair<size_t, int>> With(std::vector<std::pair<size_t, int>> more) {
    std::vector<std::pair<size_t, int>> all = kShowArgs;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

TEST_F(PictureCommandTest, ShowDecodesItsWord) {
    struct Case {
        const char* what;
        EventCommand cmd;
        const char* call;
    };
    // In these cases zoom mode 1 puts args[10] into Y and leaves X at 100, mode 2 the reverse, and
    // mode 3 reads Y from args[19]. Mode 4 sends the keep value -1000000. Three colour arguments
    // 300, -5, 100 are clamped into 0..200 and packed as 0xc80064. kFollowMap adds 0x100 to the
    // blend flags, while the second flag gives 0x200 instead. Source 3 ignores kCorners and
    // reports a window frame, and the four-corner form takes its first corner from args 8 and 9
    // and the rest from 20..25.
    const Case cases[] = {
        {"plain show, neutral colour", Picture(Blend(2) | Anchor(1), With({{13, 0x646464}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x2 frames 30 zoom 150,150 angle 45 anchor 1 "
         "colour 0x646464 delay 0 rel 0 frame 0"},
        {"zoom mode 1 is vertical", Picture(ZoomMode(1), With({{10, 200}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 100,200 angle 45 anchor 0 "
         "colour 0x0 delay 0 rel 0 frame 0"},
        {"zoom mode 2 is horizontal", Picture(ZoomMode(2), With({{10, 200}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 200,100 angle 45 anchor 0 "
         "colour 0x0 delay 0 rel 0 frame 0"},
        {"zoom mode 3 takes both", Picture(ZoomMode(3), With({{19, 70}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,70 angle 45 anchor 0 "
         "colour 0x0 delay 0 rel 0 frame 0"},
        {"zoom mode 4 keeps", Picture(ZoomMode(4), kShowArgs),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom -1000000,-1000000 angle 45 "
         "anchor 0 colour 0x0 delay 0 rel 0 frame 0"},
        {"other zoom modes leave 100", Picture(ZoomMode(7), kShowArgs),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 100,100 angle 45 anchor 0 "
         "colour 0x0 delay 0 rel 0 frame 0"},
        {"colour in three arguments is clamped",
         Picture(0, With({{13, 0x2000000}, {16, 300}, {17, -5}, {18, 100}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0xc80064 delay 0 rel 0 frame 0"},
        {"a raw colour is not", Picture(0, With({{13, 0x12c00ff}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x12c00ff delay 0 rel 0 frame 0"},
        {"13 arguments: default colour and no delay", Picture(0, With({{13, 0x10101}, {14, 9}}), 13),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x646464 delay 0 rel 0 frame 0"},
        {"delay, relative", Picture(Relative(1), With({{13, 0x646464}, {14, 3}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x646464 delay 3 rel 1 frame 0"},
        {"only the value 1 is relative", Picture(Relative(3), With({{13, 0x646464}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x646464 delay 0 rel 0 frame 0"},
        {"map follow", Picture(Blend(1) | kFollowMap, With({{13, 0x646464}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x101 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x646464 delay 0 rel 0 frame 0"},
        {"the second flag drops map follow", Picture(Blend(1) | kFollowMap | kSecondFlag, With({{13, 0x646464}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x201 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x646464 delay 0 rel 0 frame 0"},
        {"window frame from the first string", Picture(Source(3) | kCorners, With({{13, 0x646464}})),
         "file 3..3 'pic.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
         "colour 0x646464 delay 0 rel 0 frame 1"},
        {"four corners", Picture(kCorners | Anchor(1), With({{13, 0x646464}, {20, 30}, {21, 21}, {22, 11}, {23, 40},
                                                            {24, 31}, {25, 41}})),
         "corners 3..3 'pic.png' div 2,1 [10,20 30,21 11,40 31,41] cell 1 op 255 blend 0x0 frames 30 "
         "keep -1000000,-1000000,-1000000 anchor 1 colour 0x646464 delay 0 rel 0"},
    };
    // SCOPED_TRACE tags any failure with the case's name, since all cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunOne(c.cmd), c.call);
    }
}

// With args[12] = 3000000 the file name comes from string variable 0. Source 1 turns its newline
// into the two characters backslash and n, source 4 keeps the newline and sets the window frame,
// and source 2 shows text with \s[0] expanded to the variable.
TEST_F(PictureCommandTest, TextAndStringVariableSources) {
    g_Variables.stringVariables[0] = "a\nb.png";
    EXPECT_EQ(RunOne(Picture(Source(1), With({{12, 3000000}}), 14)),
              "file 3..3 'a\\nb.png' div 2,1 at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
              "colour 0x0 delay 0 rel 0 frame 0");
    const std::string escaped = RunOne(Picture(Source(4), With({{12, 3000000}}), 14));
    EXPECT_NE(escaped.find("'a\nb.png' div 2,1"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find(" frame 1"), std::string::npos) << escaped;
    g_Variables.stringVariables[0] = "x";
    EXPECT_EQ(RunOne(Picture(Source(2), With({{13, 0x646464}}), 16, {"v=\\s[0]"})),
              "text 3..3 'v=x' at 10,20 cell 1 op 255 blend 0x0 frames 30 zoom 150,150 angle 45 anchor 0 "
              "colour 0x646464 delay 0 rel 0");
}

TEST_F(PictureCommandTest, MoveEraseAndReset) {
    // Unlike the show, a move with kFollowMap reports blend 0x3 with no 0x100 added.
    EXPECT_EQ(RunOne(Picture(1 | Blend(3) | kFollowMap | Relative(1), With({{13, 0x646464}, {14, 5}}))),
              "move 3..3 at 10,20 cell 1 op 255 blend 0x3 frames 30 zoom 150,150 angle 45 colour 0x646464 delay 5 "
              "rel 1");
    // The corner move also takes its first corner from args 8 and 9.
    EXPECT_EQ(RunOne(Picture(1 | kCorners, With({{20, 1}, {21, 2}, {22, 3}, {23, 4}, {24, 5}, {25, 6}}))),
              "move corners 3..3 [10,20 1,2 3,4 5,6] cell 1 op 255 blend 0x0 frames 30 "
              "keep -1000000,-1000000,-1000000 colour 0x0 delay 0 rel 0");
    // Erase: args[4] is its delay, args[6] its range end.
    EXPECT_EQ(RunOne(Picture(2 | kRange, {{2, 8}, {3, 30}, {4, 2}, {6, 4}}, 7)),
              "erase 4..8 frames 30 delay 2 colour 0x1000000");
    // Without kRange and with only four arguments, the erase covers the one picture and its delay
    // is 0.
    EXPECT_EQ(RunOne(Picture(2, {{2, 8}, {3, 30}}, 4)), "erase 8..8 frames 30 delay 0 colour 0x1000000");
    // Reset reads its range end from args[3], so 9 and 1 become 1..9.
    EXPECT_EQ(RunOne(Picture(3 | kRange, {{2, 9}, {3, 1}}, 4)), "clear 1..9");
    // Operations past 3 change nothing.
    EXPECT_EQ(Run(Picture(9 | kRange, kShowArgs)).size(), 0u);
}

// A show or move reads its range end from args[15] and an erase from args[6], each only when
// kRange is set and the command is long enough. Either order yields low..high, negative numbers
// included: -5 and -9 give -9..-5.
TEST_F(PictureCommandTest, Ranges) {
    struct Case {
        const char* what;
        EventCommand cmd;
        const char* starts;
    };
    const Case cases[] = {
        {"reversed", Picture(kRange, {{2, 9}, {15, 4}}), "file 4..9 "},
        {"ordered", Picture(kRange, {{2, 4}, {15, 9}}), "file 4..9 "},
        {"without bit 24 the end is ignored", Picture(0, {{2, 4}, {15, 9}}), "file 4..4 "},
        {"15 arguments have no range end", Picture(kRange, {{2, 4}, {15, 9}}, 15), "file 4..4 "},
        {"erase needs 7", Picture(2 | kRange, {{2, 4}, {6, 1}}, 6), "erase 4..4 "},
        {"reset needs 4", Picture(3 | kRange, {{2, 4}, {3, 1}}, 3), "clear 4..4"},
        {"move", Picture(1 | kRange, {{2, -5}, {15, -9}}), "move -9..-5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string call = RunOne(c.cmd);
        EXPECT_EQ(call.substr(0, std::string(c.starts).size()), c.starts) << call;
    }
}

// Both the start and the end argument carry the same code, and twenty runs make an equal pair by
// chance very unlikely if either were read twice.
TEST_F(PictureCommandTest, EachArgumentIsReadOnce) {
    // A random number from 0..9999: read twice, the range would almost never be one number.
    for (int i = 0; i < 20; ++i) {
        const std::string call = RunOne(Picture(0, {{2, 8009999}, {15, 8009999}}));
        int first = -1, last = -2;
        ASSERT_EQ(std::sscanf(call.c_str(), "file %d..%d", &first, &last), 2) << call;
        EXPECT_EQ(first, last);
    }
}

TEST_F(PictureCommandTest, TraceLinesForWatchedNumbersInTheRange) {
    // With the range 2..6 below, only the watched numbers 4 and 6 fall inside, so exactly two
    // trace pairs are expected; D3 comes from the delay in args[14].
    g_PictureWatchList = {{1, 1}, {4, 1}, {6, 1}, {20, 1}};
    g_DebugWindowOpen = 1;
    Run(Picture(kRange, {{2, 6}, {14, 3}, {15, 2}}));
    EXPECT_EQ(g_DebugText,
              "# PictureWatch=> 4 <New(D3)>\r\n     -->[Common0/0line]\r\n"
              "# PictureWatch=> 6 <New(D3)>\r\n     -->[Common0/0line]\r\n");
    EXPECT_EQ(g_DebugLogChanged, 1);

    struct Case {
        const char* what;
        EventCommand cmd;
        size_t calls;
        const char* line;
    };
    // The trace line is written even when nothing is called: source 7 still logs <New> with no
    // call, and operation 9 logs an empty tag.
    const Case cases[] = {
        {"move without delay", Picture(1, {{2, 4}}), 1, "# PictureWatch=> 4 <Move>"},
        {"erase with delay", Picture(2, {{2, 4}, {4, 1}}, 5), 1, "# PictureWatch=> 4 <Delete(D1)>"},
        {"reset", Picture(3, {{2, 4}}), 1, "# PictureWatch=> 4 <Reset Delay>"},
        {"an unknown source still traces", Picture(Source(7), {{2, 4}}), 0, "# PictureWatch=> 4 <New>"},
        {"an unknown operation traces empty", Picture(9, {{2, 4}}), 0, "# PictureWatch=> 4 <>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_DebugText.clear();
        EXPECT_EQ(Run(c.cmd).size(), c.calls);
        // Only the first line, up to its '\r', is compared, leaving out the location line that
        // follows.
        EXPECT_EQ(g_DebugText.substr(0, g_DebugText.find('\r')), c.line);
    }

    // With the debug window closed, a watched picture writes nothing and leaves the changed flag
    // at 0.
    g_DebugText.clear();
    g_DebugLogChanged = 0;
    g_DebugWindowOpen = 0;
    Run(Picture(0, {{2, 4}}));
    EXPECT_EQ(g_DebugText, "");
    EXPECT_EQ(g_DebugLogChanged, 0);
}

// A show followed by an erase both run within one Frame and the list then ends, so a picture
// command does not hold the interpreter until the next frame.
TEST_F(PictureCommandTest, TheNextCommandRunsInTheSameFrame) {
    list = {Picture(0, kShowArgs), Picture(2, {{2, 3}}), Cmd(-1)};
    g_Calls.clear();
    interp.Start(&list, -1, 0);
    Frame(interp);
    EXPECT_EQ(g_Calls.size(), 2u);
    EXPECT_FALSE(interp.IsRunning());
}

}  // namespace
}  // namespace dunro_test
