// The map, screen and party commands: place transfer (130), screen tone and flash (151), move routes
// and the wait for them (201, 202), party operations (270), screen shake (280) and scroll (281).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/files/basic_data.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/transition_commands.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/saturate.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Stored targets of command 130.
constexpr int32_t kTransferPlayer = -1;
// A stored target not among these constants is resolved with GetValue: a result of -2 moves the
// player, -1000 and below does nothing, anything else names a character.
constexpr int32_t kTransferThisEvent = -2;
constexpr int32_t kTransferStoredPosition = -10001;
constexpr int32_t kTransferNothing = -1000;  // this or below, read from a variable: nothing is done
// Stored positions: system database type 7, one row per position, fields map, X, Y.
constexpr int32_t kStoredPositionType = 7;

// Matches the six members PartyMember can address: the player and five followers.
constexpr int32_t kPartySize = 6;
// Move commands whose first argument names the variable they assign: it stays a code.
constexpr int32_t kMoveAssignVariable = 28;
// ResolveMoveRouteArguments starts at index 1 for these two codes, so their variable argument
// stays a code while the others become values.
constexpr int32_t kMoveAssignVariableToo = 55;
// A route with this flag records the moved character's argument in awaitedCharacter.
constexpr uint8_t kRouteWaits = 1 << 2;

// A system database cell of a stored position. A row number without a code of its own (below 0, or
// 10,000 and up, which would run into the next types) is a missing row to the database reader.
int32_t StoredPositionValue(Game_Interpreter& interp, int32_t row, int32_t field) {
    // A cell with a code of its own goes through GetValue on that code; otherwise the raw database
    // value is used, and the reader treats out-of-range rows as missing.
    if (!IsOwnDbCell(kStoredPositionType, row, field)) return g_SystemDb.GetInt(kStoredPositionType, row, field);
    return interp.GetValue(static_cast<int32_t>(DbCellCode(kSystemDbCodes, kStoredPositionType, row, field)));
}

// The transfer's transition: prepared and started at once, unless a message window is shown or one
// runs already. Mode 2 runs a second half after the map has changed.
void StartTransferTransition(int mode) {
    // Modes other than 1 and 2, including 0, start no transition; mode 2 also asks for a capture
    // before starting.
    if (mode != 1 && mode != 2) return;
    if (!PrepareTransition()) return;
    GameState& state = g_GameState;
    if (mode == 2) state.captureRequested = 1;
    state.StartTransition();
}

