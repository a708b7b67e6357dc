// The message and choice windows driven through the game state hand-off and the input manager's
// fields, with window images drawn in code.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "presentation/choice_window.h"
#include "presentation/font_cache.h"
#include "presentation/graphic_cache.h"
#include "presentation/message_window.h"
#include "presentation/text_codes.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_builder.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"
#include "support/sound_files.h"

namespace dunro_test {
namespace {

// Row numbers in the sound-effect list: `BuildSystemDb` names the same tone file in all three
// rows, and `SePlayed` reports which of them the window asked the sound manager to play.
constexpr int kSeType = 3;  // sound-effect list of the system database
constexpr int kDecisionRow = 4, kCursorRow = 5, kCancelRow = 6;

// Gives each stacked skin frame its own strong primary colour, so a single pixel read shows which
// frame was drawn. The frame index wraps every four, so frame 5 has the same colour as frame 1.
Rgba Colour(int frame) {
    static const Rgba kColours[4] = {{230, 40, 40, 255}, {40, 230, 40, 255}, {40, 40, 230, 255}, {230, 230, 40, 255}};
    return kColours[frame % 4];
}

// Runs the text through the same code expansion as the game, so escape codes such as `\!` and `\^`
// become the control codes the windows act on.
std::string Expand(const std::string& text) { return ExpandTextCodes(text, -1, -1, 0, 0, 0, "", "", 0); }

// Fixture that rebuilds every global the two windows read (basic data, system state, game state,
// input, system database, sound and font tables), then restores them after each test.
class WindowTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The basic data and sound mode are kept here and written back in TearDown; the other
        // globals are simply replaced with fresh values there.
        saved_ = {g_BasicData, g_SoundMode};
        g_BasicData = BasicData();
        // Setting version 250 selects the current layout rules; the rectangle test lowers it to
        // 227 through 229 to compare the older layouts.
        g_BasicData.settingShorts[kBasicDataVersion] = 250;
        g_BasicData.settingBytes[kBasicTileSize] = 32;
        g_FrameStep = 1;
        g_SoundMode = 3;
        g_SystemState = SystemState();
        g_SystemState.Reset();
        g_SystemState.messageSpeed = 3000;  // a letter per frame and more: texts show within a few frames
        g_SystemState.messageWait = 0;
        g_SystemState.messageLayout = {0, 4, 4, 40, 20};
        g_SystemState.pauseCursorX = 80;
        g_SystemState.pauseCursorY = 60;
        // The choice window looks up its decision, cursor and cancel sounds through these three
        // rows of the sound-effect list.
        g_SystemState.choiceSounds = {kDecisionRow, kCursorRow, kCancelRow};
        g_GameState = GameState();
        g_InputManager = InputManager();
        // The database has to exist before the next call, because the file sound slots are sized
        // from the lists it holds.
        BuildSystemDb();
        g_GameState.ResetFileSoundSlots();  // from the sound lists' sizes
        SetupFontsForLanguage();
        ReleaseGraphicCache();
        g_SoundManager = SoundManager();
        g_SoundManager.ResetTables();
    }
    void TearDown() override {
        // The windows are destroyed first, while the sound, font and state globals they were built
        // against are still in place.
        choice_.reset();
        message_.reset();
        g_SoundManager = SoundManager();
        DxDeleteAllSounds();
        g_FontCache.Flush();
        g_BasicData = saved_.basic;
        g_SoundMode = saved_.soundMode;
        g_SystemDb = Database();
        g_SystemState = SystemState();
        g_GameState = GameState();
        g_InputManager = InputManager();
        KitTest::TearDown();
    }

