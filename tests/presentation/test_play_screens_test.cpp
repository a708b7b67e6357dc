// The picture and variable list screens: pages, entries and bars as drawn (recorded), and the keys
// that turn and close them (scripted).
#include "presentation/test_play_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "input/input_manager.h"
#include "interpreter/variables/variable_store.h"
#include "kit/kit.h"
#include "presentation/picture_table.h"
#include "presentation/text_codes.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/database_builder.h"
#include "support/picture_records.h"

namespace dunro_test {
namespace {

// One pass of the screens' wait: what the input manager holds after its update.
struct Pass {
    bool decision = false, decisionHeld = false, cancel = false, rightButton = false, ctrl = false;
    int dir4Pressed = 0, dir4 = 0, wheel = 0;
    int mouseX = -1, mouseY = -1;  // where the mouse moves to; -1 stays
};
Pass Decide() { return {.decision = true, .decisionHeld = true}; }
Pass Cancel() { return {.cancel = true}; }

struct Drawn {
    std::string kind;  // "text", "box", "fill", "line", "triangle"
    int x1, y1, x2, y2;
    int colour;
    std::string text;
};

// Records what the screens draw, page by page, and feeds them the scripted passes; when the
// script runs out the window reports closing, so no screen can wait for ever.
class RecordingIo : public ListScreenIo {
public:
    void SetBlend(int, int) override {}
    void Box(int x1, int y1, int x2, int y2, int colour, bool filled) override {
        drawing.push_back({filled ? "fill" : "box", x1, y1, x2, y2, colour, ""});
    }
    void Line(int x1, int y1, int x2, int y2, int colour) override {
        drawing.push_back({"line", x1, y1, x2, y2, colour, ""});
    }
    void Triangle(int x1, int y1, int x2, int y2, int, int, int colour) override {
        drawing.push_back({"triangle", x1, y1, x2, y2, colour, ""});
    }
    void Text(int x, int y, int colour, const std::string& text) override {
        drawing.push_back({"text", x, y, 0, 0, colour, text});
    }
    void Present() override {
        pages.push_back(drawing);
        drawing.clear();
    }
    int ProcessMessages() override { return next < script.size() ? 0 : 1; }
    void UpdateInput() override {
        const Pass& p = script[next++];
        InputManager& in = g_InputManager;
        in.decisionPressed = p.decision;
        in.decision = p.decisionHeld;
        in.cancel = p.cancel;
        in.mouseHeld[1] = p.rightButton;
        in.modCtrlPressed = p.ctrl;
        in.dir4Pressed = p.dir4Pressed;
        in.dir4 = p.dir4;
        in.mouseWheel = p.wheel;
        if (p.mouseX >= 0) in.mouseX = p.mouseX;
        if (p.mouseY >= 0) in.mouseY = p.mouseY;
    }
    void Wait(int) override {}
    // Property 8 (under the mouse) holds for the numbers in `under` while the mouse is at `at`.
    int PictureProperty(int number, int property) override {
        if (property != 8) return number * 100 + property;
        const InputManager& in = g_InputManager;
        const bool there = in.mouseX == at[0] && in.mouseY == at[1];
        return there && std::find(under.begin(), under.end(), number) != under.end() ? 1 : 0;
    }

    std::vector<Pass> script;
    size_t next = 0;
    std::vector<int> under;
    std::array<int, 2> at{-1, -1};
    std::vector<Drawn> drawing;
    std::vector<std::vector<Drawn>> pages;
};

std::vector<Drawn> Texts(const std::vector<Drawn>& page) {
    std::vector<Drawn> texts;
    for (const Drawn& d : page) {
        if (d.kind == "text") texts.push_back(d);
    }
    return texts;
}

// The first text that holds `part`; kind "none" when there is none.
Drawn FindText(const std::vector<Drawn>& page, const std::string& part) {
    for (const Drawn& d : page) {
        if (d.kind == "text" && d.text.find(part) != std::string::npos) return d;
    }
    return {"none", 0, 0, 0, 0, 0, ""};
}

class ListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {g_TestPlay, g_ScreenWidth, g_ScreenHeight, g_ScreenScale, g_TileSize};
        savedSystemDb_ = g_SystemDb;
        g_TestPlay = 1;
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        g_ScreenScale = 1;
        g_TileSize = 32;  // row height 10
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        g_InputManager = InputManager();
        g_PictureListPage = 0;
        g_VariableListOffsetX = 0;
        SetListScreenIoForTest(&io_);
    }
    void TearDown() override {
        SetListScreenIoForTest(nullptr);
        g_TestPlay = saved_[0];
        g_ScreenWidth = saved_[1];
        g_ScreenHeight = saved_[2];
        g_ScreenScale = saved_[3];
        g_TileSize = saved_[4];
        g_PictureTable = PictureTable();
        g_PictureListPage = 0;
        g_SystemDb = savedSystemDb_;
        g_Variables = VariableStore();
        g_GameState = GameState();
        g_InputManager = InputManager();
    }
    static void Pictures(int count) {
        g_PictureTable = PictureTable();
        for (int i = 0; i < count; ++i) {
            Game_Picture p;
            p.number = i;
            p.imageFile = "Picture/p" + std::to_string(i) + ".png";
            g_PictureTable.pictures.push_back(p);
        }
    }
    // Runs the picture list over the script; true when it closed by itself (not by the window).
    bool RunPictureList(std::vector<Pass> script) {
        io_.script = std::move(script);
        io_.next = 0;
        io_.pages.clear();
        ShowPictureListScreen();
        return g_GameState.mainLoopState == 1;
    }

