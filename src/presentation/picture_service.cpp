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

// Runs a command whose wait is over: now, so it queues nothing again.
void RunEntry(Game_Picture& p, DelayedPictureCommand& e) {
    // RunEntry only runs entries whose wait is over, and each show, move and erase queues itself
    // again whenever its delay is 1 or more, so both delays are zeroed before the call.
    e.show.delay = e.move.delay = 0;
    switch (e.opcode) {
    case kShowFile:
    case kShowSized: p.ShowFromFile(e.show, e.opcode, e.text); break;
    case kShowText: p.ShowText(e.show, e.text); break;
    case kMove: p.Move(e.move); break;
    // A delayed erase was packed into the move part by Erase, so its duration and colour come back
    // out of there, with no delay.
    case kErase: p.Erase(e.move.duration, 0, e.move.colour); break;
    case kShowCorners: p.ShowFourCorners(e.show, e.text); break;
    case kMoveCorners: p.MoveExtended(e.move); break;
    default: break;
    }
}

}  // namespace

// A delay of 1 or more stores the erase as a move holding the duration and colour, for RunEntry to
// unpack when it falls due.
void Game_Picture::Erase(int duration, int delay, int colour) {
    if (delay >= 1) {
        PictureMove erase;
        erase.duration = duration;
        erase.colour = colour;
        Enqueue(*this, {.framesLeft = delay, .opcode = kErase, .show = {}, .move = erase, .text = {}, .trace = {}}, 2);
        return;
    }
    // A second erase while one runs is ignored, so the first fade keeps its duration and its start
    // colour.
    if (erasing) return;
    framesLeft = this->duration = duration;
    colourStart = this->colour;
    if ((colour & kKeepColour) == 0) this->colour = ColourValues(colour);
    erasing = true;
    // With no duration the images go at once, instead of when the erase countdown at the end of
    // RunDelayedCommands reaches 0.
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
        DelayedPictureCommand& waiting = delayedCommands[i];
        // With a step of 1, a delay of 3 reads 2, 1 and 0 on three frames and runs on the fourth;
        // i moves on only here, since the erase below slides the next entry into place i.
        if (waiting.framesLeft > 0) {
            waiting.framesLeft = SaturateToInt32(int64_t{waiting.framesLeft} - g_FrameStep);
            ++i;
            continue;
        }
        // The entry leaves first: what it runs may look at the queue.
        DelayedPictureCommand entry = std::move(waiting);
        delayedCommands.erase(delayedCommands.begin() + static_cast<std::ptrdiff_t>(i));
        RunEntry(*this, entry);
        if (g_TestPlay == 1 && DebugLogWindowShown() && !entry.trace.empty()) {
            AppendDebugLog(entry.trace);
        }
    }
    if (isText) text.Advance();
    StepEffects();
    // Restores the movie state saved by ReloadAllPictures: position, speed as a percentage (150
    // gives 1.5), volume, then playing or paused.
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
        // A looping movie that was playing last frame and has now stopped starts again from 0.
        if (movieLoop == 1 && wasPlaying == 1 && moviePlaying == 0) {
            DxSeekMovie(imageHandle, 0);
            moviePosition = 0;
            DxPlayMovie(imageHandle, 1, 0);
            moviePlaying = 1;
        }
    }
    if (erasing) {
        // The erase countdown is bounded at INT32_MIN so a large step cannot wrap it; otherwise
        // the running change counts down.
        framesLeft = static_cast<int>(std::max<int64_t>(int64_t{framesLeft} - g_FrameStep, INT32_MIN));
        if (framesLeft <= 0) ReleaseNow();
    } else {
        CountDownTime();
    }
}