    // Types 0..12: 1..3 the sound lists, 10 the window images, 12 the text palette.
    void BuildSystemDb() {
        // Types are added in order from 0, so each type's position in the database equals its
        // number, and `SetInt(12, …)` or `SetString(10, …)` address the intended lists.
        g_SystemDb = Database();
        for (int type = 0; type <= 12; ++type) {
            if (type >= 1 && type <= 3) {
                AddDbType(g_SystemDb, DbTypeSketch({2000, 1000, 1001, 1002}, 20));  // the last 10 play files by name
            } else if (type == 10) {
                AddDbType(g_SystemDb, DbTypeSketch({2000, 1000}, 3));
            } else if (type == 12) {
                AddDbType(g_SystemDb, DbTypeSketch({1000, 1001, 1002}, 4));
                for (int i = 0; i < 4; ++i) {
                    // Every palette entry is set to white in all three channels, so text is drawn
                    // in full brightness whatever colour code it uses.
                    for (int c = 0; c < 3; ++c) g_SystemDb.SetInt(12, i, c, 255);
                }
            } else {
                AddDbType(g_SystemDb, DbTypeSketch({1000}, 1));
            }
        }
        // One short tone written once and named in all three sound-effect rows, so each decision,
        // cursor or cancel sound has a real file to load.
        WriteBytes((folder_.dir / "tone.wav").string(), EncodeWav(MakeSine(48000, 1, 440.0, 4800)));
        for (int row : {kDecisionRow, kCursorRow, kCancelRow}) g_SystemDb.SetString(kSeType, row, 0, "tone.wav");
    }
    // The key-wait cursor: `frames` stacked frames of w x h, frame f in Colour(f).
    void MessageSkin(int w, int h, int frames) {
        // The image is `h * frames` rows tall; row y belongs to frame `y / h`. For example, with h
        // = 6 and 3 frames, rows 6 to 11 are frame 1 and drawn in green.
        WritePngFile((folder_.dir / "pause.png").string(), MakeImage(w, h * frames, [h](int, int y) { return Colour(y / h); }));
        g_SystemDb.SetString(10, 0, 0, "pause.png");
        // Column 1 of the key-wait cursor's row holds its frame count, which the window uses to
        // split the image into frames.
        g_SystemDb.SetInt(10, 0, 1, frames);
    }
    // The choice frame (3 x 3 cells of `cell` pixels, opaque grey) and cursor (frame f in Colour(f)).
    void ChoiceSkin(int cell, int cursorFrames, bool withFrame = true) {
        // Without the frame file only the cursor is drawn, so the fading tests can read the cursor
        // on its own.
        if (withFrame) {
            WritePngFile((folder_.dir / "frame.png").string(),
                         MakeImage(3 * cell, 3 * cell, [](int, int) { return Rgba{90, 90, 90, 255}; }));
            g_SystemDb.SetString(10, 1, 0, "frame.png");
        }
        // Each cursor frame is a 3 x 3 block of cells stacked vertically. With cell 4 and 3 frames
        // the image is 12 x 36, and rows 12 to 23 are frame 1 in green.
        WritePngFile((folder_.dir / "cursor.png").string(), MakeImage(3 * cell, 3 * cell * cursorFrames, [cell](int, int y) {
                         return Colour(y / (3 * cell));
                     }));
        g_SystemDb.SetString(10, 2, 0, "cursor.png");
        g_SystemDb.SetInt(10, 2, 1, cursorFrames);
    }
    void MakeWindows() {
        message_ = std::make_unique<MessageWindow>();
        choice_ = std::make_unique<ChoiceWindow>();
    }
    // One frame as the map scene runs it: choices first, the message after; then the drawing.
    void Frame() {
        // Choices update before the message. This order lets a choice that closes release its
        // message in the same frame, as the choice-with-message test relies on.
        choice_->Update();
        message_->Update();
        DxClearScreen();
        message_->Draw();
        choice_->Draw();
        // Input is cleared after every frame, so a press set by a test lasts exactly one frame, as
        // a real key-down would.
        g_InputManager = InputManager();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    void ShowMessage(const std::string& text) {
        g_GameState.messageText = Expand(text);
        // Requester kind 1 with the message event; setting `messageWait` to 1 afterwards lets a
        // test see the window release the event by setting it back to 0.
        g_GameState.RequestMessage(1, &messageEvent_);
        messageEvent_.messageWait = 1;
    }
    void ShowChoices(const std::string& lines, int count, int cancelIndex = -1, int extra = 0) {
        g_GameState.choiceLines = Expand(lines);
        g_GameState.choiceCount = count;
        g_GameState.choiceCancelIndex = cancelIndex;
        g_GameState.choiceExtraBranches = extra;
        // Slot 7 is the branch slot the choice result is written into. It is zeroed so a leftover
        // value cannot pass as a result.
        g_GameState.RequestChoice(7, &choiceEvent_);
        choiceEvent_.messageWait = 1;
        choiceEvent_.branchStates[7] = 0;
    }
    int ChoiceResult() const { return choiceEvent_.messageWait == 0 ? choiceEvent_.branchStates[7] : -1; }
    static bool SePlayed(int row) {
        // Sound handle table 2, looked up by sound-effect row. A row with a positive handle counts
        // as played; the tests rebuild the sound manager before each case so that only this case's
        // sounds are found.
        const auto& rows = g_SoundManager.handleByIndex[2];
        const auto found = rows.find(row);
        return found != rows.end() && found->second > 0;
    }
    // Reads one screen pixel; most tests sample a pixel one or two pixels inside a rectangle to
    // avoid its edges.
    Rgba Pixel(int x, int y) { return Read(x, y, 1, 1).At(0, 0); }

    struct Saved {
        BasicData basic;
        int soundMode;
    } saved_;
    // The fixture owns the test screen and a scratch data folder; the images and the tone written
    // by the helpers go into `folder_.dir`.
    KitScreen screen_{1, 32};
    ScratchDataFolder folder_{"windows", true};
    std::unique_ptr<MessageWindow> message_;
    std::unique_ptr<ChoiceWindow> choice_;
    Game_Interpreter messageEvent_, choiceEvent_;
};

// ---- Message window -----------------------------------------------------------------------------

TEST_F(WindowTest, TheStartDelayHoldsTheRevealAndTheDrawingForItsFrames) {
    MakeWindows();
    // The same window is reused for both delays, so the `Close` at the end of each pass must
    // return it to idle before the next `ShowMessage`.
    for (int delay : {0, 1}) {
        g_SystemState.messageWait = delay;
        ShowMessage("abc");
        Frame();  // taken up
        EXPECT_TRUE(message_->active);
        EXPECT_EQ(g_GameState.windowOpen, 1);
        EXPECT_EQ(message_->startDelay, delay);
        EXPECT_EQ(message_->text.progress, 0);
        Frame();
        // With no delay the first letters show on the frame after the message is taken up. With a
        // delay of 1, that frame is spent waiting and the reveal starts one frame later.
        EXPECT_EQ(message_->text.progress > 0, delay == 0) << delay;
        if (delay == 1) {
            Frame();
            EXPECT_GT(message_->text.progress, 0);
        }
        message_->Close();
    }
}

TEST_F(WindowTest, AKeyWaitShowsTheCursorUntilTheMessageCloses) {
    MessageSkin(8, 6, 1);
    MakeWindows();
    g_SystemState.messageSpeed = 60;  // two letters a frame
    // The `\!` after "ab" is a key wait. At two letters a frame it is reached within a few frames,
    // well inside the 20-frame limit.
    ShowMessage("ab\\!cdefgh");
    const MessageWindow::Rect r = message_->CursorRect();
    int frame = 0;
    for (; frame < 20 && !message_->text.waitingForKey; ++frame) Frame();
    ASSERT_TRUE(message_->text.waitingForKey);
    Frame();
    EXPECT_TRUE(message_->waiting);
    // Only one cursor frame exists, so the pixel must be `Colour(0)`, whose red channel is 230.
    EXPECT_EQ(Pixel(r.left + 2, r.top + 2).r, Colour(0).r);

    // A decision press ends the key wait; the rest of the text then carries on revealing.
    g_InputManager.decisionPressed = 1;
    Frame();
    EXPECT_FALSE(message_->text.waitingForKey);
    for (frame = 0; frame < 20 && !message_->text.IsFullyShown(); ++frame) {
        Frame();
        EXPECT_TRUE(message_->waiting);  // stays from the first key wait on
    }
    Frames(3);
    EXPECT_TRUE(message_->active);
    // Once the text is fully shown this flag is 1, and the window stays open until a key. Here
    // cancel closes it just as decision would.
    EXPECT_EQ(g_GameState.windowBytes[0], 1);
    EXPECT_EQ(messageEvent_.messageWait, 1);
    g_InputManager.cancelPressed = 1;
    Frame();
    EXPECT_FALSE(message_->active);
    EXPECT_EQ(messageEvent_.messageWait, 0);  // released
    EXPECT_TRUE(g_GameState.messageText.empty());
    EXPECT_EQ(g_GameState.messageRequesterKind, -1);
    // The screen is cleared every frame, so once the window is closed the cursor area reads black.
    EXPECT_EQ(Pixel(r.left + 2, r.top + 2).r, 0);
}

// The window's update tells the choices when its text is fully shown; with a close code it never
// stays open in such a frame.
TEST_F(WindowTest, ACloseCodeClosesInTheFrameTheTextIsFullyShown) {
    MakeWindows();
    g_SystemState.messageSpeed = 30;  // one letter per frame
    for (const char* text : {"abcd", "abcd\\^"}) {
        // Only the `\^` variant should close by itself. `shownFrames` counts the frames in which
        // the window was open with its text fully shown, and the test expects that to be none.
        const bool closes = std::string(text).find('^') != std::string::npos;
        ShowMessage(text);
        Frame();
        int shownFrames = 0;
        for (int i = 0; i < 20 && message_->active; ++i) {
            Frame();
            if (message_->active && g_GameState.windowBytes[0] == 1) ++shownFrames;
        }
        EXPECT_EQ(message_->active, !closes) << text;
        EXPECT_EQ(shownFrames == 0, closes) << text;
        EXPECT_EQ(messageEvent_.messageWait, closes ? 0 : 1) << text;
        message_->Close();
    }
}

TEST_F(WindowTest, ClicksCloseOnlyWhenMouseInputIsOn) {
    MakeWindows();
    for (int mouse : {0, 1}) {
        // With mouse input off (0) the click is ignored and the window stays active. With it on
        // (1) the same click closes the window.
        g_SystemState.messageMouseInput = mouse;
        ShowMessage("ab");
        Frames(5);
        ASSERT_TRUE(message_->text.IsFullyShown());
        g_InputManager.mousePressed[0] = 1;
        Frame();
        EXPECT_EQ(message_->active, mouse == 0) << mouse;
        message_->Close();
    }
}

TEST_F(WindowTest, ForceCloseEndsAMessageUnlessItsChoicesAreOpen) {
    MakeWindows();
    ShowMessage("abcdefgh");
    Frame();
    g_GameState.forceCloseMessage = 1;
    Frame();
    EXPECT_FALSE(message_->active);
    EXPECT_EQ(messageEvent_.messageWait, 0);
    // The force-close flag is used up: the window clears it after acting on it.
    EXPECT_EQ(g_GameState.forceCloseMessage, 0);
}

TEST_F(WindowTest, AMessageWithChoicesWaitsForThemAndClosesRightAfter) {
    MessageSkin(8, 6, 1);
    ChoiceSkin(4, 1);
    MakeWindows();
    ShowMessage("question");
    ShowChoices("yes\nno", 2);
    // Marks the message as carrying choices. The test expects it back at 0 once the choice closes
    // the message.
    g_GameState.messageWindowBytes[0] = 1;
    Frame();
    EXPECT_FALSE(choice_->active);  // not before the message is fully shown
    // Runs until the message reports its text fully shown; only after that may the choices open.
    for (int i = 0; i < 10 && g_GameState.windowBytes[0] == 0; ++i) Frame();
    ASSERT_EQ(g_GameState.windowBytes[0], 1);
    Frame();
    EXPECT_TRUE(choice_->active);
    EXPECT_FALSE(message_->waiting);  // no key-wait cursor beside choices
    // Setting the force-close flag while the choices are open must not close the message; the
    // frames after this check that it survives.
    g_GameState.forceCloseMessage = 1;
    for (int i = 0; i < 10 && !choice_->text.IsFullyShown(); ++i) Frame();
    Frames(6);
    EXPECT_TRUE(message_->active);  // neither keys nor a force-close reach it
    g_InputManager.dir4Repeat = 2;
    Frame();
    g_InputManager.decisionPressed = 1;
    Frame();
    EXPECT_EQ(ChoiceResult(), 3);
    EXPECT_FALSE(message_->active);  // its update runs after the choices' in the same frame
    EXPECT_EQ(messageEvent_.messageWait, 0);
    EXPECT_EQ(g_GameState.messageWindowBytes[0], 0);
}

TEST_F(WindowTest, LoadingTheSkinRestartsAPendingMessage) {
    MakeWindows();
    ShowMessage("abcdef");
    Frames(3);
    ASSERT_GT(message_->text.progress, 0);
    // Reloading the skin drops the message being shown but leaves its text in the game state. The
    // next frame therefore takes the message up again, with its reveal starting at 0.
    message_->LoadSkin();
    EXPECT_FALSE(message_->active);
    EXPECT_FALSE(g_GameState.messageText.empty());
    Frame();
    EXPECT_TRUE(message_->active);
    EXPECT_EQ(message_->text.progress, 0);
}

TEST_F(WindowTest, TheKeyWaitCursorFrameIsStretchedBelowTheDefaultTextPlace) {
    // A 32 x 32 cursor with 3 frames gives a 32 x 96 image; the window reports the whole image
    // size and the frame count separately.
    MessageSkin(32, 32, 3);
    MakeWindows();
    // Screen scale 2 doubles the drawn size. The expected rectangle is 232 - 168 = 64 wide and 518
    // - 454 = 64 tall, which is one 32-pixel frame stretched by 2.
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_ScreenScale = 2;
    // A text place of -1 selects the default place; the expected top of 454 sits low on a 480-high
    // screen, below the text rather than beside it.
    g_SystemState.messageLayout[2] = -1;
    g_SystemState.pauseCursorX = 100;
    EXPECT_EQ(message_->cursorWidth, 32);
    EXPECT_EQ(message_->cursorHeight, 96);
    EXPECT_EQ(message_->cursorFrames, 3);
    const MessageWindow::Rect r = message_->CursorRect();
    EXPECT_EQ(r.left, 168);
    EXPECT_EQ(r.top, 454);
    EXPECT_EQ(r.right, 232);
    EXPECT_EQ(r.bottom, 518);
}

TEST_F(WindowTest, TheCursorShowsItsFramesInTurnFiveFramesEach) {
    MessageSkin(8, 6, 3);
    MakeWindows();
    ShowMessage("ab");
    Frames(5);
    const MessageWindow::Rect r = message_->CursorRect();
    std::vector<std::pair<int, int>> runs;  // (frame shown, drawn frames in a row)
    for (int i = 0; i < 31; ++i) {
        Frame();
        const Rgba p = Pixel(r.left + 1, r.top + 1);
        // Each frame is identified by its dominant channel: red is frame 0, green frame 1, blue
        // frame 2, and anything else is -1.
        const int frame = p.r > 200 ? 0 : p.g > 200 ? 1 : p.b > 200 ? 2 : -1;
        if (runs.empty() || runs.back().first != frame) runs.emplace_back(frame, 0);
        ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 6u);
    // The first and last runs may be cut off by where sampling started and stopped, so only the
    // inner runs are checked. Each must last 5 frames and move on to the next frame modulo 3.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i].second, 5) << i;
        EXPECT_EQ(runs[i].first, (runs[i - 1].first + 1) % 3) << i;
    }
}

