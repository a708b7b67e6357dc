// The effect command (290): colour and other effects on picture ranges, effects on one character,
// the screen's zoom and filters, and the mask screen with what is drawn through it.
#include <algorithm>
#include <cstdint>
#include <string>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/picture_command.h"
#include "localisation/localize.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/mask_screen.h"
#include "presentation/picture_table.h"
#include "presentation/text_codes.h"
#include "state/system_state.h"

namespace {

// The group is the low nibble of arg 1, and the effect is the next eight bits.
enum Group { kPictures = 0, kCharacter = 1, kScreen = 2, kMask = 3 };

// Every picture number a picture can carry: the mask reset walks the whole table.
constexpr int kFirstPictureNumber = -2147483647;
constexpr int kLastPictureNumber = 2147483646;
// These are passed to ChangePicturesColour in place of a colour effect, to switch pictures onto or
// off the mask.
constexpr int kPicturesMaskOn = 1001;
constexpr int kPicturesMaskOff = 1002;
constexpr int kClearFilters = -1;

// A tone or flash colour in percent steps, each channel -100..100 around 100.
int32_t PackColour(int32_t r, int32_t g, int32_t b) {
    // Each channel is clamped and shifted to 0..200, then packed in base 65536/256. For example, r
    // -150, g 0 and b 50 give 0, 100 and 150, so 25750.
    const auto channel = [](int32_t v) { return std::clamp(v, -100, 100) + 100; };
    return channel(r) * 65536 + channel(g) * 256 + channel(b);
}

// Sets the mask flag of every character whose reference lies in first..last; the characters are
// walked, not the numbers, so a range from a variable costs nothing.
void MarkMaskedCharacters(Game_Interpreter& interp, int32_t first, int32_t last, uint8_t flag) {
    // References -3, -4 and so on are followers 0, 1 and so on, -2 is the player, -1 is the
    // running event's character, and positive references are map event ids. A range of -4..-2
    // marks follower 1, follower 0 and the player.
    const auto inRange = [first, last](int32_t reference) { return reference >= first && reference <= last; };
    for (size_t i = 0; i < g_Player.followers.size(); ++i) {
        if (inRange(-3 - static_cast<int32_t>(i))) g_Player.followers[i].masked = flag;
    }
    if (inRange(-2)) g_Player.masked = flag;
    if (inRange(-1)) {
        if (Game_Character* running = interp.GetCharacter(-1)) running->masked = flag;
    }
    for (Game_Event& e : g_Map.events) {
        if (inRange(e.id)) e.masked = flag;
    }
}

}  // namespace

