// A picture's erase, its copy, and its per-frame service: the delayed commands that fall due, the
// text, the effects, the movie and the running change's countdown.
#include <algorithm>
#include <cstdint>

#include "kit/movie.h"
#include "localisation/localize.h"
#include "presentation/game_picture.h"
#include "presentation/picture_change.h"
#include "services/debug_log_window.h"
#include "services/startup_state.h"
#include "state/system_state.h"
#include "text/text_convert.h"

using namespace picture_change;

namespace {

// Queue entry lengths by opcode (show file, text, move, erase, sized show, corners, corner move).
constexpr size_t kEntryLengths[] = {16, 14, 13, 4, 16, 22, 19};

std::array<int, 8> CornersAt(const std::vector<int>& e, size_t at) {
    std::array<int, 8> c{};
    for (size_t k = 0; k < 8; ++k) c[k] = e[at + k];
    return c;
}

void RunEntry(Game_Picture& p, const std::vector<int>& e, const std::string& name) {
    const int op = e[1];
    if (op < 0 || op > 6 || e.size() != kEntryLengths[op]) return;
    switch (op) {
    case kShowFile:
    case kShowSized:
        p.ShowFromFile(e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12], e[13], e[14], 0, e[15] != 0,
                       op, name);
        break;
    case kShowText:
        p.ShowText(e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12], 0, e[13] != 0, name);
        break;
    case kMove:
        p.Move(e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], 0, e[12] != 0);
        break;
    case kErase:
        p.Erase(e[2], 0, e[3]);
        break;
    case kShowCorners:
        p.ShowFourCorners(e[2], e[3], CornersAt(e, 4), e[12], e[13], e[14], e[15], e[16], e[17], e[18], e[19], e[20], 0,
                          e[21] != 0, op, name);
        break;
    case kMoveCorners:
        p.MoveExtended(CornersAt(e, 2), e[10], e[11], e[12], e[13], e[14], e[15], e[16], e[17], 0, e[18] != 0);
        break;
    default:
        break;
    }
}

}  // namespace

void Game_Picture::Erase(int duration, int delay, int colour) {
    if (delay >= 1) {
        Enqueue(*this, {delay, kErase, duration, colour}, "", 2);
        return;
    }
    if (erasing) return;
    framesLeft = this->duration = duration;
    colourStart = this->colour;
    if ((colour & kKeepColour) == 0) this->colour = ColourValues(colour);
    erasing = true;
    if (duration <= 0) {
        ReleaseImages();
        erased = true;
        imageHandle = previousImageHandle = 0;
    }
}

void Game_Picture::CopyFrom(const Game_Picture& other) {
    if (this != &other) *this = other;
}

void Game_Picture::RunDelayedCommands() {
    for (size_t i = 0; i < delayedCommands.size();) {
        std::vector<int>& waiting = delayedCommands[i];
        if (waiting.empty() || waiting[0] > 0) {
            if (!waiting.empty()) waiting[0] = SaturateToInt32(int64_t{waiting[0]} - g_FrameStep);
            ++i;
            continue;
        }
        // The entry leaves first: what it runs may look at the queue.
        const std::vector<int> entry = std::move(waiting);
        std::vector<std::string> texts = i < delayedTexts.size() ? std::move(delayedTexts[i]) : std::vector<std::string>{};
        delayedCommands.erase(delayedCommands.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < delayedTexts.size()) delayedTexts.erase(delayedTexts.begin() + static_cast<std::ptrdiff_t>(i));
        if (entry.size() >= 2) RunEntry(*this, entry, texts.empty() ? std::string() : texts[0]);
        if (g_TestPlay == 1 && DebugLogWindowShown() && texts.size() >= 2 && !texts[1].empty()) {
            AppendDebugLog(texts[1]);
        }
    }
    if (isText) text.Advance();
    StepEffects();
    if (movieRestorePending == 1) {
        movieRestorePending = 0;
        DxSeekMovie(imageHandle, moviePosition);
        DxSetMoviePlaySpeed(imageHandle, movieSpeed * 0.01);
        DxSetMovieVolume(PictureMovieKitVolume(movieVolume, g_SystemState.masterVolumes[0]), imageHandle);
        if (moviePlaying == 1) {
            DxPlayMovie(imageHandle, 1, 0);
        } else {
            DxPauseMovie(imageHandle, 0);
        }
    }
    if (isMovie != 0) {
        const int wasPlaying = moviePlaying;
        moviePosition = DxGetMovieTimeMs(imageHandle);
        moviePlaying = DxIsMoviePlaying(imageHandle);
        if (movieLoop == 1 && wasPlaying == 1 && moviePlaying == 0) {
            DxSeekMovie(imageHandle, 0);
            moviePosition = 0;
            DxPlayMovie(imageHandle, 1, 0);
            moviePlaying = 1;
        }
    }
    if (erasing) {
        framesLeft = static_cast<int>(std::max<int64_t>(int64_t{framesLeft} - g_FrameStep, INT32_MIN));
        if (framesLeft <= 0) ReleaseNow();
    } else {
        CountDownTime();
    }
}
