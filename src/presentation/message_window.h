#pragma once
// The message window: shows the message that the game state holds, reveals it letter by letter,
// waits for the player with an animated cursor and releases the event that waits for it.
#include "presentation/message_text.h"

class MessageWindow {
public:
    MessageWindow();
    ~MessageWindow();
    // It owns a kit image.
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // (Re)loads the key-wait cursor and returns the window to closed without touching the game
    // state, so a message still pending there starts again.
    void LoadSkin();
    void Close();
    void Update();
    void Draw();
    // Where the key-wait cursor frame goes, in drawn pixels (right and bottom exclusive).
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    Rect CursorRect() const;

    MessageText text;
    bool active = false;
    bool waiting = false;  // the key-wait cursor shows
    int cursorImage = -1;
    int shown = 0;
    int startDelay = 0;
    int blinkCounter = 0;  // 0 .. 5 x cursorFrames - 1
    int cursorFrames = 1;  // stacked vertically in the image
    int cursorWidth = 0, cursorHeight = 0;
    bool skinLoaded = false;

private:
    void StartMessage();
    void ResetTextPosition();
};

// The map scene's window; null until the scene exists.
extern MessageWindow* g_MessageWindow;