    RecordingIo io_;
    std::array<int, 5> saved_{};
    Database savedSystemDb_;
};

// ---- Picture list -------------------------------------------------------------------------------

TEST_F(ListScreenTest, PicturePagesHoldOneEntryMoreThanTheyAdvance) {
    Pictures(25);
    ASSERT_EQ(PictureListPageSize(PictureListRowHeight()), 10);
    EXPECT_TRUE(RunPictureList({Decide(), Cancel()}));
    ASSERT_EQ(io_.pages.size(), 2u);

    // Three lines and a rule per entry, 4R apart from y 2R; the walk stops once y reaches 452.
    const std::vector<Drawn>& first = io_.pages[0];
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(FindText(first, "ID: " + std::to_string(i) + " ").y1, 20 + 40 * i) << i;
    }
    EXPECT_EQ(FindText(first, "ID: 11 ").kind, "none");
    EXPECT_EQ(FindText(first, "10 / 25").y1, 460);
    EXPECT_EQ(FindText(io_.pages[1], "ID: 10 ").y1, 20);  // the eleventh entry opens the next page
    EXPECT_EQ(FindText(io_.pages[1], "20 / 25").y1, 460);

    // The thumb of page 1 spans the entries drawn, indexes 10 to 20, of 25.
    Drawn thumb{};
    for (const Drawn& d : io_.pages[1]) {
        if (d.kind == "fill" && d.x1 == 620) thumb = d;
    }
    EXPECT_EQ(thumb.y1, 10 * 470 / 25 + 5);
    EXPECT_EQ(thumb.y2, 21 * 470 / 25 + 5);
    EXPECT_EQ(thumb.x2, 636);
    EXPECT_EQ(g_PictureListPage, 1);
}

TEST_F(ListScreenTest, PictureListClosesAndRemembersItsPage) {
    Pictures(25);
    // Decision on the last page closes and forgets the page; down there does nothing.
    g_PictureListPage = 2;
    EXPECT_TRUE(RunPictureList({{.dir4Pressed = 2, .dir4 = 2}, Decide()}));
    EXPECT_EQ(io_.pages.size(), 1u);
    EXPECT_EQ(g_PictureListPage, 0);

    // Cancel keeps the page; with fewer pictures at the next opening it is clamped to the last.
    EXPECT_TRUE(RunPictureList({Decide(), Decide(), Cancel()}));
    EXPECT_EQ(g_PictureListPage, 2);
    Pictures(12);
    EXPECT_TRUE(RunPictureList({{.ctrl = true}}));
    EXPECT_EQ(FindText(io_.pages[0], "ID: 10 ").y1, 20);
    EXPECT_EQ(g_PictureListPage, 1);

    // Up turns back and stops at page 0; the right button closes too.
    EXPECT_TRUE(RunPictureList({{.dir4Pressed = 8}, {.wheel = 1}, {.rightButton = true}}));
    EXPECT_EQ(io_.pages.size(), 3u);
    EXPECT_EQ(FindText(io_.pages[2], "ID: 0 ").y1, 20);
    EXPECT_EQ(g_PictureListPage, 0);

    // A window close leaves the loop at once and ends the game.
    EXPECT_FALSE(RunPictureList({}));
    EXPECT_EQ(g_GameState.mainLoopState, -1);
}

