// Event calls: calling and reserving events, jumps to labels and inserted common-event files.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "data/files/common_event.h"
#include "interpreter/command_codes.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"

namespace {

constexpr int32_t kCommonTarget = 500000;
constexpr int32_t kRelativeTarget = 600000;
constexpr int32_t kMaxCallDepth = 500;

// Texts of calls and labels are expanded in the running event's context.
std::string ExpandCallText(const std::string& text, const Game_Interpreter& context, int32_t mapId) {
    return ExpandTextCodes(text, context.mapEventId, context.commonEventId, mapId, 0, 0, "", "", 0);
}

// The list of page `page` of a map event (negative: its current page), or null when the event or
// the page is missing.
const CommandList* FindMapEventPage(const Game_Event* event, int32_t page) {
    if (event == nullptr || page >= static_cast<int32_t>(event->data->pages.size())) return nullptr;
    if (page < 0) return &event->Commands();
    return &event->data->pages[static_cast<size_t>(page)].commands;
}

// Flags the map event as starting with its current page; the page only has to exist. False when
// the event or the page is missing.
bool StartMapEvent(int32_t eventId, int32_t page) {
    Game_Event* event = FindMapEvent(eventId);
    if (event == nullptr || page >= static_cast<int32_t>(event->data->pages.size())) return false;
    event->Start();
    return true;
}

// 600,000 + k names a common event relative to the caller's own; the result is 500,000 + index.
int32_t ResolveTarget(const Game_Interpreter& caller, int32_t t) {
    if (t < kRelativeTarget || t >= 1000000) return t;
    const int32_t count = g_CommonEvents.size();
    int64_t index = int64_t{caller.commonEventId} + (t - kRelativeTarget) - 100;
    index = std::clamp<int64_t>(index, 0, std::max(count - 1, 0));
    return kCommonTarget + static_cast<int32_t>(index);
}

// Passes the arguments and starts common event c as the caller's child. Literal text m is the
// command's text m + textOffset.
void CallCommonEvent(Game_Interpreter& caller, const EventCommand& cmd, int32_t c, size_t textOffset) {
    const int32_t word = Arg(cmd, 2);
    const int32_t numbers = word & 0x0F;
    const int32_t texts = (word >> 4) & 0x0F;
    const int32_t base = kCommonSelfCodes.first + 100 * c;
    // Arguments go straight into the store: no map override, no watch trace.
    for (int32_t i = 0; i < numbers; ++i) {
        g_Variables.SetValue(base + i, caller.GetValue(Arg(cmd, 3 + static_cast<size_t>(i))));
    }
    for (int32_t m = 0; m < texts; ++m) {
        std::string text;
        if (word & (1 << (12 + m))) {
            text = ExpandCallText(Text(cmd, static_cast<size_t>(m) + textOffset), caller, caller.startMapId);
        } else {
            text = caller.GetStringValue(Arg(cmd, 3 + static_cast<size_t>(numbers + m)));
        }
        g_Variables.SetString(base + 5 + m, nullptr, std::move(text));
    }
    const int32_t destination = Arg(cmd, 3 + static_cast<size_t>(numbers + texts));

    caller.lastCalledCommonEvent = c;
    caller.children.clear();
    Game_Interpreter& child = caller.AddChild();
    child.Start(&g_CommonEvents[c].commands, caller.mapEventId, c);
    child.depth = caller.depth + 1;
    child.isMain = caller.isMain;
    child.isParallel = caller.isParallel;

    caller.returnDestination = 0;
    caller.returnSource = 0;
    const int32_t returned = g_CommonEvents[c].returnSelfIndex;
    // A return index outside the event's 100 self variables would name another event's cell.
    if ((word & (1 << 24)) && returned >= 0 && returned <= 99) {
        const std::optional<int32_t> rebased = caller.RebaseWriteCode(destination);
        if (rebased && *rebased != 0) {
            caller.returnDestination = *rebased;
            caller.returnSource = base + returned;
        }
    }
}

void ApplyLoopOperation(Game_Interpreter& in, int32_t indent, int32_t counter) {
    if (indent == -1) {
        in.PopLoop();
        return;
    }
    in.PushLoop(indent, counter);
}

bool IsLoopStart(int32_t code) { return code == kCmdLoop || code == kCmdLoopCount || code == kFastSkipLoop; }

}  // namespace

