// The route runner: a character's active route, one movement or turn per frame, with the settings
// before it; and the leader's step record that the followers repeat.
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "data/database/database_loading.h"
#include "data/files/variable_codes.h"
#include "interpreter/command_codes.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/character_settings.h"
#include "map/game_character.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "sound/sound_manager.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kCharaChipType = 8;  // system database type of the CharaChip files

enum class Kind { kSetting, kTurn, kMovement };

Kind KindOf(int32_t code) {
    if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54) return Kind::kMovement;
    if ((code >= 8 && code <= 15) || (code >= 22 && code <= 27)) return Kind::kTurn;
    return Kind::kSetting;
}

// Codes that mean "this event" become the character's own; a common event's self variables have
// no meaning in a route. The player and its allies have no self variables either, except inside
// an event's own page route, which never runs on them.
int32_t RewriteArgument(int32_t v, const Game_Character& c, bool pageRoute) {
    if (kThisEventSelfCodes.Holds(v)) {
        if (!pageRoute && (c.leader != 0 || c.ally != 0)) {
            ReportError(LocalizeText("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。"),
                        BuildProcessingPointText(), "");
            return 0;
        }
        return MapEventSelfCode(c.id, v);
    }
    if (kThisEventInformationCodes.Holds(v)) return MapEventInformationCode(c.id, v);
    if (kThisCommonSelfCodes.Holds(v)) {
        ReportError(LocalizeText("[動作指定]ではコモンセルフ変数を利用できません。"), BuildProcessingPointText(), "");
        return 0;
    }
    return v;
}

int32_t ValueOf(int32_t code) {
    g_Variables.mapOverride = -1;
    return g_Variables.GetValue(code);
}

void SetStandingPattern(Game_Character& c, int32_t p) {
    c.standingPattern = static_cast<int16_t>(p);
    if (GameDataVersion() >= 306) c.pattern = static_cast<int16_t>(p);
}

// Carries out one route command. `event` is set for an event's page route, whose steps check for
// event touches.
void Execute(Game_Character& c, Game_Event* event, int32_t code, int32_t a0, int32_t a1) {
    switch (code) {
    case 0: event != nullptr ? event->StepDown(true) : c.MoveDown(true); break;
    case 1: event != nullptr ? event->StepLeft(true) : c.MoveLeft(true); break;
    case 2: event != nullptr ? event->StepRight(true) : c.MoveRight(true); break;
    case 3: event != nullptr ? event->StepUp(true) : c.MoveUp(true); break;
    case 4: event != nullptr ? event->StepDownLeft(true) : c.MoveDownLeft(true); break;
    case 5: event != nullptr ? event->StepDownRight(true) : c.MoveDownRight(true); break;
    case 6: event != nullptr ? event->StepUpLeft(true) : c.MoveUpLeft(true); break;
    case 7: event != nullptr ? event->StepUpRight(true) : c.MoveUpRight(true); break;
    case 8: c.TurnDown(); break;
    case 9: c.TurnLeft(); break;
    case 10: c.TurnRight(); break;
    case 11: c.TurnUp(); break;
    case 12: c.TurnDownLeft(); break;
    case 13: c.TurnDownRight(); break;
    case 14: c.TurnUpLeft(); break;
    case 15: c.TurnUpRight(); break;
    case 16: event != nullptr ? event->StepRandom() : c.MoveRandom(); break;
    case 17: event != nullptr ? event->StepTowardPlayer() : c.MoveTowardPlayer(); break;
    case 18: c.MoveAwayFromPlayer(); break;
    case 19: event != nullptr ? event->StepForward() : c.MoveForward(); break;
    case 20: c.MoveBackward(); break;
    case 21: {
        // The first argument before the second: either may draw a random number.
        const int32_t dx = ValueOf(a0);
        const int32_t dy = ValueOf(a1);
        c.Jump(dx, dy);
        break;
    }
    case 22: c.TurnRight90(); break;
    case 23: c.TurnLeft90(); break;
    case 24: c.TurnRandom90(); break;
    case 25: c.TurnRandom(); break;
    case 26: c.TurnTowardPlayer(); break;
    case 27: c.TurnAwayFromPlayer(); break;
    case 28:
        g_Variables.SetValue(a0, ValueOf(a1));
        g_Map.needsRefresh = 1;
        break;
    // Stored raw, as games have them: out-of-range speeds take the nearest table entry later.
    case 29: c.speed = static_cast<int16_t>(a0); break;
    case 30: c.frequency = static_cast<int16_t>(a0); break;
    case 31: c.animationSpeed = static_cast<int16_t>(a0); break;
    case 32: c.idleAnimation = 1; break;
    case 33: c.idleAnimation = 0; break;
    case 34: c.walkAnimation = 1; break;
    case 35: c.walkAnimation = 0; break;
    case 36: c.directionFix = 1; break;
    case 37: c.directionFix = 0; break;
    case 38: c.through = 1; break;
    case 39: c.through = 0; break;
    case 40: c.alwaysOnTop = 1; break;
    case 41: c.alwaysOnTop = 0; break;
    case 44: c.SetCharaChipFile(g_SystemDb.GetString(kCharaChipType, ValueOf(a0), 0)); break;
    case 45: c.opacity = static_cast<int16_t>(std::clamp(ValueOf(a0), 0, 255)); break;
    case 46: g_SoundManager.PlaySound(kSoundSe, ValueOf(a0), 1, 0, -1); break;
    case 47: c.routeWait = ValueOf(a0); break;
    case 48: c.stepWidth = 1; break;
    case 49: c.stepWidth = 2; break;
    case 50: SetStandingPattern(c, 0); break;
    case 51: SetStandingPattern(c, 1); break;
    case 52: SetStandingPattern(c, 2); break;
    case 53: c.MoveTowardTarget(true, ValueOf(a0), 0); break;
    case 54: {
        const int32_t tx = ValueOf(a0);
        const int32_t ty = ValueOf(a1);
        c.MoveTowardTarget(false, tx, ty);
        break;
    }
    case 55: {
        g_Variables.mapOverride = -1;
        const int32_t before = g_Variables.GetValue(a0);
        // The sum wraps at 32 bits, as the variable does in the games that rely on it.
        const int32_t sum = Wrap(int64_t{before} + ValueOf(a1));
        g_Variables.SetValue(a0, sum);
        g_Map.needsRefresh = 1;
        break;
    }
    case 56: SetStandingPattern(c, 3); break;
    case 57: SetStandingPattern(c, 4); break;
    case 58: c.height = ValueOf(a0); break;
    default: break;  // 42, 43 and codes above 58 have no effect
    }
}

