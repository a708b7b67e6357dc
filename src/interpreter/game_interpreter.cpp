/*
 * Manages the interpreter's life and its variable access. Setup makes an interpreter fresh, Start
 * points it at a command list, and EndEvent drops the list so that IsRunning turns false. Copying
 * rebuilds the child chain with parent pointers into the copy, and moves the current-command
 * pointer into the copy's own list. Reads and writes go through GetValue, GetStringValue,
 * SetVariable and SetStringVariable, which turn this-event and this-common-event codes into
 * absolute codes. Before every access they set g_Variables.mapOverride to startMapId, so self
 * variables resolve on the map where the list started.
 */
#include "interpreter/game_interpreter.h"

#include <algorithm>
#include <utility>

#include "data/files/common_event.h"
#include "interpreter/command_codes.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/variable_store.h"
#include "kit/text_input.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/format.h"
#include "services/debug_log_window.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "text/text_convert.h"

namespace {

// Clear and Start reset only branchStates[0..49]; entries from 50 up keep their values across
// events.
constexpr int kResetIndents = 50;

// "# ValWatch=>  <code> = <value>" and the location, as one debug-log line.
void TraceWatchedWrite(int32_t code, const std::string& value) {
    // Any entry for the code in g_ValWatchList turns tracing on, whatever its value; nothing is
    // built unless the debug log window is shown.
    if (!DebugLogWindowShown() || g_ValWatchList.count(code) == 0) return;
    AppendDebugLog(FormatString(LocalizeText("# ValWatch=>  %d = %s"), code, value.c_str()) + BuildDebugLocationText());
}

}  // namespace

Game_Interpreter* MainInterpreter() { return &g_SystemState.mainInterpreter; }

// Linear scan of the current map's events in map order, so with duplicate ids the first one wins.
Game_Event* FindMapEvent(int32_t id) {
    for (Game_Event& event : g_Map.events) {
        if (event.id == id) return &event;
    }
    return nullptr;
}

// Cancelling the box writes the saved text back to its target variable, so that variable is
// restored even when the interpreter is discarded.
Game_Interpreter::~Game_Interpreter() {
    if (textInputHandle != 0) CancelTextInputBox();
    // A window must never answer to an interpreter that is gone.
    g_GameState.ForgetRequester(this);
    // The waiter is registered by the address of this object's downloadWait field, so it must be
    // dropped before that address goes away.
    ForgetDownloadWaiter(&downloadWait);
}

// Members start at their defaults (handle 0, no list), so the assignment's cancel and forget steps
// find nothing of this new object to undo.
Game_Interpreter::Game_Interpreter(const Game_Interpreter& other) { *this = other; }

Game_Interpreter& Game_Interpreter::operator=(const Game_Interpreter& other) {
    if (this == &other) return *this;
    // This object's own open box and download registration are released first, because the fields
    // that name them are overwritten below.
    if (textInputHandle != 0) CancelTextInputBox();
    ForgetDownloadWaiter(&downloadWait);
    isMain = other.isMain;
    depth = other.depth;
    line = other.line;
    messageWait = other.messageWait;
    moveWait = other.moveWait;
    keyWait = other.keyWait;
    startMapId = other.startMapId;
    mapEventId = other.mapEventId;
    commonEventId = other.commonEventId;
    keyCounter = other.keyCounter;
    waitCounter = other.waitCounter;
    keyRepeat = other.keyRepeat;
    // Each child is copied by the copy constructor, which copies its own children in turn;
    // std::list keeps element addresses stable, so parent pointers set deeper down stay valid.
    children.clear();
    for (const Game_Interpreter& child : other.children) {
        Game_Interpreter& copy = children.emplace_back(child);
        copy.parent = this;
    }
    branchStates = other.branchStates;
    localCommands = other.localCommands;
    listOwner = other.listOwner;
    // A private localCommands list is redirected to the copy's own copy; any other list is shared,
    // and listOwner copied just above keeps it alive.
    commands = other.commands == &other.localCommands ? &localCommands : other.commands;
    currentCommand = other.currentCommand;
    // Re-bases by offset only when the pointer lies inside the other's list. Example: other at
    // data()+3 becomes commands->data()+3, which is the same pointer when the list is shared.
    if (other.commands != nullptr && other.currentCommand != nullptr && !other.commands->empty() &&
        other.currentCommand >= other.commands->data() &&
        other.currentCommand < other.commands->data() + other.commands->size()) {
        currentCommand = commands->data() + (other.currentCommand - other.commands->data());
    }
    autoStartEvents = other.autoStartEvents;
    lastCalledCommonEvent = other.lastCalledCommonEvent;
    loops = other.loops;
    keyInputLastKey = other.keyInputLastKey;
    keyInputLastPadButton = other.keyInputLastPadButton;
    // The kit box stays with the live interpreter; the copy keeps only the target and saved text.
    textInputHandle = 0;
    textInputTarget = other.textInputTarget;
    textInputText = other.textInputText;
    textInputNoCancel = other.textInputNoCancel;
    keyInputOption = other.keyInputOption;
    downloadWait = other.downloadWait;
    awaitedCharacter = other.awaitedCharacter;
    abortRequest = other.abortRequest;
    isParallel = other.isParallel;
    returnDestination = other.returnDestination;
    returnSource = other.returnSource;
    scrollWait = other.scrollWait;
    checkedList = nullptr;  // the copy's list is its own: its cells are checked again
    return *this;
}

