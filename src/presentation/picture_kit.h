/*
 * Wraps each kit drawing and image call in a virtual method that passes its arguments through
 * unchanged and appends the fixed trailing arguments that kit call takes. Because every method is
 * virtual, a subclass can override any one call while the others still reach the kit. A call made
 * through the g_PictureKit pointer lands on this base or on whatever subclass the pointer holds.
 */
#pragma once
// The kit calls picture drawing makes, behind one replaceable object so that tests can record the
// exact values a draw hands over.
#include "kit/kit.h"
#include "presentation/mask_screen.h"

class PictureKit {
public:
    virtual ~PictureKit() = default;
    virtual void SetBlendMode(int mode, int param) { DxSetBlendMode(mode, param); }
    virtual void SetDrawBrightness(int r, int g, int b) { DxSetDrawBrightness(r, g, b); }
    virtual void SetScaleFilter(int mode) { DxSetScaleFilter(mode); }
    // The mask switch goes to EnableMaskScreen from mask_screen.h rather than to a Dx call.
    virtual void EnableMask(bool on) { EnableMaskScreen(on); }
    virtual void DrawStretched(int x1, int y1, int x2, int y2, int image) {
        // The trailing 1 is the same fixed argument that every image draw here appends.
        DxDrawImageStretched(x1, y1, x2, y2, image, 1);
    }
    virtual void DrawStretchedF(float x1, float y1, float x2, float y2, int image) {
        DxDrawImageStretchedF(x1, y1, x2, y2, image, 1);
    }
    virtual void DrawRotatedF(float cx, float cy, double scale, double angle, int image) {
        // Both rotated draws also fix their last two arguments at 0, so overriding code never sees
        // them.
        DxDrawImageRotatedF(cx, cy, scale, angle, image, 1, 0, 0);
    }
    virtual void DrawRotated3Fast(float x, float y, float cx, float cy, float sx, float sy, float angle, int image) {
        DxDrawImageRotated3Fast(x, y, cx, cy, sx, sy, angle, image, 1, 0, 0);
    }
    virtual void DrawQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int image) {
        DxDrawImageQuadF(x1, y1, x2, y2, x3, y3, x4, y4, image, 1);
    }
    virtual void DrawTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                           int image) {
        DxDrawImageTiled(x1, y1, x2, y2, offsetX, offsetY, scale, angle, image, 1);
    }
    // Returns whatever handle the kit gives for the new sub-image, unchanged.
    virtual int CreateSubImage(int x, int y, int w, int h, int image) { return DxCreateSubImage(x, y, w, h, image); }
    // The kit's second delete argument is always 0 here.
    virtual void DeleteHandle(int handle) { DxDeleteHandle(handle, 0); }
    virtual void DrawBox(int x1, int y1, int x2, int y2, int colour, int fill) {
        DxDrawBox(x1, y1, x2, y2, colour, fill);
    }
    virtual void DrawLine(int x1, int y1, int x2, int y2, int colour, int thickness) {
        DxDrawLine(x1, y1, x2, y2, colour, thickness);
    }
    virtual void DrawEllipse(int cx, int cy, int rx, int ry, int colour, int fill) {
        DxDrawEllipse(cx, cy, rx, ry, colour, fill, 1);
    }
    virtual void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill) {
        DxDrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill);
    }
};

// The kit itself unless a test put its recorder here.
extern PictureKit* g_PictureKit;
