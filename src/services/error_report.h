#pragma once
// The one error reporter: error log, error box over the game screen, debug log text, the last
// error for the system strings, and a wait until the player acknowledges it.
#include <cstddef>
#include <string>
#include <string_view>

// Three UTF-8 texts. Nothing happens while a restart is completing or the main loop is not running.
// A close request while the box waits makes the main loop quit.
void ReportError(std::string title, std::string message, std::string hint);

// A damaged game file is always reported. While the game runs this is ReportError's box; during
// start-up, a reset or a load, where ReportError shows nothing, it is a message box (written to
// stderr when there is no window) and the same four lines in the error log.
void ReportDamagedGameFile(std::string text);

// Ends the program with exit code 1 after a fatal error was reported: the workers are ended and the
// kit is shut down first, so that no static destructor runs beside a worker, the window, the GL
// context or the audio thread. As at the program's end, the workers get a short wait with the
// window still open and a longer one for a clean-up once it is closed. A worker that is still there
// after that skips the static destructors.
[[noreturn]] void ExitAfterFatalError();
// The workers only a higher layer can stop (the downloads): the app installs the call that tells
// them to stop and waits briefly, and the call that waits for a clean-up, joins them and returns
// false when one still runs.
void SetEndWorkersHook(void (*stopWorkers)(), bool (*finishWorkers)());
// The two steps through the installed calls, for every way out (none installed: nothing to end).
void StopWorkersAtEnd();
bool AwaitWorkersAtEnd();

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