bool Game_Interpreter::CommandEffect() {
    const EventCommand& cmd = *currentCommand;
    const int32_t word = Arg(cmd, 1);
    // Arg 1 of 0x123 gives group 3 and effect 18. Each `value` resolves its argument through
    // GetValue, and value(2) is passed last to every timed change.
    const int group = word & 0x0F;
    const int effect = (word >> 4) & 0xFF;
    const auto value = [&](size_t i) { return GetValue(Arg(cmd, i)); };
    // Text 0 names a file: only value escapes are expanded in it.
    const auto expandedName = [&] {
        return ExpandTextCodes(Text(cmd, 0), mapEventId, commonEventId, startMapId, 1, 0, "", "", 0);
    };

    switch (group) {
    case kPictures: {
        const int32_t a = value(3), b = value(4);
        // The two picture numbers may come in either order, so they are sorted into a range.
        const int32_t first = std::min(a, b), last = std::max(a, b);
        const int32_t v1 = value(5), v2 = value(6), v3 = value(7);
        ChangePicturesColour(first, last, effect, v1, v2, v3, value(2));
        AppendPictureWatchTrace(first, last, LocalizeText("Effect"));
        break;
    }
    case kCharacter: {
        // Arg 3 is passed raw to GetCharacter, without GetValue, and an unknown character makes
        // the command do nothing.
        Game_Character* c = GetCharacter(Arg(cmd, 3));
        if (c == nullptr) break;
        switch (effect) {
        case 0: {
            const int32_t r = value(5), g = value(6), b = value(7);
            c->SetTone(PackColour(r, g, b), value(2));
            break;
        }
        case 1: {
            const int32_t x = value(5), y = value(6), swings = value(7);
            c->StartShake(x, y, swings, value(2));
            break;
        }
        case 2:
        case 3: {
            const int32_t r = value(5), g = value(6), b = value(7);
            c->StartFlash(PackColour(r, g, b), effect - 2, value(2));
            break;
        }
        case 4: {
            const int32_t target = value(5);
            c->StartOpacityFade(target, value(2));
            break;
        }
        case 5: c->fixedCell = value(5); break;
        case 6: c->height = value(5); break;
        case 7: {
            const int32_t dx = value(5), dy = value(6);
            c->MoveByPixels(dx, dy);
            break;
        }
        // Arg 5 is used raw and clamped to 0 or 1.
        case 8: c->animateInPlace = std::clamp(Arg(cmd, 5), 0, 1); break;
        case 50: c->SetCharaChipFile(expandedName()); break;
        case 51: {
            const std::string name = expandedName();
            c->SetOverlayChip(value(5), name);
            break;
        }
        default: break;
        }
        break;
    }
    case kScreen:
        if (effect == 0) {
            // A zoom percent below 1 is raised to 1.
            const int32_t x = value(5), y = value(6), percent = std::max(1, value(7));
            g_Map.StartZoom(x, y, percent, value(2));
        } else if (effect == 10) {
            g_SystemState.SetScreenEffect(kClearFilters, 0, 0, 0, 0);
        } else if (effect == 11 || effect == 12 || effect == 13 || effect == 16 || effect == 17 || effect == 18) {
            const int32_t v1 = value(5), v2 = value(6), v3 = value(7);
            g_SystemState.SetScreenEffect(effect - 10, v1, v2, v3, value(2));
        }
        break;
    case kMask:
        switch (effect) {
        case 0: {
            const int32_t v1 = value(5), v2 = value(6), v3 = value(7);
            // Every picture is taken off the mask before the mask screen itself is reset.
            ChangePicturesColour(kFirstPictureNumber, kLastPictureNumber, kPicturesMaskOff, v1, v2, v3, value(2));
            ResetMaskScreen();
            break;
        }
        case 1:
        case 2: {
            const int32_t a = value(3), b = value(4);
            const int32_t v1 = value(5), v2 = value(6), v3 = value(7);
            // Effect 1 puts the pictures in the range on the mask and effect 2 takes them off.
            ChangePicturesColour(std::min(a, b), std::max(a, b), effect == 1 ? kPicturesMaskOn : kPicturesMaskOff, v1,
                                 v2, v3, value(2));
            break;
        }
        case 3:
        // Effect 3 fills the mask with 0 and effect 4 with 1.
        case 4: g_MaskScreen.Fill(effect == 3 ? 0 : 1); break;
        case 5:
        case 6: {
            const std::string name = expandedName();
            const int32_t x = value(5), y = value(6);
            // Effects 5 and 6 pass 0 and 1, and arg 7 is passed raw.
            g_MaskScreen.DrawMaskImage(x, y, effect - 5, Arg(cmd, 7), name);
            break;
        }
        case 7:
        case 8: {
            const int32_t a = value(3), b = value(4);
            // Effect 7 sets the mask flag on the characters in the range and effect 8 clears it.
            MarkMaskedCharacters(*this, std::min(a, b), std::max(a, b), effect == 7 ? 1 : 0);
            break;
        }
        case 9:
        // Effect 9 sets effectValue to 1 and effect 10 sets it to 0.
        case 10: g_SystemState.effectValue = effect == 9 ? 1 : 0; break;
        default: break;
        }
        break;
    default: break;
    }
    return true;
}