// Party member n (1..6): the player, then the five followers.
Game_Character& PartyMember(int32_t n) {
    // n must be 1..6: n = 2 gives followers[0] and n = 6 gives followers[4]. Operations 0..2 are
    // checked before they get here, and the loops only use 1..6.
    return n == 1 ? static_cast<Game_Character&>(g_Player) : g_Player.followers[static_cast<size_t>(n - 2)];
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so each match is replaced once: replacing "aa"
    // by "a" in "aaaa" gives "aa", not "a".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

bool Game_Interpreter::CommandTransfer() {
    const EventCommand& cmd = *currentCommand;
    const int32_t stored = Arg(cmd, 1);
    // The option argument, index 5, counts only when present: bit 0 means half-tile positions and
    // bits 4..7 the transition mode.
    const bool moreThanFive = cmd.args.size() > 5;
    const int32_t option = Arg(cmd, 5);
    bool playerTransfer = stored == kTransferPlayer || stored == kTransferStoredPosition;
    bool fromVariable = false;
    Game_Character* character = nullptr;
    if (stored == kTransferThisEvent) {
        character = GetCharacter(-1);
    } else if (!playerTransfer) {
        const int32_t r = GetValue(stored);
        // A variable that yields -2 moves the player, and fromVariable later keeps argument 4 from
        // changing the map.
        if (r == -2) {
            playerTransfer = true;
            fromVariable = true;
        } else if (r <= kTransferNothing) {
            return true;
        } else {
            // GetCharacter reads its reference again: a value that is itself a code names what it holds.
            character = GetCharacter(r);
        }
    }

    const int32_t halfTiles = moreThanFive ? (option & 1) : 0;
    if (!playerTransfer) {
        if (character != nullptr) {
            // X before Y: either may draw a random number.
            const int32_t x = GetValue(Arg(cmd, 2));
            const int32_t y = GetValue(Arg(cmd, 3));
            character->PlaceAt(x, y, halfTiles);
        }
    } else {
        GameState& state = g_GameState;
        // Returns false with nothing changed while a transfer is pending or a transition runs; no
        // transition is started on that path either.
        if (state.transferPending != 0 || state.transitionActive != 0) return false;
        // Positions are stored in half tiles: whole-tile X 3 becomes 6, and with the half-tile bit
        // 7 stays 7. Stored positions are always doubled, whatever the bit.
        const int64_t scale = halfTiles != 0 ? 1 : 2;
        int32_t map = g_Map.mapId;
        int64_t x = 0;
        int64_t y = 0;
        if (stored == kTransferStoredPosition) {
            const int32_t p = GetValue(Arg(cmd, 2));
            map = StoredPositionValue(*this, p, 0);
            x = int64_t{StoredPositionValue(*this, p, 1)} * 2;
            y = int64_t{StoredPositionValue(*this, p, 2)} * 2;
        } else {
            if (Arg(cmd, 4) != -1 && !fromVariable) map = GetValue(Arg(cmd, 4));
            x = int64_t{GetValue(Arg(cmd, 2))} * scale;
            y = int64_t{GetValue(Arg(cmd, 3))} * scale;
        }
        // transferPending set here makes any further player transfer return false until it is
        // cleared.
        state.transferPending = 1;
        state.requestedMap = map;
        // The 64-bit product can pass the int32 range, for instance the highest int times 2, so it
        // is saturated rather than wrapped.
        state.requestedX = SaturateToInt32(x);
        state.requestedY = SaturateToInt32(y);
        state.requestedDirection = g_Player.direction;
        waitCounter = 1;
    }
    // A placement with transition bits starts the transition too.
    if (moreThanFive) StartTransferTransition((option >> 4) & 0x0F);
    return true;
}

bool Game_Interpreter::CommandScreenTone() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 1);
    std::array<int64_t, 3> rgb{};
    // Fewer than four arguments: the colours are packed in bytes 0..2 of argument 1; otherwise
    // arguments 3..5 give them. Bit 24 picks a flash over a tone in either form.
    if (cmd.args.size() < 4) {
        rgb = {word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF};
    } else {
        rgb = {GetValue(Arg(cmd, 3)), GetValue(Arg(cmd, 4)), GetValue(Arg(cmd, 5))};
    }
    // Percent, 100 unchanged, to -255..255 steps.
    std::array<int, 3> c{};
    // 100 gives 0, 0 gives -255, 200 gives 255 and 150 gives 127, since 50 * 255 / 100 truncates.
    for (size_t i = 0; i < 3; ++i) c[i] = SaturateToInt32((rgb[i] - 100) * 255 / 100);
    const int32_t time = GetValue(Arg(cmd, 2));
    if ((word & (1 << 24)) != 0) {
        g_SystemState.StartFlash(c[0], c[1], c[2], time);
    } else {
        g_SystemState.StartTone(c[0], c[1], c[2], time);
    }
    return true;
}

MoveRoute Game_Interpreter::ResolveMoveRouteArguments(const MoveRoute& route, int32_t characterId) {
    // The route is copied so the command's stored route keeps its codes for later runs.
    MoveRoute copy = route;
    // Codes that mean the running map event mean the moved character inside the route.
    const int32_t savedEventId = mapEventId;
    mapEventId = characterId;
    for (MoveCommand& move : copy.commands) {
        const bool keepsFirst = move.code == kMoveAssignVariable || move.code == kMoveAssignVariableToo;
        for (size_t i = keepsFirst ? 1 : 0; i < move.Args().size(); ++i) move.SetArg(i, GetValue(move.Args()[i]));
    }
    // mapEventId is restored so the running event resolves its own codes again after the route.
    mapEventId = savedEventId;
    return copy;
}

bool Game_Interpreter::CommandMoveRoute() {
    const EventCommand& cmd = *currentCommand;
    // Only the first route is used; with no route or no character found, the command simply
    // completes.
    if (cmd.routes.empty()) return true;
    Game_Character* c = GetCharacter(Arg(cmd, 1));
    if (c == nullptr) return true;
    const MoveRoute& route = cmd.routes.front();
    // The raw argument is stored, not the found character's id.
    if ((route.routeFlags & kRouteWaits) != 0) awaitedCharacter = Arg(cmd, 1);
    // Data from version 230 on gets its route arguments resolved; older data starts the route as
    // stored.
    const bool resolve = GameDataVersion() >= 230;
    c->StartForcedMoveRoute(resolve ? ResolveMoveRouteArguments(route, c->id) : route);
    // With the system option set, the route runs at once instead of waiting for the next update.
    if (g_SystemState.moveRouteOption != 0) c->RunMoveRoute();
    return true;
}