// Shift or the middle button held at opening lists only the pictures under the mouse where it
// stood then, even once it has moved; the live position is put back.
TEST_F(ListScreenTest, ShiftOrTheMiddleButtonListsOnlyThePicturesUnderTheMouse) {
    Pictures(25);
    io_.under = {3, 7, 20};
    io_.at = {100, 50};
    const struct {
        const char* name;
        bool shift, middle;
        const char* footer;
    } cases[] = {{"shift", true, false, "3 / 3"}, {"middle button", false, true, "3 / 3"},
                 {"neither", false, false, "10 / 25"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputManager = InputManager();
        g_InputManager.mouseX = 100;
        g_InputManager.mouseY = 50;
        g_InputManager.modShift = c.shift;
        g_InputManager.mouseHeld[2] = c.middle;
        g_PictureListPage = 0;
        ASSERT_TRUE(RunPictureList({Cancel()}));
        EXPECT_NE(FindText(io_.pages[0], c.footer).kind, "none");
        if (c.shift || c.middle) {
            EXPECT_EQ(FindText(io_.pages[0], "ID: 3 ").y1, 20);
            EXPECT_EQ(FindText(io_.pages[0], "ID: 7 ").y1, 60);
            EXPECT_EQ(FindText(io_.pages[0], "ID: 20 ").y1, 100);
            EXPECT_EQ(FindText(io_.pages[0], "ID: 4 ").kind, "none");
        }
    }

    // One entry a page: the mouse moves away, and page 1 still starts at picture 7.
    g_ScreenHeight = 60;
    g_InputManager = InputManager();
    g_InputManager.mouseX = 100;
    g_InputManager.mouseY = 50;
    g_InputManager.modShift = 1;
    g_PictureListPage = 0;
    ASSERT_TRUE(RunPictureList({{.decision = true, .decisionHeld = true, .mouseX = 5, .mouseY = 6}, Cancel()}));
    ASSERT_EQ(io_.pages.size(), 2u);
    EXPECT_NE(FindText(io_.pages[1], "ID: 7 ").kind, "none");
    EXPECT_EQ(FindText(io_.pages[1], "ID: 3 ").kind, "none");
    EXPECT_EQ(g_InputManager.mouseX, 5);
    EXPECT_EQ(g_InputManager.mouseY, 6);
}

TEST_F(ListScreenTest, HeldKeysTurnAPageEveryThirteenPasses) {
    Pictures(40);
    std::vector<Pass> held(27, Pass{.dir4 = 2});
    held.push_back(Cancel());
    EXPECT_TRUE(RunPictureList(held));
    EXPECT_EQ(io_.pages.size(), 3u);  // the opening, then passes 13 and 26

    // Holding down on the last page neither turns nor closes.
    g_PictureListPage = 3;
    std::vector<Pass> atEnd(30, Pass{.dir4 = 2});
    EXPECT_FALSE(RunPictureList(atEnd));
    EXPECT_EQ(io_.pages.size(), 1u);
}

TEST_F(ListScreenTest, EmptyTableShowsZeroOfZeroAndDecisionCloses) {
    Pictures(0);
    EXPECT_TRUE(RunPictureList({Decide()}));
    ASSERT_EQ(io_.pages.size(), 1u);
    EXPECT_EQ(FindText(io_.pages[0], "0 / 0").y1, 20);
}

TEST_F(ListScreenTest, EntryTextsShowAnchorSourceAndDelay) {
    Pictures(3);
    g_PictureTable.At(0).anchor = 7;
    g_PictureTable.At(0).delayedCommands = WaitingCommands({5});
    g_PictureTable.At(1).delayedCommands = WaitingCommands({5, 9});
    g_PictureTable.At(1).lastShown = {3, 4, -1, 12};
    Game_Picture& text = g_PictureTable.At(2);
    text.isText = true;
    text.text.sourceText = std::string(147, 'a') + "字字";  // byte 150 falls inside the second 字
    EXPECT_TRUE(RunPictureList({Cancel()}));
    const std::vector<Drawn>& page = io_.pages[0];

    // Entries start at y 20, 60, 100; their second line is R = 10 lower.
    const Drawn first = FindText(page, "ID: 0 ");
    EXPECT_EQ(first.y1, 20);
    EXPECT_NE(first.text.find("X:0 Y:1 [] "), std::string::npos) << first.text;
    const std::vector<Drawn> texts = Texts(page);
    auto at = [&](int y) {
        for (const Drawn& d : texts) {
            if (d.y1 == y) return d.text;
        }
        return std::string();
    };
    EXPECT_TRUE(at(30).ends_with(":0)")) << at(30);  // one queued command: delay 0
    EXPECT_TRUE(at(70).ends_with(":5)")) << at(70);  // two: the first one's frames left
    EXPECT_NE(at(80).find("Map3 Ev4 / 12"), std::string::npos) << at(80);

    const std::string source = FindText(page, "ID: 2 ").text;
    EXPECT_TRUE(source.ends_with(std::string(147, 'a') + "字")) << source;
}

TEST_F(ListScreenTest, LowScreensStillPageOneEntryAtATime) {
    g_ScreenHeight = 60;  // (60 - 20 - 28) / 40 would be 0 entries a page
    Pictures(3);
    EXPECT_EQ(PictureListPageSize(10), 1);
    EXPECT_TRUE(RunPictureList({Decide(), Decide(), Decide()}));
    ASSERT_EQ(io_.pages.size(), 3u);
    EXPECT_EQ(FindText(io_.pages[2], "ID: 2 ").y1, 20);
    EXPECT_EQ(g_PictureListPage, 0);
}

TEST_F(ListScreenTest, ScreensDoNothingOutsideTestPlay) {
    g_TestPlay = 0;
    Pictures(3);
    io_.script = {Cancel()};
    ShowPictureListScreen();
    ShowVariableListScreen(1);
    EXPECT_TRUE(io_.pages.empty());
    EXPECT_TRUE(io_.drawing.empty());
    EXPECT_EQ(io_.next, 0u);
}

// ---- Variable list ------------------------------------------------------------------------------

class VariableListTest : public ListScreenTest {
protected:
    // System DB types 0..14: type 14 names `normal` normal variables, types 4, 5 and 6 the strings,
    // system strings and system values.
    void Names(int normal, int strings, int systemStrings, int systemValues) {
        g_SystemDb = Database();
        const int rows[15] = {1, 1, 1, 1, strings, systemStrings, systemValues, 1, 1, 1, 1, 1, 1, 1, normal};
        for (int type = 0; type < 15; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000}, rows[type]));
        g_Variables = VariableStore();
        g_Variables.variableSets.assign(1, std::vector<int32_t>(static_cast<size_t>(normal), 7));
        g_Variables.stringVariables.assign(static_cast<size_t>(std::max(strings, 1)), "");
    }
    void Run(std::vector<Pass> script) {
        io_.script = std::move(script);
        io_.next = 0;
        io_.pages.clear();
        ShowVariableListScreen(1);
    }
};