void RunRoute(Game_Character& c, Game_Event* event) {
    const bool noWait = event == nullptr && g_SystemState.moveRouteOption != 0;
    if (!noWait && (c.IsJumping() || c.IsMoving())) return;
    for (;;) {
        // Checked on every turn: a save may hold any position, and settings advance it in this loop.
        // Read through const: the route may share its commands with the page it came from.
        const MoveCommandList& commands = std::as_const(c.route).commands;
        if (c.routePosition < 0 || static_cast<size_t>(c.routePosition) > commands.size()) return;
        if (c.routeWait > 0) return;
        const size_t at = static_cast<size_t>(c.routePosition);
        if (at == commands.size()) {
            if ((c.route.routeFlags & 1) != 0) {
                c.routePosition = 0;
                return;
            }
            if (c.forcedRoute != 0) {
                c.forcedRoute = 0;
                c.route = c.savedRoute;
                c.routePosition = c.savedRoutePosition;
                c.savedRoute.commands.clear();
            }
            c.framesSinceStep = 0;
            return;
        }
        const MoveCommand& command = commands[at];
        const int32_t code = command.code & 0xFF;
        // Every argument is rewritten, so each one that names a refused variable reports.
        int32_t args[2] = {0, 0};
        const std::span<const int32_t> commandArgs = command.Args();
        for (size_t i = 0; i < commandArgs.size(); ++i) {
            const int32_t v = RewriteArgument(commandArgs[i], c, event != nullptr);
            if (i < 2) args[i] = v;
        }
        const bool skip = (c.route.routeFlags & 2) != 0;
        const Kind kind = KindOf(code);
        Execute(c, event, code, args[0], args[1]);
        if (kind == Kind::kSetting) {
            ++c.routePosition;
            continue;
        }
        if (kind == Kind::kTurn || skip || c.IsMoving() || c.IsJumping()) ++c.routePosition;
        return;
    }
}

}  // namespace

void Game_Character::RunMoveRoute() { RunRoute(*this, nullptr); }

void Game_Event::RunCustomRoute() { RunRoute(*this, this); }

void Game_Character::RecordStep(int32_t d) {
    stepHistory.insert(stepHistory.begin(), d);
    stepRecorded = 1;
}