TEST_F(WindowTest, AResetGivesASpeedAndStartDelayThatRevealMessages) {
    const SystemState fresh;
    EXPECT_EQ(fresh.messageSpeed, 120);
    EXPECT_EQ(fresh.messageWait, 1);
    // Zeroing both values before `Reset` shows that `Reset` itself writes the defaults, rather
    // than relying on a freshly built state.
    g_SystemState.messageSpeed = 0;
    g_SystemState.messageWait = 0;
    g_SystemState.Reset();
    EXPECT_EQ(g_SystemState.messageSpeed, 120);
    EXPECT_EQ(g_SystemState.messageWait, 1);
    MakeWindows();
    ShowMessage("ab");
    // At the default speed of 120 and delay of 1, 40 frames are enough to show two letters.
    Frames(40);
    EXPECT_TRUE(message_->text.IsFullyShown());
}

// ---- Choice window ------------------------------------------------------------------------------

class ChoiceWindowTest : public WindowTest {
protected:
    // Opens the choices and runs until they take input.
    void Open(const std::string& lines, int count, int cancelIndex = -1, int extra = 0) {
        // One frame takes the request up. The loop then waits out the start delay and the reveal,
        // so input sent after `Open` is read by a window ready to choose.
        ShowChoices(lines, count, cancelIndex, extra);
        Frame();
        ASSERT_TRUE(choice_->active);
        for (int i = 0; i < 20 && (choice_->startDelay > 0 || !choice_->text.IsFullyShown()); ++i) Frame();
        ASSERT_TRUE(choice_->text.IsFullyShown());
    }
    void Press(int direction) {
        // The direction codes used here are 8 for up and 2 for down; the repeat field is cleared
        // again at the end of the frame.
        g_InputManager.dir4Repeat = direction;
        Frame();
    }
};

