/*
 * Draws a test-play overlay that lists every variable set, string variable, system value and
 * system string with its database name, column by column over a dimmed screen. Run counts the rows
 * for the scroll bar and draws a top line with the main interpreter's position. It then feeds each
 * row to Entry, which moves to the next column when one fills and calls PageBreak once the columns
 * pass the page width. PageBreak shows the page with a scroll-bar thumb and waits for input. A
 * false return from either ends Run at once. The horizontal offset shifts all text left and is
 * kept between showings.
 */
#include <algorithm>
#include <string>

#include "data/database/database_loading.h"
#include "input/input_manager.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/test_play_screens.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

// Subtracted from every text x, so raising it moves the columns left; it is set back to 0 only by
// ShowVariableListScreen with reset.
int g_VariableListOffsetX = 0;

namespace {

// The width of one column and the unit in which the page width is counted.
constexpr int kColumnWidth = 320;
// String values are cut by CutToWholeCharacters to this length before they are put in a line.
constexpr std::size_t kValueCut = 32;
// A held decision or left button turns the page after more than this many waiting passes, about
// half a second at the 16 ms wait.
constexpr int kHoldPasses = 30;

int White() { return DxGetColorValue(255, 255, 255); }

// The system-database types whose rows name the entries, in the order they are listed.
enum class Section { Variables, Strings, SystemValues, SystemStrings };

// Variables use one type per set, so set 3 reads type 17; the other sections ignore set. The -1 is
// reached only for a value outside the enum.
int SectionType(Section section, int set) {
    switch (section) {
    case Section::Variables: return 14 + set;
    case Section::Strings: return 4;
    case Section::SystemValues: return 6;
    case Section::SystemStrings: return 5;
    }
    return -1;
}

// Builds one line from the row's database name and the value read by its code. Variable codes are
// 2000000 + 100000 × set + row, so set 1 row 5 reads 2100005. Strings read 3000000 + row, system
// values 9000000 + row and system strings 9900000 + row.
std::string EntryText(Section section, int set, int row) {
    const std::string name = g_SystemDb.GetDataName(SectionType(section, set), row, 0);
    switch (section) {
    case Section::Variables:
        return FormatString(LocalizeText("■V%d-%.2i:%5d(%s)"), set, row,
                            g_Variables.GetValue(2000000 + 100000 * set + row, 0), name.c_str());
    case Section::Strings: {
        const std::string value = CutToWholeCharacters(g_Variables.GetString(3000000 + row, 0), kValueCut);
        return FormatString(LocalizeText("●S%.2i:%s(%s)"), row, value.c_str(), name.c_str());
    }
    case Section::SystemValues:
        return FormatString(LocalizeText("★Sys%.2i:%5d(%s)"), row, g_Variables.GetValue(9000000 + row, 0),
                            name.c_str());
    case Section::SystemStrings: {
        const std::string value = CutToWholeCharacters(g_Variables.GetString(9900000 + row, 0), kValueCut);
        return FormatString(LocalizeText("※SysS%.2i:%s(%s)"), row, value.c_str(), name.c_str());
    }
    }
    return {};
}

// One showing of the list: the draw position, page width and row counts live here between calls to
// Run, Entry and PageBreak.
class VariableListScreen {
public:
    // io_ is bound once, at construction, to the list screen's current drawing interface.
    VariableListScreen() : io_(CurrentListScreenIo()) {}
    void Run();

private:
    void Header(const char* text);
    bool Entry(Section section, int set, int row);  // false: the screen ends at once
    bool PageBreak();  // false: the screen ends at once
    // Covers the screen with black at blend 190, then sets the blend back to (0, 255) before any
    // text is drawn.
    void BlackBox() {
        io_.SetBlend(1, 190);
        io_.Box(0, 0, g_ScreenWidth, g_ScreenHeight, DxGetColorValue(0, 0, 0), true);
        io_.SetBlend(0, 255);
    }

