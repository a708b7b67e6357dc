#include "presentation/mask_screen.h"

#include "kit/kit.h"

void MaskScreen::Fill(int value) {
    DxFillMaskScreen(value);
    operations.clear();
    operations.push_back(Operation{std::string(), 0, 0, 0, value != 0 ? 1 : 0});
}

void MaskScreen::DrawMaskImage(const std::string& file, int x, int y, int mode, int value) {
    (void)file;
    (void)x;
    (void)y;
    (void)mode;
    (void)value;
}

void InitGlobalMaskScreen() { g_MaskScreen = MaskScreen{}; }

void ResetMaskScreen() {
    DxDeleteAllMasks();
    g_MaskScreen.Fill(0);
}

void EnableMaskScreen(bool on) { DxSetUseMaskScreen(on ? 1 : 0); }