bool Game_Interpreter::CommandWaitForMoves() {
    // Only a flag is set here and the command completes at once.
    moveWait = 1;
    return true;
}

bool Game_Interpreter::CommandPartyOperation() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 1);
    // Bits 0..3 pick the operation, bits 4..7 the sub-operation of operation 4, and bit 8 takes
    // the name from a string value.
    const int operation = word & 0x0F;
    const int sub = (word >> 4) & 0x0F;
    // The followers' shadow and shadow reload come back to their construction values every time.
    for (Game_Character& follower : g_Player.followers) {
        if (follower.extraBytes.empty()) follower.extraBytes.resize(1);
        follower.extraBytes[0] = static_cast<uint8_t>(g_SystemState.playerShadow);
        follower.lastShadowLoaded = -1;
    }

    const int32_t n = GetValue(Arg(cmd, 2));
    // Only operations 0..2 address one member, so only they need n in 1..6; a bad n reports an
    // error and the command still completes.
    if (operation <= 2) {
        if (n < 1) {
            ReportError(LocalizeText("キャラ操作エラー：「0」人目以下の値が指定されました"),
                        LocalizeText("この指定は「1」人目以上でなければなりません"), BuildProcessingPointText());
            return true;
        }
        if (n > kPartySize) {
            ReportError(LocalizeText("キャラ操作エラー：「7」人目以上の値が指定されました"),
                        LocalizeText("この指定は「6」人目以下でなければなりません"), BuildProcessingPointText());
            return true;
        }
    }

    std::string name;
    if (operation >= 1 && operation <= 3) {
        if ((word & (1 << 8)) != 0) {
            name = GetStringValue(Arg(cmd, 3));
            // When the string lookup gives the error text, argument 3 is resolved with GetValue
            // and looked up again.
            if (name == "<<ERROR>>") name = GetStringValue(GetValue(Arg(cmd, 3)));
        } else {
            name = Text(cmd, 0);
        }
        // Order matters: stored markers become backslashes first, then any doubled backslashes,
        // including those just made, collapse.
        ReplaceAll(name, kStoredBackslash, "\\");
        ReplaceAll(name, "\\\\", "\\");
    }

    switch (operation) {
        case 0: PartyMember(n).SetCharaChipFile(std::string()); break;
        case 1:
            // Member 6's graphic falls off the end.
            for (int32_t m = kPartySize; m > n; --m) PartyMember(m).SetCharaChipFile(PartyMember(m - 1).charaChipFile);
            PartyMember(n).SetCharaChipFile(name);
            break;
        case 2: PartyMember(n).SetCharaChipFile(name); break;
        case 3:
            for (int32_t m = 1; m <= kPartySize; ++m) {
                // Every member with that graphic is cleared, not just the first.
                if (PartyMember(m).charaChipFile == name) PartyMember(m).SetCharaChipFile(std::string());
            }
            break;
        case 4: {
            // A snapshot, so later assignments read the graphics as they were before this
            // operation.
            std::array<std::string, kPartySize> graphics;
            for (int32_t m = 1; m <= kPartySize; ++m) graphics[static_cast<size_t>(m - 1)] = PartyMember(m).charaChipFile;
            switch (sub) {
                case 0: {
                    int32_t k = 1;
                    // Non-empty graphics move to the front in order and the rest are cleared: [A,
                    // "", B, "", "", C] becomes [A, B, C, "", "", ""].
                    for (const std::string& g : graphics) {
                        if (!g.empty()) PartyMember(k++).SetCharaChipFile(g);
                    }
                    for (; k <= kPartySize; ++k) PartyMember(k).SetCharaChipFile(std::string());
                    break;
                }
                case 1:
                    for (int32_t m = 1; m <= kPartySize; ++m) PartyMember(m).SetCharaChipFile(std::string());
                    break;
                case 2: g_Player.GatherAllies(); break;
                case 3:
                    g_Player.alliesStepTogether = 1;
                    // The shared step restarts at 0 whether stepping together is switched on or
                    // off.
                    g_Player.sharedStep = 0;
                    break;
                case 4:
                    g_Player.alliesStepTogether = 0;
                    g_Player.sharedStep = 0;
                    break;
                case 5:
                case 6:
                    for (int32_t m = 1; m <= kPartySize; ++m) PartyMember(m).opacity = sub == 5 ? 0 : 255;
                    break;
                // Sub 7 saves all six graphics, empty ones included; sub 8 restores them, and any
                // entry the saved list lacks becomes empty.
                case 7: g_SystemState.partyTexts.assign(graphics.begin(), graphics.end()); break;
                case 8: {
                    const std::vector<std::string>& saved = g_SystemState.partyTexts;
                    for (int32_t m = 1; m <= kPartySize; ++m) {
                        const size_t i = static_cast<size_t>(m - 1);
                        PartyMember(m).SetCharaChipFile(i < saved.size() ? saved[i] : std::string());
                    }
                    break;
                }
                case 9: g_SystemState.partyDisplay = 1; break;
                case 10: g_SystemState.partyDisplay = 0; break;
                default: break;
            }
            break;
        }
        default: break;
    }
    return true;
}

