#pragma once
// The game kit: window, clocks, handles, images, drawing, render targets, masks and filters.
// Main thread only. Every object is an int handle (never 0, -1 = failure); results are 0 or -1
// unless a function says otherwise. Narrow strings are UTF-8.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/read_outcome.h"

// ---- System and window --------------------------------------------------------------------------
void DxSetLogEnabled(int on);
void DxLogWrite(const char* utf8);
void DxSetCharCodeFormat(int codePage);
void DxSetUseHardwareRendering(int on);
int DxIsHardwareRendering();
void DxSetOldVolumeCurve(int old);
int DxGetOldVolumeCurve();
void DxSetRunWhenInactive(int on);
int DxGetRunWhenInactive();
void DxSetScreenMode(int w, int h, int colourBits, int refreshHz);
void DxSetWindowResizable(int allow, int fitScreen);
void DxSetFullScreenScaling(int filter, int fit);
int DxGetDisplayCount();
void DxSetDisplay(int index);
// The bounds (right and bottom exclusive) of the display under the mouse cursor, else the nearest.
int DxGetCursorMonitorRect(int* left, int* top, int* right, int* bottom);
// The bounds of the display that holds the window (the chosen one before the window exists).
int DxGetWindowDisplayRect(int* left, int* top, int* right, int* bottom);
// Sizes of the window's display by the Windows metric numbers: 0 and 1 the desktop's width and
// height, 16 and 17 the usable area's, less the window's title bar in height. 0 for others or
// without a display.
int DxGetSystemMetrics(int index);
// 1 while the kit shows a window, 0 in full screen.
int DxIsWindowed();
// Restore and maximise, as the window's system commands: the message hook hears them too.
void DxRestoreWindow();
void DxMaximiseWindow();
int ChangeWindowMode(int windowed);
void DxSetWindowStyle(int style);
void DxSetWindowScale(double rateX, double rateY);
double DxGetWindowScale();
void DxSetWindowPosition(int x, int y);
int DxGetWindowPosition(int* x, int* y);
// Confines the mouse cursor to the window's top-left width x height pixels; 0 or less frees it.
int DxClipCursor(int width, int height);
void DxSetWindowTitle(const char* utf8);
void DxSetWindowIcon(int resourceId);
// Takes the lock that lets one program at a time run in a game folder (the current folder): 0, or
// -1 when another program holds it. Held until the process ends or execs, past DxShutdown: a download's
// clean-up may still run after the window is closed, and no second start may sweep or play beside it.
// DxInitialise takes it when it is not held yet.
int DxLockInstance();
int DxInitialise();
// 1 when the last DxInitialise failed because no display opened; it has then said so on the error output.
int DxFoundNoDisplay();
int DxShutdown();
int DxIsEnding();
int DxProcessMessages();
int DxWasCloseRequested(int reserved = 0);
int DxIsWindowActive();
void* DxGetMainWindow();
void DxSetMessageHook(int (*hook)(void* win, unsigned msg, uintptr_t wparam, intptr_t lparam));
void DxSetMessageHookHandled(int use);
void DxSetDialogWindow(void* dialog);
void DxSetImageRestoreCallback(void (*fn)());
void DxSetUseDirectInput(int on);
void DxSetUseDirect3D11(int on);
void DxSetGraphicsBackend(int backend);
void DxSetImageOptionA(int value);
void DxSetImageOptionB(int value);
void DxSetImageLoadOption(int value);
// Desktop colour depth: 16 on a 15/16-bit desktop, otherwise 32 (never 24).
int DxGetDesktopColourDepth();

// ---- Time ---------------------------------------------------------------------------------------
int DxGetTimeMs(int reserved = 0);
int64_t DxGetTimeMicros(int reserved = 0);
int DxWaitMs(int ms);
void DxSleepMs(int ms);

// ---- Handles ------------------------------------------------------------------------------------
int DxDeleteHandle(int handle, int logFlag = 0);
int DxCloseFile(int handle);
// Kinds that code outside the kit registers (the file layer's "File"); returns a kind id or -1.
int DxRegisterHandleKind(const char* name, int capacity, int recordSize, void (*release)(void* record));
int DxAllocHandle(int kind);
void* DxGetHandleRecord(int handle, int kind);
int DxGetImageHandleCount();

// ---- Images -------------------------------------------------------------------------------------
int DxLoadImageFile(const char* path, int reserved = 0);
int DxCreateImageFromMemory(const void* data, int size, const void* alpha = nullptr, int alphaSize = 0,
                            int texture = 1, int reverse = 0);
int DxReloadImageFile(const char* path, int image, int reverse = 0);
int DxReloadImageFromMemory(const void* data, int size, int image, const void* alpha = nullptr,
                            int alphaSize = 0, int texture = 1, int reverse = 0);
