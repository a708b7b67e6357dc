#pragma once
// The choice window: shows the choice lines that the game state holds in a nine-cell frame, moves
// a pulsing cursor over them and hands the chosen index back to the waiting event.
#include <vector>

#include "presentation/message_text.h"

class ChoiceWindow {
public:
    ChoiceWindow();
    ~ChoiceWindow();
    // It owns kit images.
    ChoiceWindow(const ChoiceWindow&) = delete;
    ChoiceWindow& operator=(const ChoiceWindow&) = delete;

    // Replaces the frame and cursor images; whether choices are open stays as it was.
    void LoadSkin();
    void ReleaseImages();
    void Close();
    void Update();
    void Draw();
    // The frame and the cursor rectangles in game pixels; the cursor's is empty (all 0) for a
    // line the measuring run did not reach.
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    Rect FrameRect() const;
    Rect CursorRect() const;

    MessageText text;
    int frameMode = 0;  // 1 the frame fades in and the cursor waits for it; 0 no frame
    bool active = false;
    std::vector<int> frameCells;   // whole image, then 9 cells
    std::vector<int> cursorCells;  // whole image, then 9 cells per cursor frame
    int frameCellWidth = 0, frameCellHeight = 0;
    int cursorCellWidth = 0, cursorCellHeight = 0;
    int cursorFrames = 1;
    int cursorCounter = 0;
    int cursorImage = 0;
    int opacity = 0;
    int blinkPhase = 0;
    int blinkAlpha = 0;
    int cursor = 0;  // the highlighted line; 98, 99, 100 or the cancel index as a result
    int positioned = 0;
    int x = 0, y = 0, width = 0, height = 0;  // the text block, game pixels
    int startDelay = 0;
    bool frameLoaded = false, cursorLoaded = false;

private:
    void StartChoices();
    void ResetPosition();
    bool Measured(int line) const;
    bool Selectable(int line) const;
    // Moves the cursor by step (wrapping) to the next selectable line, at most choiceCount steps.
    void StepToSelectable(int step, bool moveFirst);
};

// The map scene's window; null until the scene exists.
extern ChoiceWindow* g_ChoiceWindow;