TEST_F(ChoiceWindowTest, UpWrapsAndSkipsLinesOfNoHeight) {
    MakeWindows();
    Open("a\nb\nc", 3);
    EXPECT_EQ(choice_->cursor, 0);
    Press(8);
    EXPECT_EQ(choice_->cursor, 2);
    EXPECT_EQ(g_GameState.choiceWindowValue, 2);
    EXPECT_TRUE(SePlayed(kCursorRow));
    Press(2);
    EXPECT_EQ(choice_->cursor, 0);
    choice_->text.lineHeights[2] = 0;
    Press(8);
    EXPECT_EQ(choice_->cursor, 1);
    Press(2);
    EXPECT_EQ(choice_->cursor, 0);
}

// More choices than measured lines: the missing lines cannot be chosen and get no cursor.
TEST_F(ChoiceWindowTest, ChoicesWithoutAMeasuredLineAreSkipped) {
    ChoiceSkin(4, 1);
    MakeWindows();
    g_SystemState.choiceInitialCursor = 2;
    Open("a\nb", 3);
    ASSERT_EQ(choice_->text.lineTops.size(), 2u);
    EXPECT_EQ(choice_->cursor, 0);  // stepped on from the missing line
    Press(8);
    EXPECT_EQ(choice_->cursor, 1);
    Press(2);
    EXPECT_EQ(choice_->cursor, 0);
    choice_->cursor = 2;
    // A choice with no line gives an empty cursor rectangle, so nothing is drawn for it.
    const ChoiceWindow::Rect none = choice_->CursorRect();
    EXPECT_EQ(none.right - none.left, 0);
    Frame();  // draws without a cursor
    g_SystemState.messageMouseInput = 1;
    g_InputManager.mouseX = choice_->x + 10;
    g_InputManager.mouseY = choice_->y + 200;
    choice_->cursor = 0;
    Frame();
    EXPECT_EQ(choice_->cursor, 0);
}