TEST_F(VariableListTest, ColumnsFillTwoPerPageAt640) {
    EXPECT_EQ(VariableListPageWidth(), 640);
    Names(100, 1, 1, 1);
    Run({Decide(), Decide()});
    ASSERT_EQ(io_.pages.size(), 2u);
    EXPECT_EQ(g_GameState.mainLoopState, 1);

    const std::vector<Drawn> first = Texts(io_.pages[0]);
    ASSERT_EQ(first.size(), 2u + 90u);  // the location line, the header, 44 + 46 entries
    EXPECT_EQ(first[1].y1, 10);
    EXPECT_EQ(first[2].x1, 0);
    EXPECT_EQ(first[2].y1, 20);
    EXPECT_NE(first[2].text.find("0-00:    7(d0)"), std::string::npos) << first[2].text;
    int lastY = 0;
    for (const Drawn& d : first) {
        EXPECT_TRUE(d.x1 == 0 || d.x1 == 320) << d.x1;
        lastY = std::max(lastY, d.y1);
    }
    EXPECT_EQ(lastY, 450);
    EXPECT_EQ(first.back().x1, 320);
    // The next page goes on at the top of column 0.
    const std::vector<Drawn> second = Texts(io_.pages[1]);
    EXPECT_EQ(second[0].x1, 0);
    EXPECT_EQ(second[0].y1, 0);
    EXPECT_NE(second[0].text.find("0-90:"), std::string::npos) << second[0].text;
}

TEST_F(VariableListTest, AHeaderPastAFullColumnMovesAndTheNextEntryOpensAPage) {
    // 90 entries end column 1 at y 450; two empty sections' headers take y 460 and 470, so the
    // third header moves past the page's edge and its entry opens the next page 10 pixels down.
    Names(90, 0, 2, 0);
    Run({Decide(), Decide()});
    ASSERT_EQ(io_.pages.size(), 2u);
    const std::vector<Drawn> first = Texts(io_.pages[0]);
    EXPECT_EQ(first[first.size() - 1].x1, 640);
    EXPECT_EQ(first[first.size() - 1].y1, 0);
    const std::vector<Drawn> second = Texts(io_.pages[1]);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].x1, 0);
    EXPECT_EQ(second[0].y1, 10);
}