// Writing textInputText back through SetStringVariable means a this-common-event target is
// re-based and a watched write is traced like any other write.
void Game_Interpreter::CancelTextInputBox() {
    g_GameState.textInputActive = 0;
    DxDeleteTextInput(textInputHandle);
    g_SystemState.textInputState = -1;
    textInputHandle = 0;
    SetStringVariable(textInputTarget, textInputText);
}

// Children are handled before this interpreter, so the innermost call's box closes first.
void Game_Interpreter::CancelTextInputBoxes() {
    for (Game_Interpreter& child : children) child.CancelTextInputBoxes();
    if (textInputHandle != 0) CancelTextInputBox();
}

// The reference is passed through GetValue, so a variable code yields the character its variable
// holds. Example: -5 gives followers[2]. Values below -7 give null, and so does -1 when no map
// event is attached.
Game_Character* Game_Interpreter::GetCharacter(int32_t reference) {
    const int32_t r = GetValue(reference);
    if (r >= -7 && r <= -3) return &g_Player.followers[static_cast<size_t>(-r - 3)];
    if (r == -2) return &g_Player;
    if (r == -1) return mapEventId == -1 ? nullptr : FindMapEvent(mapEventId);
    if (r < -7) return nullptr;
    return FindMapEvent(r);
}

// The returned reference stays valid while other children are added, because std::list never moves
// its elements.
Game_Interpreter& Game_Interpreter::AddChild() {
    Game_Interpreter& child = children.emplace_back();
    child.parent = this;
    return child;
}

// A common event counts as auto-start when the low four bits of its trigger equal 1; only the main
// interpreter collects such events. The handle is zeroed without cancelling any box.
void Game_Interpreter::Setup(bool main) {
    textInputHandle = 0;
    depth = 0;
    isMain = main ? 1 : 0;
    autoStartEvents.clear();
    if (main) {
        for (int i = 0; i < g_CommonEvents.size(); ++i) {
            if ((g_CommonEvents[i].trigger & 0x0F) == 1) autoStartEvents.push_back(&g_CommonEvents[i]);
        }
    }
    Clear();
}

// Clearing the children runs their destructors, which cancel their boxes and unregister them.
// Resetting listOwner drops this interpreter's hold on a map page. line, isMain, depth and
// localCommands are left unchanged.
void Game_Interpreter::Clear() {
    startMapId = 0;
    mapEventId = -1;
    commonEventId = -1;
    messageWait = 0;
    moveWait = 0;
    keyWait = 0;
    keyCounter = 0;
    waitCounter = 0;
    commands = nullptr;
    listOwner.reset();
    children.clear();
    std::fill(branchStates.begin(), branchStates.begin() + kResetIndents, 0);
    loops.clear();
    keyInputLastKey = 0;
    keyInputLastPadButton = 0;
    lastCalledCommonEvent = 0;
    returnDestination = 0;
    returnSource = 0;
}

