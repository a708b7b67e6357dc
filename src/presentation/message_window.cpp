/*
 * Runs the main message window each frame. Update picks up the game's pending message text,
 * measures it, waits out a start delay, then advances the reveal, handles key waits and closes the
 * message on input or a forced close. It shares state with the game through g_GameState flags:
 * windowBytes[0] reports a fully shown message, messageWindowBytes mark attached choices and their
 * closing, and windowOpen tracks the window. Draw shows the blinking pause cursor from the window
 * skin while waiting, then the text.
 */
#include "presentation/message_window.h"

#include <algorithm>

#include "input/input_manager.h"
#include "kit/kit.h"
#include "presentation/graphic_cache.h"
#include "presentation/window_skin.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

int Scale() { return std::max(1, g_ScreenScale); }

// Decision or cancel, or the first mouse button when message mouse input is set to 1.
bool AdvancePressed() {
    const InputManager& input = g_InputManager;
    return input.decisionPressed || input.cancelPressed ||
           (g_SystemState.messageMouseInput == 1 && input.mousePressed[0]);
}

}  // namespace

MessageWindow::MessageWindow() { LoadSkin(); }

MessageWindow::~MessageWindow() {
    if (cursorImage != -1) DxDeleteHandle(cursorImage, 0);
}

void MessageWindow::LoadSkin() {
    // Releases the old cursor image before loading a new one; skinLoaded records whether loading
    // succeeded.
    DxDeleteHandle(cursorImage, 0);
    active = false;
    waiting = false;
    shown = 0;
    startDelay = 0;
    const std::string name = WindowSkinName(0);
    cursorFrames = WindowSkinFrames(0);
    cursorImage = LoadDividedGraphic(1, 1, nullptr, 0, name);
    skinLoaded = cursorImage != -1;
    text.InvalidatePalette();
    cursorWidth = cursorHeight = 0;
    DxGetImageSize(cursorImage, &cursorWidth, &cursorHeight);
    blinkCounter = 0;
}

void MessageWindow::Update() {
    GameState& game = g_GameState;
    // windowBytes[0] starts each frame at 0 and is set to 1 only when the message is fully shown.
    game.windowBytes[0] = 0;  // fully shown, as the choice window reads it next frame
    game.messageWindowValue = active ? 1 : 0;
    // Each cursor frame lasts 5 updates; the counter wraps after every frame has shown.
    blinkCounter = (blinkCounter + 1) % (5 * cursorFrames);
    if (startDelay > 0) {
        // The text does not advance during the delay, and its position is set again when the delay
        // ends.
        if (--startDelay == 0) ResetTextPosition();
        return;
    }
    text.Advance();
    if (active) {
        const bool withChoices = game.messageWindowBytes[0] != 0;
        // A forced close applies only to messages without choices.
        if (!withChoices && game.forceCloseMessage != 0) {
            Close();
            return;
        }
        if (text.waitingForKey) {
            // From the first key wait on, the cursor stays until the message closes.
            waiting = true;
            if (AdvancePressed()) text.waitingForKey = false;
            return;
        }
        if (!text.IsFullyShown()) return;
        game.windowBytes[0] = 1;
        waiting = true;
        if (!withChoices) {
            if (AdvancePressed() || text.closeWithoutKey) Close();
            return;
        }
        // The choice window takes the input; the message closes with it.
        waiting = false;
        // With choices, the message closes when the choice side sets messageWindowBytes[1].
        if (game.messageWindowBytes[1] != 0) Close();
        return;
    }
    if (!game.messageText.empty()) {
        active = true;
        game.windowOpen = 1;
        StartMessage();
        ResetTextPosition();
    } else if (shown != 0) {
        shown = 0;
        game.windowOpen = 0;
    }
}

void MessageWindow::StartMessage() {
    text.speed = static_cast<float>(g_SystemState.messageSpeed);
    if (!g_GameState.messageText.empty()) {
        // Clearing preparedSource forces Prepare even when the new text equals the last one.
        text.preparedSource.clear();
        text.sourceText = g_GameState.messageText;
    }
    startDelay = g_SystemState.messageWait;
    // The measuring walk fills the line heights and ends that drawing walks need for gaps and
    // alignment.
    text.Draw(false, 0, 1.0, 1.0);
}

void MessageWindow::ResetTextPosition() {
    const SystemState& sys = g_SystemState;
    const int s = Scale();
    // A layout of -1 picks defaults: x at width / 40, y at 9.5/15 of the height, e.g. 16 and 304
    // on a 640 x 480 screen.
    const int x = sys.messageLayout[1] == -1 ? g_ScreenWidth / 40 : sys.messageLayout[1] * s;
    const int y = sys.messageLayout[2] == -1 ? static_cast<int>(g_ScreenHeight * 9.5 / 15) : sys.messageLayout[2] * s;
    text.originX = static_cast<float>(x);
    text.originY = static_cast<float>(y);
    shown = 1;
}

MessageWindow::Rect MessageWindow::CursorRect() const {
    const SystemState& sys = g_SystemState;
    const int s = Scale();
    const int gameHeight = g_ScreenHeight / s;
    const int left = sys.pauseCursorX - cursorWidth / 2;
    // The default top is 14.2/15 of the game height; a set layout adds the cursor offset and is
    // kept between 0 and 14.5/15.
    const int top = sys.messageLayout[2] == -1
                        ? static_cast<int>(gameHeight * 14.2 / 15)
                        : std::max(0, std::min(static_cast<int>(gameHeight * 14.5 / 15),
                                               sys.messageLayout[2] + sys.pauseCursorY));
    // Bottom covers one cursor frame, as the skin image stacks its frames vertically.
    return Rect{left * s, top * s, (left + cursorWidth) * s, top * s + cursorHeight * s / cursorFrames};
}

void MessageWindow::Draw() {
    if (skinLoaded && waiting && cursorImage != -1) {
        if (g_SoftModeFlag) {
            DxSetBlendMode(1, 254);
        } else {
            DxSetBlendMode(0, 255);
        }
        const int frameHeight = cursorHeight / cursorFrames;
        // Clamped so a frame count change cannot select a frame beyond the image.
        const int frame = std::clamp(blinkCounter / 5, 0, cursorFrames - 1);
        const Rect r = CursorRect();
        if (Scale() == 1) {
            DxDrawImageRect(r.left, r.top, 0, frame * frameHeight, cursorWidth, frameHeight, cursorImage, 1, 0, 0);
        } else {
            // Scaled screens cut the frame into a temporary sub-image, stretch it and delete it
            // each draw.
            const int cell = DxCreateSubImage(0, frame * frameHeight, cursorWidth, frameHeight, cursorImage);
            DxDrawImageStretched(r.left, r.top, r.right, r.bottom, cell, 1);
            DxDeleteHandle(cell, 0);
        }
    }
    if (startDelay > 0) return;
    DxSetBlendMode(0, 255);
    text.Draw(true, 0, 1.0, 1.0);
}

void MessageWindow::Close() {
    GameState& game = g_GameState;
    waiting = false;
    text.sourceText.clear();
    active = false;
    // Releases the requester only when one is recorded.
    if (game.messageRequesterKind != -1) game.ReleaseMessageRequester();
    game.forceCloseMessage = 0;
    game.messageText.clear();
    game.RequestMessage(-1, nullptr);
    game.windowOpen = 0;
    game.messageWindowBytes[0] = 0;
    game.messageWindowBytes[1] = 0;
}
