// Reads and writes of a character's information items through variable codes.
#include "interpreter/variables/character_information.h"

#include <algorithm>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

// Codes from here up name party members; lower information codes name map events. Each character
// has ten codes, and the last digit is the item. Example: 9180057 is member 5, item 7, and 9180060
// is member 6, which reads -1.
constexpr int32_t kFirstMemberCode = 9180000;

bool IsMemberCode(int32_t code) { return code >= kFirstMemberCode; }

// Member numbers past the followers read -1 (only members 0..5 exist).
bool MemberExists(int32_t code) { return (code - kFirstMemberCode) / 10 <= 5; }

int32_t ToDirection(const Game_Character& c, bool member, int32_t value) {
    int32_t d = std::clamp(value, 1, 9);
    // Without eight directions, an odd direction becomes 2, or 8 for a party member given 7 or 9;
    // 5 also becomes 2. Example: a follower given 9 faces 8, and an event given 9 faces 2.
    if (c.eightDirections == 0 && d % 2 == 1) d = member && d >= 7 ? 8 : 2;
    if (d == 5) d = 2;
    return d;
}

}  // namespace

Game_Character* PartyCharacter(int32_t member) {
    if (member == 0) return &g_Player;
    // Follower slots 0..4 hold members 1..5.
    if (member >= 1 && member <= 5) return &g_Player.followers[static_cast<size_t>(member - 1)];
    return nullptr;
}

Game_Character* CharacterOfInformationCode(int32_t code) {
    if (!kEventInformationCodes.Holds(code)) return nullptr;
    if (IsMemberCode(code)) return PartyCharacter((code - kFirstMemberCode) / 10);
    // The event id is the offset from the first code divided by 10; FindMapEvent decides whether
    // that event exists.
    return FindMapEvent((code - kEventInformationCodes.first) / 10);
}

int32_t GetCharacterInformation(int32_t code) {
    const Game_Character* c = CharacterOfInformationCode(code);
    // A missing event reads 0, and a member past the followers reads -1.
    if (c == nullptr) return IsMemberCode(code) && !MemberExists(code) ? -1 : 0;
    switch (code % 10) {
    // Items 0 and 1 read the stored coordinates halved, and writes double them; items 2 and 3 give
    // the stored values themselves.
    case 0: return c->x / 2;
    case 1: return c->y / 2;
    case 2: return c->x;
    case 3: return c->y;
    case 4: return c->height;
    case 5: return c->extraBytes.empty() ? 0 : c->extraBytes[0];
    case 6: return c->direction;
    case 7: return c->pixelOffsetX;
    case 8: return c->pixelOffsetY;
    default: return 0;
    }
}

void SetCharacterInformation(int32_t code, int32_t value, SystemState* state) {
    Game_Character* c = CharacterOfInformationCode(code);
    if (c == nullptr) return;
    const bool member = IsMemberCode(code);
    // Cell writes leave the drawn position, so the character walks to its new cell.
    switch (code % 10) {
    // The doubling is done in 64 bits before the value is narrowed back to int32.
    case 0: c->SetCell(static_cast<int32_t>(int64_t{value} * 2), c->y); break;
    case 1: c->SetCell(c->x, static_cast<int32_t>(int64_t{value} * 2)); break;
    case 2: c->SetCell(value, c->y); break;
    case 3: c->SetCell(c->x, value); break;
    case 4: c->height = value; break;
    case 5: {
        // An event without extra bytes has no shadow number to change.
        if (c->extraBytes.empty() && !member) break;
        if (c->extraBytes.empty()) c->extraBytes.resize(1);
        c->extraBytes[0] = static_cast<uint8_t>(value);
        // Only members record the shadow in the state, and a null state skips that.
        if (!member || state == nullptr) break;
        const int32_t number = (code - kFirstMemberCode) / 10;
        if (number == 0) {
            state->playerShadow = static_cast<int16_t>(value);
        } else {
            std::vector<int>& shadows = state->followerShadows;
            // The list grows to reach entry number - 1, and new entries are -1.
            if (shadows.size() < static_cast<size_t>(number)) shadows.resize(static_cast<size_t>(number), -1);
            shadows[static_cast<size_t>(number - 1)] = value;
        }
        break;
    }
    case 6: c->direction = static_cast<int16_t>(ToDirection(*c, member, value)); break;
    // Pixel offsets are set by moving the character by the difference from its current offset.
    case 7: c->MoveByPixels(static_cast<int32_t>(int64_t{value} - c->pixelOffsetX), 0); break;
    case 8: c->MoveByPixels(0, static_cast<int32_t>(int64_t{value} - c->pixelOffsetY)); break;
    default: break;
    }
}

std::string GetCharacterGraphicText(int32_t code) {
    const Game_Character* c = CharacterOfInformationCode(code);
    return c == nullptr ? std::string("<<ERROR>>") : c->charaChipFile;
}

void SetCharacterGraphicText(int32_t code, const std::string& name) {
    Game_Character* c = CharacterOfInformationCode(code);
    if (c == nullptr) return;
    c->SetCharaChipFile(name);
    g_GameState.characterGraphicsChanged = 1;
}