TEST_F(ChoiceWindowTest, ACountBelowOneLeavesTheCursorWhereItIs) {
    MakeWindows();
    // A count of 0 means there is nothing to move between; the window stays open, and up and down
    // leave the cursor where it was.
    Open("a\nb", 0);
    const int before = choice_->cursor;
    Press(8);
    Press(2);
    EXPECT_EQ(choice_->cursor, before);
    EXPECT_TRUE(choice_->active);
}

TEST_F(ChoiceWindowTest, ResultsOfTheKeysAndClicks) {
    struct Case {
        const char* what;
        int cancelIndex, extra, mouse;
        void (*press)(InputManager&);
        int result;  // -1: stays open
        int seRow;
    };
    const Case cases[] = {
        {"decision", -1, 0, 0, [](InputManager& in) { in.decisionPressed = 1; }, 3, kDecisionRow},
        {"cancel allowed", 1, 0, 0, [](InputManager& in) { in.cancelPressed = 1; }, 3, kCancelRow},
        {"cancel not allowed", -1, 0, 0, [](InputManager& in) { in.cancelPressed = 1; }, -1, -1},
        {"left with bit 0", -1, 1, 0, [](InputManager& in) { in.dirPressed[2] = 1; }, 100, kCancelRow},
        {"left without bit 0", -1, 2, 0, [](InputManager& in) { in.dirPressed[2] = 1; }, -1, -1},
        {"right with bit 1", -1, 2, 0, [](InputManager& in) { in.dirPressed[3] = 1; }, 101, kCancelRow},
        {"left click", -1, 0, 1, [](InputManager& in) { in.mousePressed[0] = 1; }, 3, kDecisionRow},
        {"left click, mouse off", -1, 0, 0, [](InputManager& in) { in.mousePressed[0] = 1; }, -1, -1},
        {"right click, no cancel", -1, 0, 1, [](InputManager& in) { in.mousePressed[1] = 1; }, -1, -1},
        {"right click", 2, 0, 1, [](InputManager& in) { in.mousePressed[1] = 1; }, 4, kCancelRow},
    };
    MakeWindows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SoundManager = SoundManager();
        g_SoundManager.ResetTables();
        g_SystemState.messageMouseInput = c.mouse;
        g_SystemState.choiceInitialCursor = 1;
        Open("a\nb\nc", 3, c.cancelIndex, c.extra);
        // The mouse is moved off the lines before the press, so a click does not move the cursor
        // before it is judged.
        g_InputManager.mouseX = -100;  // away from every line
        c.press(g_InputManager);
        Frame();
        EXPECT_EQ(ChoiceResult(), c.result);
        EXPECT_EQ(choice_->active, c.result == -1);
        for (int row : {kDecisionRow, kCancelRow}) EXPECT_EQ(SePlayed(row), row == c.seRow) << row;
        // The window is closed by hand so that cases which stayed open do not carry over into the
        // next `Open`.
        choice_->Close();
    }
}