int32_t FindLabelJump(const CommandList& list, int32_t ownLine, const std::string& label,
                      const std::function<std::string(const std::string&)>& expand,
                      std::vector<int32_t>& operations) {
    enum class State { kBefore, kLabelBefore, kAfter };
    State state = State::kBefore;
    std::vector<int32_t> scan;  // open loops: indent x 10, + 1 for an endless loop
    std::vector<int32_t> front;  // operations inserted at the front, in reverse
    std::vector<int32_t> back;
    int32_t target = -1;
    auto matches = [&](const EventCommand& cmd) {
        const std::string text = cmd.texts.empty() ? std::string() : cmd.texts[0];
        return (expand ? expand(text) : text) == label;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const EventCommand& cmd = list[i];
        const int32_t code = cmd.args.empty() ? 0 : cmd.args[0];
        const int32_t entry = int32_t{cmd.indent} * 10 + (code == kCmdLoop ? 1 : 0);
        if (static_cast<int64_t>(i) == ownLine) {
            if (state == State::kLabelBefore) break;
            state = State::kAfter;
            continue;
        }
        if (state == State::kBefore) {
            if (IsLoopStart(code)) {
                scan.push_back(entry);
            } else if (IsLoopEndCode(code)) {
                if (!scan.empty()) scan.pop_back();
            } else if (code == kCmdLabel && matches(cmd)) {
                target = static_cast<int32_t>(i);
                state = State::kLabelBefore;
            }
        } else if (state == State::kLabelBefore) {
            // Going back to the label leaves the loops opened since and re-enters those closed since.
            if (IsLoopStart(code)) {
                scan.push_back(entry);
                front.push_back(-1);
            } else if (IsLoopEndCode(code) && !scan.empty()) {
                front.push_back(scan.back());
                scan.pop_back();
            }
        } else {
            if (IsLoopStart(code)) {
                scan.push_back(entry);
                back.push_back(entry);
            } else if (IsLoopEndCode(code)) {
                if (!scan.empty()) scan.pop_back();
                back.push_back(-1);
            } else if (code == kCmdLabel && matches(cmd)) {
                target = static_cast<int32_t>(i);
                break;
            }
        }
    }
    operations.clear();
    if (target < 0) return -1;
    operations.assign(front.rbegin(), front.rend());
    operations.insert(operations.end(), back.begin(), back.end());
    return target;
}