// The screen lists the ten sets whatever a loaded save holds: twelve sets show V0 to V9, and the
// sets a short store lacks read 0.
TEST_F(VariableListTest, TenSetsWhateverTheStoreHolds) {
    g_SystemDb = Database();
    for (int type = 0; type < 26; ++type) AddDbType(g_SystemDb, DbTypeSketch({1000}, 1));
    for (size_t sets : {12u, 2u}) {
        SCOPED_TRACE(sets);
        g_Variables = VariableStore();
        g_Variables.variableSets.assign(sets, std::vector<int32_t>{7});
        Run({Decide()});
        ASSERT_EQ(io_.pages.size(), 1u);
        EXPECT_NE(FindText(io_.pages[0], "V1-00:    7").kind, "none");
        EXPECT_NE(FindText(io_.pages[0], sets > 9 ? "V9-00:    7" : "V9-00:    0").kind, "none");
        EXPECT_EQ(FindText(io_.pages[0], "V10-").kind, "none");
    }
}

TEST_F(VariableListTest, LongStringsAreCutOnACharacterBoundary) {
    Names(1, 1, 1, 1);
    g_Variables.stringVariables[0] = std::string(30, 's') + "字字" + "bbbbb";  // 41 bytes
    Run({Decide()});
    const Drawn entry = FindText(io_.pages[0], "S00:");
    EXPECT_NE(entry.text.find("S00:" + std::string(30, 's') + "(d0)"), std::string::npos) << entry.text;
}

TEST_F(VariableListTest, OnlyDecisionTurnsPagesAndACloseEndsTheGame) {
    Names(100, 1, 1, 1);
    Run({Cancel(), {.rightButton = true}, {.ctrl = true}, {.dir4Pressed = 2, .dir4 = 2}});
    EXPECT_EQ(io_.pages.size(), 1u);
    EXPECT_EQ(io_.next, 4u);
    EXPECT_EQ(g_GameState.mainLoopState, -1);
}

TEST_F(VariableListTest, AHeldDecisionTurnsEveryPassAfterThirty) {
    Names(300, 1, 1, 1);
    Run(std::vector<Pass>(33, Pass{.decisionHeld = true}));
    // Pass 31 ends the first wait; the count is never reset, so passes 32 and 33 turn at once.
    EXPECT_EQ(io_.pages.size(), 4u);
}

TEST_F(VariableListTest, ScrollBarThumbSpansThePageAndVanishesWithoutATotal) {
    const struct {
        int first, last, total;
        bool thumb;
        int x1, x2;
    } cases[] = {{90, 180, 360, true, 90 * 630 / 360 + 5, 180 * 630 / 360 + 5}, {0, 5, 0, false, 0, 0},
                 {0, 5, -3, false, 0, 0}};
    for (const auto& c : cases) {
        io_.drawing.clear();
        DrawListScrollBar(c.first, c.last, c.total);
        ASSERT_EQ(io_.drawing.size(), c.thumb ? 2u : 1u) << c.total;
        EXPECT_EQ(io_.drawing[0].kind, "box");
        EXPECT_EQ(io_.drawing[0].y1, 470);
        if (c.thumb) {
            EXPECT_EQ(io_.drawing[1].x1, c.x1);
            EXPECT_EQ(io_.drawing[1].x2, c.x2);
        }
    }
    // Every section without rows counts -1: here the total is 1 - 9 - 1 - 1 - 1, and the screen
    // still pages without dividing by it.
    Names(1, 0, 0, 0);
    g_Variables.variableSets.resize(10);
    Run({Decide()});
    EXPECT_EQ(io_.pages.size(), 1u);
    EXPECT_EQ(g_GameState.mainLoopState, 1);
}

// ---- Cuts ---------------------------------------------------------------------------------------

TEST(ListScreenCutTest, CutsEndBetweenCharactersAndSequences) {
    const std::string colour("\x01\x06\x02\x0e\x0e\x10\x01", 7);
    const struct {
        std::string text;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab", 4, "ab"},
        {"ab字", 4, "ab"},              // 字 is bytes 2..4
        {"ab字", 5, "ab字"},
        {"a" + colour + "b", 5, "a"},  // never inside a sequence
        {"a" + colour + "b", 8, "a" + colour},
        {std::string("a\x01\x09", 3), 2, std::string("a\x01", 2)},  // a sequence cut short goes byte by byte
        {std::string("a\x01\x09", 3), 3, std::string("a\x01\x09", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(CutToWholeCharacters(c.text, c.limit), c.expected) << c.limit;
}

}  // namespace
}  // namespace dunro_test
