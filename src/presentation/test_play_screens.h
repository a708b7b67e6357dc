#pragma once
// The test-play list screens that F7 and F9 open: modal loops over the pictures and the
// variables, drawn over the game's last frame.
#include <cstddef>
#include <string>
#include <string_view>

// Lists the pictures a page at a time; with Shift or the middle button held at opening only those
// under the mouse. Test play only.
void ShowPictureListScreen();
// Lists every variable, string, system value and system string in columns; a non-zero reset puts
// the sideways offset back to 0. Test play only.
void ShowVariableListScreen(int reset);

// The page the picture list showed last; the next opening starts there.
extern int g_PictureListPage;
// Subtracted from the x of everything the variable list draws after its black box.
extern int g_VariableListOffsetX;

// What the list screens draw with, wait on and read pictures through. The base class is the kit's
// and the game's; tests override it to record the drawing and to script the input.
class ListScreenIo {
public:
    virtual ~ListScreenIo() = default;
    virtual void SetBlend(int mode, int param);
    virtual void Box(int x1, int y1, int x2, int y2, int colour, bool filled);
    virtual void Line(int x1, int y1, int x2, int y2, int colour);
    virtual void Triangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour);
    virtual void Text(int x, int y, int colour, const std::string& text);
    virtual void Present();
    virtual int ProcessMessages();  // nonzero: the window is closing
    virtual void UpdateInput();     // refreshes g_InputManager
    virtual void Wait(int ms);
    virtual int PictureProperty(int number, int property);
};
// nullptr puts the kit's back.
void SetListScreenIoForTest(ListScreenIo* io);
ListScreenIo& CurrentListScreenIo();
// False when no player can answer (a non-interactive run on the kit's io): the screens then show
// their first page and leave as cancel would.
bool ListScreenWaitsForPlayer();

// The picture list's row height R and entries per page P for the current screen.
int PictureListRowHeight();
int PictureListPageSize(int rowHeight);
// The variable list's page width: whole 320-pixel columns, at least one.
int VariableListPageWidth();

// The outline along the bottom edge and a thumb from first to last of total; no thumb when the
// total is 0 or less.
void DrawListScrollBar(int first, int last, int total);

// The longest prefix of at most `limit` bytes that ends between two characters and outside any
// control sequence.
std::string CutToWholeCharacters(std::string_view text, std::size_t limit);