int DxCreateSubImage(int x, int y, int w, int h, int source);
int DxGetImageSize(int image, int* w, int* h);
// A number that changes whenever the pixels under the image change (drawn into, reloaded, filtered);
// 0 for no image. Images cut from one texture share it.
uint64_t DxGetImageVersion(int image);
int DxCreateBlankImage(int w, int h, int reserved = 0);
// A blank image with alpha that holds premultiplied pixels as a render target does: filled by
// DxCopyScreenToImage while a target is the draw target, it draws as the target would. A software
// renderer samples such an image much faster than a render target.
int DxCreateTargetCopyImage(int w, int h);
int DxLoadBlendImage(const char* path);
int DxDeleteAllImages(int logFlag = 0);
int DxCreateSoftImageRgb(int w, int h);
int DxCopyScreenToSoftImage(int x1, int y1, int x2, int y2, int soft, int destX = 0, int destY = 0);
int DxCreateImageFromSoftImage(int soft);
int DxDeleteAllSoftImages();
int DxSaveImagePng(int image, const char* path, int compressionLevel);
int DxSaveScreenJpeg(int x1, int y1, int x2, int y2, const char* path, int quality, int sample2x1);


// ---- Drawing state ------------------------------------------------------------------------------
void DxSetBlendMode(int mode, int param);
void DxSetDrawBrightness(int r, int g, int b);
void DxGetDrawBrightness(int* r, int* g, int* b);
void DxSetScaleFilter(int mode);
int DxGetColorValue(int r, int g, int b);

// ---- Drawing images -----------------------------------------------------------------------------
int DxDrawImage(int x, int y, int image, int transparent);
int DxDrawImageRect(int x, int y, int srcX, int srcY, int w, int h, int image, int transparent,
                    int flipX = 0, int flipY = 0);
int DxDrawImageRectStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int w, int h, int image,
                             int transparent);
int DxDrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent);
int DxDrawImageStretchedF(float x1, float y1, float x2, float y2, int image, int transparent);
int DxDrawImageRotatedF(float cx, float cy, double scale, double angle, int image, int transparent,
                        int flipX = 0, int flipY = 0);
int DxDrawImageRotated3(int x, int y, int cx, int cy, double sx, double sy, double angle, int image,
                        int transparent, int flipX = 0, int flipY = 0);
int DxDrawImageRotated3Fast(float x, float y, float cx, float cy, float sx, float sy, float angle, int image,
                            int transparent, int flipX = 0, int flipY = 0);
int DxDrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int image,
                     int transparent);
int DxDrawImageTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                     int image, int transparent);
int DxDrawBlendImage(int x, int y, int image, int transparent, int blendImage, int border, int range);

// ---- Drawing primitives -------------------------------------------------------------------------
int DxDrawBox(int x1, int y1, int x2, int y2, int colour, int fill);
int DxDrawLine(int x1, int y1, int x2, int y2, int colour, int thickness = 1);
int DxDrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill);
int DxDrawEllipse(int cx, int cy, int rx, int ry, int colour, int fill, int thickness = 1);

// ---- Screen and render targets ------------------------------------------------------------------
constexpr int kDxScreen = -2;
int DxCreateRenderTarget(int w, int h, int alpha);
int DxSetDrawTarget(int target);
int DxGetDrawTarget();
int DxClearDrawTarget(const int* rect = nullptr);
int DxClearScreen();
int DxCopyScreenToImage(int x1, int y1, int x2, int y2, int image, int useClient = 1);
int DxPresentScreen();
// Reads the current draw target's pixels [x, x + w) x [y, y + h) as straight-alpha RGBA rows, top
// row first. For screenshots and tests.
int DxReadDrawTargetPixels(int x, int y, int w, int h, uint8_t* rgba);
// Draw calls issued to the GPU since the kit started (each a batch of quads). For benchmarks.
int64_t DxGetDrawCallCount();
// Frames presented to the window since the kit started: a frame that draws what the window shows is
// not presented again. For benchmarks and tests.
int64_t DxGetPresentCount();

// ---- Mask screen --------------------------------------------------------------------------------
int DxCreateMaskScreen();
int DxDeleteMaskScreen();
int DxLoadMask(const char* path);
int DxGetMaskSize(int* w, int* h, int mask);
int DxDrawMask(int x, int y, int mask, int transferMode);
int DxFillMaskScreen(int value);
int DxSetUseMaskScreen(int on);
int DxGetUseMaskScreen();
int DxDeleteAllMasks();

// ---- Image filters ------------------------------------------------------------------------------
constexpr int kDxFilterBlur = 1;
constexpr int kDxFilterHsb = 5;
constexpr int kDxFilterInvert = 6;
constexpr int kDxFilterLevels = 7;
int DxApplyImageFilter(int image, int kind, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0);

// ---- Files the kit reads ------------------------------------------------------------------------
// The file layer installs its archive-aware reader here; until then images are read as plain files.
// The reader takes the whole file and says how the read went (kTooLarge above maxBytes).
using DxReadWholeFileFn = ReadOutcome (*)(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes);
void DxSetFileReader(DxReadWholeFileFn reader);

// The other areas of the kit, each in its own header.
#include "kit/fonts.h"
#include "kit/input.h"
#include "kit/movie.h"
#include "kit/platform_files.h"
#include "kit/sound.h"
#include "kit/text_input.h"
