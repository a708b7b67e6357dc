#pragma once
// The message window: shows the message that the game state holds and releases its requester.

// Not yet built: the window's text, layout, skin and drawing. Nothing is ever shown, so there is
// nothing to close, update or draw; a message request stays pending in the game state.
class MessageWindow {
public:
    void LoadSkin() {}
    void Close() {}
    void Update() {}
    void Draw() {}
};

// The map scene's window; null until the scene exists.
extern MessageWindow* g_MessageWindow;