bool Game_Interpreter::CommandShakeScreen() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 1);
    const int32_t mode = (word >> 8) & 0x0F;
    // Modes 0 and 1 start a shake with the low two nibbles of argument 1 and a value from argument
    // 2; mode 2 stops it; other modes do nothing.
    if (mode == 0 || mode == 1) {
        g_Map.StartShake(word & 0x0F, (word >> 4) & 0x0F, mode, GetValue(Arg(cmd, 2)));
    } else if (mode == 2) {
        g_Map.StopShake();
    }
    return true;
}

bool Game_Interpreter::CommandScrollScreen() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 1);
    const int operation = word & 0x0F;
    const int32_t speed = (word >> 4) & 0x0F;
    const uint8_t wait = static_cast<uint8_t>((word >> 8) & 1);
    switch (operation) {
        case 0: {
            // Bit 9 counts in units of 4, otherwise 4 per tile: with 16-pixel tiles, dx = 3 gives
            // 192.
            const int64_t unit = (word & (1 << 9)) != 0 ? 4 : int64_t{4} * g_TileSize;
            // dx before dy: either may draw a random number.
            const int64_t dx = GetValue(Arg(cmd, 2));
            const int64_t dy = GetValue(Arg(cmd, 3));
            g_Map.StartScroll(SaturateToInt32(dx * unit), SaturateToInt32(dy * unit), speed);
            // Bit 8 of the word is stored as the wait flag for either scroll kind.
            scrollWait = wait;
            break;
        }
        case 1: {
            const int64_t tile = g_TileSize;
            const int32_t scale = std::max(1, g_ScreenScale);
            const std::array<int32_t, 2>& fix = g_SystemState.playerCentreFix;
            // The target scroll puts the player's tile in the screen's centre, shifted by the
            // centring fix; it is halved screen size in doubled units, matching the 4-per-pixel
            // scale below.
            int64_t tx = 2 * ((int64_t{g_Player.x} + 1) * tile - g_ScreenWidth / scale - 2 * int64_t{fix[0]});
            int64_t ty = 2 * ((int64_t{g_Player.y} + 1) * tile - g_ScreenHeight / scale - 2 * int64_t{fix[1]});
            // Maps smaller than the screen give an upper bound below 0: the lower bound wins.
            if (g_Map.loopX == 0) tx = std::max<int64_t>(0, std::min<int64_t>(tx, (g_Map.GetWidth() - 20) * tile * 4));
            if (g_Map.loopY == 0) ty = std::max<int64_t>(0, std::min<int64_t>(ty, (g_Map.GetHeight() - 15) * tile * 4));
            // StartScroll takes offsets, so the current scroll is subtracted from the target; a
            // player already centred gives 0, 0.
            g_Map.StartScroll(SaturateToInt32(tx - g_Map.scrollX), SaturateToInt32(ty - g_Map.scrollY), speed);
            scrollWait = wait;
            break;
        }
        // Sub-operations 2 and 3 only switch the screen scroll flag on and off; nothing is
        // scrolled.
        case 2: g_SystemState.screenScroll = 1; break;
        case 3: g_SystemState.screenScroll = 0; break;
        default: break;
    }
    return true;
}
