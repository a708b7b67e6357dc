#pragma once
// One running command list: its position, the state that spans commands (branch states, loop
// stack, waits) and its running call (child).
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/files/event_command.h"

struct CommonEvent;
class Game_Character;

class Game_Interpreter {
public:
    Game_Interpreter() = default;
    // An open text-input box is cancelled: the target gets back the text it had before the box.
    ~Game_Interpreter();
    // Copied with the system state (saves). The copy's children point at the copy, its list and
    // current command at its own private list when the original ran one (else at the same list,
    // kept alive by the copy too), and it never owns the original's text-input box (the kit box
    // has one owner, the live interpreter).
    Game_Interpreter(const Game_Interpreter& other);
    Game_Interpreter& operator=(const Game_Interpreter& other);

    // Starts a call: the new child's parent is this interpreter.
    Game_Interpreter& AddChild();

    // Made fresh: the main interpreter also collects the auto-start common events.
    void Setup(bool main);
    // Idle again; branch states above indent 49 keep their values.
    void Clear();
    // owner, when given, keeps the list alive while it runs (a map event's page, which a map change
    // would otherwise free under the running event).
    void Start(const CommandList* list, int32_t mapEvent, int32_t commonEvent, std::shared_ptr<const void> owner = {});
    bool IsRunning() const { return commands != nullptr; }
    void EndEvent();

    // Variable access for command handlers: the this-event and this-common-event codes become
    // absolute codes, and map-event self variables address the map the list started on.
    int32_t GetValue(int32_t code);
    std::string GetStringValue(int32_t code);
    void SetVariable(int32_t code, int32_t value);
    void SetStringVariable(int32_t code, std::string value);
    // The absolute code a numeric write to `code` goes to. A map event's own self variable with
    // no map event to name reports the error and gives nothing.
    std::optional<int32_t> RebaseWriteCode(int32_t code) const;

    // One frame of this interpreter: its child first, then its waits, then dispatches until a
    // command hands the frame back.
    void Update();
    // Main interpreter, idle: starts the reserved common event or the first auto-start common event
    // whose condition holds.
    void StartNextEvent();
    // A character reference: -2 the player, -3..-7 the followers, -1 this list's map event,
    // otherwise a map event id of the current map; null when there is none.
    Game_Character* GetCharacter(int32_t reference);
    // Cancels an open text-input box: the target gets back the text from before the box.
    void CancelTextInputBox();
    // Cancels every open box of this call chain, innermost first.
    void CancelTextInputBoxes();
    // Draws the open text-input box of the innermost interpreter of this call chain.
    void DrawTextInputBox();
    // The key-input step of command 123 while the key wait holds (with the key-input commands).
    void UpdateKeyInput();

    // Runs commands from `line` until one hands control back: true steps past the command, false
    // runs it again next frame.
    bool ExecuteCommands();
    void SkipToNextSameIndent();
    void BreakLoop();
    void ContinueLoop();
    void PushLoop(int32_t indent, int32_t counter) { loops.push_back({indent, counter}); }
    // Leaves the innermost loop; nothing with none open.
    void PopLoop() {
        if (!loops.empty()) loops.pop_back();
    }

    bool CommandLoop();
    bool CommandLoopCount();
    bool CommandLoopEnd();
    bool CommandBreakLoop();
    bool CommandContinueLoop();
    bool CommandCaseLabel();
    bool CommandStringCaseLabel();
    bool CommandBranchEnd();
    bool CommandInterruptEvent();
    bool CommandReturnToTitle();
    bool CommandEndGame();
    bool CommandResumeMapDrawing();
    bool CommandWait();
    bool CommandEraseEvent();
    bool CommandAbortMainEvent();
    bool CommandFreezeMapDrawing();
    bool CommandRestartProgram();

    // Event calls.
    bool CommandCallEvent();
    bool CommandReserveEvent();
    bool CommandJumpToLabel();
    bool CommandInsertCommonFile();
    // Messages and choices.
    bool CommandShowMessage();
    bool CommandShowChoices();
    bool CommandForceCloseChoices();
    bool CommandForceCloseMessage();
    // Conditional branches and variable operations.
    bool CommandBranchNumber();
    bool CommandBranchString();
    bool CommandVariableOperation();
    // Strings.
    bool CommandStringOperation();
    // Key input.
    bool CommandKeyInput();
    bool CommandSimulateKeyInput();
    bool CommandKeyInputEnable();
    // Sound and speech.
    bool CommandSound();
    bool CommandSynthSpeech();
    // Saves.
    bool CommandSaveLoad();
    bool CommandLoadSaveValue();
    bool CommandSaveSaveValue();
    // Chips and tilesets.
    bool CommandAllowAutoMove();
    bool CommandStopAutoMove();
    bool CommandChipSetting();
    bool CommandChangeTileset();
    bool CommandRewriteChips();
    // Screen transitions.
    bool CommandTransitionSettings();
    bool CommandPrepareTransition();
    bool CommandExecuteTransition();
    // Map, screen and party.
    bool CommandTransfer();
    bool CommandScreenTone();
    bool CommandMoveRoute();
    bool CommandWaitForMoves();
    bool CommandPartyOperation();
    bool CommandShakeScreen();
    bool CommandScrollScreen();
    // Effects on pictures, one character, the screen and the mask screen.
    bool CommandEffect();
    // A copy of a move route with every argument read as a value, except the variable that move
    // commands 28 and 55 assign; codes of the running map event mean character `characterId` meanwhile.
    MoveRoute ResolveMoveRouteArguments(const MoveRoute& route, int32_t characterId);
    // Information about characters, positions, the system and pictures into a variable.
    bool CommandVariableOperationPlus();
    // Databases.
    bool CommandDbOperation();
    bool CommandDbCsv();
    bool CommandDbInsertRemove();