// Inputs of one frame each play their sound; the first that closes gives the result.
TEST_F(ChoiceWindowTest, EveryInputOfAFramePlaysItsSoundAndTheFirstGivesTheResult) {
    struct Case {
        const char* what;
        void (*press)(InputManager&);
        int result;
    };
    const Case cases[] = {
        {"decision and cancel", [](InputManager& in) { in.decisionPressed = in.cancelPressed = 1; }, 3},
        {"cancel and a left click", [](InputManager& in) { in.cancelPressed = in.mousePressed[0] = 1; }, 2},
        {"decision and a right click", [](InputManager& in) { in.decisionPressed = in.mousePressed[1] = 1; }, 3},
    };
    MakeWindows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SoundManager = SoundManager();
        g_SoundManager.ResetTables();
        g_SystemState.messageMouseInput = 1;
        g_SystemState.choiceInitialCursor = 1;
        Open("a\nb\nc", 3, 0);
        g_InputManager.mouseX = -100;  // away from every line
        c.press(g_InputManager);
        Frame();
        EXPECT_EQ(ChoiceResult(), c.result);
        EXPECT_FALSE(choice_->active);
        EXPECT_TRUE(SePlayed(kDecisionRow));
        EXPECT_TRUE(SePlayed(kCancelRow));
    }
}

TEST_F(ChoiceWindowTest, ForcedCloseKeepsTheCursorOrGivesTheForcedResult) {
    MakeWindows();
    // With no extra branches a forced close keeps the cursor and gives 1 + 2 = 3. With extra 4
    // (bit 2 set) it gives the forced result 102.
    for (int extra : {0, 4}) {
        g_SystemState.choiceInitialCursor = 1;
        Open("a\nb\nc", 3, 0, extra);
        g_GameState.forceCloseChoices = 1;
        Frame();
        EXPECT_EQ(ChoiceResult(), extra == 4 ? 102 : 3) << extra;
        EXPECT_EQ(g_GameState.forceCloseChoices, 0);
    }
}

TEST_F(ChoiceWindowTest, TheMouseHighlightsTheLineUnderIt) {
    MakeWindows();
    g_SystemState.messageMouseInput = 1;
    Open("aaaa\nbbbb\ncccc", 3);
    const int m = 32 * 4 / 10;
    g_InputManager.mouseX = choice_->x + m;
    g_InputManager.mouseY = choice_->y + 1 + m + choice_->text.lineTops[1] + 1;
    Frame();
    EXPECT_EQ(choice_->cursor, 1);
    // Hovering moves the cursor without the cursor sound, unlike a key press.
    EXPECT_FALSE(SePlayed(kCursorRow));
}

TEST_F(ChoiceWindowTest, TheInitialCursorIsClampedAndAppliesOnce) {
    MakeWindows();
    // An initial cursor of 5 beyond three lines is clamped to the last line (2) and then reset to
    // 0, so it affects only this opening. The decision then gives 2 + 2 = 4.
    g_SystemState.choiceInitialCursor = 5;
    Open("a\nb\nc", 3);
    EXPECT_EQ(choice_->cursor, 2);
    EXPECT_EQ(g_SystemState.choiceInitialCursor, 0);
    g_InputManager.decisionPressed = 1;
    Frame();
    EXPECT_EQ(ChoiceResult(), 4);
    // A negative initial cursor is clamped to 0; the third opening checks that nothing from the
    // earlier settings carries over.
    g_SystemState.choiceInitialCursor = -3;
    Open("a\nb\nc", 3);
    EXPECT_EQ(choice_->cursor, 0);
    choice_->Close();
    Open("a\nb\nc", 3);
    EXPECT_EQ(choice_->cursor, 0);
}