bool Game_Interpreter::CommandCallEvent() {
    const EventCommand& cmd = *currentCommand;
    const int32_t t = ResolveTarget(*this, GetValue(Arg(cmd, 1)));
    if (t >= kCommonTarget) {
        const int32_t c = t % kCommonTarget;
        if (c >= g_CommonEvents.size()) {
            if (g_TestPlay) {
                ReportError(LocalizeText("【テストプレイ専用エラー】"),
                            FormatString(LocalizeText("存在しないコモンEv%dを呼び出そうとしました"),
                                         GetValue(Arg(cmd, 1)) % kCommonTarget),
                            "");
            }
            return true;
        }
        if (depth > kMaxCallDepth) {
            ReportError(LocalizeText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                        FormatString(LocalizeText("コモンイベント %d [%s]"), c, g_CommonEvents[c].name.c_str()),
                        BuildProcessingPointText());
            return true;
        }
        CallCommonEvent(*this, cmd, c, 0);
        return true;
    }

    const int32_t eventId = t == -1 ? mapEventId : t;
    const int32_t page = GetValue(Arg(cmd, 2));
    const Game_Event* event = FindMapEvent(eventId);
    const CommandList* list = FindMapEventPage(event, page);
    if (list == nullptr) {
        if (g_TestPlay) {
            ReportError(LocalizeText("【テストプレイ専用エラー】"),
                        FormatString(LocalizeText("存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                     GetValue(Arg(cmd, 1)), page + 1),
                        "");
        }
        return true;
    }
    // A page call passes nothing and keeps depth 0; it runs the page where it lies, which the
    // child keeps alive. An event with no active page runs at once to its end.
    static const CommandList kEndOnly = [] {
        CommandList end(1);
        end[0].args = {-1};
        return end;
    }();
    children.clear();
    Game_Interpreter& child = AddChild();
    if (list->empty()) {
        child.Start(&kEndOnly, eventId, -1);
    } else {
        child.Start(list, eventId, -1, event->data);
    }
    child.isParallel = isParallel;
    returnDestination = 0;
    returnSource = 0;
    return true;
}

bool Game_Interpreter::CommandReserveEvent() {
    const EventCommand& cmd = *currentCommand;
    const int32_t t = ResolveTarget(*this, GetValue(Arg(cmd, 1)));
    if (t >= kCommonTarget) {
        g_GameState.reservedCommonEvent = t % kCommonTarget;
        return true;
    }
    if (t == -1) return true;
    StartMapEvent(t, GetValue(Arg(cmd, 2)));
    return true;
}

bool Game_Interpreter::CommandJumpToLabel() {
    const EventCommand& cmd = *currentCommand;
    const auto jumps = cmd.jumpLines();
    if (!jumps.empty()) {
        const size_t pairs = jumps.size() > 2 ? static_cast<size_t>(std::max(jumps[2], 0)) : 0;
        for (size_t k = 0; k < pairs && 4 + 2 * k < jumps.size(); ++k) {
            ApplyLoopOperation(*this, jumps[3 + 2 * k], jumps[4 + 2 * k]);
        }
        line = jumps.size() > 1 ? jumps[1] : line;
        return true;
    }
    auto expand = [this](const std::string& text) { return ExpandCallText(text, *this, startMapId); };
    std::vector<int32_t> operations;
    const int32_t target = FindLabelJump(*commands, line, expand(Text(cmd, 0)), expand, operations);
    if (target < 0) return true;
    for (const int32_t op : operations) {
        if (op == -1) {
            ApplyLoopOperation(*this, -1, 0);
        } else {
            // Floor division keeps the flag digit right for any indent.
            const int32_t flag = ((op % 10) + 10) % 10;
            ApplyLoopOperation(*this, (op - flag) / 10, flag == 1 ? kEndlessPasses : 0);
        }
    }
    line = target;
    return true;
}

bool Game_Interpreter::CommandInsertCommonFile() {
    const EventCommand& cmd = *currentCommand;
    std::string name = Text(cmd, 0);
    // The name is the common event's text: no map event takes part in it.
    if (Arg(cmd, 2) & (1 << 8)) {
        name = ExpandTextCodes(name, -1, commonEventId, g_Map.mapId, 0, 0, "", "", 0);
    }

    int32_t c = -1;
    if (name.find(".common") == std::string::npos) {
        const auto found = g_CommonEventNameIndex.find(name);
        if (found == g_CommonEventNameIndex.end()) return true;
        c = found->second;
    } else {
        if (!isMain) {
            ReportError(LocalizeText("【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                        BuildProcessingPointText(), "");
            return true;
        }
        if (g_TestPlay) {
            ReportError(LocalizeText("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                        LocalizeText("正常動作は保証できませんのでご了承ください"), BuildProcessingPointText());
        }
        const auto cached = g_CommonEventNameCache.find(name);
        if (cached != g_CommonEventNameCache.end()) {
            c = cached->second;
        } else {
            // The name may come from typed or downloaded text: it must stay inside the game folder.
            if (!IsSafeGamePath(name, 1)) return true;
            const int32_t first = g_CommonEvents.size();
            const int read = LoadCommonFile(name, first);
            if (read < 0) return true;
            auto& values = g_Variables.commonSelfValues;
            auto& strings = g_Variables.commonSelfStrings;
            const size_t rows = static_cast<size_t>(first) + static_cast<size_t>(read);
            if (values.size() < rows) values.resize(rows);
            if (strings.size() < rows) strings.resize(rows);
            for (size_t row = static_cast<size_t>(first); row < rows; ++row) {
                values[row].assign(100, 0);
                strings[row].assign(5, std::string());
            }
            NoteCellLayoutChanged();
            g_CommonEventNameCache[name] = first;
            for (int32_t i = first; i < g_CommonEvents.size(); ++i) {
                if (!g_CommonEvents[i].name.empty()) g_CommonEventNameIndex[g_CommonEvents[i].name] = i;
            }
            c = first;
        }
        // Common events never move (the list only grows at its end), so every interpreter's list
        // pointer stays valid; the new events only need their rewrite.
        AccelerateCommonEvents();
    }
    // A file with no events leaves nothing to call.
    if (c < 0 || c >= g_CommonEvents.size()) return true;
    if (depth > kMaxCallDepth) {
        ReportError(LocalizeText("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                    BuildProcessingPointText(), "");
    }
    CallCommonEvent(*this, cmd, c, 1);
    return true;
}
