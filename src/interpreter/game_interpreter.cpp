#include "interpreter/game_interpreter.h"

#include <algorithm>

#include "core/error_report.h"
#include "core/game_state.h"
#include "core/processing_point.h"
#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"

namespace {

constexpr int kResetIndents = 50;

}  // namespace

Game_Interpreter& Game_Interpreter::AddChild() {
    Game_Interpreter& child = children.emplace_back();
    child.parent = this;
    return child;
}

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
    children.clear();
    std::fill(branchStates.begin(), branchStates.begin() + kResetIndents, 0);
    loopIndents.clear();
    loopCounters.clear();
    keyInputLastKey = 0;
    keyInputLastPadButton = 0;
    lastCalledCommonEvent = 0;
    returnDestination = 0;
    returnSource = 0;
}

void Game_Interpreter::Start(CommandList* list, int32_t mapEvent, int32_t commonEvent) {
    Clear();
    startMapId = g_Map.mapId;
    mapEventId = mapEvent;
    commonEventId = commonEvent;
    commands = list;
    line = 0;
    std::fill(branchStates.begin(), branchStates.begin() + kResetIndents, 0);
}

void Game_Interpreter::EndEvent() {
    commands = nullptr;
    line = -1;
    loopIndents.clear();
    loopCounters.clear();
    if (g_GameState.g_RestartPending) return;
    if (isMain && depth == 0 && mapEventId >= 0) {
        // Not yet built: unlocking the map event (its direction restored). The stand-in map holds
        // no events, so there is none to unlock.
        mapEventId = -1;
    }
}

int32_t Game_Interpreter::GetValue(int32_t code) {
    if (code < 1000000) return code;
    if (code >= 1100000 && code <= 1199999) {
        code = 1000000 + 10 * mapEventId + code % 10;
    } else if (code >= 1600000 && code <= 1699999) {
        code = 15000000 + 100 * commonEventId + code % 100;
    } else if (code >= 9190000 && code <= 9199999) {
        code = 9100000 + 10 * mapEventId + code % 10;
    }
    g_Variables.mapOverride = startMapId;
    return g_Variables.GetValue(code);
}

std::string Game_Interpreter::GetStringValue(int32_t code) {
    if (code >= 1600000 && code <= 1699999) {
        code = 15000000 + 100 * commonEventId + code % 100;
    } else if (code >= 9190000 && code <= 9199999) {
        code = 9100000 + 10 * mapEventId + code % 10;
    }
    g_Variables.mapOverride = startMapId;
    return g_Variables.GetString(code);
}

void Game_Interpreter::SetVariable(int32_t code, int32_t value) {
    if (code >= 1600000 && code <= 1699999) {
        code = 15000000 + 100 * commonEventId + code % 100;
    } else if (code >= 9190000 && code <= 9199999) {
        code = 9100000 + 10 * mapEventId + code % 10;
    } else if (code >= 1100000 && code <= 1199999) {
        if (mapEventId == -1) {
            ReportError(
                FormatString(LocalizeText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                             code),
                BuildProcessingPointText(), "");
            return;
        }
        code = 1000000 + 10 * mapEventId + code % 10;
    }
    // Not yet built: the watch trace of the debug window.
    g_Variables.mapOverride = startMapId;
    g_Variables.SetValue(code, value);
}

void Game_Interpreter::SetStringVariable(int32_t code, std::string value) {
    if (code >= 1600000 && code <= 1699999) {
        code = 15000000 + 100 * commonEventId + code % 100;
    } else if (code >= 9190000 && code <= 9199999) {
        code = 9100000 + 10 * mapEventId + code % 10;
    }
    // Not yet built: the watch trace of the debug window.
    g_Variables.mapOverride = startMapId;
    g_Variables.SetString(code, nullptr, std::move(value));
}