TEST_F(ChoiceWindowTest, AFadingFrameHoldsDuringTheDelayAndTheCursorWaitsForIt) {
    ChoiceSkin(4, 1, false);  // no frame image: what shows is the cursor
    MakeWindows();
    // This setting turns on the fading frame mode (mode 1). The window opacity starts at 0, and
    // the cursor is not drawn until the fade reaches full.
    g_SystemState.choiceShown = 1;
    ShowChoices("a\nb", 2);
    Frame();
    ASSERT_TRUE(choice_->active);
    EXPECT_EQ(choice_->frameMode, 1);
    std::vector<int> opacities;
    std::vector<bool> cursorShown;
    for (int i = 0; i < 9; ++i) {
        Frame();
        opacities.push_back(choice_->opacity);
        const ChoiceWindow::Rect r = choice_->CursorRect();
        cursorShown.push_back(Pixel(r.left + 1, r.top + 1).r > 100);
    }
    // Four frames of delay, then 64 a frame up to 255.
    EXPECT_EQ(opacities, (std::vector<int>{0, 0, 0, 0, 64, 128, 192, 255, 255}));
    // The cursor first shows in the frame the opacity reaches 255, not while it is still at 192.
    EXPECT_EQ(cursorShown, (std::vector<bool>{false, false, false, false, false, false, false, true, true}));
}

TEST_F(ChoiceWindowTest, WithoutAFadingFrameTheCursorShowsAtOnce) {
    ChoiceSkin(4, 1, false);
    MakeWindows();
    g_SystemState.choiceShown = 0;
    ShowChoices("a\nb", 2);
    Frame();
    Frame();
    const ChoiceWindow::Rect r = choice_->CursorRect();
    EXPECT_GT(Pixel(r.left + 1, r.top + 1).r, 100);
    // In this mode the opacity stays 0 and is not used, yet the cursor is drawn from the first
    // frame it is open.
    EXPECT_EQ(choice_->opacity, 0);
}

// A counter left from a skin with more frames, or one at N, reads the last frame's cells.
TEST_F(ChoiceWindowTest, TheCursorFrameStaysInsideTheCells) {
    ChoiceSkin(4, 3, false);
    MakeWindows();
    g_SystemState.choiceShown = 0;
    Open("a\nb", 2);
    // Swapping to a 2-frame cursor skin while the choices are open tests that a leftover counter
    // cannot read cells beyond the new image.
    ChoiceSkin(4, 2, false);
    choice_->LoadSkin();
    ASSERT_EQ(choice_->cursorCells.size(), 19u);
    EXPECT_TRUE(choice_->active);  // the skin changes nothing else
    // With 14 set on the counter, the expected pixel is green, which is frame 1, the last frame of
    // the two-frame skin.
    choice_->cursorCounter = 14;
    DxClearScreen();
    choice_->Draw();
    const ChoiceWindow::Rect r = choice_->CursorRect();
    const Rgba p = Pixel(r.left + 1, r.top + 1);
    EXPECT_GT(p.g, 150);
    EXPECT_LT(p.r, 100);
}

TEST_F(ChoiceWindowTest, FrameAndCursorRectanglesOfOldAndNewData) {
    MakeWindows();
    // Versions 227, 228 and 229 are compared against each other and against 250, using the same
    // window of 60 x 40 at (50, 30) and different tile sizes.
    g_BasicData.settingShorts[kBasicDataVersion] = 229;
    g_TileSize = 16;
    choice_->x = 50;
    choice_->y = 30;
    choice_->width = 60;
    choice_->height = 40;
    ChoiceWindow::Rect f = choice_->FrameRect();
    EXPECT_EQ(f.left, 49);
    EXPECT_EQ(f.right, 102);
    EXPECT_EQ(f.top, 30);
    EXPECT_EQ(f.bottom, 60);
    g_TileSize = 48;
    g_BasicData.settingShorts[kBasicDataVersion] = 227;
    f = choice_->FrameRect();
    EXPECT_EQ(f.left, 50);
    EXPECT_EQ(f.right, 126);
    EXPECT_EQ(f.bottom, 82);
    g_TileSize = 40;
    EXPECT_EQ(choice_->FrameRect().bottom, 72);  // 228 and 229 differ only here
    g_BasicData.settingShorts[kBasicDataVersion] = 228;
    EXPECT_EQ(choice_->FrameRect().bottom, 78);

    g_BasicData.settingShorts[kBasicDataVersion] = 250;
    // From version 250 the frame grows by the margins: left 50 - 14 = 36, right 50 + 60 + 14 =
    // 124, bottom 30 + 40 + 2 * 7 = 84.
    g_SystemState.choiceMarginX = 14;
    g_SystemState.choiceMarginY = 7;
    f = choice_->FrameRect();
    EXPECT_EQ(f.left, 36);
    EXPECT_EQ(f.right, 124);
    EXPECT_EQ(f.bottom, 84);
    choice_->text.lineTops = {0, 20};
    choice_->text.lineHeights = {20, 20};
    choice_->cursor = 1;
    const ChoiceWindow::Rect c = choice_->CursorRect();
    EXPECT_EQ(c.left, 46);
    EXPECT_EQ(c.right, 114);
    EXPECT_EQ(c.top, 30 + 7 + 20 - 3);
    EXPECT_EQ(c.bottom, 30 + 7 + 40 + 3);
}

