#pragma once
// The mask screen that hides parts of masked drawing, and the record of what was drawn into it so
// that it can be drawn again after the graphics were reloaded.
#include <string>
#include <vector>

class MaskScreen {
public:
    // Fills the mask screen with 0 (nothing hidden) or 1 (everything hidden) and records it.
    void Fill(int value);
    // Not yet built: loading mask images and drawing them into the mask screen; nothing is drawn
    // or recorded.
    void DrawMaskImage(const std::string& file, int x, int y, int mode, int value);

    // What was drawn since the last fill, oldest first; a fill starts a new record.
    struct Operation {
        std::string file;  // empty for a fill
        int x = 0, y = 0, mode = 0, value = 0;
    };
    std::vector<Operation> operations;
};

extern MaskScreen g_MaskScreen;

// Builds g_MaskScreen.
void InitGlobalMaskScreen();
// Deletes every loaded mask image, fills the mask screen with 0 and records the clear.
void ResetMaskScreen();
// Masked drawing on or off for the draws that follow.
void EnableMaskScreen(bool on);
