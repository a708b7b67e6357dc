#pragma once
// The choice window: shows the choice lines that the game state holds and hands back the choice.

// Not yet built: the window's lines, cursor, skin and drawing. Nothing is ever shown, so there is
// nothing to close, update or draw; a choice request stays pending in the game state.
class ChoiceWindow {
public:
    void LoadSkin() {}
    void Close() {}
    void Update() {}
    void Draw() {}
};

// The map scene's window; null until the scene exists.
extern ChoiceWindow* g_ChoiceWindow;