    bool CommandDebugText();
    bool CommandClearDebugText();
    // Downloads, files and system operations.
    bool CommandDownload();
    void CommandFileOperation();
    bool CommandExtended();
    // Pictures: show, move, erase and delay resets over number ranges.
    bool CommandPicture();

    uint8_t isMain = 0;
    int32_t depth = 0;
    int32_t line = 0;            // index of the current command; -1 after the event ended
    uint8_t messageWait = 0;
    uint8_t moveWait = 0;
    uint8_t keyWait = 0;
    int32_t startMapId = 0;
    int32_t mapEventId = -1;     // -1 none
    int32_t commonEventId = -1;  // -1 none
    int32_t keyCounter = 0;
    int32_t waitCounter = 0;     // 1/60-second ticks
    int32_t keyRepeat = 0;
    std::list<Game_Interpreter> children;  // the running call: empty or exactly one
    Game_Interpreter* parent = nullptr;    // the caller of a child; null otherwise
    // Per indent, the case the next case label there may enter: 0 none, 1-based case, -100 consumed.
    // Indexed by the indent's unsigned byte, so a negative indent stays inside.
    std::array<int32_t, 500> branchStates{};
    const CommandList* commands = nullptr;  // null when idle
    std::shared_ptr<const void> listOwner;  // holds a map event's list, which runs where it lies
    CommandList localCommands;              // copy of the list of a common event this interpreter picked
    std::vector<CommonEvent*> autoStartEvents;
    int32_t lastCalledCommonEvent = 0;
    // An open loop: the indent of its start and the passes left.
    struct Loop {
        int32_t indent = 0;
        int32_t counter = 0;
        bool operator==(const Loop&) const = default;
    };
    std::vector<Loop> loops;  // innermost last
    int32_t keyInputLastKey = 0;
    int32_t keyInputLastPadButton = 0;
    int textInputHandle = 0;               // kit handle of the open text-input box, 0 none
    int32_t textInputTarget = 0;
    std::string textInputText;
    int32_t textInputNoCancel = 0;
    int32_t keyInputOption = 0;
    int32_t downloadWait = 0;
    int32_t awaitedCharacter = -1000;      // -1000 none
    int32_t abortRequest = 0;
    int32_t isParallel = 0;
    const EventCommand* currentCommand = nullptr;
    int32_t returnDestination = 0;
    int32_t returnSource = 0;
    uint8_t scrollWait = 0;
    // The list and cell layout whose fast forms were last checked against stale cells.
    const EventCommand* checkedList = nullptr;
    uint32_t checkedEpoch = 0;
};

// Variable codes whose writes the debug log traces while the debug window is open (value 1);
// command 106 switches them on and off.
extern std::map<int32_t, int32_t> g_ValWatchList;
// Picture numbers that the picture command traces, kept the same way.
extern std::map<int32_t, int32_t> g_PictureWatchList;

// The main interpreter, the one the system state holds.
Game_Interpreter* MainInterpreter();
// A load or a reset replaces the main interpreter while one of its commands may still be on the
// stack (a load is made by one): its call chain and list are kept aside, their boxes closed now,
// until the main interpreter's next turn, when nothing runs from them any more.
void RetireMainInterpreterRun();

class Game_Event;
// The event with that id on the current map, the first of several; null when none.
Game_Event* FindMapEvent(int32_t id);

// How command 1001 leaves the process. Tests replace these so that the test process survives.
struct RestartProgramHooks {
    // The download workers' end, around the kit's shut-down as at the program's end.
    void (*stopWorkers)();
    void (*shutDownKit)();
    bool (*finishWorkers)();
    // Replaces the process image; returns only when that failed.
    void (*replaceProcess)(const char* path, char* const argv[]);
    // A failed start: the fatal exit's steps, then this code.
    void (*exitProcess)(int code);
    // Ends at once, every step of the end taken or given up: no exit handler or destructor runs.
    void (*endProcessNow)(int code);
};
// nullptr restores the real steps.
void SetRestartProgramHooksForTest(const RestartProgramHooks* hooks);

// The clock the runaway report measures the frame's time by (microseconds, like DxGetTimeMicros).
// Tests set their own; nullptr restores the kit's.
void SetFrameClockForTest(int64_t (*nowMicros)());

// A save was loaded during this frame: every interpreter stops at once (set by the load command).
extern uint8_t g_LoadedThisFrame;

// Index into branchStates for an indent.
inline size_t BranchIndex(int8_t indent) { return static_cast<uint8_t>(indent); }