TEST_F(ChoiceWindowTest, TheWindowIsCentredOnItsPlaceAndSizedByItsLines) {
    MakeWindows();
    // Layout entry 3 sets the horizontal centre to 80. With entry 4 set to -1 the test expects a
    // vertical centre of 170. The window is as wide as its widest line and as tall as the bottom
    // of its last line.
    g_SystemState.messageLayout[3] = 80;
    g_SystemState.messageLayout[4] = -1;
    Open("aa\nbbbb", 2);
    const MessageText& t = choice_->text;
    EXPECT_EQ(choice_->width, std::max(t.lineWidths[0], t.lineWidths[1]));
    EXPECT_EQ(choice_->height, t.lineTops[1] + t.lineHeights[1]);
    EXPECT_EQ(choice_->x, 80 - choice_->width / 2);
    EXPECT_EQ(choice_->y, 170 - choice_->height / 2);
    EXPECT_EQ(t.originY, static_cast<float>(choice_->y + g_SystemState.choiceMarginY));
}

TEST_F(ChoiceWindowTest, ATextThatMeasuresNoLineClosesWithTheCancelIndex) {
    MakeWindows();
    ShowChoices("x", 2, 1);
    // The request is made with a real text and then replaced by a lone carriage return. The window
    // then finds text to read but no line to measure.
    g_GameState.choiceLines = "\r";  // not empty, yet no line
    Frame();
    EXPECT_FALSE(choice_->active);
    // With no line the window closes straight away using the cancel index: 1 + 2 = 3. It also
    // records 1 as the choice value and clears the lines.
    EXPECT_EQ(ChoiceResult(), 3);
    EXPECT_EQ(g_GameState.choiceWindowValue, 1);
    EXPECT_TRUE(g_GameState.choiceLines.empty());
}

// The frame's nine cells stretched around the lines, the cursor over the second line and the text
// with its key-wait cursor beside it, as one screen.
TEST_F(ChoiceWindowTest, FrameCursorTextAndKeyWaitCursorDrawing) {
    // Frame cells of 6 x 6: corners, edges and centre each in their own shade.
    WritePngFile((folder_.dir / "frame.png").string(), MakeImage(18, 18, [](int x, int y) {
                     // Cells are numbered 0 to 8 row by row. The first row and column of each 6 x
                     // 6 cell are light grey, so stretched seams show up in the image, and each
                     // cell's fill has its own red and green mix.
                     const int cell = (y / 6) * 3 + x / 6;
                     const bool edge = x % 6 == 0 || y % 6 == 0;
                     const uint8_t v = static_cast<uint8_t>(40 + 20 * cell);
                     return edge ? Rgba{200, 200, 200, 255} : Rgba{v, static_cast<uint8_t>(80 - 5 * cell), 120, 255};
                 }));
    g_SystemDb.SetString(10, 1, 0, "frame.png");
    WritePngFile((folder_.dir / "cursor.png").string(), MakeImage(12, 12, [](int x, int y) {
                     // A 12 x 12 cursor with a 4-pixel border around a white centre, so how the
                     // corners, edges and middle are stretched shows in the drawing.
                     const bool border = x < 4 || y < 4 || x >= 8 || y >= 8;
                     return border ? Rgba{255, 220, 80, 255} : Rgba{255, 255, 255, 255};
                 }));
    g_SystemDb.SetString(10, 2, 0, "cursor.png");
    g_SystemDb.SetInt(10, 2, 1, 1);
    MessageSkin(8, 6, 1);
    MakeWindows();
    g_SystemState.choiceShown = 1;
    g_SystemState.choiceCursorDrawing = 3;  // multiplied: the pulsing alpha does not change it
    g_SystemState.messageLayout = {0, 6, 6, 100, 40};
    g_SystemState.pauseCursorX = 60;
    g_SystemState.pauseCursorY = 12;
    ShowMessage("Which one?");
    ShowChoices("first\nsecond", 2);
    g_GameState.messageWindowBytes[0] = 1;
    g_SystemState.choiceInitialCursor = 1;
    // Twelve frames are enough for both texts to show and the frame to fade in fully; the asserts
    // below stop the test if the window is not open or not yet at 255.
    Frames(12);
    ASSERT_TRUE(choice_->active);
    ASSERT_EQ(choice_->opacity, 255);
    message_->waiting = true;  // beside choices the cursor is off; shown here to draw both at once
    DxClearScreen();
    message_->Draw();
    choice_->Draw();
    // The whole screen is compared against a stored reference image, so any change in cell
    // stretching, cursor placement or text drawing shows up here.
    EXPECT_TRUE(MatchesReference("message_and_choice_windows", ReadScreen()));
}

}  // namespace
}  // namespace dunro_test