void Game_Interpreter::Start(const CommandList* list, int32_t mapEvent, int32_t commonEvent,
                             std::shared_ptr<const void> owner) {
    Clear();
    // startMapId is the map on which later self-variable accesses resolve.
    startMapId = g_Map.mapId;
    mapEventId = mapEvent;
    commonEventId = commonEvent;
    commands = list;
    listOwner = std::move(owner);
    line = 0;
    std::fill(branchStates.begin(), branchStates.begin() + kResetIndents, 0);
}

// Clearing commands is what makes IsRunning false; line -1 marks the list as ended. Children are
// not cleared here.
void Game_Interpreter::EndEvent() {
    commands = nullptr;
    line = -1;
    loops.clear();
    if (g_GameState.g_RestartPending) return;
    // Only the main interpreter's top level restores its map event's direction. It also detaches
    // the event, so later this-event codes find none. A pending restart skips both steps.
    if (isMain && depth == 0 && mapEventId >= 0) {
        if (Game_Event* event = FindMapEvent(mapEventId)) event->RestoreDirection();
        mapEventId = -1;
    }
}

// Codes below kLiteralLimit are plain numbers: 5 returns 5. A this-common self code becomes
// kCommonSelfCodes.first + 100·commonEventId + the code's last two digits; with commonEventId 3
// and last digits 07 that is first+307.
int32_t Game_Interpreter::GetValue(int32_t code) {
    if (code < kLiteralLimit) return code;
    if (kThisEventSelfCodes.Holds(code)) {
        code = MapEventSelfCode(mapEventId, code);
    } else if (kThisCommonSelfCodes.Holds(code)) {
        code = kCommonSelfCodes.first + 100 * commonEventId + code % 100;
    } else if (kThisEventInformationCodes.Holds(code)) {
        code = MapEventInformationCode(mapEventId, code);
    }
    g_Variables.mapOverride = startMapId;
    return g_Variables.GetValue(code);
}

// Unlike GetValue there is no literal shortcut here and no this-event-self re-basing; other codes
// are read as given.
std::string Game_Interpreter::GetStringValue(int32_t code) {
    if (kThisCommonSelfCodes.Holds(code)) {
        code = kCommonSelfCodes.first + 100 * commonEventId + code % 100;
    } else if (kThisEventInformationCodes.Holds(code)) {
        code = MapEventInformationCode(mapEventId, code);
    }
    g_Variables.mapOverride = startMapId;
    return g_Variables.GetString(code);
}

// The code is checked against the common-self range first, then the information range, then the
// event-self range. An event-self write with no map event reports the error and returns nullopt,
// so SetVariable stores nothing.
std::optional<int32_t> Game_Interpreter::RebaseWriteCode(int32_t code) const {
    if (kThisCommonSelfCodes.Holds(code)) return kCommonSelfCodes.first + 100 * commonEventId + code % 100;
    if (kThisEventInformationCodes.Holds(code)) return MapEventInformationCode(mapEventId, code);
    if (kThisEventSelfCodes.Holds(code)) {
        if (mapEventId == -1) {
            ReportError(
                FormatString(LocalizeText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                             code),
                BuildProcessingPointText(), "");
            return std::nullopt;
        }
        return MapEventSelfCode(mapEventId, code);
    }
    return code;
}

void Game_Interpreter::SetVariable(int32_t code, int32_t value) {
    const std::optional<int32_t> target = RebaseWriteCode(code);
    if (!target) return;
    // The trace names the absolute code, not the code as written in the command.
    TraceWatchedWrite(*target, std::to_string(value));
    g_Variables.mapOverride = startMapId;
    g_Variables.SetValue(*target, value);
}

// Unlike numeric writes, string writes have no event-self re-basing and no error path.
void Game_Interpreter::SetStringVariable(int32_t code, std::string value) {
    if (kThisCommonSelfCodes.Holds(code)) {
        code = kCommonSelfCodes.first + 100 * commonEventId + code % 100;
    } else if (kThisEventInformationCodes.Holds(code)) {
        code = MapEventInformationCode(mapEventId, code);
    }
    TraceWatchedWrite(code, value);
    g_Variables.mapOverride = startMapId;
    g_Variables.SetString(code, nullptr, std::move(value));
}
