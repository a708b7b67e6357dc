// Sound and speech commands.
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "sound/sound_manager.h"

bool Game_Interpreter::CommandSound() {
    const EventCommand& cmd = *currentCommand;
    const uint32_t packed = static_cast<uint32_t>(Arg(cmd, 1));  // taken as stored, not a variable code
    const int operation = static_cast<int>(packed & 0xF);
    const int kind = static_cast<int>((packed >> 4) & 0xF);
    const int source = static_cast<int>((packed >> 24) & 0xF);
    int number = source != 0 ? -1 : static_cast<int>((packed >> 8) & 0xFFFF);
    const int start = cmd.args.size() >= 5 ? GetValue(cmd.args[4]) : 0;
    // args[2] is read only where it is used, and again for each use: a random-number code there
    // draws as often as the game expects, and never for a preload or a release.

    if (source == 1) {
        number = GetValue(Arg(cmd, 3));
        if (operation == 2 && number == -1) return true;
    } else if (source == 2) {
        std::string text = cmd.texts.empty() ? std::string() : cmd.texts[0];
        text = ControlCodesToEscapes(ExpandTextCodes(text, mapEventId, commonEventId, g_Map.mapId, 1, 0, "", "", 0));
        int volume = GetValue(Arg(cmd, 5));
        int pitch = GetValue(Arg(cmd, 6));
        int loopMs = kind != kSoundSe ? GetValue(Arg(cmd, 7)) : 0;
        const int fade = GetValue(Arg(cmd, 2));
        number = g_SoundManager.PlaySoundByName(kind, fade, loopMs, SoundPercent(volume), SoundPercent(pitch), start,
                                                text);
        if (number == -10) return true;
    }

    switch (operation) {
        case 0:
            if (number != -2) {
                int channel = cmd.args.size() >= 8 && kind == kSoundSe ? GetValue(cmd.args[7]) : 0;
                g_SoundManager.PlaySound(kind, number, GetValue(Arg(cmd, 2)), start, channel);
            }
            break;
        case 1:
            if (number != -2) g_SoundManager.LoadSystemSound(kind, number);
            break;
        case 2:
            g_SoundManager.ReleaseSoundByIndex(kind, number);
            break;
        case 3:
            g_SoundManager.ReleaseSounds(false);
            break;
        default:
            break;
    }
    return true;
}

bool Game_Interpreter::CommandSynthSpeech() {
    // The table's key: the title as the command once wrote it has no entry.
    ReportError(LocalizeText("【合成音声】＜エラー＞ YorbVer2.00より、合成音声機能は使用できなくなりました。"),
                LocalizeText("この処理は実行されません。"), BuildProcessingPointText());
    return true;
}
