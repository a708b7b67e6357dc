#include "presentation/loading_screen.h"

#include <algorithm>
#include <string>

#include "data/files/basic_data.h"
#include "kit/file_reads.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "services/startup_state.h"
#include "text/text_utils.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit int g_LoadingImageSizes[4] = {};
constinit int g_LoadingGaugeAdditive = 0;

namespace {

// Loads one image; on failure appends the "not found" line for `name` to `message`, but for a read
// that a stop cut short: the file is there, and the program is ending.
// Game.dat names the images, and events can rewrite Game.dat's neighbours: a name that leaves the
// game folder is treated as missing rather than opened.
int LoadOne(const std::string& path, const std::string& name, int* sizeOut, std::string& message) {
    const bool inside = StaysInsideGameFolder(path);
    const int handle = inside ? DxLoadImageFile(path.c_str(), 0) : -1;
    if (handle == -1) {
        sizeOut[0] = sizeOut[1] = 0;
        if (inside && DxLastFileRead() == ReadOutcome::kStopped) return -1;
        message += FormatString(LocalizeText("%s が見つかりません"), name.c_str());
        message += "\r\n\r\n";
        return -1;
    }
    DxGetImageSize(handle, &sizeOut[0], &sizeOut[1]);
    return handle;
}

void FreeImages() {
    if (g_LoadingImages.background != -1) {
        DxDeleteHandle(g_LoadingImages.background);
        g_LoadingImages.background = -1;
    }
    if (g_LoadingImages.gauge != -1) {
        DxDeleteHandle(g_LoadingImages.gauge);
        g_LoadingImages.gauge = -1;
        g_LoadingImageSizes[2] = g_LoadingImageSizes[3] = 0;
    }
}

void LoadImages() {
    std::string message;
    const std::string& background = GameSettingString(kBasicLoadingBackground);
    if (!background.empty()) {
        g_LoadingImages.background = LoadOne(DataFolderBelowGame() + background, background, &g_LoadingImageSizes[0], message);
    }
    const std::string& gauge = GameSettingString(kBasicLoadingGauge);
    if (!gauge.empty()) {
        std::string path = DataFolderBelowGame() + gauge;
        if (FindInCodedText(path, "<LIGHT>", 0) >= 0) {
            g_LoadingGaugeAdditive = 1;
            path = ReplaceAll(path, "<LIGHT>", "");
        }
        g_LoadingImages.gauge = LoadOne(path, gauge, &g_LoadingImageSizes[2], message);
    }
    if (!message.empty()) {
        DxSetDefaultFontSize(14);
        DxDrawString(10, 120, message.c_str(), DxGetColorValue(255, 255, 255), 0);
        // The message is drawn on the kept back buffer, so it is shown only once presented.
        DxPresentScreen();
        DxWaitMs(1500);
    }
}

void BlackBox(int opacity) {
    DxSetBlendMode(1, opacity);
    DxDrawBox(0, 0, g_ScreenWidth, g_ScreenHeight, DxGetColorValue(0, 0, 0), 1);
}

void DrawFrame(int step) {
    const int s = g_ScreenScale;
    DxClearDrawTarget();
    DxSetBlendMode(1, 255);
    if (g_LoadingImages.background != -1) {
        DxDrawImageStretched(0, 0, g_LoadingImageSizes[0] * s, g_LoadingImageSizes[1] * s, g_LoadingImages.background, 1);
    }
    const int fade = GameSettingByte(kBasicLoadingFade);
    if (step >= 0 && g_LoadingImages.gauge != -1) {
        DxSetBlendMode(g_LoadingGaugeAdditive == 1 ? 2 : 1, 255);
        const int w = LoadingGaugeWidth(step, g_LoadingImageSizes[2]);
        const int h = g_LoadingImageSizes[3];
        const int x = GameSettingShort(kBasicGaugeX), y = GameSettingShort(kBasicGaugeY);
        if (w > 0) DxDrawImageRectStretched(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, w, h, g_LoadingImages.gauge, 1);
    }
    if (step < 0 && (fade & 1) != 0) BlackBox(LoadingFadeInOpacity(step));
    if (step > 100 && (fade & 2) != 0) BlackBox(LoadingFadeOutOpacity(step));
    DxPresentScreen();
}

}  // namespace

int LoadingFadeInOpacity(int step) { return -255 * step / 100; }

int LoadingFadeOutOpacity(int step) { return (step - 100) * 255 / 100; }

int LoadingGaugeWidth(int step, int gaugeWidth) {
    return std::clamp(step * gaugeWidth / 100, 0, std::max(0, gaugeWidth));
}

void DrawLoadingScreen(int step) {
    if (step == -1000) {
        LoadImages();
    } else if (step == -999) {
        FreeImages();
    } else if (step >= -100 && step <= 199) {
        DrawFrame(step);
    }
}
