#pragma once
// The one error reporter: error log, error box over the game screen, debug log text, the last
// error for the system strings, and a wait until the player acknowledges it.
#include <cstddef>
#include <string>
#include <string_view>

// Three UTF-8 texts. Nothing happens while a restart is completing or the main loop is not running.
// A close request while the box waits makes the main loop quit.
void ReportError(std::string title, std::string message, std::string hint);

// The kit's default font for the error box and the test-play screens.
void SetDebugFont();

// Where the box splits a text that is too wide for the screen: at the half of its bytes, moved back
// to the start of the UTF-8 character there.
std::size_t ErrorBoxSplitPosition(std::string_view text);

// What the box's wait loop calls each step. Tests replace them; the loop then runs even without a
// display (otherwise a headless box counts as acknowledged at once).
struct ErrorBoxWaitHooks {
    int (*processMessages)();  // nonzero: the window is closing
    void (*updateInput)();     // refreshes g_InputManager
    int (*waitMs)(int ms);
};
// nullptr restores the kit's pump, the input manager's update and the kit's wait.
void SetErrorBoxWaitHooksForTest(const ErrorBoxWaitHooks* hooks);
