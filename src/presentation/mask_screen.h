#pragma once
// The mask screen that hides parts of masked drawing, and the record of what was drawn into it so
// that it can be drawn again after the graphics were reloaded.
#include <map>
#include <string>
#include <vector>

#include "services/missing_resources.h"

class MaskScreen {
public:
    // Creates the kit's mask screen (nothing hidden) and restarts the record with that clear.
    void Create();
    // Fills the mask screen with 0 (nothing hidden) or anything else (everything hidden) and
    // restarts the record with it; creates the mask screen first when this object has not.
    void Fill(int value);
    // Draws the mask image `name` of the data folder with its top-left (or, when centred is 1, its
    // centre) at the game pixel (x, y). Modes 0 and 1 only; others draw and record nothing.
    void DrawMaskImage(int x, int y, int mode, int centred, const std::string& name);
    // Rebuilds the kit's mask screen from the record after the graphics were reloaded.
    void Replay();

    // One operation since the last fill, oldest first. A fill has an empty file and x = -9999; a
    // draw's x is never below -9998. Positions are the drawn pixels handed to the kit.
    struct Operation {
        std::string file;  // empty for a fill
        int x = 0, y = 0, mode = 0, value = 0;
    };
    std::vector<Operation> operations;
    int created = 0;  // 1 once the kit's mask screen was created through this object
    std::map<std::string, int> maskImages;  // name -> kit mask handle
    MissingResources missingImages;         // names that failed, until the next reset
    int recording = 1;

    // Restarts the record with a fill (nothing while a replay runs).
    void RecordFill(int value);

private:
    // The handle of a mask image, loaded on first use; -1 when it failed (reported once per name).
    // retry tries a name that failed before once more.
    int LoadMaskImage(const std::string& name, bool retry = false);
};

extern MaskScreen g_MaskScreen;

// Returns g_MaskScreen to its first state (nothing created, nothing recorded).
void InitGlobalMaskScreen();
// Releases every loaded mask image and, when this object created the mask screen, clears it.
void ResetMaskScreen();
// Once the mask screen was created here: 1 masks the draws that follow, 0 and -1 stop masking;
// other flags do nothing.
void EnableMaskScreen(int flag);
