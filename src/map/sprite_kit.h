#pragma once
// The kit calls character sprites make, behind one replaceable object so that tests can record the
// exact values a draw hands over.
#include "kit/kit.h"
#include "presentation/mask_screen.h"

class SpriteKit {
public:
    virtual ~SpriteKit() = default;
    virtual void SetBlendMode(int mode, int param) { DxSetBlendMode(mode, param); }
    virtual void SetDrawBrightness(int r, int g, int b) { DxSetDrawBrightness(r, g, b); }
    // Mask screen state per sprite; the kit ignores a value already in force, so batches survive.
    virtual void EnableMask(int flag) { EnableMaskScreen(flag); }
    virtual void DrawImage(int x, int y, int image) { DxDrawImage(x, y, image, 1); }
    virtual void DrawStretched(int x1, int y1, int x2, int y2, int image) {
        DxDrawImageStretched(x1, y1, x2, y2, image, 1);
    }
    virtual void DrawRect(int x, int y, int srcX, int srcY, int w, int h, int image) {
        DxDrawImageRect(x, y, srcX, srcY, w, h, image, 1, 0, 0);
    }
    virtual int CreateSubImage(int x, int y, int w, int h, int image) { return DxCreateSubImage(x, y, w, h, image); }
    virtual void DeleteHandle(int handle) { DxDeleteHandle(handle, 0); }
    virtual void GetImageSize(int image, int* w, int* h) { DxGetImageSize(image, w, h); }
};

// The kit itself unless a test put its recorder here.
extern SpriteKit* g_SpriteKit;