    ListScreenIo& io_;
    // The draw position; y_ starts at 10 because Run draws its interpreter line at y 0.
    int x_ = 0, y_ = 10;
    // Set again in Run from VariableListPageWidth.
    int pageWidth_ = kColumnWidth;
    // The total of all row counts, used as the scroll bar's full length.
    int total_ = 0;
    // drawn_ counts the entries drawn so far; first_ is drawn_ at the start of the current page,
    // so the thumb spans only that page's rows.
    int drawn_ = 0, first_ = 0;
    // Counts waiting passes while the button is held; PageBreak does not reset it on return.
    int hold_ = 0;
};

// Headers move to the next column without a page test, so one may land past the page's edge.
void VariableListScreen::Header(const char* text) {
    // Headers break only 8 pixels from the bottom, while entries break at 28, so a header can sit
    // lower than any entry would.
    if (y_ >= g_ScreenHeight - 8) {
        x_ += kColumnWidth;
        y_ = 0;
    }
    io_.Text(x_ - g_VariableListOffsetX, y_, DxGetColorValue(255, 255, 111), LocalizeText(text));
    y_ += 10;
}

bool VariableListScreen::Entry(Section section, int set, int row) {
    // Entries stop 28 pixels above the bottom edge; the scroll bar takes the bottom 10.
    if (y_ >= g_ScreenHeight - 28) {
        x_ += kColumnWidth;
        y_ = 0;
    }
    // Only an entry starts a new page: once the column x reaches pageWidth_, the page ends. With a
    // 640-wide page, the third column at x 640 triggers it.
    if (x_ >= pageWidth_) {
        // After the wait, the next page is drawn over a fresh dimming box, starting again at the
        // left column.
        if (!PageBreak()) return false;
        BlackBox();
        x_ = 0;
    }
    // drawn_ is counted after the draw, so it marks the thumb's end for the page in progress.
    io_.Text(x_ - g_VariableListOffsetX, y_, White(), EntryText(section, set, row));
    ++drawn_;
    y_ += 10;
    return true;
}

// Shows the page and waits for decision or the left button; only those turn pages. The hold count
// carries over from page to page.
bool VariableListScreen::PageBreak() {
    // The thumb covers rows first_ to drawn_ of total_. first_ then moves to drawn_, so the next
    // page's thumb starts where this one ended.
    io_.SetBlend(1, 190);
    DrawListScrollBar(first_, drawn_, total_);
    io_.SetBlend(1, 255);
    first_ = drawn_;
    io_.Present();
    // When the screen is not to wait, the font size is set back and the screen ends after this one
    // shown page.
    if (!ListScreenWaitsForPlayer()) {
        DxSetDefaultFontSize(g_SystemState.baseFontSize);
        return false;
    }
    const InputManager& in = g_InputManager;
    for (;;) {
        // A nonzero message result sets the main loop state to -1 and ends the screen.
        if (io_.ProcessMessages() != 0) {
            g_GameState.mainLoopState = -1;
            return false;
        }
        io_.UpdateInput();
        // A fresh press turns the page at once, and holding turns it after 31 passes. Because
        // hold_ stays at 31 after return, a button still held on the next page turns that page
        // after a single pass.
        bool done = in.decisionPressed != 0 || in.mousePressed[0] != 0;
        if (in.decision != 0 || in.mouseHeld[0] != 0) {
            if (++hold_ > kHoldPasses) done = true;
        } else {
            hold_ = 0;
        }
        if (done) return true;
        io_.Wait(16);
    }
}

void VariableListScreen::Run() {
    DxSetDrawBrightness(255, 255, 255);
    SetDebugFont();
    // The page width follows the current screen width and scale.
    pageWidth_ = VariableListPageWidth();
    // The ten sets of a fresh store, whatever a loaded save holds.
    const int sets = kVariableSetCount;
    // Sums the same types the loops below visit: one per variable set, then types 4, 6 and 5.
    total_ = 0;
    for (int i = 0; i < sets; ++i) total_ += g_SystemDb.GetDataCount(14 + i);
    for (int type : {4, 6, 5}) total_ += g_SystemDb.GetDataCount(type);

    // The first page is dimmed and topped with the main interpreter's map event, common event and
    // line, or -1, -1 and 0 when there is no main interpreter.
    BlackBox();
    const Game_Interpreter* main = MainInterpreter();
    io_.Text(-g_VariableListOffsetX, 0, White(),
             FormatString(LocalizeText("Ev%d CommonEv%d %d行"), main ? main->mapEventId : -1,
                          main ? main->commonEventId : -1, main ? main->line : 0));

    // Row counts are asked again before every entry.
    Header("■通常変数-----");
    // Each set's rows follow one another under the single variables header.
    for (int set = 0; set < sets; ++set) {
        for (int row = 0; row < g_SystemDb.GetDataCount(14 + set); ++row) {
            if (!Entry(Section::Variables, set, row)) return;
        }
    }
    // The other three sections share one loop, each with its own header; set 0 is passed because
    // SectionType ignores it for them.
    const struct {
        const char* header;
        Section section;
    } rest[] = {{"■文字列変数---", Section::Strings},
                {"■ｼｽﾃﾑ変数-----", Section::SystemValues},
                {"■ｼｽﾃﾑ文字列(読み取り専用)---", Section::SystemStrings}};
    for (const auto& part : rest) {
        Header(part.header);
        for (int row = 0; row < g_SystemDb.GetDataCount(SectionType(part.section, 0)); ++row) {
            if (!Entry(part.section, 0, row)) return;
        }
    }
    // The last, partly filled page is shown and waited on like any other; the font size is set
    // back only when that wait ends normally.
    if (!PageBreak()) return;
    DxSetDefaultFontSize(g_SystemState.baseFontSize);
}

}  // namespace

// The page width in whole columns: the screen width rounded down to a multiple of the scale, plus
// 20, divided by the column width, and never less than one column. Width 640 at scale 1 gives (640
// + 20) / 320 = 2 columns, so 640; width 620 still gives 2; width 299 gives 0 and is raised to
// 320.
int VariableListPageWidth() {
    // A zero or negative scale is taken as 1, so the division never divides by zero.
    const int scale = std::max(1, g_ScreenScale);
    return std::max(kColumnWidth, kColumnWidth * ((g_ScreenWidth / scale * scale + 20) / kColumnWidth));
}

// Outlines the bottom 10 pixels from x 5 to width - 5 and fills a thumb that maps rows first to
// last of total onto that width - 10 span. At width 640 with total 200, rows 40 to 80 give a thumb
// from 40 × 630 / 200 + 5 = 131 to 80 × 630 / 200 + 5 = 257.
void DrawListScrollBar(int first, int last, int total) {
    ListScreenIo& io = CurrentListScreenIo();
    const int w = g_ScreenWidth, h = g_ScreenHeight;
    io.Box(5, h - 10, w - 5, h, DxGetColorValue(225, 225, 255), false);
    // Types without rows count -1 each, so the total may be 0 or below: then there is no thumb.
    if (total <= 0) return;
    io.Box(first * (w - 10) / total + 5, h - 10, last * (w - 10) / total + 5, h, DxGetColorValue(125, 125, 255), true);
}

// Does nothing outside test play; reset clears the horizontal offset before the list is drawn.
void ShowVariableListScreen(int reset) {
    if (g_TestPlay == 0) return;
    if (reset != 0) g_VariableListOffsetX = 0;
    VariableListScreen screen;
    screen.Run();
}
